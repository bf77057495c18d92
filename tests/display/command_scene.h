// A scene for the graphic, sprite and transition command tests: a 64 x 48 game window with
// its pictures and layer list, a script context on the same list, the display commands
// bound in a table, and a display host that counts redraws and frame waits. A frame clock
// stands in for the frame thread: every 16 ms that a sleep or a frame wait lets pass, it
// ticks the layers and redraws, so waits and animations run on fake time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/archive.h"
#include "core/system_data.h"
#include "display/scene/render_lock.h"
#include "display/scene_commands/graphic_commands.h"
#include "display/scene_commands/graphic_motion_commands.h"
#include "display/scene_commands/particle_commands.h"
#include "display/scene_commands/sprite_commands.h"
#include "display/transition/transition_commands.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/widgets/msgbox.h"
#include "scene_test_util.h"
#include "script/command_table.h"
#include "support/temp_dir.h"

namespace quox::test {

// Arguments for a handler: integers and strings in their own storage.
struct CommandArgs {
  std::vector<int32_t> ints = std::vector<int32_t>(kMaxArguments);
  std::vector<ScriptArg> list;
  CommandArgs() = default;
  CommandArgs(std::initializer_list<int32_t> values) {
    for (int32_t v : values) Int(v);
  }
  // A copy points its integer arguments at its own storage.
  CommandArgs(const CommandArgs& o) : ints(o.ints), list(o.list) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].IsInteger()) list[i].cell = IntCell::AtWord(&ints[i]);
  }
  CommandArgs& operator=(const CommandArgs&) = delete;
  CommandArgs& Int(int32_t v) {
    ints[list.size()] = v;
    ScriptArg a;
    a.kind = ArgKind::Integer;
    a.cell = IntCell::AtWord(&ints[list.size()]);
    list.push_back(a);
    return *this;
  }
  CommandArgs& Text(const char* t) {
    ScriptArg a;
    a.kind = ArgKind::String;
    a.text = t;
    list.push_back(a);
    return *this;
  }
};

// Sleeps advance the time; each 16 ms passed runs one frame of the window.
class FrameClock : public TimeSource {
 public:
  explicit FrameClock(classWindow& window) : window_(window) {}
  uint32_t Now() override { return now_; }
  // Sleep(0) moves time on by 1 ms, so that loops yielding until time passes end.
  void Sleep(uint32_t ms) override {
    if (ms == 0) ms = 1;
    now_ += ms;
    pending_ += ms;
    while (pending_ >= 16) {
      pending_ -= 16;
      Frame();
    }
  }
  // One tick of the frame thread: the layers advance 16 ms, then a redraw.
  void Frame() {
    RenderLockGuard lock(RenderLock());
    ++frames;
    if (!window_.drawingSuspended.load()) window_.TickLayers(16);
    window_.Redraw();
    if (onFrame) onFrame(frames);
  }
  int frames = 0;
  // Called after each frame with its number (a test's way to act during a wait).
  std::function<void(int)> onFrame;

 private:
  classWindow& window_;
  uint32_t now_ = 0x7FFF0000u;
  uint32_t pending_ = 0;
};

class CommandScene {
 public:
  // Uses the given window (a recording subclass, say) or a plain one.
  explicit CommandScene(std::unique_ptr<classWindow> w = nullptr, SystemData* settings = nullptr)
      : window(w ? std::move(w) : std::make_unique<classWindow>()),
        clock(*window),
        clockScope(&clock) {
    ResetArchives();
    ResetParticles();
    ownSettings = std::make_unique<SystemData>();
    sys = settings ? settings : ownSettings.get();
    if (!settings) {
      sys->SetDefaults(nullptr);
      sys->WindowSize[0] = 64;
      sys->WindowSize[1] = 48;
      sys->TransitionMode = 2;
    }
    const int32_t w0 = sys->WindowSize[0], h0 = sys->WindowSize[1];
    window->layerManager = std::make_unique<LayerManager>(sys);
    for (Graphic* g : {&window->frame, &window->backBuffer, &window->effectFreeFrame}) {
      g->Create(w0, h0, 32);
      g->Fill(0x00FFFFFF);
    }
    ctx = std::make_unique<ScriptContext>(sys);
    ctx->layerList = window->layerManager.get();
    table = MakeCommandTable();
    BindDisplayCommands(table);
    DisplayHost h;
    h.window = window.get();
    h.Redraw = [this] {
      ++redraws;
      return window->RedrawLocked();
    };
    h.WaitFrame = [this] {
      ++frameWaits;
      clock.Sleep(16);
      return true;
    };
    host = std::make_unique<ScopedDisplayHost>(std::move(h));
  }
  ~CommandScene() {
    host.reset();
    ctx.reset();
    ResetParticles();
    ResetArchives();
  }

  static void BindDisplayCommands(CommandTable& t) {
    BindSceneCommands(t);
    BindGraphicCommands(t);
    BindGraphicMotionCommands(t);
    BindSpriteCommands(t);
    BindTransitionCommands(t);
  }

  std::optional<ScriptValue> Run(const char* name, const CommandArgs& a = {}) {
    const int32_t i = FindCommandIndex(table, name);
    EXPECT_LT(i, kCommandCount) << name;
    if (i >= kCommandCount) return std::nullopt;
    return table.entries[size_t(i)].handler(*ctx, int32_t(a.list.size()), a.list.data());
  }
  int32_t RunInt(const char* name, const CommandArgs& a = {}) {
    auto v = Run(name, a);
    EXPECT_TRUE(v && v->kind == VALUE_INTEGER) << name;
    return v ? v->number : INT32_MIN;
  }

  LayerManager& layers() { return *window->layerManager; }
  Layer* layer(int32_t n) { return layers().FindLayer(n); }
  // A visible layer with a w x h picture of one colour at (x, y).
  Layer* Picture(int32_t n, int32_t w, int32_t h, uint32_t colour, double x = 0, double y = 0) {
    Layer* l = layer(n) ? layer(n) : layers().CreateLayer(n);
    FillPicture(l->image, w, h, colour);
    l->x = x;
    l->y = y;
    l->visible = 1;
    return l;
  }
  // The pixel at (x, y) of the picture on screen.
  uint32_t Screen(int32_t x, int32_t y) const { return At(window->backBuffer, x, y); }

  ScopedTempDir dir;
  RecordingMessageBoxes boxes;
  std::unique_ptr<classWindow> window;
  FrameClock clock;
  ScopedTimeSource clockScope;
  std::unique_ptr<SystemData> ownSettings;
  SystemData* sys = nullptr;
  std::unique_ptr<ScriptContext> ctx;
  CommandTable table;
  int redraws = 0;
  int frameWaits = 0;
  std::unique_ptr<ScopedDisplayHost> host;
};

}  // namespace quox::test
