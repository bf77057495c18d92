/*
 * Holds a script at a key wait until input, auto mode or the end of a voice lets it go on. Run
 * gives up early through Shortcut when text is being skipped; otherwise it applies the show and
 * hide lists, adds the icon, builds the items, and loops: choose a timeout, wait in the selecter,
 * hand the resulting id to Act, which tells whether another pass follows. End takes back the
 * sprites and layer changes, and every path past Shortcut must reach it. The setting commands
 * store values in the context or a layer for a later wait to read.
 */
#include "player/wait/key_wait.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/window/input.h"
#include "player/modes/modes.h"
#include "player/modes/window_erase.h"
#include "player/player_commands.h"
#include "player/player_host.h"
#include "player/wait/click_areas.h"
#include "player/wait/selecter.h"
#include "script/interpreter.h"
#include "script/utility_commands.h"

namespace quox {

namespace {

constexpr uint32_t kSkipSoundFadeMs = 100;
constexpr uint32_t kVoicePollMs = 100;
constexpr uint32_t kWheelGuardMs = 500;

Layer* FindLayerOf(ScriptContext& ctx, int32_t number) {
  return ctx.layerList ? ctx.layerList->FindLayer(number) : nullptr;
}

// The key-in sound stop setting is stored negated: 0 means key input stops the voices.
bool KeyinSoundStopOn(const SystemData& sd) { return sd.DefaultKeyinSoundStop == 0; }

// An all-zero rectangle marks a script area without a clickable place; BuildItems then gives it
// its keys alone.
bool AllZero(const AreaRecord& a) {
  return a.left == 0 && a.top == 0 && a.right == 0 && a.bottom == 0;
}

// State of one wait: an object serves a single Run, since ids, item pointers and flags are not
// reset. The context must have its system data.
class KeyWaitRun {
 public:
  KeyWaitRun(ScriptContext& ctx, bool voice)
      : ctx_(ctx),
        sd_(*ctx.system),
        host_(PlayerHostOf(ctx)),
        voice_(voice),
        window_(GetDisplayHost().window),
        selecter_(window_, &ctx) {}

  void Run();

 private:
  bool Shortcut();
  void ShowHideLists();
  void AddIcon();
  bool HideIcon();
  void ShowIcon();
  void BuildItems();
  // The definition depends on AutoFlag, so a change of that flag calls for RefreshAutoArea to
  // bring the looks in line.
  const AreaRecord& AutoDefinition() const {
    return ctx_.clickAreas[sd_.AutoFlag ? kAreaAutoModeExecute : kAreaAutoMode];
  }
  void RefreshAutoArea();
  void PushMenuScript(const std::string& name);
  // Acts on the pass's result; true when another pass follows.
  bool Act(int32_t result);
  void End();

  ScriptContext& ctx_;
  SystemData& sd_;
  PlayerHost& host_;
  const bool voice_;
  // Must stay declared before selecter_, whose constructor takes it, because members are
  // initialised in declaration order.
  classWindow* window_;
  classSelecter selecter_;
  LookSpriteList sprites_;
  SelectItem* wholeScreen_ = nullptr;
  SelectItem* readSkipItem_ = nullptr;
  SelectItem* autoItem_ = nullptr;
  // Set by BuildItems; 0 means that the function was left out of this wait.
  int32_t historyId_ = 0, eraseId_ = 0, skipId_ = 0, autoId_ = 0, readSkipId_ = 0;
  int32_t keyInSkipId_ = 0, subMenuId_ = 0, firstAreaId_ = 0;
  // Owned by the layer numbered iconLayer_; use it only after that layer confirms that it still
  // holds it.
  Sprite* icon_ = nullptr;
  int32_t iconLayer_ = 0;
  std::vector<int32_t> shown_, hidden_;
  bool keepSounds_ = false;
  bool zeroWait_ = false;
  bool wheelGuard_ = false;
  uint32_t historyClosedAt_ = 0;
};

bool KeyWaitRun::Shortcut() {
  ScriptHost& h = ctx_.host;
  const bool skipping = h.IsSkipping(ctx_);
  if (skipping && (h.IsPressPending(ctx_, PressKind::Decide) ||
                   h.IsPressPending(ctx_, PressKind::LeftButton))) {
    // The click that made the text skip is this wait's click.
    sd_.SkipFlag = 0;
    sd_.ReadSkipFlag = 0;
  }
  // Acknowledged only after the test above, which needs the presses still pending.
  h.AcknowledgePress(ctx_, PressKind::Decide);
  h.AcknowledgePress(ctx_, PressKind::LeftButton);
  ctx_.voiceSinceWait = 1;
  // Asked afresh, because a click may just have cleared the skip flags; if that ended the
  // skipping, the normal wait runs.
  if (!h.IsSkipping(ctx_)) return false;
  GetDisplayHost().Redraw();
  Sleep(0);
  if (KeyinSoundStopOn(sd_)) host_.FadeOutSkipSounds(ctx_, kSkipSoundFadeMs);
  return true;
}

void KeyWaitRun::ShowHideLists() {
  RenderLockGuard lock(RenderLock());
  const uint32_t shows = std::min<uint32_t>(ctx_.keyWaitShowCount, 16);
  for (uint32_t i = 0; i < shows; ++i) {
    Layer* layer = FindLayerOf(ctx_, int32_t(ctx_.keyWaitShowList[i]));
    if (layer && !layer->visible) {
      layer->SetVisible(1);
      shown_.push_back(layer->number);
    }
  }
  const uint32_t hides = std::min<uint32_t>(ctx_.keyWaitHideCount, 16);
  for (uint32_t i = 0; i < hides; ++i) {
    Layer* layer = FindLayerOf(ctx_, int32_t(ctx_.keyWaitHideList[i]));
    if (layer && layer->visible) {
      layer->SetVisible(0);
      hidden_.push_back(layer->number);
    }
  }
}

void KeyWaitRun::AddIcon() {
  Layer* text = ctx_.TextWindowLayer();
  if (!text) return;
  RenderLockGuard lock(RenderLock());
  if (ctx_.keyWaitIconOn) {
    const int32_t ix = text->keyWaitIconPosition[0], iy = text->keyWaitIconPosition[1];
    // Default place: 30 in from the text rectangle's far corner, so a corner of (620, 140) gives
    // (590, 110). With mode 3 and offsets (-10, -10) the same corner gives (610, 130).
    int32_t px = text->textRect[2] - 30, py = text->textRect[3] - 30;
    switch (text->keyWaitIconPosition[2]) {
      case 1:
        px = ix;
        py = iy;
        break;
      case 2:
        px = text->textRect[0] + ix;
        py = text->textRect[1] + iy;
        break;
      case 3:
        px = text->textRect[2] + ix;
        py = text->textRect[3] + iy;
        break;
      case 4:
        px = text->textCursor[0] + ix;
        py = text->textCursor[1] + iy;
        break;
      default:
        break;
    }
    auto sprite = std::make_unique<Sprite>();
    if (sprite->SetGraphic(&SystemGraphic(), int32_t(ctx_.keyWaitIconNumber), px, py, 2, 1)) {
      Sprite* raw = sprite.get();
      if (text->AddSprite(sprite)) {
        icon_ = raw;
        iconLayer_ = text->number;
      }
    }
  }
  text->Invalidate();
}

// The icon sprite when its layer still holds it.
bool KeyWaitRun::HideIcon() {
  if (!icon_) return false;
  RenderLockGuard lock(RenderLock());
  Layer* layer = FindLayerOf(ctx_, iconLayer_);
  // The layer is asked first, as the pointer may be stale. An icon already hidden gives false, so
  // the caller does not show it again by mistake.
  if (!layer || !layer->ContainsSprite(icon_) || !icon_->drawable) return false;
  icon_->drawable = 0;
  icon_->Invalidate();
  return true;
}

void KeyWaitRun::ShowIcon() {
  if (!icon_) return;
  RenderLockGuard lock(RenderLock());
  Layer* layer = FindLayerOf(ctx_, iconLayer_);
  if (!layer || !layer->ContainsSprite(icon_)) return;
  icon_->drawable = 1;
  icon_->Invalidate();
}

// Several items may share an id: an area, its keys and a wheel notch then lead to the same branch
// of Act.
void KeyWaitRun::BuildItems() {
  const uint32_t mask = ctx_.keyWaitFunctionMask;
  const auto& areas = ctx_.clickAreas;
  classSelecter& s = selecter_;
  auto area = [&](const AreaRecord& def, int32_t id) {
    return BuildSelectItem(def, id, 1, 0, ctx_, s, sprites_, false);
  };
  auto keys = [&](const KeySet& set, int32_t id) { SelectItemSetKeySet(*s.AddItem(id), set); };

  // The whole screen first, so that every area placed over it wins the hit test.
  wholeScreen_ = s.AddItem(1);
  SelectItemSetArea(*wholeScreen_, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  wholeScreen_->noKeyboardNavigation = 1;
  SelectItemSetMouseButton(*s.AddItem(1), kMouseWheelTowards);

  // Ids are dealt in order from 2, with 1 for the whole screen. With just history, auto mode and
  // script areas in the mask, history gets 2, auto mode 3, the skip key 4, and script areas start
  // at 5.
  int32_t next = 2;
  if (mask & kKeyWaitHistory) {
    historyId_ = next++;
    area(areas[kAreaHistoryMode], historyId_);
    if (mask & kKeyWaitHistoryKeys) keys(sd_.HistoryMode.Get(), historyId_);
    if (mask & kKeyWaitHistoryWheel)
      SelectItemSetMouseButton(*s.AddItem(historyId_), kMouseWheelAway);
  }
  if (mask & kKeyWaitWindowErase) {
    eraseId_ = next++;
    area(areas[kAreaWindowErase], eraseId_);
    if (mask & kKeyWaitWindowEraseKeys) keys(sd_.WindowErase.Get(), eraseId_);
    SelectItemSetMessage(*s.AddItem(eraseId_), WM_APP_HIDETEXTWINDOW);
  }
  if (mask & kKeyWaitSkip) {
    skipId_ = next++;
    area(areas[kAreaSkip], skipId_);
  }
  if (mask & kKeyWaitAuto) {
    autoId_ = next++;
    autoItem_ = area(AutoDefinition(), autoId_);
    keys(sd_.AutoMode.Get(), autoId_);
    ApplyAutoModeGraphicSwap(sd_.AutoFlag != 0, ctx_);
  }
  if (mask & kKeyWaitReadSkip) {
    readSkipId_ = next++;
    readSkipItem_ = area(areas[kAreaAlreadySkip], readSkipId_);
  }
  keyInSkipId_ = next++;
  // The skip key fires while held (its repeats decide too).
  SelectItem* keyInSkip = s.AddItem(keyInSkipId_);
  SelectItemSetKeySet(*keyInSkip, sd_.KeyInSkip.Get());
  keyInSkip->held = 1;
  if (mask & kKeyWaitSubMenu) {
    subMenuId_ = next++;
    SelectItemSetMouseButton(*s.AddItem(subMenuId_), kMouseRight);
  }
  if (mask & kKeyWaitScriptAreas) {
    // Must come last: Act takes any id from here upwards as a script area.
    firstAreaId_ = next;
    for (size_t i = 0; i < ctx_.scriptAreas.size(); ++i) {
      const ScriptArea& a = ctx_.scriptAreas[i];
      // The index also counts areas that are passed over below, so Act can turn the id back into a
      // list index: with 5 as first id, the area at index 2 has id 7.
      const int32_t id = firstAreaId_ + int32_t(i);
      if (a.area.flags & kAreaHistoryView) continue;
      if (!AllZero(a.area)) {
        // A script that is set but empty makes a hover item, and choosing it does not end the
        // wait.
        const bool indicator = a.script && a.script->empty();
        SelectItem* item = BuildSelectItem(a.area, id, 1, 0, ctx_, s, sprites_, indicator);
        if (item && a.hover) item->decideOnHover = 1;
      }
      // Keys work even when the area has no rectangle or its layer is hidden.
      if (a.keys.count > 0) keys(a.keys, id);
    }
  }
}

void KeyWaitRun::RefreshAutoArea() {
  if (!autoId_) return;
  // There is no item yet when the layer was hidden or the definition off earlier; each call tries
  // again.
  if (autoItem_)
    RebuildSelectItemSprites(autoItem_, AutoDefinition(), ctx_, sprites_);
  else
    autoItem_ = BuildSelectItem(AutoDefinition(), autoId_, 1, 0, ctx_, selecter_, sprites_, false);
}

void KeyWaitRun::PushMenuScript(const std::string& name) {
  if (ScriptRecord* rec = ExecutingRecord(ctx_)) rec->next = rec->pc;  // the wait runs again
  host_.SaveSnapshot(ctx_);
  LoadScriptByName(ctx_, name.c_str())->inSubMenu = 1;
}

bool KeyWaitRun::Act(int32_t result) {
  ScriptRecord* rec = ExecutingRecord(ctx_);
  // Unsigned subtraction keeps this right when the timer wraps: closed at 4294967200 and now 100
  // gives 196 ms, so the guard stays on.
  if (wheelGuard_ && TimeGetTime() - historyClosedAt_ >= kWheelGuardMs) wheelGuard_ = false;
  if (result == 1) {
    // A wheel notch right after the history view closed is the end of that scroll.
    return wheelGuard_ && selecter_.decidingMessage[0] == WM_MOUSEWHEEL;
  }
  // An unused id is 0, so testing the id first keeps a result of 0 from matching a function that
  // is not offered.
  if (eraseId_ && result == eraseId_) {
    // While auto mode runs, the erase input just switches it off and the wait goes on.
    if (sd_.AutoFlag)
      sd_.AutoFlag = 0;
    else
      WindowEraseMode(ctx_);
    return !StopRequested(ctx_);
  }
  if (historyId_ && result == historyId_) {
    if (rec && rec->inSubMenu) return false;
    const bool iconWasShown = HideIcon();
    if (voice_ || !sd_.HistoryToVoiceContinue) host_.FadeOutSkipSounds(ctx_, kSkipSoundFadeMs);
    // The temporary record exists only while the view runs; the two calls must stay paired.
    host_.AddTemporaryHistoryRecord(ctx_);
    host_.RunHistoryMode(ctx_);
    host_.TakeBackTemporaryHistoryRecord(ctx_);
    historyClosedAt_ = TimeGetTime();
    wheelGuard_ = true;
    if (iconWasShown) ShowIcon();
    return !StopRequested(ctx_);
  }
  if (skipId_ && result == skipId_) {
    sd_.SkipFlag = sd_.SkipFlag ? 0 : 1;
    if (sd_.ModeExclusive) {
      sd_.AutoFlag = 0;
      sd_.ReadSkipFlag = 0;
    }
    return false;
  }
  if (readSkipId_ && result == readSkipId_) {
    sd_.ReadSkipFlag = sd_.ReadSkipFlag ? 0 : 1;
    if (sd_.ModeExclusive) {
      sd_.AutoFlag = 0;
      sd_.SkipFlag = 0;
    }
    if (sd_.ReadSkipFlag && ctx_.currentWordAlreadyRead) return false;
    // Reached when the mode went off or the text is unread; with this setting the mode does not
    // stay on.
    if (sd_.AlreadySkipModeCancelLKey) sd_.ReadSkipFlag = 0;
    ApplyCurrentModes(ctx_);
    RebuildSelectItemSprites(readSkipItem_, ctx_.clickAreas[kAreaAlreadySkip], ctx_, sprites_);
    // A plain wait refreshes after each pass in Run; a voice wait has to do it here.
    if (voice_) RefreshAutoArea();
    return true;
  }
  if (autoId_ && result == autoId_) {
    sd_.AutoFlag = sd_.AutoFlag ? 0 : 1;
    if (sd_.ModeExclusive) {
      sd_.SkipFlag = 0;
      sd_.ReadSkipFlag = 0;
    }
    // Turning auto mode on ends the wait at once.
    zeroWait_ = true;
    if (voice_) {
      ApplyCurrentModes(ctx_);
      RefreshAutoArea();
    }
    return true;
  }
  if (subMenuId_ && result == subMenuId_) {
    // The first right click leaves auto mode; a further one can open the submenu.
    if (sd_.AutoFlag) {
      sd_.AutoFlag = 0;
      return true;
    }
    if (!ctx_.subMenuScript || !rec || !rec->subMenuEnable) return true;
    if (ctx_.subMenu & kAreaKeepsSounds) keepSounds_ = true;
    PushMenuScript(*ctx_.subMenuScript);
    return false;
  }
  if (keyInSkipId_ && result == keyInSkipId_) return false;
  if (firstAreaId_ && result >= firstAreaId_) {
    const size_t index = size_t(result - firstAreaId_);
    if (index >= ctx_.scriptAreas.size()) return true;
    const ScriptArea& a = ctx_.scriptAreas[index];
    if (!a.script || a.script->empty()) return true;
    const std::string name = *a.script;
    if (a.area.flags & kAreaKeepsSounds) keepSounds_ = true;
    ctx_.nowScriptState = 0;
    PushMenuScript(name);
    return false;
  }
  // A cancel (no item) or anything else ends the wait.
  return false;
}

void KeyWaitRun::End() {
  RemoveAllSprites(ctx_, sprites_);
  if (icon_) {
    RenderLockGuard lock(RenderLock());
    Layer* layer = FindLayerOf(ctx_, iconLayer_);
    if (layer && layer->ContainsSprite(icon_)) {
      icon_->drawable = 0;
      layer->RemoveSprite(icon_);
    }
    icon_ = nullptr;
  }
  selecter_.Clear();
  {
    RenderLockGuard lock(RenderLock());
    for (int32_t n : shown_)
      if (Layer* layer = FindLayerOf(ctx_, n)) layer->SetVisible(0);
    for (int32_t n : hidden_)
      if (Layer* layer = FindLayerOf(ctx_, n)) layer->SetVisible(1);
  }
  if (!keepSounds_ && KeyinSoundStopOn(sd_)) host_.FadeOutSkipSounds(ctx_, kSkipSoundFadeMs);
  HideAlreadyIcon(ctx_);
  // Called for its side effect: it clears the mark of a press since the last query, so an old
  // click is not seen later.
  GetAsyncKeyState(VK_LBUTTON);
  // The input that ended this wait must not count for the next one as well.
  ctx_.host.AcknowledgePress(ctx_, PressKind::Decide);
  ctx_.host.AcknowledgePress(ctx_, PressKind::LeftButton);
  ctx_.host.AcknowledgePress(ctx_, PressKind::RightButton);
  sd_.AutoModeWaitSum = 0;
}

void KeyWaitRun::Run() {
  if (Shortcut()) return;
  ApplyCurrentModes(ctx_);
  if (ctx_.currentWordAlreadyRead)
    ShowAlreadyIcon(ctx_);
  else
    HideAlreadyIcon(ctx_);
  ShowHideLists();

  if (sd_.SkipFlag || (sd_.ReadSkipFlag && ctx_.currentWordAlreadyRead)) {
    // Skipping is on but this record keeps the skip test false: no wait.
    if (Layer* text = ctx_.TextWindowLayer()) text->Invalidate();
    End();
    return;
  }
  AddIcon();
  BuildItems();

  // Held at zero before the conversion: -50 + 20 would otherwise become 4294967266 ms instead of
  // no delay.
  const uint32_t autoWait = uint32_t(std::max(0, sd_.AutoSpeed + sd_.AutoModeWaitSum));
  bool pollVoice = false;
  bool timedOutBefore = false;
  bool another = true;
  while (another) {
    another = false;
    // A timeout continues the same wait, so the focus is kept; after other input both start
    // afresh.
    if (!timedOutBefore) {
      selecter_.focused = nullptr;
      selecter_.decided = nullptr;
    }
    // The decide keys end every key wait: without a pointer position the whole screen
    // takes the focus.
    Point pointer;
    if (!selecter_.focused && (!window_ || !window_->GetCursorGamePos(&pointer)))
      selecter_.focused = wholeScreen_;

    const bool autoOn = sd_.AutoFlag != 0;
    bool voicePlaying = false;
    uint32_t timeout = kWaitForever;
    if (autoOn || voice_) {
      if (host_.IsSkipSoundPlaying(ctx_)) pollVoice = voicePlaying = true;
      // Once a voice has been heard, polling stays on for the rest of this wait. The pass that
      // finds silence lasts a final 100 ms and then normally ends the wait on its timeout, so the
      // auto delay is not added.
      if (pollVoice)
        timeout = kVoicePollMs;
      else if (autoOn)
        timeout = zeroWait_ ? 0 : autoWait;
      else
        timeout = 0;
    }
    int32_t result = selecter_.Wait(timeout);
    const bool timedOut = selecter_.waitResult == kWaitTimedOut;
    const bool cancelledWake = selecter_.cancelled != 0;
    timedOutBefore = timedOut;
    if (timedOut) {
      result = 0;
      // A plain wait times out only when the pass began in auto mode; if the mode is off by now,
      // it keeps waiting.
      another = voicePlaying || (!voice_ && !sd_.AutoFlag);
    }

    // A right click drops both skip modes, whatever the cancel settings below say.
    if (subMenuId_ && result == subMenuId_) {
      sd_.SkipFlag = 0;
      sd_.ReadSkipFlag = 0;
    }
    bool dropped = false;
    // A wake by a cancel (the menu or a mode key) keeps the mode just switched on.
    if (!timedOut && !cancelledWake) {
      // This input is spent on leaving auto mode: Act is not called, or a click on the auto button
      // would switch the mode straight on again.
      if (sd_.AutoModeCancelLKey && sd_.AutoFlag) {
        dropped = another = true;
        sd_.AutoFlag = 0;
      }
      // The button's own id is spared, because Act toggles the flag. With skip on, a click on its
      // button would otherwise clear it to 0 here and Act would set it back to 1.
      if (sd_.AlreadySkipModeCancelLKey && result != readSkipId_) sd_.ReadSkipFlag = 0;
      if (sd_.SkipModeCancelLKey && result != skipId_) sd_.SkipFlag = 0;
    }
    // Leaves the loop, not the function, so End still runs.
    if (StopRequested(ctx_)) break;
    if (!timedOut && !dropped) another = Act(result) || another;
    if (!voice_) {
      ApplyCurrentModes(ctx_);
      RefreshAutoArea();
    }
  }
  End();
}

// ---------------------------------------------------------------------------------------
// Commands

std::optional<ScriptValue> CmdKeyWait(ScriptContext& ctx, int32_t, const ScriptArg*) {
  KeyWaitCore(ctx);
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyVoiceWait(ScriptContext& ctx, int32_t, const ScriptArg*) {
  KeyVoiceWaitCore(ctx);
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyWaitNA(ScriptContext& ctx, int32_t, const ScriptArg*) {
  if (!ctx.currentWordAlreadyRead) KeyWaitCore(ctx);
  return std::nullopt;
}

template <uint32_t Modulo>
std::optional<ScriptValue> CmdKeyWaitTTE(ScriptContext& ctx, int32_t, const ScriptArg*) {
  const uint32_t start = TimeGetTime();
  KeyWaitCore(ctx);
  const uint32_t took = TimeGetTime() - start;
  // Modulo 0 stores the plain time; with 10000, a wait of 12345 ms stores 2345.
  TteValue() = Modulo ? took % Modulo : took;
  return std::nullopt;
}

void SetList(std::array<uint32_t, 16>& list, uint32_t& count, int32_t argc, const ScriptArg* args) {
  // At most 16 numbers; the rest are ignored.
  count = uint32_t(std::clamp(argc, 0, 16));
  for (uint32_t i = 0; i < count; ++i) list[i] = uint32_t(args[i].Int());
}

std::optional<ScriptValue> CmdKeyWaitGraphicShow(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  SetList(ctx.keyWaitShowList, ctx.keyWaitShowCount, argc, args);
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyWaitGraphicHide(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  SetList(ctx.keyWaitHideList, ctx.keyWaitHideCount, argc, args);
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyWaitIcon(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc >= 1 && (args[0].Int() == 0 || args[0].Int() == 1))
    ctx.keyWaitIconOn = uint8_t(args[0].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyWaitIconPositionSet(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  if (argc != 4) return std::nullopt;
  RenderLockGuard lock(RenderLock());
  if (Layer* layer = FindLayerOf(ctx, args[0].Int())) {
    // The script gives layer, mode, x, y, but x and y are stored first: (5, 3, -10, -10) is kept
    // as -10, -10, 3, the order AddIcon reads.
    layer->keyWaitIconPosition[0] = args[2].Int();
    layer->keyWaitIconPosition[1] = args[3].Int();
    layer->keyWaitIconPosition[2] = args[1].Int();
  }
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyWaitIconNumber(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  if (argc == 1) ctx.keyWaitIconNumber = uint32_t(args[0].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyWaitFunctionSet(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  if (argc >= 1) ctx.keyWaitFunctionMask = uint32_t(args[0].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdKeyWaitFunctionGet(ScriptContext& ctx, int32_t argc,
                                                 const ScriptArg* args) {
  // Despite its name this also sets the mask when given an argument, and returns the new one.
  if (argc >= 1) ctx.keyWaitFunctionMask = uint32_t(args[0].Int());
  return ScriptValue::Integer(int32_t(ctx.keyWaitFunctionMask));
}

const CommandBinding kKeyWaitCommands[] = {
    {"KeyWaitTTELoop", CmdKeyWaitTTE<10000>},
    {"KeyWaitTTE", CmdKeyWaitTTE<0>},
    {"KeyWait", CmdKeyWait},
    {"KeyVoiceWait", CmdKeyVoiceWait},
    {"KeyWaitNA", CmdKeyWaitNA},
    {"KeyWaitGraphicShow", CmdKeyWaitGraphicShow},
    {"KeyWaitGraphicHide", CmdKeyWaitGraphicHide},
    {"KeyWaitFunctionSet", CmdKeyWaitFunctionSet},
    {"KeyWaitFunctionGet", CmdKeyWaitFunctionGet},
    {"KeyWaitIcon", CmdKeyWaitIcon},
    {"KeyWaitIconPositionSet", CmdKeyWaitIconPositionSet},
    {"KeyWaitIconNumber", CmdKeyWaitIconNumber},
};

}  // namespace

void KeyWaitCore(ScriptContext& ctx) { KeyWaitRun(ctx, false).Run(); }

// With true, the wait ends by itself once no voice plays, even with auto mode off.
void KeyVoiceWaitCore(ScriptContext& ctx) { KeyWaitRun(ctx, true).Run(); }

void BindKeyWaitCommands(CommandTable& table) { BindCommandList(table, kKeyWaitCommands); }

}  // namespace quox
