// Text scripts that drive the scene, run headless through the real compiler, interpreter
// and run loop, with the frame thread played by a fake clock: the composed frames are read
// back during and after a fade, a scroll, and a scene changed behind "DrawStop" and shown
// by "Transition".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../script_scene.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"

namespace quox {
namespace {

constexpr uint32_t kBlue = 0x000000FF;
constexpr uint32_t kRed = 0x00FF0000;

void WriteBmp(const char* name, int32_t w, int32_t h, uint32_t colour) {
  test::BmpFixture bmp;
  bmp.width = w;
  bmp.height = h;
  bmp.data = test::PackBmpRows(std::vector<uint32_t>(size_t(w * h), colour), w, h, 24);
  ASSERT_TRUE(test::WriteBytes(name, test::BuildBmp(bmp)));
}

class SceneScript : public ::testing::Test, protected test::ScriptScene {
 protected:
  SceneScript() {
    WriteBmp("bg.bmp", 64, 48, kBlue);
    WriteBmp("chara.bmp", 16, 16, kRed);
  }

  void Run(const std::string& text) { RunText(text); }
  uint32_t Frame(int32_t x, int32_t y) { return test::At(window.frame, x, y); }
  uint32_t Shown(int32_t x, int32_t y) { return test::At(window.backBuffer, x, y); }
};

TEST_F(SceneScript, ACharacterFadesInOverTheBackground) {
  std::vector<uint32_t> samples;
  clock.onFrame = [&](int) { samples.push_back(Frame(24, 14)); };
  Run("GraphicLoad(0, \"bg.bmp\")\r\n"
      "GraphicLoadHide(5, \"chara.bmp\", 20, 10)\r\n"
      "GraphicTransmittance(5, 1000)\r\n"
      "GraphicShow(5)\r\n"
      "GraphicTransmittanceScroll(5, 0, 480)\r\n"
      "GraphicTransmittanceScrollWait(5)\r\n");
  ASSERT_GE(samples.size(), 30u);
  EXPECT_EQ(samples.front(), kBlue);
  // Red rises and blue falls, frame by frame, to the character's own colour.
  for (size_t i = 1; i < samples.size(); ++i) {
    EXPECT_GE(samples[i] >> 16, samples[i - 1] >> 16) << i;
    EXPECT_LE(samples[i] & 0xFF, samples[i - 1] & 0xFF) << i;
  }
  const uint32_t middle = samples[samples.size() / 2];
  EXPECT_GT(middle >> 16, 0x40u);
  EXPECT_LT(middle >> 16, 0xC0u);
  EXPECT_EQ(samples.back(), kRed);
  EXPECT_EQ(Shown(24, 14), kRed);
  EXPECT_EQ(Shown(10, 10), kBlue);
}

TEST_F(SceneScript, ACharacterScrollsAndStopsAtItsTarget) {
  Run("GraphicLoad(0, \"bg.bmp\")\r\n"
      "GraphicLoad(5, \"chara.bmp\", 0, 20)\r\n"
      "GraphicScroll(5, 400, 40, 20)\r\n"
      "GraphicScrollWait(5)\r\n"
      "Flag[1] = GraphicPositionX(5)\r\n");
  EXPECT_EQ(h.ctx().Flag[1], 40);
  EXPECT_EQ(Frame(45, 25), kRed);
  EXPECT_EQ(Frame(5, 25), kBlue);  // no trail where it was
  EXPECT_EQ(Frame(57, 25), kBlue);
  EXPECT_EQ(Shown(45, 25), kRed);
}

TEST_F(SceneScript, DrawStopHoldsTheScreenUntilTheTransitionShowsTheNewScene) {
  std::vector<uint32_t> whileStopped;
  clock.onFrame = [&](int) {
    if (window.drawingStopped.load()) whileStopped.push_back(Shown(10, 10));
  };
  Run("GraphicLoad(0, \"bg.bmp\")\r\n"
      "DrawStop()\r\n"
      "GraphicLoad(5, \"chara.bmp\", 4, 4)\r\n"
      "GraphicMove(5, 6, 6)\r\n"
      "Wait(200)\r\n"
      "Transition(2, 300)\r\n");
  ASSERT_GE(whileStopped.size(), 20u);
  // Frozen while the scene changes behind it (200 ms), then crossfading towards it.
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(whileStopped[i], kBlue) << i;
  for (size_t i = 1; i < whileStopped.size(); ++i)
    EXPECT_GE(whileStopped[i] >> 16, whileStopped[i - 1] >> 16) << i;
  EXPECT_NE(whileStopped.back(), kBlue) << "the crossfade shows the change as it goes";
  EXPECT_EQ(window.drawingStopped.load(), 0);
  clock.Sleep(16);  // the next frame shows the whole scene
  EXPECT_EQ(Shown(10, 10), kRed);
  EXPECT_EQ(Shown(30, 30), kBlue);
}

}  // namespace
}  // namespace quox
