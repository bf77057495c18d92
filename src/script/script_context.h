// The interpreter's state: the script context with its call stack of script records, the
// per-game variables, the argument form that command handlers receive, and the small
// interfaces through which the script engine reaches the subsystems built above it.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system_data.h"
#include "platform/bytes.h"
#include "platform/sync.h"
#include "script/script_format.h"

namespace quox {

struct SystemData;
struct ScriptContext;
struct ScriptRecord;
struct CommandTable;
struct AlreadyReadStore;
// Owned by later subsystems; the context only points at them.
struct Layer;
struct LayerManager;
struct SoundManager;
struct HistoryRing;
struct PlayerHost;

constexpr int32_t kFlagCount = 65536;
constexpr int32_t kStringCount = 65536;
constexpr int32_t kMaxArguments = 128;
constexpr int32_t kTextOffsetCount = 16;

// ---------------------------------------------------------------------------------------
// Values and slots

enum ScriptValueKind : uint32_t {
  VALUE_NONE = 0,
  VALUE_INTEGER = 1,
  VALUE_STRING = 2,
};

// A temporary slot of a script record.
struct ScriptVariable {
  uint32_t kind = VALUE_NONE;
  int32_t number = 0;
  std::string string;

  void Clear() {
    kind = VALUE_NONE;
    number = 0;
    string.clear();
    string.shrink_to_fit();
  }
};

// The result of a command. Handlers return std::optional<ScriptValue>; nullopt is "no
// value" (an armed target keeps its content), a value of kind VALUE_NONE is a value that
// stores nothing into integers or strings but still disarms the target.
struct ScriptValue {
  uint32_t kind = VALUE_NONE;
  int32_t number = 0;
  std::string string;

  static ScriptValue None() { return ScriptValue{}; }
  static ScriptValue Integer(int32_t n) { return ScriptValue{VALUE_INTEGER, n, {}}; }
  static ScriptValue String(std::string s) { return ScriptValue{VALUE_STRING, 0, std::move(s)}; }
};

// ---------------------------------------------------------------------------------------
// Arguments

// A reference to one 32-bit integer cell: either four pool bytes at any (possibly
// unaligned) offset, little-endian, or an int32_t (a Flag or GlobalFlag element, a slot's
// number). Copyable; reads and writes go through Get/Set, never a cast pointer.
class IntCell {
 public:
  IntCell() = default;
  static IntCell AtBytes(uint8_t* bytes) {
    IntCell c;
    c.bytes_ = bytes;
    return c;
  }
  static IntCell AtWord(int32_t* word) {
    IntCell c;
    c.word_ = word;
    return c;
  }
  bool valid() const { return bytes_ != nullptr || word_ != nullptr; }
  int32_t Get() const {
    if (word_) return *word_;
    if (bytes_) return LoadI32LE(bytes_);
    return 0;
  }
  void Set(int32_t v) const {
    if (word_)
      *word_ = v;
    else if (bytes_)
      StoreU32LE(bytes_, static_cast<uint32_t>(v));
  }
  // Two references to the same storage.
  bool SameAs(const IntCell& o) const { return bytes_ == o.bytes_ && word_ == o.word_; }

 private:
  uint8_t* bytes_ = nullptr;
  int32_t* word_ = nullptr;
};

enum class ArgKind : uint8_t {
  None,     // no reference (operand types 0, 6, 10, an unset named string, ...)
  Integer,  // an integer cell the handler may read and write
  String,   // a text: a string variable (writable) or a read-only text
};

// One argument as the interpreter decodes it from an operand.
struct ScriptArg {
  ArgKind kind = ArgKind::None;
  uint32_t operandType = 0;   // the OperandType of the operand it was decoded from
  uint32_t operandIndex = 0;  // that operand's index in the record's operand table
  IntCell cell;               // kind Integer
  std::string* string =
      nullptr;  // kind String, a variable: String[], GlobalString[], slots, named strings
  const char* text = nullptr;  // kind String, read-only: tokens, pool strings and constants

  bool IsInteger() const { return kind == ArgKind::Integer; }
  bool IsString() const { return kind == ArgKind::String; }
  bool IsNone() const { return kind == ArgKind::None; }
  // The integer; 0 when the argument is not an integer.
  int32_t Int() const { return kind == ArgKind::Integer ? cell.Get() : 0; }
  // Writes the integer; nothing when the argument is not an integer.
  void SetInt(int32_t v) const {
    if (kind == ArgKind::Integer) cell.Set(v);
  }
  // The text (NUL-terminated in its storage); empty when the argument is not a string.
  std::string_view Text() const {
    if (kind != ArgKind::String) return {};
    if (string) return *string;
    return text ? std::string_view(text) : std::string_view();
  }
  const char* CStr() const {
    if (kind != ArgKind::String) return "";
    if (string) return string->c_str();
    return text ? text : "";
  }
};

// A command handler: the context, the argument count (0..128) and the argument array
// (argc entries). Returns a value for the armed target, or nullopt. A handler given an
// argument count that it does not support does nothing and returns nullopt.
using ScriptCommandHandler = std::optional<ScriptValue> (*)(ScriptContext& ctx, int32_t argc,
                                                            const ScriptArg* args);

struct CommandTableEntry {
  const char* name = "";
  ScriptCommandHandler handler = nullptr;
  uint32_t flag = 0;  // 1: may run inside an interrupt line of a choice timer
};

// ---------------------------------------------------------------------------------------
// Script records

// Filled only while a record is written to a save; its fields belong to the save section.
struct ScriptRecordSaveHeader {
  std::array<uint32_t, 20> words{};  // 80 bytes
};

// One loaded script and one frame of the call stack.
struct ScriptRecord {
  ScriptRecord* below = nullptr;  // the caller; null at the bottom
  ScriptRecord* above = nullptr;  // null at the top
  std::string name;               // as it was loaded; empty after a failed load
  int32_t pc = 0;                 // word index of the instruction now executing
  int32_t next = 0;               // where execution goes on after it
  std::vector<uint32_t> code;     // code words
  std::vector<OperandRecord> operands;
  // The data pool, followed by one guard zero byte (so every text ends inside the
  // vector); poolSize counts the pool bytes without the guard.
  std::vector<uint8_t> pool;
  uint32_t poolSize = 0;
  std::vector<ScriptVariable> slots;
  int32_t choiceId = 0;
  uint32_t choiceIdSet = 0;
  uint32_t targetOperand = 0;
  uint8_t targetArmed = 0;
  std::array<int32_t, kTextOffsetCount> textOffsets{};
  uint32_t skipMode = 0;  // 0 no skipping, 1 allowed, 2 the record ends while skipping
  uint8_t subMenuEnable = 0;
  uint8_t inSubMenu = 0;
  uint8_t* alreadyRead = nullptr;  // one byte per code word, owned by the already-read store
  uint32_t alreadyReadSize = 0;    // bytes behind alreadyRead
  // A StrOut-family instruction being repeated keeps the already-read byte of its first step.
  // Set while the instruction runs again; a handler sees 0 at an output's first step.
  uint8_t repeating = 0;
  uint8_t repeatAlreadyRead = 0;
  // What a text output decided at its first step, for its later steps: it stopped the
  // drawing itself, it uses the already-read colour, the wheel count it started with.
  uint8_t outputHoldsDrawing = 0;
  uint8_t outputAlreadyColour = 0;
  int32_t outputWheelStart = 0;
  ScriptRecordSaveHeader saveHeader;

  // The instruction count cut short while a choice timer's branch runs as an interrupt
  // line (its end); -1: the whole code. The code itself is never resized for it.
  int32_t codeLimit = -1;

  int32_t CodeCount() const {
    const int32_t n = static_cast<int32_t>(code.size());
    return codeLimit >= 0 && codeLimit < n ? codeLimit : n;
  }
  int32_t OperandCount() const { return static_cast<int32_t>(operands.size()); }
  int32_t SlotCount() const { return static_cast<int32_t>(slots.size()); }
  bool Ended() const { return pc >= CodeCount(); }
  // Appends this record to a save file image (script_save.cpp); without script data the
  // code, operands and pool are left out and a load reads the script again by name.
  void WriteSaveRecord(ByteWriter& out, bool withoutScriptData);
  // Frees the script (name, tables, slots), zeroes pc/next, the text offsets and the choice
  // id, and lifts the count limit. The already-read pointer, skip mode and the sub-menu
  // bytes stay.
  void FreeScript();
};

// Helpers over a record's tables for handlers that look at the code (If, Case, TTE, "=").
// The operand named by the code word at a word index, or null when the index lies outside
// the code or the word is not a valid operand index.
const OperandRecord* OperandAtWord(const ScriptRecord& rec, int64_t wordIndex);
// The NUL-terminated text at a pool offset ("" when outside the pool).
const char* PoolText(const ScriptRecord& rec, uint32_t offset);
// The integer cell at a pool offset (an invalid cell when the 4 bytes are not inside).
IntCell PoolCell(ScriptRecord& rec, uint32_t offset);
int32_t PoolCellValue(const ScriptRecord& rec, uint32_t offset);
// When the code word at rec.next is a "{" token whose cell is a usable target
// (0 <= target <= code count), sets rec.next to that target and returns true. Used by
// "If", the Case rows and "TTE" to skip the block behind them.
bool SkipBlockAtNext(ScriptRecord& rec);

// ---------------------------------------------------------------------------------------
// Interfaces to the subsystems above the script engine

// The game window's input counters: a press counter written by the UI thread and an
// acknowledged copy written by the engine thread; a press is pending while they differ.
enum class PressKind : uint8_t { Decide = 0, LeftButton, WindowErase, RightButton, MiddleButton };
constexpr int kPressKindCount = 5;

// Counters for runs without a game window (tests press here).
struct HeadlessInput {
  std::atomic<uint32_t> count[kPressKindCount] = {};
  std::atomic<uint32_t> acknowledged[kPressKindCount] = {};
  void Press(PressKind k) { count[int(k)].fetch_add(1); }
  bool Pending(PressKind k) const { return count[int(k)].load() != acknowledged[int(k)].load(); }
  void Acknowledge(PressKind k) { acknowledged[int(k)].store(count[int(k)].load()); }
};

// Requests the engine thread sends to the UI thread, waiting for the answer.
enum class UiRequest : uint8_t {
  SaveSystemFile,   // WM_APP_SAVESYSTEMFILE to the application window; 1 on success
  SaveAlreadyRead,  // WM_APP_SAVEALREADYREAD to the application window; 1 on success
  MenuCommand,      // WM_COMMAND to the game window: wParam the command (40023), lParam
  CloseGameWindow,  // WM_CLOSE to the game window
  SaveMenu,         // WM_APP_SAVEMENU to the game window: wParam the menu flags, lParam the
  LoadMenu,         // client point (x low word, y high word); likewise WM_APP_LOADMENU
  FontMenu,         // and WM_APP_FONTMENU
};
constexpr intptr_t kMenuReturnToTitle = 40023;

// Every member is always callable: the context is built with the headless defaults
// (MakeHeadlessScriptHost) and src/app replaces members as the subsystems exist. Never
// assign an empty function.
struct ScriptHost {
  // Input counters (game window).
  std::function<bool(ScriptContext&, PressKind)> IsPressPending;
  std::function<void(ScriptContext&, PressKind)> AcknowledgePress;
  // Skip test and mode application (player).
  std::function<bool(ScriptContext&)> IsSkipping;
  std::function<void(ScriptContext&, bool autoMode, bool readSkip, bool skip)> ApplySkipAutoModes;
  // The game window is the foreground window and a key of the KeyInSkip set is down.
  std::function<bool(ScriptContext&)> IsKeyInSkipDown;
  // Sound groups: -1 when the manager has no group of that number, else 1 silent, 0 not.
  std::function<int(ScriptContext&, uint32_t group)> SoundGroupSilentState;
  std::function<void(ScriptContext&, uint32_t group, bool silent)> SetSoundGroupSilent;
  // Every sound entry fades out over ms and is deleted afterwards (takes the SoundLock).
  std::function<void(ScriptContext&, uint32_t ms)> FadeOutAllSounds;
  // Destroys every sound entry at once (SoundManager::ClearAll).
  std::function<void(ScriptContext&)> ClearAllSounds;
  // Layers (display).
  std::function<void(ScriptContext&, double scale)> SetLayerTimeScale;
  std::function<Layer*(ScriptContext&, uint32_t number)> FindLayer;
  std::function<void(ScriptContext&, bool stopped)> SetDrawingStop;
  // The dither transition (type 1, default time, whole window) after a load.
  std::function<void(ScriptContext&)> RunAfterLoadTransition;
  // Save files (player): loads save slot n into the context.
  std::function<bool(ScriptContext&, int32_t slot)> LoadSaveSlot;
  // CD-audio state (sound).
  std::function<void(ScriptContext&, uint32_t track, uint32_t loopMode)> PlayCd;
  std::function<void(ScriptContext&)> StopCd;
  // History ring (player); the result of the reset.
  std::function<bool(ScriptContext&)> ResetHistory;
  // Requests to the UI thread.
  std::function<intptr_t(ScriptContext&, UiRequest, intptr_t wParam, intptr_t lParam)>
      SendUiRequest;
};

// The defaults of a run without windows, sound or player interface: input from
// ctx.headlessInput; IsSkipping by the mode rule from SystemData and the context (no key
// state); no sound groups, layers or CD; no save slots (a load request loads nothing);
// SaveAlreadyRead writes ctx.alreadyRead's file on the calling thread; SaveSystemFile
// answers 1; the return-to-title command sets RestartFlag when lParam is not 0 and otherwise
// answers as a player who declines; WM_CLOSE is declined.
ScriptHost MakeHeadlessScriptHost();

// ---------------------------------------------------------------------------------------
// Click areas (their commands and the waits that offer them belong to the player)

// One click-area definition: seventeen int32 values in this order.
struct AreaRecord {
  int32_t enabled = 0;   // 0: off, no wait shows it
  int32_t graphic = -1;  // the display layer; the area exists while it exists and is visible
  int32_t left = -1, top = -1, right = -1, bottom = -1;  // inclusive, in the layer
  int32_t baseGraphic = -1;  // the layer whose image holds the looks; -1: no look sprites
  int32_t x = -1, y = -1;    // where the look sprites go in the display layer
  int32_t normalPattern = -1;
  int32_t focusPattern = -1;
  int32_t extra = -1;         // kept, never used by a wait
  int32_t thirdPattern = -1;  // disabled look, or the outside look of a hover indicator
  int32_t focusSound = -1;    // sound numbers; -1: none
  int32_t decideSound = -1;
  int32_t refusedSound = -1;
  int32_t flags = 0;  // kAreaKeepsSounds, kAreaHistoryView
};
constexpr int32_t kAreaKeepsSounds = 1;                  // its script starts without fading sounds
constexpr int32_t kAreaHistoryView = int32_t(1u << 31);  // left out of key waits and choices

// The sixteen definitions, in the order of their "AreaSet..." commands.
enum AreaIndex : int32_t {
  kAreaHistoryMode = 0,
  kAreaSkip,
  kAreaAlreadySkip,
  kAreaAutoMode,
  kAreaAutoModeExecute,
  kAreaWindowErase,
  kAreaHistoryNext,
  kAreaHistoryPageNext,
  kAreaHistoryPrev,
  kAreaHistoryPagePrev,
  kAreaHistoryLast,
  kAreaHistoryHead,
  kAreaHistoryExit,
  kAreaHistoryMouseR,
  kAreaHistoryScrollBarH,
  kAreaHistoryScrollBarV,
  kAreaCount
};

// A click area with a menu script, an id and keys; an empty script name makes it a hover
// indicator. Kept in list order in ScriptContext::scriptAreas.
struct ScriptArea {
  AreaRecord area;
  std::optional<std::string> script;
  int32_t id = 0;
  KeySet keys;
  int32_t hover = 0;  // 1: decides as soon as the pointer enters it
};

// ---------------------------------------------------------------------------------------
// The context

constexpr uint32_t kNoTextWindowLayer = 0xFFFFFFFFu;

struct ScriptContext {
  // Uses the given settings object, or the process's SystemData when null.
  explicit ScriptContext(SystemData* system = nullptr);
  // The same, taking over the flag and string storage of a context that has ended (moved
  // out of its Flag and String) instead of allocating 65536 of each; the caller has set
  // every flag to 0 and unset every string. Storage of another size is allocated anew.
  // Fuzzing runs thousands of contexts a second, and the allocation would be most of it.
  ScriptContext(SystemData* system, std::vector<int32_t>&& flags,
                std::vector<std::unique_ptr<std::string>>&& strings);
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  bool SetTextWindowLayer(uint32_t number);
  // The text-window layer in the layer list now; null when none is held or it is gone.
  Layer* TextWindowLayer();
  void SetNameWindowLayer(uint32_t number);

  // Call stack. Records are owned by `records`; below/above link them.
  ScriptRecord* bottom = nullptr;
  ScriptRecord* top = nullptr;
  std::vector<std::unique_ptr<ScriptRecord>> records;
  // The record whose instruction is executing (set by the interpreter around a handler
  // call; handlers that act on "the current record" use it).
  ScriptRecord* executing = nullptr;

  // What the engine uses from outside.
  SystemData* system = nullptr;
  CommandTable* commands = nullptr;         // the process's table unless a test sets its own
  AlreadyReadStore* alreadyRead = nullptr;  // the process's store unless a test sets its own
  ScriptHost host;
  HeadlessInput headlessInput;

  // Display.
  // The layer that text goes to is held by number, not by pointer, so that a deleted layer
  // is never used: textWindowLayerHeld changes only when SetTextWindowLayer finds the
  // layer (kNoTextWindowLayer: none yet), and TextWindowLayer() looks it up at each use.
  // textWindowLayerNumber is the number last asked for, found or not.
  uint32_t textWindowLayerHeld = kNoTextWindowLayer;
  uint32_t textWindowLayerNumber = 0;
  uint32_t nameWindowLayerNumber = 0;
  LayerManager* layerList = nullptr;
  // Sound (the manager is owned by the sound subsystem; src/app points this at it).
  SoundManager* soundManager = nullptr;
  uint32_t cdTrack = 0;
  uint32_t cdLoopMode = 0;
  // History settings.
  uint8_t historyTextColorSet = 0;
  uint32_t historyTextColor = 0;
  uint32_t historyTextColor2 = 0;
  uint8_t historyWindowSet = 0;
  uint32_t historyWindowLayerNumber = 0;
  std::array<uint32_t, 32> historySoundGroups{};
  uint32_t historySoundGroupCount = 0;
  uint32_t historySoundIcon = 0;
  uint8_t historySoundIconSet = 0;
  uint32_t historySoundIcon2 = 0;
  uint32_t historySoundIcon3 = 0;

  // Per-game variables. A null String element was never set and reads as empty.
  std::vector<int32_t> Flag;                         // kFlagCount, zero at construction
  std::vector<std::unique_ptr<std::string>> String;  // kStringCount
  std::optional<std::string> tempGlobalString;       // "tempglobalstring"
  std::optional<std::string> generalString;          // "汎用文字変数"
  std::optional<std::string> indexText;              // text of "Index"

  uint8_t forcedSkip = 0;
  uint8_t currentWordAlreadyRead = 0;  // the executing instruction's byte before this run
  uint8_t alreadyNoWaitMode = 0;
  std::unique_ptr<Event> PauseEvent;  // manual reset; waited on before every instruction
  // The engine hold (engine_hold.h): held by the menu's save, parked reported by the
  // engine; both under holdLock.
  std::mutex holdLock;
  std::condition_variable holdChanged;
  std::atomic<bool> engineHeld{false};
  int32_t enginesParked = 0;

  // Selections.
  // 0 none, 1 "Select", 2 "MouseSelect"/"MouseSelectL"; the pop-up menu's save reads it
  // on the UI thread.
  std::atomic<uint32_t> selectionKind{0};
  int32_t selectionTransitionType = 2;
  int32_t selectionTransitionTime = -1;
  uint32_t selectFunctionMask = 0x7F;
  uint32_t mouseSelectFunctionMask = 0;
  uint32_t keyWaitFunctionMask = 0x7FF;
  std::atomic<uint8_t> interruptLine{0};  // 1 while an interrupt line of a choice timer runs

  uint32_t keyWaitIconNumber = 0;
  uint8_t voiceSinceWait = 0;
  uint32_t historyStart = 0;
  uint32_t historyWritePosition = 0;
  std::string pendingVoice;        // voice names since the last history record, TAB-joined
  HistoryRing* history = nullptr;  // the 1000-slot ring, owned by the player subsystem
  std::array<AreaRecord, kAreaCount> clickAreas{};
  std::vector<ScriptArea> scriptAreas;
  std::optional<std::string> subMenuScript;
  int32_t subMenu = 0;  // sub-menu flags; kAreaKeepsSounds: it starts without fading sounds
  // What "NowScriptStateGet" returns: 1 when the running script-area script was started by
  // a choice, 0 when by a key wait.
  uint8_t nowScriptState = 0;
  // The player's host (waits, sounds by number, history, saves); null: headless defaults.
  PlayerHost* player = nullptr;
  uint8_t pendingAfterLoadTransition = 0;
  uint8_t keyWaitIconOn = 0;
  uint32_t historyPageSize = 2;
  std::array<uint32_t, 16> keyWaitShowList{};
  uint32_t keyWaitShowCount = 0;
  std::array<uint32_t, 16> keyWaitHideList{};
  uint32_t keyWaitHideCount = 0;

  // Run loop.
  std::string pendingRestartScript;  // the script the next start runs instead of "start.qxs"
  uint8_t skipSilenced = 0;          // the interpreter silenced sound group 3 for skipping

  // The header of the script-state section of saves (348 bytes), filled while saving.
  std::array<uint32_t, 87> scriptStateHeader{};

  // What the game window's menu reads on the UI thread, copied from the engine's own
  // fields at each instruction boundary (PublishUiState): the UI thread reads no field
  // the engine changes.
  struct Published {
    std::atomic<uint32_t> topSkipMode{0};
    std::atomic<uint8_t> topInSubMenu{0};
    std::atomic<uint32_t> textWindowLayer{kNoTextWindowLayer};
    // The "AreaSetAutoModeExecute" area: enabled, and its inclusive rectangle in the
    // text-window layer.
    std::atomic<int32_t> autoExecuteEnabled{0};
    std::atomic<int32_t> autoExecuteLeft{-1}, autoExecuteTop{-1};
    std::atomic<int32_t> autoExecuteRight{-1}, autoExecuteBottom{-1};
  } published;
};

// Copies the fields of ScriptContext::published from the engine's state.
void PublishUiState(ScriptContext& ctx);

// Creates the PauseEvent when missing (set), resets the history (its result is returned),
// sets the selection transition type 2 and time -1, clears the key-wait icon byte and the
// forced-skip byte.
bool ResetScriptContextForRun(ScriptContext& ctx);

// A zero-filled record linked on top; inherits skip mode and the sub-menu bytes.
ScriptRecord* PushScriptRecord(ScriptContext& ctx);
// Unlinks and frees any record of the stack; false when it is not on the stack.
bool PopScriptRecord(ScriptContext& ctx, ScriptRecord* rec);
// Pops every record from the top down.
void PopAllScriptRecords(ScriptContext& ctx);
// Whether rec is on the call stack (a record that was popped is not; compare only).
bool IsOnStack(const ScriptContext& ctx, const ScriptRecord* rec);

// The record whose instruction is executing (the top record outside a handler call).
ScriptRecord* ExecutingRecord(ScriptContext& ctx);
// Pushes a record and loads the script into it (a failed load leaves it empty). The new
// record, never null.
ScriptRecord* LoadScriptByName(ScriptContext& ctx, const char* name);

}  // namespace quox
