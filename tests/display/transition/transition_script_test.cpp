// Every transition, rule transition and shake run from a text script headless: the scene
// changes behind "DrawStop", the command shows it, and the first frame tick after the
// command returns presents exactly the new scene. The frame thread is played by a fake
// clock that ticks every 16 ms of sleeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../script_scene.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"

namespace quox {
namespace {

void WriteBmp(const char* name, int32_t w, int32_t h, uint32_t (*colour)(int32_t, int32_t)) {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) pixels.push_back(colour(x, y));
  test::BmpFixture bmp;
  bmp.width = w;
  bmp.height = h;
  bmp.data = test::PackBmpRows(pixels, w, h, 24);
  ASSERT_TRUE(test::WriteBytes(name, test::BuildBmp(bmp)));
}

class TransitionScript : public ::testing::TestWithParam<int32_t>, protected test::ScriptScene {
 protected:
  TransitionScript() : ScriptScene([](SystemData& sd) { sd.TransitionWaitType = GetParam(); }) {
    WriteBmp("bg.bmp", 64, 48, [](int32_t x, int32_t y) { return uint32_t(x * 4 << 8 | y * 5); });
    WriteBmp("chara.bmp", 12, 10, [](int32_t x, int32_t y) { return uint32_t(0xC00000 | x * y); });
    WriteBmp("rule.bmp", 64, 48, [](int32_t x, int32_t y) { return uint32_t((x + y) * 0x020202); });
  }

  // After every frame: the first tick that finds drawing resumed after a command held it
  // stopped must show exactly the scene the layers compose to now.
  void WatchFrames() {
    clock.onFrame = [this](int) {
      const bool stopped = window.drawingStopped.load() != 0;
      if (wasStopped_ && !stopped) {
        Graphic scene;
        scene.Create(64, 48, 32);
        window.layerManager->Compose(scene, Rect{0, 0, 64, 48}, kHighestLayer, kLowestLayer, 0);
        EXPECT_EQ(window.backBuffer.colour, scene.colour) << "after command " << checks.size();
        checks.push_back(window.backBuffer.colour == scene.colour);
      }
      wasStopped_ = stopped;
    };
  }

  std::vector<bool> checks;

 private:
  bool wasStopped_ = false;
};

TEST_P(TransitionScript, TheFirstFrameAfterEveryCommandShowsTheNewScene) {
  std::string script = "GraphicLoad(0, \"bg.bmp\")\r\nWait(32)\r\n";
  int32_t step = 0;
  // The character moves behind the frozen screen before each command; a frame ticks
  // while it is frozen.
  auto change = [&] {
    ++step;
    script += "DrawStop()\r\nGraphicLoad(5, \"chara.bmp\", " + std::to_string(step * 5 % 50) +
              ", " + std::to_string(step * 3 % 36) + ")\r\nWait(16)\r\n";
  };
  for (int32_t type = 1; type <= kTransitionTypeCount; ++type) {
    change();
    script += "Transition(" + std::to_string(type) + ")\r\nWait(16)\r\n";
  }
  change();
  script += "UserTransition(1, \"rule.bmp\")\r\nWait(16)\r\n";
  change();
  script += "UserTransition(2, \"rule.bmp\", 300, 8, 8, 40, 40)\r\nWait(16)\r\n";
  for (int32_t type = 1; type <= kEffectTypeCount; ++type) {
    change();
    script += "Effect(" + std::to_string(type) + ")\r\nWait(16)\r\n";
  }
  WatchFrames();
  RunText(script);
  EXPECT_EQ(checks.size(), size_t(step));
}

INSTANTIATE_TEST_SUITE_P(WaitTypes, TransitionScript, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace quox
