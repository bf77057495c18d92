// Every transition, rule transition and shake through the game window's dispatcher with
// the window as the patterns' host: the new picture is composed from the window's real
// layers into its frame, the pattern draws into the back buffer, and the redraw that
// follows shows exactly the new scene.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "../scene_test_util.h"
#include "../transition_fake_host.h"
#include "display/scene/render_lock.h"
#include "display/transition/transition.h"
#include "display/window/game_window.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace quox {
namespace {

using test::TickingClock;

constexpr int32_t kW = 64, kH = 48;

class WindowTransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetParticles();
    window.layerManager = std::make_unique<LayerManager>(sys.get());
    window.frame.Create(kW, kH, 32);
    window.backBuffer.Create(kW, kH, 32);
    window.effectFreeFrame.Create(kW, kH, 32);
    std::mt19937 rng(3);
    Layer* background = window.layerManager->CreateLayer(1);
    test::FillPicture(background->image, kW, kH, 0);
    for (auto& p : background->image.colour) p = rng() & 0xFFFFFF;
    background->visible = 1;
    Layer* box = window.layerManager->CreateLayer(2);
    test::FillPicture(box->image, 20, 10, 0x00FF0000);
    box->x = 30;
    box->y = 30;
    box->visible = 1;
    // The scene as the frame thread would compose it.
    scene.Create(kW, kH, 32);
    window.layerManager->Compose(scene, Rect{0, 0, kW, kH}, kHighestLayer, kLowestLayer, 0);
  }
  void TearDown() override { test::ResetParticles(); }

  void ShowOldPicture() {
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) window.backBuffer.ColourLine(y)[x] = test::OldColour(x, y);
  }
  // The next frame tick's redraw (the dispatcher has invalidated the screen).
  void Redraw() {
    RenderLockGuard lock(RenderLock());
    ASSERT_TRUE(window.Redraw());
  }

  std::unique_ptr<SystemData> sys = test::SmallScreen(kW, kH);
  classWindow window;
  Graphic scene;
};

TEST_F(WindowTransitionTest, EveryTypeEndsOnTheNewScene) {
  for (int32_t waitType : {0, 2}) {
    sys->TransitionWaitType = waitType;
    TickingClock clock;
    ScopedTimeSource time(&clock);
    for (int32_t type = 1; type <= kTransitionTypeCount; ++type) {
      SCOPED_TRACE(testing::Message() << "type " << type << " wait type " << waitType);
      ShowOldPicture();
      ASSERT_TRUE(window.Transition(type, -1, nullptr));
      // The composed frame holds the new scene; the back buffer is no longer the old one.
      EXPECT_EQ(window.frame.colour, scene.colour);
      EXPECT_NE(window.backBuffer.ColourLine(0)[0], test::OldColour(0, 0));
      EXPECT_EQ(window.drawingStopped.load(), 0);
      Redraw();
      EXPECT_EQ(window.backBuffer.colour, scene.colour);
    }
  }
}

TEST_F(WindowTransitionTest, RuleTransitionsAndShakesEndOnTheScene) {
  sys->TransitionWaitType = 1;
  TickingClock clock;
  ScopedTimeSource time(&clock);
  Graphic rule;
  test::FillPicture(rule, kW, kH, 0x00808080);
  for (int32_t type : {kRuleTransitionHard, kRuleTransitionSoft}) {
    ShowOldPicture();
    ASSERT_TRUE(window.UserTransition(type, &rule, 300, nullptr)) << type;
    EXPECT_EQ(window.backBuffer.colour, scene.colour) << type;
  }
  for (int32_t type = 1; type <= kEffectTypeCount; ++type) {
    ASSERT_TRUE(window.Effect(type, 120, 7)) << type;
    EXPECT_EQ(window.backBuffer.colour, scene.colour) << "the shake puts the picture back";
  }
}

TEST_F(WindowTransitionTest, PartOfTheScreenLeavesTheRestAsItWas) {
  sys->TransitionMode = 0;
  TickingClock clock;
  ScopedTimeSource time(&clock);
  const Rect part{8, 4, 40, 30};
  for (int32_t type : {1, 2, 3, 12, 16, 19, 22, 25, 28, 30}) {
    ShowOldPicture();
    window.frame.Fill(0);
    ASSERT_TRUE(window.Transition(type, 160, &part)) << type;
    // Outside the rectangle nothing was composed nor drawn.
    EXPECT_EQ(window.frame.ColourLine(2)[2], 0u) << type;
    EXPECT_EQ(window.backBuffer.ColourLine(40)[50], test::OldColour(50, 40)) << type;
    EXPECT_EQ(window.frame.ColourLine(10)[10], scene.ColourLine(10)[10]) << type;
  }
}

// A paint (an expose, a resize) while a pattern draws leaves the screen to the step last
// presented; it must not read the back buffer, which the engine thread is writing.
TEST_F(WindowTransitionTest, APaintDuringAPatternShowsTheLastPresentedStep) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(InitUi());
  GameWindowParams p;
  p.clientWidth = p.pictureWidth = kW;
  p.clientHeight = p.pictureHeight = kH;
  WindowHandle h = CreateGameWindow(p, nullptr);
  ASSERT_NE(h, nullptr);
  window.handle = h;
  auto staged = [&] {
    std::vector<uint32_t> pixels;
    int w = 0, hh = 0;
    EXPECT_TRUE(CopyStagingPicture(h, pixels, w, hh));
    return pixels.empty() ? 0u : pixels[0];
  };

  window.backBuffer.Fill(0x00112233);
  const uint32_t presented = window.backBuffer.colour[0];
  window.Present(nullptr);
  window.patternRunning = 1;
  window.backBuffer.Fill(0x00445566);
  window.WindowProc(h, WM_PAINT, 0, 0);
  EXPECT_EQ(staged(), presented);
  window.patternRunning = 0;
  window.WindowProc(h, WM_PAINT, 0, 0);
  EXPECT_EQ(staged(), window.backBuffer.colour[0]);
  EXPECT_NE(staged(), presented);

  // Shakes and transitions on an engine thread with paints arriving all the while (the race
  // detector sees any paint that reads the back buffer during a step).
  sys->TransitionWaitType = 0;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int32_t type = 1; type <= kEffectTypeCount; ++type) window.Effect(type, 60, 5);
    window.Transition(2, 60, nullptr);
    done = true;
  });
  while (!done.load()) window.WindowProc(h, WM_PAINT, 0, 0);
  engine.join();
  EXPECT_EQ(window.patternRunning.load(), 0);
  window.WindowProc(h, WM_PAINT, 0, 0);
  EXPECT_EQ(staged(), window.backBuffer.colour[0]);

  window.handle = nullptr;
  DestroyWindow(h);
  ShutdownUi();
}

}  // namespace
}  // namespace quox
