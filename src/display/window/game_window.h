// The game window and the window classes behind it: the message hooks through which waits
// and the movie player see the window's messages, the base window with its three game-size
// frame pictures, its layer list, hook slots and input counters, and the game window
// object MainWindow.
//
// Threads: the UI thread runs WindowProc and every creation and destruction; the engine
// thread changes layers (under the RenderLock), adds and removes hooks and acknowledges
// presses; the frame thread ticks and redraws under the RenderLock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "core/utils.h"
#include "display/image/graphic.h"
#include "display/scene/layer_manager.h"
#include "display/transition/transition.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/window/window.h"

namespace quox {

struct ScriptContext;
class classEditWindow;

// Hook kinds.
constexpr int32_t kHookMovie = 1;
constexpr int32_t kHookSelecter = 2;
constexpr int kHookSlotCount = 16;

// Sees every message of the game window (on the UI thread) while installed. Message 2
// (WM_DESTROY) with zero parameters handed straight to a hook asks it to cancel its wait.
class classWindowMessageHook {
 public:
  explicit classWindowMessageHook(int32_t kind) : hookKind(kind) {}
  virtual bool OnWindowMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                               LPARAM lParam) = 0;
  int32_t hookKind;

 protected:
  ~classWindowMessageHook() = default;
};

// One kind of player input: a held byte and a press counter written by the UI thread, an
// acknowledged copy written by the engine thread. A press is pending while they differ.
struct PressInput {
  std::atomic<uint8_t> held{0};
  std::atomic<int32_t> count{0};
  std::atomic<int32_t> acknowledged{0};

  bool Pending() const { return count.load() != acknowledged.load(); }
  void Acknowledge() { acknowledged.store(count.load()); }
  // A new press (not while already held, when onlyNew).
  void Press(bool onlyNew) {
    if (!onlyNew || held.load() == 0) count.fetch_add(1);
    held.store(1);
  }
  void Release() { held.store(0); }
};

class classWindow : public WindowProcedure, public TransitionHost {
 public:
  classWindow();
  virtual ~classWindow();
  classWindow(const classWindow&) = delete;
  classWindow& operator=(const classWindow&) = delete;

  virtual LRESULT WindowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
  // UI thread: makes the display window and the three pictures. False without a window.
  virtual bool Create();
  virtual bool Destroy();

  // The platform's entry: every message goes to WindowProc.
  LRESULT HandleMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                        LPARAM lParam) override;

  // Engine thread: asks the UI thread (through the application window) to run Create or
  // Destroy. Always true.
  bool CreateOnUiThread();
  bool DestroyOnUiThread();

  void Show(bool show);
  bool SetAutoRegionMode(uint8_t on);

  bool AddMessageHook(classWindowMessageHook* hook);
  // Posts WM_APP_HOOKREMOVED with the new count of removals in wParam, so that a hook
  // installed later can tell a removal before its own time from one during it.
  void RemoveMessageHook(classWindowMessageHook* hook);
  uint32_t HookRemovals() const { return hookRemovals_.load(); }
  // Hands the message to every installed hook, in slot order (UI thread).
  void CallHooks(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
  // Message 2 with zero parameters to every hook: running waits end and look at the flags.
  void CancelHooks();
  bool HasHookOfKind(int32_t kind);

  // Frame thread (RenderLock held): advances the layers; true when something changed.
  bool TickLayers(uint32_t elapsedMs);
  // Composes the dirty rectangle and presents it. The caller holds the RenderLock, or
  // calls RedrawLocked.
  bool Redraw();
  bool RedrawLocked();
  // Copies the rectangle (null: all) of the back buffer to the screen.
  void Present(const Rect* rect) override;

  // Client point to game point by the letterbox fit of the back buffer into the client
  // area; the offsets go to SystemData. False (point unchanged) for a zero client size.
  bool ClientToGame(Point& point);
  bool ScreenToGame(Point& point);
  bool GetCursorGamePos(Point* point);

  bool TransitionShouldStop() override;
  // The transition dispatcher (transition.cpp): the numbered transitions over a rectangle
  // (null: the whole screen) with a time in ms (< 0: the type's default), the rule-image
  // transitions and the shake effects. Each stops drawing for its run and resumes it at
  // the end; the next frame shows the current scene. True when a pattern ran.
  virtual bool Transition(int32_t type, int32_t time, const Rect* rect);
  virtual bool UserTransition(int32_t type, const Graphic* rule, int32_t time, const Rect* rect);
  virtual bool Effect(int32_t type, int32_t time, int32_t amplitude);

  // What the transition patterns draw through (window_transition_host.cpp): the three
  // pictures, composing into the frame and the particle layers of the layer manager.
  Graphic& BackBuffer() override { return backBuffer; }
  Graphic& ComposedFrame() override { return frame; }
  Graphic& EffectFreeFrame() override { return effectFreeFrame; }
  void ComposeNewPicture(const Rect& clip) override;
  bool ParticlesRunning() override;
  void DrawEffectLayers(Graphic& target, const Rect& clip) override;
  bool AnyLayerDrawsToWorkBuffer() override;
  SystemData& Settings() override;

  // Full screen or back to the window (UI thread). Always true.
  bool SetFullScreen(bool on);
  // The window rectangle whose client area is the game size.
  void WindowRectForGameSize(Rect& rect);

  WindowHandle Handle() const { return handle.load(); }
  // The style that full screen gives back when it ends (the sizing frame command).
  void SetWindowModeStyle(uint32_t s) { windowModeStyle_ = s; }

  std::atomic<WindowHandle> handle{nullptr};
  void* creationMenu = nullptr;
  // The PopupMenu the right button opens (platform/popup_menu.h); null: none.
  std::atomic<void*> popupMenu{nullptr};
  uint32_t style = WS_POPUP;
  uint32_t exStyle = WS_EX_TOOLWINDOW;
  std::atomic<int32_t> clientHeight{480};
  std::atomic<int32_t> clientWidth{640};
  std::atomic<int32_t> x{0};
  std::atomic<int32_t> y{0};
  WindowHandle parent = nullptr;
  std::string className = "QuoxWindowClass";
  std::string title;
  std::atomic<uint8_t> autoRegion{0};
  std::atomic<uint8_t> drawingStopped{0};
  CursorHandle cursor = nullptr;
  // After ReloadCursors (on the UI thread, or handed to it): each cursor of `before` that
  // is no longer in sd's set is released, to be freed once nothing shows it; this
  // window stops naming it first.
  void ReleaseReplacedCursors(const SystemData& sd, std::initializer_list<CursorHandle> before);
  std::atomic<uint8_t> transitionSkippable{0};
  // The script text box over the picture, or none (UI thread).
  std::unique_ptr<classEditWindow> textBox;
  std::atomic<uint8_t> cursorHidden{0};
  uint16_t iconId = 0;  // the icon resource last asked for ("WindowIconChange"; UI thread)
  // Game-size pictures (RenderLock): what is shown, what the layers are composed into,
  // and the scene without the particle layers.
  Graphic backBuffer;
  Graphic frame;
  Graphic effectFreeFrame;
  // The layer list (RenderLock); replaced by the game main at every start.
  std::unique_ptr<LayerManager> layerManager;
  std::array<classWindowMessageHook*, kHookSlotCount> hooks{};
  int32_t usedSlotBound = 0;
  PressInput decideInput;
  PressInput windowEraseInput;
  PressInput leftInput;
  PressInput rightInput;
  PressInput middleInput;
  std::atomic<int32_t> wheel{0};
  std::atomic<uint8_t> drawingSuspended{0};
  // A transition or shake is drawing into the back buffer (set and cleared under the
  // RenderLock): a paint then leaves the screen to the step the pattern last presented
  // rather than reading the back buffer while the engine thread writes it.
  std::atomic<uint8_t> patternRunning{0};
  std::atomic<uint8_t> destroyed{0};

 protected:
  // Where the patterns run, between the dispatcher's start and end: the back buffer holds
  // the old picture, the frame the new one inside the rectangle (already clamped), the
  // time is scaled. True when the type ran.
  virtual bool RunTransitionPattern(int32_t type, int32_t time, const Rect& rect);
  virtual bool RunRulePattern(int32_t type, const Graphic& rule, int32_t time, const Rect& rect);
  virtual bool RunEffectPattern(int32_t type, int32_t time, int32_t amplitude);

  // Guards the hook slots: installation, removal and the fan-out never overlap. Never
  // add or remove a hook while holding the RenderLock (the fan-out may take it).
  CriticalSection hookLock_;
  std::atomic<uint32_t> hookRemovals_{0};
  // The style of the window mode, set again when full screen ends.
  uint32_t windowModeStyle_ = WS_POPUP;
  // Auto-region mode (RenderLock): the region last set on the window and the one being
  // built from the frame.
  std::vector<Rect> windowRegion_;
  std::vector<Rect> newRegion_;

  void UpdateRegionFromFrame();
};

struct GameMenus;
class SaveMenuWatcher;

class classMainWindow : public classWindow {
 public:
  classMainWindow();
  LRESULT WindowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  ~classMainWindow() override;

  // The submenus (PopupMenu*, owned by `menus_`); UI thread only.
  void* saveMenu = nullptr;
  void* loadMenu = nullptr;
  void* fontMenu = nullptr;
  int32_t fontCount = 0;
  std::atomic<ScriptContext*> context{nullptr};

 private:
  LRESULT OnCommand(WindowHandle window, WPARAM wParam, LPARAM lParam);
  void RefreshAfterModeChange(WindowHandle window);
  void CreateMenus(WindowHandle window);
  void UpdateMenuStates();
  void SaveFromMenu(WindowHandle window, int32_t slot);
  void LoadFromMenu(WindowHandle window, int32_t slot);
  bool AutoModeExecuteClick(LPARAM lParam);

  std::unique_ptr<GameMenus> menus_;
  std::unique_ptr<SaveMenuWatcher> watcher_;
};

// Menu commands of the game window.
constexpr uint32_t kMenuFullScreen = 40005;
constexpr uint32_t kMenuWindowMode = 40006;
constexpr uint32_t kMenuQuit = 40010;
constexpr uint32_t kMenuReturnToTitleCommand = 40023;
// Timers of the game window.
constexpr uintptr_t kCursorHideTimer = 0;
constexpr uintptr_t kModeRefreshTimer = 1;

// The game window object and the picture that holds "system.qxg".
classMainWindow& MainWindow();
Graphic& SystemGraphic();

// The quit question of WM_CLOSE (UTF-8; shown in CP932).
inline constexpr const char kQuitQuestionUtf8[] = "ゲームを終了しますか？";
inline constexpr const char kReturnToTitleQuestionUtf8[] = "タイトルへ戻りますか？";

}  // namespace quox
