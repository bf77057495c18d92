#include "app/win_main.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/application_window.h"
#include "app/command_binding.h"
#include "app/game_main.h"
#include "app/globals.h"
#include "app/screen_size_dialog.h"
#include "core/system_data.h"
#include "core/utils.h"
#include "display/image/cursor_file.h"
#include "display/window/frame_timer.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/font.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "player/save/save_file.h"
#include "script/already_read.h"
#include "sound/cd/cd_player.h"
#include "sound/engine/sound_thread.h"
#include "sound/midi/midi.h"

namespace quox {

namespace {

constexpr const char kAlreadyRunningTextUtf8[] = "このゲームは既に起動しています。";
constexpr const char kAlreadyRunningTitleUtf8[] = "起動エラー";
constexpr const char kWriteErrorTextUtf8[] =
    "フォルダが存在しないか権限が足りない為書き込み出来ませんでした。\n"
    "書き込み権限を持ったユーザーにて実行してください。";
constexpr const char kSoundOffTextUtf8[] =
    "DirectSoundが使用出来ませんでした。サウンドオフにて起動します";
constexpr const char kDisplayErrorTextUtf8[] =
    "DirectDraw Objectの作成に失敗しました。通常モードで起動します。";

// Waits at most timeoutMs for the worker to end, serving the requests it sends the UI
// thread meanwhile (its last window work, file writes and boxes).
bool WaitServingUi(WorkerThread& worker, uint32_t timeoutMs) {
  const uint32_t start = TimeGetTime();
  while (worker.IsRunning()) {
    if (TimeGetTime() - start >= timeoutMs) return false;
    ServeUiRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void WorkOutFullScreenSize(SystemData& sd, const DisplayMode& desktop) {
  int w = 0, h = 0;
  switch (sd.FullScreenSizeMode) {
    case 0:
      if (FindDisplayMode(&w, &h, sd.WindowSize[0], sd.WindowSize[1])) {
        sd.FullScreenWidth = w;
        sd.FullScreenHeight = h;
      } else {
        sd.FullScreenWidth = desktop.width;
        sd.FullScreenHeight = desktop.height;
      }
      break;
    case 1:
      sd.FullScreenWidth = desktop.width;
      sd.FullScreenHeight = desktop.height;
      break;
    case 2:
      sd.FullScreenWidth = sd.ChosenFullScreenWidth;
      sd.FullScreenHeight = sd.ChosenFullScreenHeight;
      break;
    default:
      break;
  }
}

// The game directory's stale temporaries of the atomic write, and those of the save-data
// folder, where System.cn and Already.dat are written, when default.ini names one.
void RemoveStaleTemporaryFiles(const SystemData& sd) {
  RemoveStaleAtomicWriteFiles("");
  std::string folder = sd.SaveDataDirectory;
  // It ends with one separator (a CP932 trail byte may also be 0x5C: only one goes).
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty()) return;
  if (std::optional<std::string> path = FindDiskPath(folder)) RemoveStaleAtomicWriteFiles(*path);
}

// The shutdown once the message loop has ended. Returns the exit status, or ends the
// process at once when a worker thread did not stop in time (its objects are not
// destroyed under it).
int Shutdown(int code) {
  SystemData& sd = GetSystemData();
  ScriptContext& ctx = GameScriptContext();
  WorkerThread& engine = EngineThread();

  // Stop the engine thread first, so that its last changes are in the files.
  sd.QuitFlag = 1;
  engine.stop = 1;
  MainWindow().CancelHooks();
  if (ctx.PauseEvent) ctx.PauseEvent->Set();
  bool leftBehind = !WaitServingUi(engine, 1000);
  BeginUiShutdown();
  if (!engine.Stop(leftBehind ? 0 : 1000)) leftBehind = true;
  // Text renders only on the engine thread; one left behind keeps its renderer.
  if (!leftBehind) SetGlyphRenderer(nullptr);

  sd.SaveSystemFile();
  WriteAlreadyReadFile(GlobalAlreadyReadStore());
  DeleteSaveData(sd, 0);
  DeleteSaveDirFile(sd, kSnapshotFileName);

  GetCdPlayer().Shutdown();
  if (!SoundSystemShutdown()) leftBehind = true;
  ShutdownMidi();
  if (!ShutdownGraphics()) leftBehind = true;
  ShutdownUi();

  // Last, after every file is written.
  GlobalInstanceLock().Release();
  sd.InstanceMutex = nullptr;

  if (leftBehind) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace

int WinMain(int argc, char** argv) {
  ConstructGlobalObjects();
  SystemData& sd = GetSystemData();
  sd.SetDefaults(nullptr);
  BindAllCommands(ScriptCommandTable());

  std::string displayError;
  if (!InitUi(&displayError)) {
    // Nothing has been written yet, and nothing will be.
    if (!displayError.empty()) {
      std::fprintf(stderr,
                   "quox: cannot open a display (%s); set DISPLAY, or SDL_VIDEODRIVER=dummy to "
                   "run without a window\n",
                   displayError.c_str());
    } else {
      MessageBox(nullptr, "SDL could not be started.", "quox", MB_OK | MB_ICONSTOP);
    }
    return 1;
  }

  // Font discovery (fontconfig's start and the face list of the menus) runs beside the
  // settings' files and the renderer's start instead of before the first frame; the game
  // window's menus then find fontconfig ready. After the display's start: fontconfig
  // unmapping its caches while SDL loads its libraries misleads ThreadSanitizer.
  std::jthread fontWarmUp([] { EnumerateFontFaces(); });

  // Single instance, before any file is read.
  InstanceLock& lock = GlobalInstanceLock();
  if (lock.AcquireForCurrentDirectory() == InstanceLockResult::AlreadyRunning) {
    MessageBox(nullptr, Cp932Literal(kAlreadyRunningTextUtf8),
               Cp932Literal(kAlreadyRunningTitleUtf8), MB_OK | MB_ICONEXCLAMATION);
    ShutdownUi();
    return 0;
  }
  // Without a lock folder the game runs unguarded rather than not at all.
  sd.InstanceMutex = lock.Held() ? &lock : nullptr;

  SetCursorLoader(LoadCursorFromArchive);
  sd.LoadDefaultIni();
  // What writes killed before their rename left behind; the lock keeps every other writer
  // of this game out, so none of these can be a write under way.
  if (lock.Held()) RemoveStaleTemporaryFiles(sd);
  sd.LoadSystemFile();

  AlreadyReadStore& store = GlobalAlreadyReadStore();
  store.directory = sd.SaveDataDirectory;
  store.quiet = sd.FileWriteFalseContinue;
  ReadAlreadyReadFile(store);

  if (!sd.TestSystemFileWritable() && !sd.FileWriteFalseContinue) {
    lock.Release();
    sd.InstanceMutex = nullptr;
    MessageBox(nullptr, Cp932Literal(kWriteErrorTextUtf8), "SystemFile Write Error",
               MB_OK | MB_ICONSTOP);
    ShutdownUi();
    return 0;
  }

  if (sd.ChosenFullScreenWidth == 0 && sd.ChosenFullScreenHeight == 0) {
    int w = 0, h = 0;
    if (FindDisplayMode(&w, &h, sd.WindowSize[0], sd.WindowSize[1])) {
      sd.ChosenFullScreenWidth = w;
      sd.ChosenFullScreenHeight = h;
    }
  }
  // "-windowconfig": the full-screen size dialog, the settings written, and the end
  // whichever button closed it.
  if (HasWindowConfigSwitch(argc, argv)) {
    RunScreenSizeDialog(sd);
    sd.SaveSystemFile();
    lock.Release();
    sd.InstanceMutex = nullptr;
    ShutdownUi();
    return 0;
  }

  DisplayMode desktop;
  const bool haveDesktop = GetDesktopDisplayMode(desktop);
  WorkOutFullScreenSize(sd, desktop);

  WindowHandle app = CreateApplicationWindow();
  if (!app) {
    lock.Release();
    sd.InstanceMutex = nullptr;
    ShutdownUi();
    return 0;
  }
  sd.ApplicationWindow = app;
  // Session-lock notifications have no counterpart here.

  if (!SoundSystemInit(app)) {
    MessageBox(app, Cp932Literal(kSoundOffTextUtf8), Cp932Literal(kConfirmBoxTitleUtf8),
               MB_OK | MB_ICONEXCLAMATION);
  }
  if (!StartGraphics(app)) {
    MessageBox(app, Cp932Literal(kDisplayErrorTextUtf8), "DirectDrawCreate Error",
               MB_OK | MB_ICONEXCLAMATION);
  }
  if (haveDesktop) {
    sd.DesktopBitsPerPixel = desktop.bitsPerPixel;
    sd.DesktopHeight = desktop.height;
    sd.DesktopWidth = desktop.width;
  }

  InstallGameScriptHost(GameScriptContext(), MainWindow());
  SetGlyphRenderer(&GameGlyphRenderer());
  EngineThread().StartRoutine(EngineThreadProc);

  Message m;
  while (GetMessage(m)) DispatchMessage(m);
  return Shutdown(static_cast<int>(m.wParam));
}

}  // namespace quox
