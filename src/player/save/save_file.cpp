/*
 * Builds a save file in memory as a fixed header of offset and size fields followed by the
 * sections they point to, and reads, checks, applies and edits such files. Saving runs from
 * WriteSaveFile through BuildSaveImage to an atomic write. Loading reads and checks the whole file
 * first, and only then do ApplySaveFile and RestoreSaveImage change the running game, because they
 * ignore read failures. Slot 0 holds the select point, which other slots can carry as an embedded
 * copy that a load writes back. Later edits append new data and redirect the header fields to it.
 */
#include "player/save/save_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/system_data.h"
#include "display/image/blitter.h"
#include "display/image/graphic.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/bytes.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "platform/window/window.h"
#include "player/history/history.h"
#include "player/player_host.h"
#include "player/wait/click_areas.h"
#include "script/script_context.h"
#include "script/script_save.h"

namespace quox {

namespace {

constexpr char kMagic[6] = {'Q', 'u', 'o', 'x', ' ', ' '};
// Files this large are refused unread: every offset in them is 32 bits.
constexpr uint64_t kMaxSaveFileSize = uint64_t(1) << 32;

// Returns false so that a check can store its reason and leave in one statement; why may be null.
bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

void HideModeIcons(ScriptContext& ctx) {
  for (int32_t i = 0; i < kModeIconCount; ++i) HideModeIcon(ctx, i);
}

// Hands the host the three mode flags as they stand at the call. WriteSaveFile runs this after the
// write whether or not it succeeded, so a failed save also gets its modes back.
void ReapplyModes(ScriptContext& ctx) {
  const SystemData& sd = *ctx.system;
  ctx.host.ApplySkipAutoModes(ctx, sd.AutoFlag.load() != 0, sd.ReadSkipFlag.load() != 0,
                              sd.SkipFlag.load() != 0);
}

void WriteText(ByteWriter& out, std::string_view text, SaveFileHeader& h, uint32_t offsetField,
               uint32_t sizeField) {
  // The offset is the current length of out, so the header's room must already be in out. The size
  // counts the closing zero: "abc" written at 500 stores offset 500 and size 4. An empty text
  // therefore has size 1, which readers tell apart from size 0, no text at all.
  h.SetField(offsetField, uint32_t(out.size()));
  h.SetField(sizeField, uint32_t(text.size() + 1));
  out.Bytes(text.data(), text.size());
  out.U8(0);
}

// The BMP image of a picture stretched into width x height (black without a source).
std::vector<uint8_t> ThumbnailBytes(const Graphic* source, int32_t width, int32_t height) {
  Graphic thumb;
  std::vector<uint8_t> bmp;
  // Sizes below 1 are raised to 1. If the bitmap cannot be created the result is empty:
  // BuildSaveImage then records a thumbnail of size 0, while SetSaveDataThumbnail gives up and
  // leaves the file alone.
  if (!thumb.Create(std::max(width, 1), std::max(height, 1), 32)) return bmp;
  if (source && source->ColourValid())
    StretchBlitGraphic(thumb, 0, 0, thumb.width, thumb.height, *source, 0, 0, source->width,
                       source->height);
  thumb.SaveAsBmp(bmp);
  return bmp;
}

void WriteHistory(ScriptContext& ctx, ByteWriter& out) {
  if (!ctx.history) return;
  // No page count is stored; WalkHistory reads pages until the section is used up. Any change to
  // the page layout has to be made in both functions.
  const int32_t pages = HistoryRecordCount(ctx);
  for (int32_t i = 0; i < pages; ++i) {
    const HistorySlot& slot = ctx.history->slots[size_t(HistorySlotIndex(ctx, i))];
    // The reader steps over exactly this many items to find the voice size, so the count must
    // match the items written below.
    out.U32(slot.ItemCount());
    for (const HistoryItem& item : slot.items) WriteHistoryItem(out, item);
    // No voice is stored as size 0 with no bytes after it, while "ab" is stored as size 3 with its
    // closing zero.
    if (slot.voice.empty()) {
      out.U32(0);
    } else {
      out.U32(uint32_t(slot.voice.size() + 1));
      out.Bytes(slot.voice.data(), slot.voice.size());
      out.U8(0);
    }
  }
}

// Walks the history pages of a section; each page calls page(items, voice) when given.
template <typename PageFn>
bool WalkHistory(std::span<const uint8_t> file, uint64_t offset, uint64_t size, PageFn page) {
  // A section of size 0 inside the file is valid and yields no pages.
  if (!RangeInside(offset, size, file.size())) return false;
  ByteReader r(file.subspan(size_t(offset), size_t(size)));
  while (r.remaining() > 0) {
    const uint32_t n = r.U32();
    // The product is taken in 64 bits, where a 32-bit one could wrap, and is compared before the
    // vector is allocated, so a damaged count cannot ask for more items than the section has bytes
    // for.
    if (!r.ok() || uint64_t(n) * kHistoryItemSize > r.remaining()) return false;
    std::vector<HistoryItem> items(n);
    for (HistoryItem& item : items) ReadHistoryItem(r, item);
    const uint32_t v = r.U32();
    if (!r.ok() || v > r.remaining()) return false;
    std::string voice;
    if (v > 0) {
      auto bytes = r.Span(v);
      // The last byte must be zero because the assignment below reads up to a terminator and would
      // otherwise run past the section.
      if (!bytes || (*bytes)[v - 1] != 0) return false;
      voice = reinterpret_cast<const char*>(bytes->data());
    }
    // Pages are handed over as they are parsed, so a fault in a later page would leave the earlier
    // ones already delivered. CheckSaveImage walks the section with an empty callback for this
    // reason before a restore uses it.
    page(std::move(items), std::move(voice));
  }
  return true;
}

void Redraw() {
  DisplayHost& display = GetDisplayHost();
  if (display.Redraw) display.Redraw();
}

// The date shown for a slot is the disk file's last write time, so edits and copies must put it
// back. A lastWrite of 0 leaves the new date, and a failure to set the date does not change the
// result.
bool WriteFileKeepingDate(const std::string& path, std::span<const uint8_t> bytes,
                          int64_t lastWrite) {
  if (!AtomicWriteFile(path, bytes)) return false;
  if (lastWrite != 0) SetDiskFileLastWriteTime(path, lastWrite);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  DiskFile f;
  if (!f.OpenRead(path)) return false;
  const int64_t size = f.Size();
  if (size < 0 || uint64_t(size) >= kMaxSaveFileSize) return false;
  out.resize(size_t(size));
  size_t got = 0;
  while (got < out.size()) {
    // A read may return fewer bytes than asked for, so the loop goes on until the size is reached
    // or a read gives nothing. In the second case the buffer is cut to what arrived and the result
    // is still true; callers must check the contents.
    const size_t n = f.Read(out.data() + got, out.size() - got);
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return true;
}

}  // namespace

// The offset counts bytes from the start of the header, not fields, and values are little-endian.
uint32_t SaveFileHeader::Field(uint32_t offset) const { return LoadU32LE(bytes + offset); }
void SaveFileHeader::SetField(uint32_t offset, uint32_t value) {
  StoreU32LE(bytes + offset, value);
}

bool ReadSaveFileHeader(std::span<const uint8_t> file, SaveFileHeader& out) {
  // Cleared before the length test, so after a failure every field reads as 0. A file of exactly
  // the header size is refused too, since no section could follow.
  out = SaveFileHeader{};
  if (file.size() <= kSaveFileHeaderSize) return false;
  // The file states its own header size at byte 8. Fields past that size stay 0 and read as
  // absent: a stored size of 16 copies 16 bytes and leaves the rest zero. A larger value is capped
  // so the copy stays within the header, which the file is known to exceed.
  const uint32_t size = std::min(LoadU32LE(file.data() + 8), kSaveFileHeaderSize);
  std::memcpy(out.bytes, file.data(), size);
  return true;
}

// One layout shared by the whole program. Its picture size decides the thumbnail size both when
// saving and when a thumbnail is replaced.
SaveSlotDisplayLayout& SaveSlotLayout() {
  static SaveSlotDisplayLayout layout;
  return layout;
}

// Slot 7 gives "savedata.007" and slot 1234 gives "savedata.1234". The directory is joined as it
// is, so it must already end in a separator.
std::string MakeSaveDataFileName(const SystemData& sd, int32_t slot) {
  char name[32];
  std::snprintf(name, sizeof name, "savedata.%03d", int(slot));
  return sd.SaveDataDirectory + name;
}

std::string SaveDirFileName(const SystemData& sd, const char* name) {
  return sd.SaveDataDirectory + (name ? name : "");
}

// Paths are compared as text, so they must be built by the two functions above from the same
// directory; another spelling of slot 0 would be flushed to disk.
AtomicFlush SaveFileFlush(const SystemData& sd, const std::string& path) {
  // The select point (slot 0) and the snapshot are deleted at every start and exit: a
  // choice never waits on the disk for them.
  return path == MakeSaveDataFileName(sd, 0) || path == SaveDirFileName(sd, kSnapshotFileName)
             ? AtomicFlush::Skip
             : AtomicFlush::ToDisk;
}

std::vector<uint8_t> BuildSaveImage(ScriptContext& ctx, const char* comment, const Graphic* frame,
                                    std::span<const uint8_t> selectPoint, bool embedSelectPoint) {
  // The caller supplies the select point's bytes, so this reads no slot file. A section's offset
  // is noted before its data is appended.
  SystemData& sd = *ctx.system;
  SaveFileHeader h;
  std::memcpy(h.bytes, kMagic, sizeof kMagic);
  h.SetField(8, kSaveFileHeaderSize);
  ByteWriter out;
  out.Reserve(1 << 20);
  // Zeros hold the header's place so that out.size() is the true file offset from here on; the
  // real header is patched in once all sections are known.
  out.Zeros(kSaveFileHeaderSize);
  WriteText(out, CutText(comment ? comment : "", kSaveTextMax), h, kSaveCommentOffset,
            kSaveCommentSize);
  // Unlike the comment and the title, the index text is not cut. A written text cannot lie at
  // offset 0, where the header is, so the restore takes offset 0 to mean no index text.
  if (ctx.indexText) WriteText(out, *ctx.indexText, h, kSaveIndexOffset, kSaveIndexSize);
  WriteText(out, CutText(sd.WindowTitle, kSaveTextMax), h, kSaveTitleOffset, kSaveTitleSize);
  {
    const SaveSlotDisplayLayout& layout = SaveSlotLayout();
    // The lock covers the reading of the frame and is released before the script state is written.
    RenderLockGuard lock(RenderLock());
    const std::vector<uint8_t> bmp =
        ThumbnailBytes(frame, layout.pictureWidth, layout.pictureHeight);
    h.SetField(kSaveThumbnailOffset, uint32_t(out.size()));
    h.SetField(kSaveThumbnailSize, uint32_t(bmp.size()));
    out.Bytes(bmp);
  }
  h.SetField(kSaveStateOffset, uint32_t(out.size()));
  SaveScriptState(ctx, out);
  // SaveScriptState appends an unknown number of bytes, so the size is taken afterwards: a start
  // of 2000 and a length of 5000 give 3000.
  h.SetField(kSaveStateSize, uint32_t(out.size()) - h.Field(kSaveStateOffset));
  h.SetField(kSaveHistoryOffset, uint32_t(out.size()));
  // With history switched off the offset is still set and the size comes out as 0, which the walk
  // accepts as no pages.
  if (sd.SaveDataIntoHistoryData) WriteHistory(ctx, out);
  h.SetField(kSaveHistorySize, uint32_t(out.size()) - h.Field(kSaveHistoryOffset));
  if (sd.SaveDataIntoSelectPointData && embedSelectPoint) {
    h.SetField(kSaveSelectPointOffset, uint32_t(out.size()));
    out.Bytes(selectPoint);
    h.SetField(kSaveSelectPointSize, uint32_t(selectPoint.size()));
  }
  out.PatchBytes(0, h.bytes);
  return out.Take();
}

// The gate before RestoreSaveImage, which uses the same ranges without looking at failures. The
// checks stop at the first fault, and a section added to the format needs its own check here.
bool CheckSaveImage(std::span<const uint8_t> file, std::string* why) {
  if (uint64_t(file.size()) >= kMaxSaveFileSize) return Fail(why, "file too large");
  SaveFileHeader h;
  if (!ReadSaveFileHeader(file, h)) return Fail(why, "file too short");
  if (!CheckSavedText(file, h.Field(kSaveCommentOffset), h.Field(kSaveCommentSize)))
    return Fail(why, "comment outside the file or unterminated");
  if (!CheckSavedText(file, h.Field(kSaveIndexOffset), h.Field(kSaveIndexSize)))
    return Fail(why, "index text outside the file or unterminated");
  if (!CheckSavedText(file, h.Field(kSaveTitleOffset), h.Field(kSaveTitleSize)))
    return Fail(why, "window title outside the file or unterminated");
  if (!RangeInside(h.Field(kSaveThumbnailOffset), h.Field(kSaveThumbnailSize), file.size()))
    return Fail(why, "thumbnail outside the file");
  if (!RangeInside(h.Field(kSaveSelectPointOffset), h.Field(kSaveSelectPointSize), file.size()))
    return Fail(why, "select-point copy outside the file");
  // CheckScriptState is given why itself, so its reason is passed on rather than replaced.
  if (!CheckScriptState(file, h.Field(kSaveStateOffset), h.Field(kSaveStateSize), why))
    return false;
  if (!WalkHistory(file, h.Field(kSaveHistoryOffset), h.Field(kSaveHistorySize),
                   [](std::vector<HistoryItem>&&, std::string&&) {}))
    return Fail(why, "history page outside its section");
  return true;
}

// The file must have passed CheckSaveImage: results of the header read and the history walk are
// ignored here, and the old state is gone by the time a fault could show.
void RestoreSaveImage(ScriptContext& ctx, std::span<const uint8_t> file) {
  SystemData& sd = *ctx.system;
  SaveFileHeader h;
  ReadSaveFileHeader(file, h);
  // Reset first, so a save without an index text does not keep the one from the game being left.
  ctx.indexText.reset();
  if (h.Field(kSaveIndexOffset) != 0)
    ctx.indexText = SavedTextAt(file, h.Field(kSaveIndexOffset), h.Field(kSaveIndexSize));
  const std::string title =
      SavedTextAt(file, h.Field(kSaveTitleOffset), h.Field(kSaveTitleSize)).value_or(std::string());
  // The title is kept in the system data as well as shown, since the next save takes it from
  // there.
  sd.WindowTitle = title;
  if (classWindow* w = GameWindow())
    if (WindowHandle handle = w->Handle()) SetWindowText(handle, title);
  // The history is emptied and the script records are popped before anything is restored.
  // Resetting the history after the walk below would throw away the pages just loaded.
  ctx.host.ResetHistory(ctx);
  PopAllScriptRecords(ctx);
  RestoreSaveState(ctx, file, h.Field(kSaveStateOffset));
  // The setting at load time decides: a file with history pages leaves the history empty if the
  // setting is now off.
  if (sd.SaveDataIntoHistoryData && ctx.history) {
    HistoryRing& ring = *ctx.history;
    WalkHistory(file, h.Field(kSaveHistoryOffset), h.Field(kSaveHistorySize),
                [&](std::vector<HistoryItem>&& items, std::string&& voice) {
                  // Pages are added at the write position as in a ring. With 4 slots and write at
                  // 3, the page goes into slot 3, write returns to 0, the ring counts as wrapped
                  // and the start becomes 1, so the start stays one past the slot that will be
                  // overwritten next.
                  uint32_t write = ctx.historyWritePosition % uint32_t(kHistorySlotCount);
                  HistorySlot& slot = ring.slots[write];
                  slot.Clear();
                  slot.items = std::move(items);
                  slot.voice = std::move(voice);
                  if (++write >= uint32_t(kHistorySlotCount)) {
                    write = 0;
                    ring.wrapped = true;
                  }
                  ctx.historyWritePosition = write;
                  if (ring.wrapped) ctx.historyStart = (write + 1) % uint32_t(kHistorySlotCount);
                });
  }
}

bool WriteSaveFile(ScriptContext& ctx, const std::string& path, const char* comment) {
  SystemData& sd = *ctx.system;
  HideModeIcons(ctx);
  std::vector<uint8_t> selectPoint;
  const std::string slot0 = MakeSaveDataFileName(sd, 0);
  // Slot 0 is never embedded in itself; otherwise each select point would contain the one before
  // it and grow without end.
  const bool embed = sd.SaveDataIntoSelectPointData && path != slot0;
  // A missing select point is no error: the save goes on with an empty copy.
  if (embed && !ReadDiskFile(slot0, selectPoint)) selectPoint.clear();
  classWindow* w = GameWindow();
  // The setting is passed here, not embed, so slot 0 gets a select-point offset with size 0, which
  // ApplySaveFile ignores.
  const std::vector<uint8_t> image = BuildSaveImage(ctx, comment, w ? &w->frame : nullptr,
                                                    selectPoint, sd.SaveDataIntoSelectPointData);
  const bool ok = AtomicWriteFile(path, image, SaveFileFlush(sd, path));
  ReapplyModes(ctx);
  return ok;
}

// The null comment is stored as an empty text of size 1.
bool SaveSlot(ScriptContext& ctx, int32_t slot) {
  return WriteSaveFile(ctx, MakeSaveDataFileName(*ctx.system, slot), nullptr);
}

bool SaveSlotWithComment(ScriptContext& ctx, int32_t slot, const char* comment) {
  return WriteSaveFile(ctx, MakeSaveDataFileName(*ctx.system, slot), comment);
}

bool SaveNamedFile(ScriptContext& ctx, const char* name, const char* comment) {
  return WriteSaveFile(ctx, SaveDirFileName(*ctx.system, name), comment);
}

void ShowSaveWriteError(const std::string& path, uint32_t errorCode) {
  static const std::string format = Cp932Literal(
      "セーブデータを書き込めませんでした。\n\nfilename:%s\nerrorcode:%x\n\nerrorcomment:%s");
  const std::string reason = SystemErrorText(errorCode);
  // The format, both texts and 32 spare characters leave room for the error code, at most 8 hex
  // digits, and the closing zero, so nothing is cut.
  std::vector<char> text(format.size() + path.size() + reason.size() + 32);
  std::snprintf(text.data(), text.size(), format.c_str(), path.c_str(), unsigned(errorCode),
                reason.c_str());
  MessageBox(nullptr, text.data(), "SaveData Write Error", MB_OK | MB_ICONSTOP);
}

void ShowSaveLoadError(const std::string& path, const std::string& why) {
  static const std::string format =
      Cp932Literal("セーブデータを読み込めませんでした。\n\nfilename:%s\n\nerrorcomment:%s");
  std::vector<char> text(format.size() + path.size() + why.size() + 32);
  std::snprintf(text.data(), text.size(), format.c_str(), path.c_str(), why.c_str());
  MessageBox(nullptr, text.data(), "SaveData Load Error", MB_OK | MB_ICONSTOP);
}

// When the check fails, file still holds the bytes that were read, so callers must go by the
// result and not by whether the buffer is empty.
bool ReadCheckedSaveFile(const std::string& path, std::vector<uint8_t>& file, std::string* why) {
  file.clear();
  if (!ReadWholeFile(path, file)) return Fail(why, "the file cannot be read");
  return CheckSaveImage(file, why);
}

// Takes bytes that ReadCheckedSaveFile accepted. They must be a copy in memory, because path may
// be slot 0, which is deleted on the way.
void ApplySaveFile(ScriptContext& ctx, const std::string& path, std::span<const uint8_t> file) {
  SystemData& sd = *ctx.system;
  sd.AutoFlag = 0;
  sd.ReadSkipFlag = 0;
  ctx.forcedSkip = 0;
  HideModeIcons(ctx);
  if (ctx.layerList) {
    // The lock is held only while the buffers are freed; the restore below runs without it.
    RenderLockGuard lock(RenderLock());
    ctx.layerList->FreeWorkBuffers();
  }
  RestoreSaveImage(ctx, file);
  const std::string slot0 = MakeSaveDataFileName(sd, 0);
  // The old select point belongs to the game being left. It is deleted even if the loaded file has
  // no copy, so that a later return to slot 0 cannot land in the wrong game.
  DeleteDiskFile(slot0);
  SaveFileHeader h;
  ReadSaveFileHeader(file, h);
  const uint32_t copyOffset = h.Field(kSaveSelectPointOffset);
  const uint32_t copySize = h.Field(kSaveSelectPointSize);
  // An offset or size of 0 means there is no copy. When slot 0 itself was loaded, nothing is
  // written back and the slot stays deleted.
  if (sd.SaveDataIntoSelectPointData && copyOffset >= 1 && copySize >= 1 && path != slot0 &&
      RangeInside(copyOffset, copySize, file.size())) {
    // By now the game is already restored, so a failed write is only logged and the load still
    // counts as done.
    if (!AtomicWriteFile(slot0, file.subspan(copyOffset, copySize), AtomicFlush::Skip))
      LogAlways("the select point of %s could not be written back", path.c_str());
  }
  if (ctx.layerList) {
    RenderLockGuard lock(RenderLock());
    // The screen is marked invalid before the redraw is asked for, and the lock is released in
    // between.
    ctx.layerList->InvalidateScreen();
  }
  Redraw();
}

bool LoadSaveFile(ScriptContext& ctx, const std::string& path) {
  std::vector<uint8_t> file;
  std::string why;
  // The running game is untouched until the check passes, so a refused file leaves play as it was.
  if (!ReadCheckedSaveFile(path, file, &why)) {
    ShowSaveLoadError(path, why);
    return false;
  }
  ApplySaveFile(ctx, path, file);
  return true;
}

bool LoadSlot(ScriptContext& ctx, int32_t slot) {
  return LoadSaveFile(ctx, MakeSaveDataFileName(*ctx.system, slot));
}

bool GetSaveFileTime(const std::string& path, CalendarTime& out) {
  DiskFileTimes times;
  if (!GetDiskFileTimes(path, times)) return false;
  return FileTimeToLocalCalendar(times.lastWrite, out);
}

// Each output may be null and is cleared first. True means only that the file could be read: one
// too short for a header also gives true with empty texts, and headerRead tells the two apart. The
// script state is not checked.
bool ReadSaveFileInfo(const std::string& path, std::string* comment, std::string* second,
                      size_t textMax, CalendarTime* time, std::vector<uint8_t>* thumbnail,
                      bool* headerRead) {
  if (headerRead) *headerRead = false;
  if (comment) comment->clear();
  if (second) second->clear();
  if (time) *time = CalendarTime{};
  if (thumbnail) thumbnail->clear();
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, file)) return false;
  if (time) GetSaveFileTime(path, *time);
  SaveFileHeader h;
  if (!ReadSaveFileHeader(file, h)) return true;
  if (headerRead) *headerRead = true;
  // Texts are bounded by their stored size and by the file; an unterminated one ends there.
  auto text = [&](uint32_t offsetField, uint32_t sizeField) -> std::optional<std::string> {
    const uint32_t size = h.Field(sizeField);
    if (size == 0) return std::nullopt;
    ByteReader r(file);
    // The range is checked against the file, so a damaged offset gives no text instead of a read
    // outside the buffer.
    auto bytes = r.At(h.Field(offsetField), size);
    if (!bytes) return std::nullopt;
    std::string_view s(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    s = s.substr(0, s.find('\0'));
    return std::string(CutText(s, textMax));
  };
  if (comment)
    if (auto c = text(kSaveCommentOffset, kSaveCommentSize)) *comment = std::move(*c);
  if (second) {
    // The index text replaces the title when both are present: title "Quox" and index "Chapter 2"
    // give "Chapter 2". An index text that is present but empty replaces it too.
    if (auto t = text(kSaveTitleOffset, kSaveTitleSize)) *second = std::move(*t);
    if (auto t = text(kSaveIndexOffset, kSaveIndexSize)) *second = std::move(*t);
  }
  if (thumbnail && h.Field(kSaveThumbnailSize) > 0) {
    ByteReader r(file);
    if (auto bytes = r.At(h.Field(kSaveThumbnailOffset), h.Field(kSaveThumbnailSize)))
      thumbnail->assign(bytes->begin(), bytes->end());
  }
  return true;
}

// The new comment goes to the end and the header is pointed at it, so no other section moves and
// their offsets stay right. For a file of 1000 bytes, "abc" gives offset 1000, size 4 and a new
// length of 1004; the old text stays in the file, unreferenced.
bool AppendSaveFileComment(const std::string& path, const char* comment) {
  std::vector<uint8_t> file;
  DiskFileTimes times;
  // The date is read before the write, which would replace it.
  if (!GetDiskFileTimes(path, times) || !ReadWholeFile(path, file)) return false;
  // The length is tested first because the comparisons after it read the opening bytes.
  if (file.size() < kSaveFileHeaderSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0 ||
      file[6] != 0)
    return false;
  SaveFileHeader h;
  std::memcpy(h.bytes, file.data(), kSaveFileHeaderSize);
  const std::string_view text = CutText(comment ? comment : "", kSaveTextMax);
  h.SetField(kSaveCommentOffset, uint32_t(file.size()));
  h.SetField(kSaveCommentSize, uint32_t(text.size() + 1));
  file.insert(file.end(), text.begin(), text.end());
  file.push_back(0);
  // Copied in only after the inserts, which may move the buffer.
  std::memcpy(file.data(), h.bytes, kSaveFileHeaderSize);
  return WriteFileKeepingDate(path, file, times.lastWrite);
}

// Works like the comment edit, by appending and redirecting, but does not put the old date back,
// so the slot takes the time of this change.
bool SetSaveDataThumbnail(const std::string& path, const char* imageFile) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, file) || file.size() < kSaveFileHeaderSize) return false;
  Graphic image;
  if (!imageFile || !image.LoadFile(imageFile)) return false;
  const SaveSlotDisplayLayout& layout = SaveSlotLayout();
  const std::vector<uint8_t> bmp =
      ThumbnailBytes(&image, layout.pictureWidth, layout.pictureHeight);
  // Stops before the file is touched, so the old thumbnail survives a picture that could not be
  // made.
  if (bmp.empty()) return false;
  SaveFileHeader h;
  std::memcpy(h.bytes, file.data(), kSaveFileHeaderSize);
  h.SetField(kSaveThumbnailOffset, uint32_t(file.size()));
  h.SetField(kSaveThumbnailSize, uint32_t(bmp.size()));
  file.insert(file.end(), bmp.begin(), bmp.end());
  std::memcpy(file.data(), h.bytes, kSaveFileHeaderSize);
  return AtomicWriteFile(path, file);
}

bool GetSaveDataTime(const SystemData& sd, int32_t slot, CalendarTime& out) {
  return GetSaveFileTime(MakeSaveDataFileName(sd, slot), out);
}

bool GetSaveDataComment(const SystemData& sd, int32_t slot, std::string& comment) {
  bool headerRead = false;
  // Reading the file is not enough here: one without a usable header gives false, where
  // GetSaveDataTexts returns true with both texts empty.
  return ReadSaveFileInfo(MakeSaveDataFileName(sd, slot), &comment, nullptr, kSaveTextMax, nullptr,
                          nullptr, &headerRead) &&
         headerRead;
}

bool GetSaveDataTexts(const SystemData& sd, int32_t slot, std::string& comment,
                      std::string& second) {
  return ReadSaveFileInfo(MakeSaveDataFileName(sd, slot), &comment, &second, kSaveTextMax, nullptr,
                          nullptr);
}

bool GetSaveDataThumbnail(const SystemData& sd, int32_t slot, std::vector<uint8_t>& bytes) {
  return ReadSaveFileInfo(MakeSaveDataFileName(sd, slot), nullptr, nullptr, 0, nullptr, &bytes) &&
         !bytes.empty();
}

namespace {
// Copies the bytes unchanged without checking that they form a save file, and the copy keeps the
// source's date.
bool CopyKeepingDate(const std::string& from, const std::string& to) {
  DiskFileTimes times;
  std::vector<uint8_t> bytes;
  if (!GetDiskFileTimes(from, times) || !ReadDiskFile(from, bytes)) return false;
  return WriteFileKeepingDate(to, bytes, times.lastWrite);
}
}  // namespace

bool CopySaveData(const SystemData& sd, int32_t from, int32_t to) {
  return CopyKeepingDate(MakeSaveDataFileName(sd, from), MakeSaveDataFileName(sd, to));
}

bool CopyFileToSaveData(const SystemData& sd, const char* name, int32_t slot) {
  return CopyKeepingDate(SaveDirFileName(sd, name), MakeSaveDataFileName(sd, slot));
}

bool DeleteSaveData(const SystemData& sd, int32_t slot) {
  return DeleteDiskFile(MakeSaveDataFileName(sd, slot));
}

bool DeleteSaveDirFile(const SystemData& sd, const char* name) {
  return DeleteDiskFile(SaveDirFileName(sd, name));
}

bool SetSaveDataComment(const SystemData& sd, int32_t slot, const char* comment) {
  return AppendSaveFileComment(MakeSaveDataFileName(sd, slot), comment);
}

// Only a plain file counts, and its contents are not looked at; CheckSaveSlot does that.
bool SaveSlotExists(const SystemData& sd, int32_t slot) {
  return GetDiskEntryKind(MakeSaveDataFileName(sd, slot)) == DiskEntryKind::File;
}

// Runs the same read and check as a load but drops the bytes, so a slot can be refused before
// anything in the game changes.
bool CheckSaveSlot(const SystemData& sd, int32_t slot, std::string* why) {
  std::vector<uint8_t> file;
  return ReadCheckedSaveFile(MakeSaveDataFileName(sd, slot), file, why);
}

}  // namespace quox
