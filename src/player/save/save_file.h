// Save files: the 72-byte header, the comment, index text, window title, thumbnail, the
// script state (with the sounds and layers), the history pages and the copy of the select
// point. A save is built whole in memory and written atomically; a load reads the whole
// file, checks every section and only then changes the game. Slot 0 is the select point,
// "savedata.---" the snapshot taken before a menu script runs.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quox {

struct ScriptContext;
struct SystemData;
struct Graphic;
class ByteWriter;

constexpr uint32_t kSaveFileHeaderSize = 72;
constexpr uint32_t kScriptStateHeaderSize = 348;
constexpr size_t kSaveTextMax = 255;  // bytes of a comment or title stored
inline constexpr char kSnapshotFileName[] = "savedata.---";

// Header fields by byte offset.
enum SaveHeaderField : uint32_t {
  kSaveCommentOffset = 16,
  kSaveCommentSize = 20,
  kSaveIndexOffset = 24,
  kSaveIndexSize = 28,
  kSaveStateOffset = 32,
  kSaveStateSize = 36,
  kSaveHistoryOffset = 40,
  kSaveHistorySize = 44,
  kSaveThumbnailOffset = 48,
  kSaveThumbnailSize = 52,
  kSaveSelectPointOffset = 56,
  kSaveSelectPointSize = 60,
  kSaveTitleOffset = 64,
  kSaveTitleSize = 68,
};

// The header read over min(header size, 72) bytes, the rest 0.
struct SaveFileHeader {
  uint8_t bytes[kSaveFileHeaderSize] = {};
  uint32_t Field(uint32_t offset) const;
  void SetField(uint32_t offset, uint32_t value);
};
// False for a file of 72 bytes or fewer.
bool ReadSaveFileHeader(std::span<const uint8_t> file, SaveFileHeader& out);

// The layout of the slot pictures of "GraphicCreateSaveData"; its picture size is also the
// size of the thumbnails saves are written with.
struct SaveSlotDisplayLayout {
  int32_t fontSlot = 9, fontEffect = 2;
  uint32_t fontColour = 0x303030;
  uint32_t parts = 15;  // 1 picture, 2 date, 4 first text, 8 second text
  int32_t pictureX = 5, pictureY = 5, pictureWidth = 80, pictureHeight = 60;
  int32_t dateX = 140, dateY = 5;
  std::optional<std::string> dateFormat;  // none until first needed
  int32_t dateCodes[16] = {1, 3, 4, 12, 13};
  int32_t text1X = 140, text1Y = 25;
  int32_t text1Font = -1, text1Effect = -1;
  int64_t text1Colour = -1;
  int32_t text2X = 140, text2Y = 45;
  int32_t text2Clip[4] = {};  // left, top, right, bottom; all 0 = none
  int32_t text2Font = -1, text2Effect = -1;
  int64_t text2Colour = -1;
};
SaveSlotDisplayLayout& SaveSlotLayout();
inline constexpr char kDefaultSaveDateFormat[] = "%4.4d/%2.2d/%2.2d %2.2d:%2.2d";

// Paths: slot n is "savedata.%03d" in the save directory; named files follow the directory.
std::string MakeSaveDataFileName(const SystemData& sd, int32_t slot);
std::string SaveDirFileName(const SystemData& sd, const char* name);
// Whether a save file written to path is flushed to disk: all but slot 0 and the snapshot.
AtomicFlush SaveFileFlush(const SystemData& sd, const std::string& path);

// ---- the script-state section (script_state.cpp) ----

// Appends the section at the image's end; the context's scriptStateHeader holds its header.
void SaveScriptState(ScriptContext& ctx, ByteWriter& out);
// Checks the section at offset of the file (its header, blocks, chained records); why names
// the fault.
bool CheckScriptState(std::span<const uint8_t> file, uint64_t offset, uint64_t size,
                      std::string* why);
// Restores the game from the section that CheckScriptState accepted.
void RestoreSaveState(ScriptContext& ctx, std::span<const uint8_t> file, uint64_t offset);

// ---- images ----

// The whole save file in memory. frame: the picture the thumbnail is stretched from (the
// game window's frame; null gives a black thumbnail). selectPoint: the bytes of slot 0 to
// embed, or empty.
std::vector<uint8_t> BuildSaveImage(ScriptContext& ctx, const char* comment, const Graphic* frame,
                                    std::span<const uint8_t> selectPoint, bool embedSelectPoint);
// Checks a whole file image: header, every section and record; why names the first fault.
bool CheckSaveImage(std::span<const uint8_t> file, std::string* why);
// Restores a checked image into the game (history, script state, index text, title).
void RestoreSaveImage(ScriptContext& ctx, std::span<const uint8_t> file);

// ---- writer and loader ----

// Writes the save file at path (atomically). False when it could not be written (the
// last error says why); the old file is then untouched. No box.
bool WriteSaveFile(ScriptContext& ctx, const std::string& path, const char* comment);
bool SaveSlot(ScriptContext& ctx, int32_t slot);
bool SaveSlotWithComment(ScriptContext& ctx, int32_t slot, const char* comment);
bool SaveNamedFile(ScriptContext& ctx, const char* name, const char* comment);
// "SaveData Write Error" with the file, the error code and its text.
void ShowSaveWriteError(const std::string& path, uint32_t errorCode);

// Reads and checks the file at path; false, with why, when it cannot be loaded (the game is
// then unchanged).
bool ReadCheckedSaveFile(const std::string& path, std::vector<uint8_t>& file, std::string* why);
// Loads a checked image into the context: the whole load (modes off, restore, slot 0 from
// the embedded copy, screen refresh). The caller has checked it.
void ApplySaveFile(ScriptContext& ctx, const std::string& path, std::span<const uint8_t> file);
// Reads, checks and applies; a file that cannot be read or is refused shows "SaveData Load
// Error" and changes nothing: false.
bool LoadSaveFile(ScriptContext& ctx, const std::string& path);
bool LoadSlot(ScriptContext& ctx, int32_t slot);
void ShowSaveLoadError(const std::string& path, const std::string& why);

// ---- slot helpers ----

bool GetSaveFileTime(const std::string& path, CalendarTime& out);
// Comment and second text (the index text when the save has one, else the window title),
// each cut to bufferSize - 1 bytes on a character boundary; the time when asked for; the
// thumbnail bytes when asked for. True when the file could be read, also when it is too
// short to hold anything; headerRead (when given) says whether it held a header.
bool ReadSaveFileInfo(const std::string& path, std::string* comment, std::string* second,
                      size_t textMax, CalendarTime* time, std::vector<uint8_t>* thumbnail,
                      bool* headerRead = nullptr);
// Appends a new comment and patches the header; the file's date stays. Refuses a file
// without the magic.
bool AppendSaveFileComment(const std::string& path, const char* comment);
// Appends a new thumbnail stretched from the image file and patches the header.
bool SetSaveDataThumbnail(const std::string& path, const char* imageFile);

bool GetSaveDataTime(const SystemData& sd, int32_t slot, CalendarTime& out);
// True only when the comment was read (a file too short for a header gives false).
bool GetSaveDataComment(const SystemData& sd, int32_t slot, std::string& comment);
bool GetSaveDataTexts(const SystemData& sd, int32_t slot, std::string& comment,
                      std::string& second);
bool GetSaveDataThumbnail(const SystemData& sd, int32_t slot, std::vector<uint8_t>& bytes);
// Copies keep the source's date; a copy onto itself rewrites the same bytes.
bool CopySaveData(const SystemData& sd, int32_t from, int32_t to);
bool CopyFileToSaveData(const SystemData& sd, const char* name, int32_t slot);
bool DeleteSaveData(const SystemData& sd, int32_t slot);
bool DeleteSaveDirFile(const SystemData& sd, const char* name);
bool SetSaveDataComment(const SystemData& sd, int32_t slot, const char* comment);
bool SaveSlotExists(const SystemData& sd, int32_t slot);
// Reads and checks the slot as a load would; why says what is wrong. False for a missing
// slot too.
bool CheckSaveSlot(const SystemData& sd, int32_t slot, std::string* why);

}  // namespace quox
