// SystemData: the one settings and persistent-state object of the process, its defaults,
// and the start-up settings file default.ini. The System.cn file is system_file.h.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quox {

constexpr int kGlobalFlagCount = 10000;
constexpr int kGlobalStringCount = 10000;
constexpr int kKeySetCapacity = 16;
constexpr int kTimerCount = 16;
constexpr int kTextWindowGroupCapacity = 16;
constexpr int kSelectDisplayCount = 12;
constexpr size_t kCursorNameSize = 260;        // bytes with the terminating zero
constexpr size_t kSaveDataDirectoryMax = 260;  // characters, the trailing '\' included

// Limits of one default.ini line.
constexpr size_t kIniLineMax = 1023;
constexpr size_t kIniValueMax = 16;

// Title of the confirmation boxes (also the save-directory question); UTF-8.
inline constexpr const char kConfirmBoxTitleUtf8[] = "確認";

using ModuleHandle = void*;
using WindowHandleRef = void*;
using KernelHandle = void*;
// Cursors are placeholders until the window layer loads them.
using CursorHandle = void*;

// The placeholder that stands for the system's arrow cursor.
CursorHandle SystemArrowCursor();

// Virtual-key codes; the codes in use come first, a code 0 inside the count never matches.
struct KeySet {
  int32_t codes[kKeySetCapacity] = {};
  int32_t count = 0;
};

// Sets a key set to the given codes (at most 16).
void AssignKeySet(KeySet& set, std::initializer_list<int32_t> codes);

// True when one of the counted keys is non-zero and equals vk.
bool KeySetContains(const KeySet& set, int32_t vk);
// True when one of the counted keys is non-zero and down now (asynchronous key state).
bool KeySetIsAnyDown(const KeySet& set);
// Clear all 16 keys and store one, two or three keys; a zero key counts but never matches.
void KeySetSetSingle(KeySet& set, int32_t a);
void KeySetSetPair(KeySet& set, int32_t a, int32_t b);
void KeySetSetThree(KeySet& set, int32_t a, int32_t b, int32_t c);
// Clears, then appends each of the first n values (at most 16) that is not 0, in order.
void KeySetSetFromArgs(KeySet& set, const int32_t* values, int32_t n);

// A settings key set that the engine thread changes while the UI and frame threads read
// it: whole sets go in and out under its own lock, so a reader never sees half a change.
class SharedKeySet {
 public:
  KeySet Get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return set_;
  }
  void Set(const KeySet& set) {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = set;
  }

 private:
  mutable std::mutex lock_;
  KeySet set_;
};

void AssignKeySet(SharedKeySet& set, std::initializer_list<int32_t> codes);
bool KeySetContains(const SharedKeySet& set, int32_t vk);
bool KeySetIsAnyDown(const SharedKeySet& set);
void KeySetSetFromArgs(SharedKeySet& set, const int32_t* values, int32_t n);

// A mode icon's swap picture ("GraphicSwapAutoModeExecute", "GraphicSwapSkipModeExecute").
struct SwapGraphicSetting {
  int32_t number = 0;
  uint8_t on = 0;
  std::string file1;
  std::string file2;
  uint8_t active = 0;
};

struct SystemData {
  SystemData() = default;
  SystemData(const SystemData&) = delete;
  SystemData& operator=(const SystemData&) = delete;

  // Every default of the settings; the play-time start is the millisecond clock now.
  bool SetDefaults(ModuleHandle instance);
  // Reads default.ini from the archives, else from the current directory, and applies it.
  // False when neither has it.
  bool LoadDefaultIni();
  // System.cn (system_file.cpp).
  bool LoadSystemFile();
  bool SaveSystemFile();
  // The start-up write test; see system_file.h.
  bool TestSystemFileWritable();

  // The path of System.cn: SaveDataDirectory + "System.cn".
  std::string SystemFilePath() const;

  ModuleHandle Instance = nullptr;
  WindowHandleRef ApplicationWindow = nullptr;
  KernelHandle InstanceMutex = nullptr;

  std::atomic<uint8_t> FullScreen{0};
  // Cleared by the window erase and the history view while they run; read by the menu.
  std::atomic<uint8_t> SaveEnableMode{0};
  std::atomic<uint8_t> LoadEnableMode{0};
  std::atomic<uint8_t> ExitFlag{0};

  std::array<int32_t, kGlobalFlagCount> GlobalFlag{};
  std::array<std::string, kGlobalStringCount> GlobalString;
  std::string ProtagonistName;  // the named string "主人公"

  SharedKeySet KeyInSkip;
  SharedKeySet Skip;
  SharedKeySet Decide;
  SharedKeySet WindowErase;
  SharedKeySet AutoMode;
  SharedKeySet HistoryMode;
  int32_t HistoryViewKeys[4] = {};  // left, right, page up, page down in the history view
  SharedKeySet SelectPrev;
  SharedKeySet SelectNext;
  SharedKeySet SelectLeft;
  SharedKeySet SelectRight;

  std::atomic<int32_t> TextSpeed{0};
  int32_t AutoSpeed = 0;
  std::atomic<uint8_t> SkipFlag{0};
  std::atomic<uint8_t> ReadSkipFlag{0};
  int32_t DesktopBitsPerPixel = 0;
  int32_t DesktopHeight = 0;
  int32_t DesktopWidth = 0;
  std::atomic<int32_t> TransitionMode{0};
  std::atomic<uint8_t> TransitionSkip{0};
  std::atomic<uint8_t> LoadRequestFlag{0};
  std::atomic<int32_t> LoadRequestSlot{0};
  std::atomic<uint8_t> RestartFlag{0};
  std::atomic<uint8_t> QuitFlag{0};
  int32_t KeptValue1 = 0;  // kept in System.cn only
  int32_t KeptValue2 = 0;
  uint8_t SelectionByte1 = 0;  // kept in System.cn, read by the selection engine
  uint8_t SelectionByte2 = 0;
  std::atomic<uint8_t> AutoFlag{0};
  int32_t CdDriveMode = 0;
  std::string CdDrivePath;
  int32_t DefaultFontEffect = 0;
  int32_t DefaultTextShadowColor = 0;
  int32_t DefaultTextBorderColor = 0;
  int32_t DefaultTextWindowGroupCount = 0;
  int32_t DefaultTextWindowGroup[kTextWindowGroupCapacity] = {};
  uint8_t HistorySoundOn = 0;
  int32_t HistorySoundNumber = 0;
  int32_t Timers[kTimerCount] = {};
  int32_t SelectDisplay[kSelectDisplayCount] = {};
  int32_t WindowSize[2] = {};  // width, height of the game's picture
  uint8_t DefaultKeyinSoundStop = 0;
  int32_t RubyFontSlot = 0;

  CursorHandle NormalCursor = nullptr;
  CursorHandle SelectCursor = nullptr;
  char NormalCursorName[kCursorNameSize] = {};  // the cursor files last loaded
  char SelectCursorName[kCursorNameSize] = {};
  char IniNormalCursorName[kCursorNameSize] = {};  // as named in default.ini
  char IniSelectCursorName[kCursorNameSize] = {};

  int32_t TransitionWaitType = 0;
  int32_t SaveDataIndexCommentStartLength = 0;
  uint8_t SaveDataIntoSelectPointData = 0;
  uint8_t SaveDataIntoHistoryData = 0;
  uint8_t HistoryStringVisibleCompleteOnly = 0;
  // Ends with '\'; empty means the current directory.
  std::string SaveDataDirectory;
  uint8_t FileWriteFalseContinue = 0;
  int32_t HistoryRowsMargin = 0;
  int32_t HistoryLineMargin = 0;
  int32_t HistorySoundIconPositionType = 0;
  int32_t HistorySoundIconPositionSet[2] = {};
  uint8_t PopmenuDisableViewMode = 0;
  uint8_t PopmenuDisableHistoryMode = 0;
  uint8_t SkipDrawSmooth = 0;
  uint8_t SelectIDAutoSet = 0;
  uint8_t SelectOption1 = 0;  // selection engine bytes, not stored
  uint8_t SelectOption2 = 0;
  // "SoundVolumeType": the volume type of the sound output and of the movie player, which
  // copy it when they start.
  uint8_t SoundVolumeType = 0;
  int32_t FontShadowThickSize = 0;
  int32_t FontBorderThickSize = 0;
  uint8_t SaveDataIntoKeyWaitIconNumber = 0;
  uint8_t SaveDataIntoMouseCursor = 0;
  uint8_t SaveDataWithoutScriptData = 0;
  uint8_t HistoryExitToNext = 0;
  std::vector<int32_t> SaveDataWithoutGraphicTransmittance;
  std::vector<int32_t> SaveDataWithoutGraphicLayer;
  std::vector<int32_t> SaveDataWithoutGraphicFile;
  std::vector<int32_t> SpriteWithoutGraphicAttribute;
  int32_t PlayTime = 0;        // seconds played before PlayTimeStart
  uint32_t PlayTimeStart = 0;  // millisecond clock
  int32_t CursorAutoHideTime = 0;
  uint8_t AutoModeCancelLKey = 0;
  uint8_t AlreadySkipModeCancelLKey = 0;
  uint8_t SkipModeCancelLKey = 0;
  int32_t TextAlreadyColor = 0;
  int32_t KeptValue3 = 0;                // restored from System.cn
  uint8_t DisplayOption1 = 0;            // kept in System.cn only
  std::atomic<uint8_t> VerticalSync{0};  // kept in System.cn; redraws wait for the blank
  uint8_t SaveStateByte1 = 0;
  uint8_t SaveStateByte2 = 0;
  std::string LineHeadManageCharacter;  // CP932: characters that may not begin a line
  int32_t AutoModeCharactorWait = 0;
  int32_t AutoModeWaitSum = 0;
  int32_t SkipScrollSpeed = 0;
  int32_t HistoryFontEffectSet = 0;
  uint8_t ModeExclusive = 0;
  uint8_t SelectIsCenterIndicateOn = 0;
  std::atomic<uint8_t> SkipNoDraw{0};
  int32_t FullScreenWidth = 0;
  int32_t FullScreenHeight = 0;
  int32_t ChosenFullScreenWidth = 0;
  int32_t ChosenFullScreenHeight = 0;
  int32_t WindowClientWidth = 0;
  int32_t WindowClientHeight = 0;
  int32_t LetterboxOffsetX = 0;
  int32_t LetterboxOffsetY = 0;
  uint8_t WindowSizeVariable = 0;
  int32_t FullScreenSizeMode = 0;
  int32_t SoundGroupNumberToSkipSilent = 0;
  uint8_t WindowSizeKeeping = 0;
  int32_t KeptClientWidth = 0;
  int32_t KeptClientHeight = 0;
  std::string WindowTitle;
  uint8_t ExitNoMessage = 0;
  uint8_t NumberToCorsolArrow = 0;
  // The two swap sets change only under SwapGraphicLock (the UI and engine threads both
  // apply them).
  SwapGraphicSetting AutoModeSwapGraphic;
  SwapGraphicSetting SkipModeSwapGraphic;
  std::recursive_mutex SwapGraphicLock;
  std::string ScriptAfterLoad;
  uint8_t SaveDataLoadToDrawStop = 0;
  uint8_t HistoryToVoiceContinue = 0;
  uint8_t HistoryVoiceAriaMaximum = 0;
  int32_t HistoryFixedRows = 0;
};

// The process's settings object.
SystemData& GetSystemData();

// Loads a cursor file named in default.ini; none (null) when it does not load. Installed
// by the window layer; until then no cursor loads and only the names are kept.
using CursorLoader = std::function<CursorHandle(const char* fileName)>;
CursorLoader SetCursorLoader(CursorLoader loader);

// Loads the normal and the select cursor again from their current names (the default.ini
// names when those are empty); a cursor that does not load keeps its handle. With neither
// name the normal cursor is the system arrow again. Used after "CursorLoad", a change of
// screen mode and a load.
void ReloadCursors(SystemData& data);
// Copies a cursor name into its fixed field, cut on a character boundary when too long.
void CopyCursorName(char (&out)[kCursorNameSize], std::string_view cp932);

// strtol with base 0 over a 32-bit long: optional sign, "0x" hexadecimal, a leading 0
// octal, else decimal; stops at the first other character; saturates at the i32 range;
// 0 when there are no digits.
int32_t ParseLong32(std::string_view text);

// Appends a layer number to the default text-window group: a number already there and a
// full group (16) change nothing.
void AppendToDefaultTextWindowGroup(SystemData& data, int32_t number);

// Applies the lines of default.ini bytes (CP932 text, ending at the data's end or at a
// zero byte) to data.
void ApplyDefaultIni(SystemData& data, std::span<const uint8_t> bytes);

}  // namespace quox
