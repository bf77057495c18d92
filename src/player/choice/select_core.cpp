/*
 * Runs one choice from start to result. The block after the command is scanned into items, sprites
 * and timers, system functions are added as further items, and then the choice is shown and waited
 * on. Item ids carry the control flow: those below the block's count end the choice, higher ones
 * toggle a mode or push a menu script, and -1 decides nothing. Ending removes the sprites and
 * redirects the script to the chosen branch, to the pushed menu or past the block. Timers can run
 * script lines in between, so sprite pointers are checked again after each one.
 */
#include "player/choice/select_core.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "core/abortable_sleep.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/window/input.h"
#include "player/choice/select_block.h"
#include "player/choice/select_keywords.h"
#include "player/modes/modes.h"
#include "player/modes/window_erase.h"
#include "player/player_host.h"
#include "player/wait/click_areas.h"
#include "player/wait/selecter.h"
#include "script/already_read.h"
#include "script/command_table.h"
#include "script/interpreter.h"

namespace quox {

namespace {

// System-function mask bits of a choice.
constexpr uint32_t kSelectHistory = 0x1;
constexpr uint32_t kSelectWindowErase = 0x2;
constexpr uint32_t kSelectSubMenu = 0x4;
constexpr uint32_t kSelectScriptAreas = 0x8;
constexpr uint32_t kSelectAuto = 0x10;
constexpr uint32_t kSelectSkip = 0x20;
constexpr uint32_t kSelectReadSkip = 0x40;
// This bit and the two below only add keys or the wheel to window erase or history; without that
// function's own bit they have no effect.
constexpr uint32_t kSelectWindowEraseKeys = 0x80;
constexpr uint32_t kSelectHistoryWheel = 0x100;
constexpr uint32_t kSelectHistoryKeys = 0x200;

// A wait without a window to hook sleeps in slices this long, checking the requests.
constexpr uint32_t kUnhookedSliceMs = 100;

bool IsToken(const ScriptRecord& rec, const OperandRecord& op, const char* text) {
  return op.type == OPERAND_TOKEN && std::strcmp(PoolText(rec, op.a), text) == 0;
}

// One choice, built for a single Run. Members are initialised in declaration order, and that order
// matters: the window is needed by the selecter, and the block keeps references to the record and
// the selecter.
class SelectRun {
 public:
  SelectRun(ScriptContext& ctx, ScriptRecord& rec, int32_t argc, const ScriptArg* args)
      : ctx_(ctx),
        sd_(*ctx.system),
        host_(PlayerHostOf(ctx)),
        rec_(rec),
        argc_(argc),
        args_(args),
        kind_(int32_t(ctx.selectionKind.load())),
        window_(GameWindow()),
        selecter_(window_, &ctx),
        block_(ctx, rec, selecter_) {}

  ScriptValue Run();

 private:
  void Enter();
  void PrepareText();
  void Scan();
  void AddSystemItems();
  void Appear();
  int32_t WaitLoop();
  int32_t Wait(uint32_t timeoutMs, bool& timedOut);
  bool FireTimer();  // true when the choice ends
  void RunInterruptLine(const SelectTimer& timer);
  void DropLostSprites();
  bool Act(int32_t id);  // true when the choice ends with this id
  void ToggleMode(std::atomic<uint8_t>& mode, std::atomic<uint8_t>& other1,
                  std::atomic<uint8_t>& other2);
  void RebuildArea(SelectItem* item, const AreaRecord& def);
  int32_t StatementStart() const;
  void PushMenuScript(const std::string& name, bool stopDrawing);
  ScriptValue End(int32_t id);
  // The area follows the current auto flag, so after a toggle this must be asked again.
  const AreaRecord& AutoDefinition() const {
    return ctx_.clickAreas[sd_.AutoFlag ? kAreaAutoModeExecute : kAreaAutoMode];
  }
  bool ModesMayAct() {
    Layer* text = ctx_.TextWindowLayer();
    return text && text->visible && !rec_.inSubMenu;
  }
  void SetLevels(size_t from);

  ScriptContext& ctx_;
  SystemData& sd_;
  PlayerHost& host_;
  ScriptRecord& rec_;
  const int32_t argc_;
  const ScriptArg* args_;
  // Copied at construction, because RunChoice clears the context's value afterwards.
  const int32_t kind_;
  classWindow* window_;
  classSelecter selecter_;
  SelectBlock block_;
  int32_t level_ = 1;
  // Whether drawing was already stopped on entry. If so, the choice may appear with a transition
  // and drawing stays stopped at its end; pushing a menu clears this.
  bool drawingWasStopped_ = false;
  uint32_t start_ = 0;
  int32_t blockCount_ = 0;  // numbers below it belong to the block's items
  int32_t historyId_ = -1, eraseId_ = -1, skipId_ = -1, autoId_ = -1, readSkipId_ = -1;
  int32_t subMenuId_ = -1, firstAreaId_ = -1;
  SelectItem* autoItem_ = nullptr;
  SelectItem* readSkipItem_ = nullptr;
};

void SelectRun::Enter() {
  if (!rec_.inSubMenu) host_.SaveSelectPoint(ctx_);
  // The old state has to be read before the next line overwrites it.
  drawingWasStopped_ = window_ && window_->drawingStopped.load();
  if (window_) window_->drawingStopped = 1;  // nothing is drawn while the choice is built
  // The level is set before old sprites are deleted from it on; SetLevels later gives the same
  // level to the new ones.
  level_ = rec_.inSubMenu ? 2 : 1;
  if (ctx_.layerList) ctx_.layerList->DeleteSpritesFrom(level_);
  if (kind_ == 1) {
    // A click outside every choice decides -1, which the wait passes over.
    SelectItem* all = selecter_.AddItem(-1);
    SelectItemSetArea(*all, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    all->noKeyboardNavigation = 1;
  }
  ApplyCurrentModes(ctx_);
}

void SelectRun::PrepareText() {
  RenderLockGuard lock(RenderLock());
  if (Layer* text = ctx_.TextWindowLayer()) {
    if (text->textCursor[0] != text->textRect[0]) {
      // The choices start on a line of their own.
      text->textCursor[0] = text->textRect[0];
      // With the text rectangle's left at 20, a font height of 24 and the cursor at (140, 60), the
      // choices start at (20, 84). The sum is unsigned so that an extreme cursor position wraps
      // instead of overflowing.
      text->textCursor[1] =
          int32_t(uint32_t(text->textCursor[1]) + uint32_t(SlotFontHeight(text->fontSlot)));
    }
    block_.textSlot = text->fontSlot;
    block_.textColour = text->textColour;
    block_.cursorX = text->textCursor[0];
    block_.cursorY = text->textCursor[1];
  }
  block_.choiceLayer = sd_.SelectDisplay[kSelectChoiceGraphic];
  // The keywords place their sprites on this layer, so it must exist before the scan.
  if (ctx_.layerList && !ctx_.layerList->FindLayer(block_.choiceLayer)) {
    Layer* layer = ctx_.layerList->CreateLayer(block_.choiceLayer);
    layer->SetPosition(0, 0);
    layer->SetVisible(1);
  }
}

// Walks the code from the word after the command to the brace closing the block. Commands directly
// inside the block, at depth 1, build items and timers; deeper ones belong to branches and are
// stepped over. If the first word is not an opening brace the depth is still 0 and the walk ends
// at once.
void SelectRun::Scan() {
  int32_t depth = 0;
  uint32_t armed = UINT32_MAX;  // the target operand a one-word statement armed
  ScriptArg args[kMaxArguments];
  for (int64_t pos = rec_.next; pos >= 0 && pos < rec_.CodeCount();) {
    const OperandRecord* op = OperandAtWord(rec_, pos);
    if (op && op->type == OPERAND_COMMAND) {
      const uint32_t n = pos + 1 < rec_.CodeCount() ? rec_.code[size_t(pos + 1)] : 0;
      // A command takes its own word, a count word and its operands: at 10 with 3 operands, the
      // next statement is at 15.
      const int64_t after = pos + 2 + int64_t(n);
      if (after > rec_.CodeCount()) break;  // runs past the end of the code
      if (depth == 1) {
        const std::string_view name = PoolText(rec_, op->a);
        // Operands beyond the array are not resolved, but the walk still steps over all of them.
        const int32_t argc = int32_t(std::min<uint32_t>(n, uint32_t(kMaxArguments)));
        for (int32_t i = 0; i < argc; ++i)
          args[i] = ResolveOperand(ctx_, rec_, rec_.code[size_t(pos + 2 + i)]);
        if (name == "=") {
          if (argc >= 1) EvaluateSelectAssignment(block_, int32_t(pos), armed, argc, args);
        } else {
          // The keyword also receives the position just past its operands, where its branch
          // follows.
          BuildSelectKeyword(block_, name, argc, args, int32_t(after));
        }
      }
      armed = UINT32_MAX;
      pos = after;
    } else {
      if (op && IsToken(rec_, *op, "{")) ++depth;
      if (op && IsToken(rec_, *op, "}")) --depth;
      // Armed only for the word directly after it; any other word or a command clears it again, so
      // an assignment sees no stale target.
      if (op && IsAssignmentTargetType(op->type))
        armed = rec_.code[size_t(pos)];
      else
        armed = UINT32_MAX;
      ++pos;
    }
    if (depth <= 0) break;
  }
  // Fixed before the system items draw from the same counter, so Act can tell the two groups
  // apart.
  blockCount_ = block_.counter;
}

// Numbers are handed out in a fixed order. With 3 block items and the history, script area and sub
// menu bits set, history is 3, 4 is reserved, the sub menu is 5 and the first script area 6.
void SelectRun::AddSystemItems() {
  uint32_t mask = 0;
  if (kind_ == 1) mask = ctx_.selectFunctionMask;
  if (kind_ == 2) mask = ctx_.mouseSelectFunctionMask;
  const auto& areas = ctx_.clickAreas;
  int32_t& next = block_.counter;
  LookSpriteList& sprites = block_.sprites;
  auto area = [&](const AreaRecord& def, int32_t id) {
    return BuildSelectItem(def, id, 1, 0, ctx_, selecter_, sprites, false);
  };
  // A key set gets an item of its own with the same id as the area, so either way of deciding
  // leads to the same action.
  auto keys = [&](const KeySet& set, int32_t id) {
    SelectItemSetKeySet(*selecter_.AddItem(id), set);
  };
  if (mask & kSelectHistory) {
    historyId_ = next++;
    area(areas[kAreaHistoryMode], historyId_);
    if (mask & kSelectHistoryKeys) keys(sd_.HistoryMode.Get(), historyId_);
    if (mask & kSelectHistoryWheel)
      SelectItemSetMouseButton(*selecter_.AddItem(historyId_), kMouseWheelAway);
  }
  if (mask & kSelectWindowErase) {
    eraseId_ = next++;
    area(areas[kAreaWindowErase], eraseId_);
    if (mask & kSelectWindowEraseKeys) keys(sd_.WindowErase.Get(), eraseId_);
  }
  if (mask & kSelectSkip) {
    skipId_ = next++;
    area(areas[kAreaSkip], skipId_);
  }
  if (mask & kSelectAuto) {
    autoId_ = next++;
    autoItem_ = area(AutoDefinition(), autoId_);
    ApplyAutoModeGraphicSwap(sd_.AutoFlag != 0, ctx_);
  }
  if (mask & kSelectReadSkip) {
    readSkipId_ = next++;
    readSkipItem_ = area(areas[kAreaAlreadySkip], readSkipId_);
  }
  if (mask & kSelectScriptAreas) ++next;  // reserved
  if (mask & kSelectSubMenu) {
    subMenuId_ = next++;
    // The number is taken even when the button is not bound, so the script areas' numbers do not
    // depend on it.
    if (!SelectState().tteMeasuring && ctx_.subMenuScript && rec_.subMenuEnable)
      SelectItemSetMouseButton(*selecter_.AddItem(subMenuId_), kMouseRight);
  }
  if (mask & kSelectScriptAreas) {
    // Script areas come last because their ids run on from this one without going through the
    // counter.
    firstAreaId_ = next++;
    for (size_t i = 0; i < ctx_.scriptAreas.size(); ++i) {
      const ScriptArea& a = ctx_.scriptAreas[i];
      const int32_t id = int32_t(uint32_t(firstAreaId_) + uint32_t(i));
      // A skipped area still uses up its number; otherwise Act's index, the id less the first id,
      // would point at another area.
      if (a.area.flags & kAreaHistoryView) continue;
      // An area whose script is present but empty is built as an indicator; Act starts nothing for
      // it.
      const bool indicator = a.script && a.script->empty();
      SelectItem* item = BuildSelectItem(a.area, id, 1, 0, ctx_, selecter_, sprites, indicator);
      if (item && a.hover) item->decideOnHover = 1;
      if (a.keys.count > 0) keys(a.keys, id);
    }
  }
}

void SelectRun::SetLevels(size_t from) {
  RenderLockGuard lock(RenderLock());
  for (size_t i = from; i < block_.sprites.size(); ++i)
    block_.sprites[i].sprite->selectionLevel = level_;
}

void SelectRun::Appear() {
  // A transition plays only if the script had stopped drawing beforehand. A pending after-load
  // transition goes first, and the choice's own is then not played.
  if (drawingWasStopped_ && window_) {
    if (ctx_.pendingAfterLoadTransition) {
      ctx_.pendingAfterLoadTransition = 0;
      ctx_.host.RunAfterLoadTransition(ctx_);
    } else if (ctx_.selectionTransitionType > 0) {
      window_->Transition(ctx_.selectionTransitionType, ctx_.selectionTransitionTime, nullptr);
    }
  }
  if (drawingWasStopped_) selecter_.stopDrawingOnKeyOver = 1;
  if (window_) window_->drawingStopped = 0;
  GetDisplayHost().WaitFrame();
  // The frame has been waited for, so the measured time starts with the choice on screen.
  if (SelectState().tteMeasuring) SelectState().tteStart = TimeGetTime();
  {
    // Run left these animations paused at their start; now they begin together.
    RenderLockGuard lock(RenderLock());
    for (const LookSprite& s : block_.sprites) {
      s.sprite->RestartAnimation();
      s.sprite->animationPaused = 0;
    }
  }
  // Timer due times count from here, so building the choice and its transition use up none of
  // them.
  start_ = TimeGetTime();
}

// Returns the decided id, or -1. A time-out is told apart by timedOut, since -1 also stands for
// the catch-all area and for an aborted wait.
int32_t SelectRun::Wait(uint32_t timeoutMs, bool& timedOut) {
  selecter_.decided = nullptr;
  timedOut = false;
  if (window_ && !window_->destroyed.load()) {
    const int32_t id = selecter_.Wait(timeoutMs);
    timedOut = selecter_.waitResult == kWaitTimedOut;
    return id;
  }
  // No window to decide anything: only the time or a request ends the wait.
  if (timeoutMs == kWaitForever) {
    while (!WaitAbortRequested(sd_)) SleepForUnlessAborted(sd_, kUnhookedSliceMs, kUnhookedSliceMs);
  } else {
    timedOut = SleepForUnlessAborted(sd_, timeoutMs, kUnhookedSliceMs);
  }
  return -1;
}

// Forgets sprites that a timer's script line removed from their layers. A listed pointer may
// already be dangling, so it is only compared with the layer's contents and never followed. The
// items' looks must be nulled along with the list entry, or a later focus change would use them.
void SelectRun::DropLostSprites() {
  RenderLockGuard lock(RenderLock());
  LookSpriteList& list = block_.sprites;
  for (size_t i = 0; i < list.size();) {
    Layer* layer = block_.FindLayer(list[i].layer);
    if (layer && layer->ContainsSprite(list[i].sprite)) {
      ++i;
      continue;
    }
    Sprite* gone = list[i].sprite;
    for (SelectItem* it = selecter_.First(); it; it = it->next) {
      if (it->normalLook == gone) it->normalLook = nullptr;
      if (it->focusedLook == gone) it->focusedLook = nullptr;
      if (it->disabledLook == gone) it->disabledLook = nullptr;
    }
    list.erase(list.begin() + std::ptrdiff_t(i));
  }
}

// Runs a timer's branch on the choice's own record while the choice stays open. The record is
// narrowed to the branch, stepped until its end or a stop, and then put back, so the choice
// command resumes as if nothing had run.
void SelectRun::RunInterruptLine(const SelectTimer& timer) {
  ScriptRecord& rec = rec_;
  if (ctx_.top != &rec || timer.branchEnd <= timer.branchStart ||
      timer.branchEnd > int32_t(rec.code.size()))
    return;
  // Everything the branch can change on the record is saved here and restored below; a field added
  // to one side needs the other too.
  const int32_t pc = rec.pc, next = rec.next, limit = rec.codeLimit;
  const uint32_t targetOperand = rec.targetOperand;
  const uint8_t targetArmed = rec.targetArmed, repeating = rec.repeating;
  const uint8_t wordRead = ctx_.currentWordAlreadyRead;
  rec.pc = rec.next = timer.branchStart;
  // Lowering the limit makes the branch's closing brace act as the end of the code.
  rec.codeLimit = timer.branchEnd;
  rec.targetArmed = 0;
  ctx_.interruptLine = 1;
  while (!StopRequested(ctx_) && rec.pc < rec.CodeCount()) {
    const bool ended = ExecuteScriptStep(ctx_);
    // A record that a command pushed runs to its end within this line.
    while (ctx_.top && ctx_.top != &rec && !StopRequested(ctx_)) {
      ScriptRecord* top = ctx_.top;
      ExecuteScriptStep(ctx_);
      // The step may have popped or covered this record, so it is popped here only if it is still
      // on top and has run out.
      if (IsOnStack(ctx_, top) && ctx_.top == top && top->pc >= top->CodeCount())
        PopScriptRecord(ctx_, top);
    }
    if (!ended) break;
  }
  while (ctx_.top && ctx_.top != &rec && IsOnStack(ctx_, &rec)) PopScriptRecord(ctx_, ctx_.top);
  ctx_.interruptLine = 0;
  rec.pc = pc;
  rec.next = next;
  rec.codeLimit = limit;
  rec.targetOperand = targetOperand;
  rec.targetArmed = targetArmed;
  rec.repeating = repeating;
  ctx_.currentWordAlreadyRead = wordRead;
}

// Handles the earliest timer, which the sorting keeps at the front.
bool SelectRun::FireTimer() {
  std::vector<SelectTimer>& timers = block_.timers;
  const SelectTimer timer = timers.front();
  if (timer.kind == kSelectTimerEnd) return true;
  const uint32_t before = TimeGetTime();
  RunInterruptLine(timer);
  DropLostSprites();
  if (timer.kind == kSelectTimerInterval) {
    const int64_t took = int64_t(uint32_t(TimeGetTime() - before));
    // The branch's own running time is added to the interval: due at 1000 with interval 500 and a
    // branch of 30 ms, the next is due at 1530. The 64-bit sum is clamped so it cannot overflow
    // the field.
    const int64_t due = int64_t(timer.due) + timer.interval + took;
    timers.front().due = int32_t(std::clamp<int64_t>(due, INT32_MIN, INT32_MAX));
    SortSelectTimers(timers, 0);
  } else {
    timers.erase(timers.begin());
  }
  return false;
}

int32_t SelectRun::WaitLoop() {
  SelectCommandState& state = SelectState();
  for (;;) {
    if (StopRequested(ctx_)) return -1;
    // Keys are read again on each round, since a mode, a menu or a timer's line may have changed
    // the settings. An empty set leaves the selecter's previous or next keys as they were.
    const KeySet prev = state.mouseSelectL ? sd_.SelectLeft.Get() : sd_.SelectPrev.Get();
    const KeySet next = state.mouseSelectL ? sd_.SelectRight.Get() : sd_.SelectNext.Get();
    if (prev.count > 0) selecter_.SetPrevKeys(prev);
    if (next.count > 0) selecter_.SetNextKeys(next);
    selecter_.SetUpKeys(sd_.SelectPrev.Get());
    selecter_.SetDownKeys(sd_.SelectNext.Get());
    selecter_.SetLeftKeys(sd_.SelectLeft.Get());
    selecter_.SetRightKeys(sd_.SelectRight.Get());

    bool timedOut = false;
    int32_t id = -1;
    if (block_.timers.empty()) {
      id = Wait(kWaitForever, timedOut);
    } else {
      // Unsigned subtraction survives a wrap of the clock, and 64 bits keep the comparison with a
      // negative due time correct.
      const int64_t elapsed = int64_t(uint32_t(TimeGetTime() - start_));
      const int64_t due = block_.timers.front().due;
      // An overdue timer fires without waiting: due at 1000 with 1040 elapsed would otherwise give
      // a negative wait, which becomes a huge unsigned one.
      if (due < elapsed)
        timedOut = true;
      else
        id = Wait(uint32_t(due - elapsed), timedOut);
    }
    if (timedOut) {
      // Only an end timer leaves the loop here, with no item chosen; other timers have run their
      // branch and the wait starts over.
      if (!block_.timers.empty() && FireTimer()) return -1;
      continue;
    }
    const bool ends = Act(id);
    // Act may have toggled a mode, so the modes are applied before the loop either returns or
    // waits again.
    ApplyCurrentModes(ctx_);
    if (ends) return id;
  }
}

void SelectRun::ToggleMode(std::atomic<uint8_t>& mode, std::atomic<uint8_t>& other1,
                           std::atomic<uint8_t>& other2) {
  mode = mode ? 0 : 1;
  // When modes exclude each other, the other two are cleared even if this toggle switched its own
  // mode off.
  if (sd_.ModeExclusive) {
    other1 = 0;
    other2 = 0;
  }
}

// Gives a mode's area new sprites after its state changed. They need the choice's level like the
// rest, and the focus is dropped so that it is worked out afresh.
void SelectRun::RebuildArea(SelectItem* item, const AreaRecord& def) {
  RebuildSelectItemSprites(item, def, ctx_, block_.sprites);
  SetLevels(0);
  selecter_.focused = nullptr;
}

// Example: the target's word at 9, the assignment at 10, its operand count 0 at 11 and the choice
// at 12 give 9. If any of these words differs, the choice's own position is returned.
int32_t SelectRun::StatementStart() const {
  // `target = Select()` is the target's word, "=" without operands, then the command: the
  // choice offered again stores its own result there.
  const int32_t pc = rec_.pc;
  if (!rec_.targetArmed || pc < 3) return pc;
  const OperandRecord* assign = OperandAtWord(rec_, pc - 2);
  if (rec_.code[size_t(pc - 3)] != rec_.targetOperand || !assign ||
      assign->type != OPERAND_COMMAND || std::strcmp(PoolText(rec_, assign->a), "=") != 0 ||
      rec_.code[size_t(pc - 1)] != 0)
    return pc;
  return pc - 3;
}

// Suspends the choice for a menu script. The return position is set before the snapshot is taken,
// and the loaded script becomes the stack's top, by which End recognises a menu.
void SelectRun::PushMenuScript(const std::string& name, bool stopDrawing) {
  selecter_.focused = nullptr;
  selecter_.ApplyFocusLooks();
  rec_.next = StatementStart();  // the choice is offered again when the menu returns
  if (stopDrawing && window_) window_->drawingStopped = 1;
  host_.SaveSnapshot(ctx_);
  LoadScriptByName(ctx_, name.c_str())->inSubMenu = 1;
  // Makes End switch drawing back on and wait for a frame.
  drawingWasStopped_ = false;
}

// Mode items return false, so the choice stays open. Ending here means either a block item was
// chosen or a menu script was pushed.
bool SelectRun::Act(int32_t id) {
  if (id < 0) return false;  // the area outside the choices, or a cancel
  if (id < blockCount_) return true;
  if (id == eraseId_) {
    // Without a visible text window, or inside a sub menu, the modes ignore their items.
    if (ModesMayAct()) WindowEraseMode(ctx_);
  } else if (id == historyId_) {
    if (ModesMayAct()) host_.RunHistoryMode(ctx_);
  } else if (id == skipId_) {
    if (ModesMayAct()) ToggleMode(sd_.SkipFlag, sd_.AutoFlag, sd_.ReadSkipFlag);
  } else if (id == autoId_) {
    if (ModesMayAct()) {
      ToggleMode(sd_.AutoFlag, sd_.SkipFlag, sd_.ReadSkipFlag);
      ApplyCurrentModes(ctx_);
      // The toggle comes first because the definition depends on the new flag.
      RebuildArea(autoItem_, AutoDefinition());
    }
  } else if (id == readSkipId_) {
    if (ModesMayAct()) {
      ToggleMode(sd_.ReadSkipFlag, sd_.AutoFlag, sd_.SkipFlag);
      if (sd_.AlreadySkipModeCancelLKey) sd_.ReadSkipFlag = 0;
      ApplyCurrentModes(ctx_);
      RebuildArea(readSkipItem_, ctx_.clickAreas[kAreaAlreadySkip]);
    }
  } else if (id == subMenuId_) {
    // Menus open only from a choice without arguments, the same condition under which Run adds the
    // system items.
    if (argc_ == 0 && ctx_.subMenuScript && rec_.subMenuEnable) {
      PushMenuScript(*ctx_.subMenuScript, true);
      return true;
    }
  } else if (firstAreaId_ >= 0 && id >= firstAreaId_ && argc_ == 0) {
    const size_t index = size_t(id - firstAreaId_);
    if (index < ctx_.scriptAreas.size() && ctx_.scriptAreas[index].script &&
        !ctx_.scriptAreas[index].script->empty()) {
      const std::string name = *ctx_.scriptAreas[index].script;
      PushMenuScript(name, false);
      ctx_.nowScriptState = 1;
      return true;
    }
  }
  return false;
}

ScriptValue SelectRun::End(int32_t id) {
  // Drawing stops first, so the sprites do not vanish from the screen one by one.
  if (window_) window_->drawingStopped = 1;
  ApplyCurrentModes(ctx_);
  RemoveAllSprites(ctx_, block_.sprites);
  if (ctx_.layerList) {
    RenderLockGuard lock(RenderLock());
    ctx_.layerList->InvalidateScreen();
  }
  if (!drawingWasStopped_) {
    if (window_) window_->drawingStopped = 0;
    GetDisplayHost().WaitFrame();
  }
  if (id >= 0) {
    ScriptRecord* top = ctx_.top;
    // Another record on top means a menu was pushed. It starts at its own position, while the
    // choice's record already points back at the choice.
    const bool menu = top && top != &rec_;
    int32_t target = -1;
    if (menu) {
      target = top->pc;
    } else if (SelectItem* item = selecter_.FindItem(id)) {
      target = item->target;
    }
    if (top && target >= 0) {
      top->next = target;
      // Marks the branch as read, which is what AlreadyTaken looks up in automatic mode.
      if (top->alreadyRead && uint32_t(target) < top->alreadyReadSize) top->alreadyRead[target] = 1;
    }
    if (rec_.choiceIdSet) {
      AlreadyReadStore& store = ctx_.alreadyRead ? *ctx_.alreadyRead : GlobalAlreadyReadStore();
      SetChoiceSelected(store, rec_.choiceId, block_.counter, id, 1);
      // The id is used up only by a real choice; after a menu the choice is offered again and
      // still needs it.
      if (id < blockCount_) rec_.choiceIdSet = 0;
    }
  } else {
    SkipBlockAtNext(rec_);  // a time-out or a request passes over the whole block
  }
  GetAsyncKeyState(VK_LBUTTON);
  AcknowledgeFourPresses(ctx_);
  sd_.AutoModeWaitSum = 0;
  selecter_.Clear();
  // The script sees ids counted from 1: the first item, 0, returns 1, and a choice ended without a
  // result returns 0.
  return ScriptValue::Integer(int32_t(uint32_t(id) + 1));
}

ScriptValue SelectRun::Run() {
  Enter();
  PrepareText();
  Scan();
  // Tested before the system items take numbers, which would otherwise count as something to
  // choose. The timer's default due time is 0.
  if (kind_ == 1 && block_.counter == 0 && argc_ == 0) {
    SelectTimer now;  // nothing to choose: it ends at once
    block_.AddTimer(now);
  }
  if (argc_ == 0) AddSystemItems();
  ApplyCurrentModes(ctx_);
  SetLevels(0);
  // A lone argument is a time limit in milliseconds, after which the choice ends without a result.
  if (argc_ == 1) {
    SelectTimer timeout;
    timeout.due = args_[0].Int();
    block_.AddTimer(timeout);
  }
  // The wait loop looks only at the front timer, so all timers must be in before this sort.
  SortSelectTimers(block_.timers, 0);
  if (selecter_.ItemCount() == 0) {
    // A choice without items still waits on the window, for its timers and the requests:
    // one item that nothing can hit or decide.
    SelectItem* none = selecter_.AddItem(-1);
    SelectItemSetKeySet(*none, KeySet{});
    none->disabled = 1;
    none->notDecidable = 1;
  }
  {
    RenderLockGuard lock(RenderLock());
    // Held at their first frame until Appear, so no animation runs on during a transition.
    for (const LookSprite& s : block_.sprites) {
      s.sprite->RestartAnimation();
      s.sprite->animationPaused = 1;
    }
  }
  if (kind_ == 1 && sd_.SelectionByte1) selecter_.focused = selecter_.First();
  if (kind_ == 2) {
    if (sd_.SelectionByte2) selecter_.focused = selecter_.First();
    if (argc_ >= 2 && args_[1].Int() >= 0) {
      // The argument counts from 1 like the result: 3 focuses the item with id 2. An unknown
      // number leaves the focus as it was.
      if (SelectItem* item = selecter_.FindItem(args_[1].Int() - 1)) {
        selecter_.focused = item;
        selecter_.RefreshFocus();
      }
    }
  }
  Appear();
  return End(WaitLoop());
}

}  // namespace

// One state for the whole program: flags set by a command hold for any choice run until that
// command clears them.
SelectCommandState& SelectState() {
  static SelectCommandState state;
  return state;
}

std::optional<ScriptValue> SelectCore(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  SystemData& sd = *ctx.system;
  // Cleared even if no choice follows.
  sd.SkipNoDraw = 0;
  // With a load or restart pending, no choice is built and the command gives no value.
  if (sd.LoadRequestFlag || sd.RestartFlag) return std::nullopt;
  ScriptRecord* rec = ExecutingRecord(ctx);
  if (!rec) return std::nullopt;
  return SelectRun(ctx, *rec, std::max(argc, 0), args).Run();
}

}  // namespace quox
