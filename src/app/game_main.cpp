/*
 * Runs the game on the engine thread from window creation to shutdown, and connects the scripts
 * with the window, sounds, saves and history through tables of callbacks. EngineThreadProc calls
 * GameMain, which creates and shows the window and hands over to RunStartLoop; that one prepares
 * fresh layers and runs a script, once for each start. InstallGameScriptHost fills the callbacks
 * and has to come before GameMain, which itself calls one of them. The shared state is the
 * settings with their flags, the script context and the window's layer list, which is replaced
 * under the RenderLock.
 */
#include "app/game_main.h"

#include <algorithm>
#include <string>

#include "app/application_window.h"
#include "app/globals.h"
#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "display/window/display_host.h"
#include "display/window/frame_timer.h"
#include "display/window/menu_host.h"
#include "platform/clock.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/media/media_module.h"
#include "platform/random.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "player/history/history.h"
#include "player/history/history_viewer.h"
#include "player/modes/modes.h"
#include "player/player_host.h"
#include "player/save/save_file.h"
#include "player/wait/click_areas.h"
#include "script/compiler/preconvert.h"
#include "script/engine_hold.h"
#include "script/run_loop.h"
#include "sound/cd/cd_player.h"
#include "sound/engine/sound_manager.h"

namespace quox {

namespace {

// The middle button leaves the switch for the last return, which also gives a value outside the
// enumerators something to refer to.
PressInput& InputOf(classMainWindow& window, PressKind kind) {
  switch (kind) {
    case PressKind::Decide:
      return window.decideInput;
    case PressKind::LeftButton:
      return window.leftInput;
    case PressKind::WindowErase:
      return window.windowEraseInput;
    case PressKind::RightButton:
      return window.rightInput;
    case PressKind::MiddleButton:
      break;
  }
  return window.middleInput;
}

}  // namespace

// The sound manager is looked up and tested at each call, because the context's pointer at it is
// cleared when the manager is destroyed.
void FillPlayerSoundMembers(PlayerHost& p) {
  p.PlayTemporaryCopy = [](ScriptContext& c, int32_t number) {
    if (c.soundManager) PlayTemporaryCopyOf(*c.soundManager, number);
  };
  p.Play = [](ScriptContext& c, int32_t number) {
    if (c.soundManager) PlaySoundNumber(*c.soundManager, number);
  };
  p.Stop = [](ScriptContext& c, int32_t number) {
    if (c.soundManager) StopSoundNumber(*c.soundManager, number);
  };
  p.FadeOutSkipSounds = [](ScriptContext& c, uint32_t ms) {
    // A plain cast would turn large times negative: 4294967295 would become -1, so it is cut to
    // 2147483647 instead.
    if (c.soundManager)
      c.soundManager->FadeOutSkipSounds(static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX)));
  };
  p.IsSkipSoundPlaying = [](ScriptContext& c) {
    return c.soundManager != nullptr && c.soundManager->IsSkipSoundPlaying();
  };
}

// The game window's menu reaches the saves, the boxes and the engine hold through these.
void FillMenuHost(MenuHost& m) {
  // The lambdas keep this reference after the function returns; it is the process-wide settings
  // object, which ConstructGlobalObjects makes first so that it goes last.
  SystemData& sd = GetSystemData();
  m.GetSaveDataTime = [&sd](int32_t slot, CalendarTime& t) { return GetSaveDataTime(sd, slot, t); };
  m.SaveDataExists = [&sd](int32_t slot) { return SaveSlotExists(sd, slot); };
  m.GetSaveDataComment = [&sd](int32_t slot, std::string& comment) {
    return GetSaveDataComment(sd, slot, comment);
  };
  m.CopySaveData = [&sd](int32_t from, int32_t to) { return CopySaveData(sd, from, to); };
  m.CopyFileToSaveData = [&sd](const std::string& file, int32_t slot) {
    return CopyFileToSaveData(sd, file.c_str(), slot);
  };
  m.SetSaveDataComment = [&sd](int32_t slot, const std::string& comment) {
    return SetSaveDataComment(sd, slot, comment.c_str());
  };
  m.SaveSlotWithComment = [](ScriptContext& c, int32_t slot, const std::string& comment) {
    return SaveSlotWithComment(c, slot, comment.c_str());
  };
  m.CheckSaveSlot = [&sd](int32_t slot, std::string& why) { return CheckSaveSlot(sd, slot, &why); };
  m.ShowSaveWriteError = [&sd](WindowHandle, int32_t slot) {
    // The error code is taken first, since building the file name could replace it.
    const uint32_t code = GetLastErrorCode();
    ShowSaveWriteError(MakeSaveDataFileName(sd, slot), code);
  };
  m.ShowSaveLoadError = [&sd](WindowHandle, int32_t slot, const std::string& why) {
    ShowSaveLoadError(MakeSaveDataFileName(sd, slot), why);
  };
  m.ApplyAutoModeGraphicSwap = [](ScriptContext& c, bool on) { ApplyAutoModeGraphicSwap(on, c); };
  m.HoldEngine = [](ScriptContext& c) { HoldEngine(c); };
  m.WaitEngineParked = [](ScriptContext& c, uint32_t ms) { return WaitEngineParked(c, ms); };
  m.ReleaseEngine = [](ScriptContext& c) { ReleaseEngine(c); };
}

void FillPlayerSaveMembers(PlayerHost& p) {
  // A select point or snapshot that cannot be written must not leave an older one to be
  // copied in its place: the old file goes, and the log says so.
  p.SaveSelectPoint = [](ScriptContext& c) {
    if (SaveSlot(c, 0)) return;
    // Logged before the delete, whose own file calls could change the error code.
    LogAlways("the select point could not be saved (error %u)", unsigned(GetLastErrorCode()));
    DeleteSaveData(*c.system, 0);
  };
  p.SaveSnapshot = [](ScriptContext& c) {
    if (SaveNamedFile(c, kSnapshotFileName, nullptr)) return;
    LogAlways("the menu snapshot could not be saved (error %u)", unsigned(GetLastErrorCode()));
    DeleteSaveDirFile(*c.system, kSnapshotFileName);
  };
}

void InstallGameScriptHost(ScriptContext& ctx, classMainWindow& window) {
  ScriptHost& h = ctx.host;
  // The callbacks below hold this plain pointer, so the window has to outlive both hosts.
  classMainWindow* w = &window;
  DisplayHost& display = GetDisplayHost();
  display.window = w;
  display.Redraw = [w] { return w->RedrawLocked(); };
  display.WaitFrame = [] { return GetFrameTimer().WaitFrame(); };
  h.IsPressPending = [w](ScriptContext&, PressKind k) { return InputOf(*w, k).Pending(); };
  h.AcknowledgePress = [w](ScriptContext&, PressKind k) { InputOf(*w, k).Acknowledge(); };
  // The player's host: sounds by number over the context's sound manager; headless members
  // until the history and the save files fill them here.
  static PlayerHost player = MakeHeadlessPlayerHost();
  FillPlayerSoundMembers(player);
  // The context gets only a pointer, which is why the player host is static and not a local.
  ctx.player = &player;
  player.AddTemporaryHistoryRecord = [](ScriptContext& c) { AddTemporaryHistoryRecord(c); };
  player.RunHistoryMode = [](ScriptContext& c) { RunHistoryMode(c); };
  player.TakeBackTemporaryHistoryRecord = [](ScriptContext& c) {
    TakeBackTemporaryHistoryRecord(c);
  };
  FillPlayerSaveMembers(player);
  FillMenuHost(GetMenuHost());
  h.LoadSaveSlot = [](ScriptContext& c, int32_t slot) { return LoadSlot(c, slot); };
  h.ApplySkipAutoModes = [](ScriptContext& c, bool autoMode, bool readSkip, bool skip) {
    ApplySkipAutoModes(c, autoMode, readSkip, skip);
  };
  // Without the focus test, a skip key held down while the player works in another window would
  // skip the game.
  h.IsKeyInSkipDown = [w](ScriptContext& c) {
    WindowHandle handle = w->Handle();
    if (!handle || !HasInputFocus(handle)) return false;
    return KeySetIsAnyDown(c.system->KeyInSkip);
  };
  BindSoundScriptHost(h);
  BindCdScriptHost(h);
  h.SetLayerTimeScale = [](ScriptContext& c, double scale) {
    // PrepareStart swaps the layer list under this same lock, so the scale cannot land in a list
    // that is being replaced.
    RenderLockGuard lock(RenderLock());
    if (c.layerList) c.layerList->timeScale = scale;
  };
  // The pointer returned is good until the layer is deleted or PrepareStart replaces the list.
  h.FindLayer = [](ScriptContext& c, uint32_t number) -> Layer* {
    return c.layerList ? c.layerList->FindLayer(static_cast<int32_t>(number)) : nullptr;
  };
  h.SetDrawingStop = [w](ScriptContext&, bool stopped) { w->drawingStopped = stopped ? 1 : 0; };
  h.RunAfterLoadTransition = [w](ScriptContext&) { w->Transition(1, -1, nullptr); };
  ctx.history = &GameHistoryRing();
  h.ResetHistory = [](ScriptContext& c) { return ResetHistory(c); };
  // Requests that write files go to the application window, the others to the game window.
  // SendMessage waits for the answer, so the calling thread stands still until the message has
  // been handled, and the handler's result is passed back.
  h.SendUiRequest = [w](ScriptContext& c, UiRequest request, intptr_t wParam,
                        intptr_t lParam) -> intptr_t {
    auto app = static_cast<WindowHandle>(c.system->ApplicationWindow);
    switch (request) {
      case UiRequest::SaveSystemFile:
        return SendMessage(app, WM_APP_SAVESYSTEMFILE, 0, 0);
      case UiRequest::SaveAlreadyRead:
        return SendMessage(app, WM_APP_SAVEALREADYREAD, 0, 0);
      case UiRequest::MenuCommand:
        return SendMessage(w->Handle(), WM_COMMAND, static_cast<WPARAM>(wParam), lParam);
      case UiRequest::CloseGameWindow:
        return SendMessage(w->Handle(), WM_CLOSE, 0, 0);
      case UiRequest::SaveMenu:
        return SendMessage(w->Handle(), WM_APP_SAVEMENU, static_cast<WPARAM>(wParam), lParam);
      case UiRequest::LoadMenu:
        return SendMessage(w->Handle(), WM_APP_LOADMENU, static_cast<WPARAM>(wParam), lParam);
      case UiRequest::FontMenu:
        return SendMessage(w->Handle(), WM_APP_FONTMENU, static_cast<WPARAM>(wParam), lParam);
    }
    return 0;
  };
}

// The lock is held to the end, so code that takes it sees either the old layers or the complete
// new set, not a window and a context that disagree.
void PrepareStart(ScriptContext& ctx, classMainWindow& window) {
  SystemData& sd = *ctx.system;
  RenderLockGuard lock(RenderLock());
  auto fresh = std::make_unique<LayerManager>(ctx.system);
  LayerManager* layers = fresh.get();
  if (window.layerManager) window.layerManager->DeleteAllLayers();
  window.layerManager = std::move(fresh);
  // The icons' sprites went with the old layers; they are shown again on the new ones.
  ForgetModeIcons();

  if (Layer* text = layers->CreateLayer(10)) {
    text->SetPosition(24, 382);
    text->textRect[0] = 10;
    text->textRect[1] = 5;
    text->textRect[2] = 586;
    text->textRect[3] = 78;
    text->ResetTextCursor();
    text->SetVisible(1);
  }
  if (Layer* top = layers->CreateLayer(11)) {
    top->SetPosition(0, 0);
    top->SetVisible(1);
  }

  window.context = &ctx;
  ctx.layerList = layers;
  ctx.textWindowLayerHeld = kNoTextWindowLayer;
  ctx.SetTextWindowLayer(10);
  AppendToDefaultTextWindowGroup(sd, 10);
  layers->FreeWorkBuffers();

  Particles().mode = 0;
  EffectLayerSlots& slots = EffectSlots();
  for (int32_t i = 0; i < kEffectSlotCount; ++i) {
    const int32_t n = slots.layer[i];
    // A negative number marks a free slot. A used one is freed below even when its layer is not in
    // the new list.
    if (n < 0) continue;
    if (Layer* l = layers->FindLayer(n)) {
      l->SetVisible(0);
      layers->DeleteLayer(n);
    }
    slots.layer[i] = -1;
  }
}

// The body runs at least once. RestartFlag is cleared at the top, so it has to be set to 1 during
// the run to get another round, and ExitFlag or QuitFlag ends the loop even then.
void RunStartLoop(ScriptContext& ctx, classMainWindow& window) {
  SystemData& sd = *ctx.system;
  do {
    sd.RestartFlag = 0;
    sd.AutoFlag = 0;
    sd.SkipNoDraw = 0;
    PrepareStart(ctx, window);
    std::string name = "start.qxs";
    if (!ctx.pendingRestartScript.empty()) {
      // A named restart counts once: the name is moved out and the member cleared, since a
      // moved-from string need not be empty, so the next plain restart loads start.qxs again.
      name = std::move(ctx.pendingRestartScript);
      ctx.pendingRestartScript.clear();
    }
    LoadScriptByName(ctx, name.c_str());
    RunScripts(ctx);
  } while (sd.RestartFlag.load() == 1 && !sd.ExitFlag.load() && !sd.QuitFlag.load());
}

uint32_t GameMain() {
  SystemData& sd = GetSystemData();
  ScriptContext& ctx = GameScriptContext();
  classMainWindow& window = MainWindow();

  SRand(TimeGetTime());
  // Drops a select point left by an earlier run, before a script can load it.
  DeleteSaveData(sd, 0);
  LoadScriptConverter();

  // The game window: the kept client size, centred on the screen.
  const int32_t cw = sd.WindowClientWidth, ch = sd.WindowClientHeight;
  window.clientWidth = cw;
  window.clientHeight = ch;
  // With a desktop 1920 wide and a client 640 wide, px is (1920 - 640) / 2 = 640. A client of 2000
  // gives -40, which becomes 0 so that the left and top edges stay on the screen.
  int32_t px = (sd.DesktopWidth - cw) / 2, py = (sd.DesktopHeight - ch) / 2;
  window.x = px < 0 ? 0 : px;
  window.y = py < 0 ? 0 : py;
  if (sd.WindowSizeVariable) window.style |= WS_THICKFRAME;
  window.title = sd.WindowTitle;
  window.CreateOnUiThread();

  // Here the flag is the setting kept from the last run, not the window's state: it is cleared,
  // and the switch is then made through the menu command, once the window exists to receive it.
  if (sd.FullScreen.load()) {
    sd.FullScreen = 0;
    SendMessage(window.Handle(), WM_COMMAND, kMenuFullScreen, 0);
  }

  window.Show(true);
  {
    RenderLockGuard lock(RenderLock());
    if (window.layerManager) window.layerManager->InvalidateScreen();
  }
  window.RedrawLocked();
  // The system picture holds only what scripts show (the key-wait icon): it loads after the
  // first frame is on its way, before any script runs.
  SystemGraphic().LoadFile("system.qxg");
  // The movie and MIDI libraries load beside the game once this frame is presented; a
  // movie or a MIDI played before they are in waits for them.
  ExpectMediaModuleLoad();
  // Posted, so the engine thread goes on without waiting for the load to start.
  PostMessage(static_cast<WindowHandle>(sd.ApplicationWindow), WM_APP_LOADMEDIAMODULE, 0, 0);
  ctx.host.ResetHistory(ctx);

  RunStartLoop(ctx, window);

  if (sd.FullScreen.load()) {
    SendMessage(window.Handle(), WM_COMMAND, kMenuWindowMode, 0);
    // The next run starts in full screen again.
    sd.FullScreen = 1;
  }

  window.context = nullptr;
  SystemGraphic().Release();
  UnloadScriptConverter();
  return 0;
}

uint32_t EngineThreadProc(WorkerThread*) {
  uint32_t result = GameMain();
  // Posted after GameMain has returned, so by the time the UI thread gets it the scripts have
  // ended and the script converter is unloaded.
  PostMessage(static_cast<WindowHandle>(GetSystemData().ApplicationWindow), WM_DESTROY, 0, 0);
  return result;
}

}  // namespace quox
