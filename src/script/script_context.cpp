/*
 * Keeps the call stack of script records and the context around it. Records are owned by
 * ctx.records and linked through below and above; pushing and popping keep those links, top and
 * bottom in step. The pool and operand helpers check each offset before they read, so a bad
 * reference gives a null, empty or zero result. A new context starts with the headless host, whose
 * callbacks stand in for window, sound and save functions, and is then reset for a run.
 */
#include "script/script_context.h"

#include <algorithm>
#include <cstring>

#include "core/system_data.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "script/already_read.h"
#include "script/command_table.h"
#include "script/interpreter.h"
#include "script/loader.h"

namespace quox {

// ---------------------------------------------------------------------------------------
// Records

void ScriptRecord::FreeScript() {
  // Drops the script but not the record's place: the below and above links, the skip and menu
  // state and the alreadyRead pointer stay as they are. clear() alone would keep the memory, hence
  // the shrink_to_fit calls.
  name.clear();
  code.clear();
  code.shrink_to_fit();
  operands.clear();
  operands.shrink_to_fit();
  pool.clear();
  pool.shrink_to_fit();
  poolSize = 0;
  for (auto& slot : slots) slot.Clear();
  slots.clear();
  slots.shrink_to_fit();
  pc = 0;
  next = 0;
  textOffsets.fill(0);
  repeating = 0;
  choiceId = 0;
  choiceIdSet = 0;
  codeLimit = -1;
}

// Two lookups, each with its own check: the word must lie in the code, and its value must be a
// valid operand index. Callers must expect null. The pointer goes into rec.operands and ends with
// FreeScript or a new install.
const OperandRecord* OperandAtWord(const ScriptRecord& rec, int64_t wordIndex) {
  if (wordIndex < 0 || wordIndex >= static_cast<int64_t>(rec.code.size())) return nullptr;
  uint32_t index = rec.code[size_t(wordIndex)];
  if (index >= rec.operands.size()) return nullptr;
  return &rec.operands[index];
}

// Never returns null, so callers can hand the result straight to strcmp. An offset equal to
// poolSize reads the guard byte and gives an empty text.
const char* PoolText(const ScriptRecord& rec, uint32_t offset) {
  // The guard byte behind the pool ends every text that starts inside it.
  if (rec.pool.empty() || offset >= rec.pool.size()) return "";
  return reinterpret_cast<const char*>(rec.pool.data() + offset);
}

IntCell PoolCell(ScriptRecord& rec, uint32_t offset) {
  // Measured against poolSize and not the vector, so the guard byte is never part of a cell: with
  // a poolSize of 10 the vector holds 11 bytes, and offset 7 would fit the vector but is refused.
  if (!RangeInside(offset, 4, rec.poolSize) || rec.pool.size() < rec.poolSize) return IntCell();
  return IntCell::AtBytes(rec.pool.data() + offset);
}

// A bad offset gives 0, which a caller cannot tell from a stored 0.
int32_t PoolCellValue(const ScriptRecord& rec, uint32_t offset) {
  if (!RangeInside(offset, 4, rec.poolSize) || rec.pool.size() < rec.poolSize) return 0;
  return LoadI32LE(rec.pool.data() + offset);
}

bool SkipBlockAtNext(ScriptRecord& rec) {
  const OperandRecord* op = OperandAtWord(rec, rec.next);
  if (!op || op->type != OPERAND_TOKEN || std::strcmp(PoolText(rec, op->a), "{") != 0) return false;
  int32_t target = PoolCellValue(rec, op->b);
  // An unmatched brace (-1) or a target outside the code skips nothing.
  if (target < 0 || target > rec.CodeCount()) return false;
  rec.next = target;
  return true;
}

// ---------------------------------------------------------------------------------------
// Headless host

ScriptHost MakeHeadlessScriptHost() {
  // Each callback gets the context as an argument and captures nothing, so the same set serves any
  // context and may be copied freely.
  ScriptHost h;
  h.IsPressPending = [](ScriptContext& ctx, PressKind k) { return ctx.headlessInput.Pending(k); };
  h.AcknowledgePress = [](ScriptContext& ctx, PressKind k) { ctx.headlessInput.Acknowledge(k); };
  h.IsSkipping = [](ScriptContext& ctx) { return DefaultIsSkipping(ctx); };
  h.ApplySkipAutoModes = [](ScriptContext&, bool, bool, bool) {};
  h.IsKeyInSkipDown = [](ScriptContext&) { return false; };
  h.SoundGroupSilentState = [](ScriptContext&, uint32_t) { return -1; };
  h.SetSoundGroupSilent = [](ScriptContext&, uint32_t, bool) {};
  h.FadeOutAllSounds = [](ScriptContext&, uint32_t) {};
  h.ClearAllSounds = [](ScriptContext&) {};
  h.SetLayerTimeScale = [](ScriptContext&, double) {};
  h.FindLayer = [](ScriptContext&, uint32_t) -> Layer* { return nullptr; };
  h.SetDrawingStop = [](ScriptContext&, bool) {};
  h.RunAfterLoadTransition = [](ScriptContext&) {};
  // Reports a refused load, after which ServeLoadRequest switches drawing back on and the script
  // steps on.
  h.LoadSaveSlot = [](ScriptContext&, int32_t) { return false; };
  h.PlayCd = [](ScriptContext&, uint32_t, uint32_t) {};
  h.StopCd = [](ScriptContext&) {};
  h.ResetHistory = [](ScriptContext& ctx) {
    ctx.historyStart = 0;
    ctx.historyWritePosition = 0;
    ctx.voiceSinceWait = 0;
    ctx.pendingVoice.clear();
    return true;
  };
  h.SendUiRequest = [](ScriptContext& ctx, UiRequest request, intptr_t wParam,
                       intptr_t lParam) -> intptr_t {
    switch (request) {
      // Answers success although nothing is written, so a script that saves goes on as usual.
      case UiRequest::SaveSystemFile:
        return 1;
      case UiRequest::SaveAlreadyRead:
        return ctx.alreadyRead && WriteAlreadyReadFile(*ctx.alreadyRead) ? 1 : 0;
      case UiRequest::MenuCommand:
        if (wParam == kMenuReturnToTitle) {
          // A nonzero lParam means the question is already settled; otherwise only OK in the box
          // agrees.
          bool go = lParam != 0;
          if (!go) {
            go = MessageBox(nullptr, Cp932Literal("タイトルへ戻りますか？"),
                            ctx.system->WindowTitle, MB_OKCANCEL) == IDOK;
          }
          // Only sets the flag. RunScripts sees it after the current step and empties the stack
          // there, so no record is freed while it is executing.
          if (go) ctx.system->RestartFlag = 1;
        }
        return 0;
      case UiRequest::SaveMenu:
      case UiRequest::LoadMenu:
      case UiRequest::FontMenu:
        return 0;  // no window, no menu
      case UiRequest::CloseGameWindow:
        // Without a window nobody can confirm; only the no-question setting closes.
        if (ctx.system->ExitNoMessage) ctx.system->ExitFlag = 1;
        return 0;
    }
    return 0;
  };
  return h;
}

// ---------------------------------------------------------------------------------------
// The context

ScriptContext::ScriptContext(SystemData* sys)
    : system(sys ? sys : &GetSystemData()),
      commands(&ScriptCommandTable()),
      alreadyRead(&GlobalAlreadyReadStore()),
      host(MakeHeadlessScriptHost()),
      Flag(kFlagCount, 0),
      String(kStringCount) {
  // Must run in the body, once host holds its callbacks, because it calls host.ResetHistory.
  ResetScriptContextForRun(*this);
}

ScriptContext::ScriptContext(SystemData* sys, std::vector<int32_t>&& flags,
                             std::vector<std::unique_ptr<std::string>>&& strings)
    : system(sys ? sys : &GetSystemData()),
      commands(&ScriptCommandTable()),
      alreadyRead(&GlobalAlreadyReadStore()),
      host(MakeHeadlessScriptHost()),
      Flag(std::move(flags)),
      String(std::move(strings)) {
  // A vector of the wrong size is replaced as a whole by default values, not cut or padded, so
  // Flag and String start with exactly their fixed counts.
  if (Flag.size() != size_t(kFlagCount)) Flag.assign(kFlagCount, 0);
  if (String.size() != size_t(kStringCount)) {
    String.clear();
    String.resize(kStringCount);
  }
  ResetScriptContextForRun(*this);
}

ScriptContext::~ScriptContext() {
  // Runs while host, flags and strings still exist, since members are destroyed only after this
  // body.
  PopAllScriptRecords(*this);
  host.ResetHistory(*this);
  PauseEvent.reset();
}

// Remembers the number asked for even when no such layer exists, but changes the held one only on
// success. With layer 3 held, asking for a missing layer 9 sets textWindowLayerNumber to 9,
// returns false and leaves 3 held.
bool ScriptContext::SetTextWindowLayer(uint32_t number) {
  if (!layerList) return false;
  textWindowLayerNumber = number;
  Layer* layer = host.FindLayer(*this, number);
  if (!layer) return false;
  textWindowLayerHeld = number;
  return true;
}

// Looks the layer up by number on each call instead of keeping a pointer, so a layer removed or
// recreated in between leaves no stale pointer here.
Layer* ScriptContext::TextWindowLayer() {
  if (!layerList || textWindowLayerHeld == kNoTextWindowLayer) return nullptr;
  return host.FindLayer(*this, textWindowLayerHeld);
}

void ScriptContext::SetNameWindowLayer(uint32_t number) {
  if (layerList) nameWindowLayerNumber = number;
}

bool ResetScriptContextForRun(ScriptContext& ctx) {
  // Created once; a later reset keeps the existing event and its state.
  if (!ctx.PauseEvent) ctx.PauseEvent = std::make_unique<Event>(true, true);
  // The result is only passed on: the fields below are reset even when this fails.
  bool result = ctx.host.ResetHistory(ctx);
  ctx.selectionTransitionType = 2;
  ctx.selectionTransitionTime = -1;
  ctx.keyWaitIconOn = 0;
  ctx.forcedSkip = 0;
  return result;
}

ScriptRecord* PushScriptRecord(ScriptContext& ctx) {
  auto owned = std::make_unique<ScriptRecord>();
  ScriptRecord* rec = owned.get();
  // The vector owns the record, and the links are plain pointers. They stay valid when the vector
  // grows because each record has its own allocation.
  ctx.records.push_back(std::move(owned));
  rec->below = ctx.top;
  if (ctx.top) {
    ctx.top->above = rec;
    // A called script starts with its caller's skip and submenu state; later changes in either
    // record do not reach the other.
    rec->skipMode = ctx.top->skipMode;
    rec->subMenuEnable = ctx.top->subMenuEnable;
    rec->inSubMenu = ctx.top->inSubMenu;
  } else {
    ctx.bottom = rec;
  }
  ctx.top = rec;
  return rec;
}

ScriptRecord* ExecutingRecord(ScriptContext& ctx) {
  return ctx.executing != nullptr ? ctx.executing : ctx.top;
}

// Compares addresses and never reads through rec, so it may be asked about a record that a step
// has already freed, as RunScripts does.
bool IsOnStack(const ScriptContext& ctx, const ScriptRecord* rec) {
  if (!rec) return false;
  for (const ScriptRecord* r = ctx.top; r; r = r->below)
    if (r == rec) return true;
  return false;
}

bool PopScriptRecord(ScriptContext& ctx, ScriptRecord* rec) {
  if (!IsOnStack(ctx, rec)) return false;
  // Works for a record in the middle too. With A at the bottom, then B, then C on top, popping B
  // links A and C to each other and leaves top and bottom alone.
  if (rec->below) rec->below->above = rec->above;
  if (rec->above) rec->above->below = rec->below;
  if (ctx.top == rec) ctx.top = rec->below;
  if (ctx.bottom == rec) ctx.bottom = rec->above;
  // Without this ExecutingRecord would go on returning the freed record; now it falls back to top.
  if (ctx.executing == rec) ctx.executing = nullptr;
  rec->FreeScript();
  auto it = std::find_if(ctx.records.begin(), ctx.records.end(),
                         [rec](const std::unique_ptr<ScriptRecord>& p) { return p.get() == rec; });
  // Destroys the record, so rec and other pointers to it are dead from here on.
  if (it != ctx.records.end()) ctx.records.erase(it);
  return true;
}

void PopAllScriptRecords(ScriptContext& ctx) {
  while (ctx.top) PopScriptRecord(ctx, ctx.top);
  ctx.records.clear();
  ctx.bottom = nullptr;
}

ScriptRecord* LoadScriptByName(ScriptContext& ctx, const char* name) {
  ScriptRecord* rec = PushScriptRecord(ctx);
  // The record stays pushed when loading fails. It is then empty, counts as ended, and RunScripts
  // pops it after the next step, so the caller always gets a record.
  LoadScriptFile(ctx, *rec, name ? name : "");
  return rec;
}

// Copies a snapshot into atomics for readers on other threads; later changes show only after
// another call. The relaxed stores have no order among them, so a reader cannot count on two
// values coming from the same call. An empty stack publishes 0 for both record fields.
void PublishUiState(ScriptContext& ctx) {
  ScriptContext::Published& p = ctx.published;
  p.topSkipMode.store(ctx.top ? ctx.top->skipMode : 0, std::memory_order_relaxed);
  p.topInSubMenu.store(ctx.top ? ctx.top->inSubMenu : 0, std::memory_order_relaxed);
  p.textWindowLayer.store(ctx.textWindowLayerHeld, std::memory_order_relaxed);
  const AreaRecord& a = ctx.clickAreas[kAreaAutoModeExecute];
  p.autoExecuteEnabled.store(a.enabled, std::memory_order_relaxed);
  p.autoExecuteLeft.store(a.left, std::memory_order_relaxed);
  p.autoExecuteTop.store(a.top, std::memory_order_relaxed);
  p.autoExecuteRight.store(a.right, std::memory_order_relaxed);
  p.autoExecuteBottom.store(a.bottom, std::memory_order_relaxed);
}

}  // namespace quox
