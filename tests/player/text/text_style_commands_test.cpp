// The text-style commands on the text window (by its number) and on named layers, the
// colour checks, "RGB" in both forms with wrapping arithmetic, and the ruby slot.
#include <gtest/gtest.h>

#include <memory>

#include "../story_test_util.h"
#include "core/system_data.h"
#include "display/scene/layer_manager.h"

namespace quox {
namespace {

using story_test::Args;
using story_test::Call;
using story_test::CallInt;

struct StyleFixture : ::testing::Test {
  StyleFixture() : layers(&sd) {
    sd.SetDefaults(nullptr);
    ctx = std::make_unique<ScriptContext>(&sd);
    ctx->layerList = &layers;
    window = layers.CreateLayer(10);
    other = layers.CreateLayer(3);
    ctx->textWindowLayerNumber = 10;
  }
  SystemData sd;
  LayerManager layers;
  std::unique_ptr<ScriptContext> ctx;
  Layer* window = nullptr;
  Layer* other = nullptr;
};

TEST_F(StyleFixture, ColourCommandsTargetTheWindowOrTheNamedLayer) {
  Call(*ctx, "TextColor", Args().Int(0x0000FF));
  EXPECT_EQ(window->textColour, 0x0000FFu);
  Call(*ctx, "TextColor", Args().Int(0x1000000));
  EXPECT_EQ(window->textColour, kNoColour);
  Call(*ctx, "TextShadowColor", Args().Int(3).Int(0x102030));
  Call(*ctx, "TextBorderColor", Args().Int(3).Int(-5));
  EXPECT_EQ(other->textShadowColour, 0x102030u);
  EXPECT_EQ(other->textBorderColour, kNoColour);
  Call(*ctx, "TextColorFromGlobalFlag", Args().Int(3).Int(7));
  EXPECT_EQ(other->textColour, 0xFF000007u);
  // A missing layer and a wrong count change nothing.
  const uint32_t before = window->textColour;
  Call(*ctx, "TextColor", Args().Int(99).Int(0x00FF00));
  Call(*ctx, "TextColor", Args().Int(10).Int(1).Int(2));
  Call(*ctx, "TextColor");
  EXPECT_EQ(window->textColour, before);
  // The window is found by the number asked for, even before it exists.
  ctx->textWindowLayerNumber = 12;
  Layer* later = layers.CreateLayer(12);
  Call(*ctx, "TextColor", Args().Int(0x123456));
  EXPECT_EQ(later->textColour, 0x123456u);
}

TEST_F(StyleFixture, AlreadyReadColourAndRubySlot) {
  Call(*ctx, "TextAlreadyColor", Args().Int(0x7FFFFFFF));
  EXPECT_EQ(sd.TextAlreadyColor, 0x7FFFFFFF);  // unchecked
  Call(*ctx, "TextAlreadyColor");
  EXPECT_EQ(sd.TextAlreadyColor, -1);
  EXPECT_EQ(CallInt(*ctx, "RubyFontSet"), 0);
  EXPECT_EQ(CallInt(*ctx, "RubyFontSet", Args().Int(3)), 3);
  EXPECT_EQ(CallInt(*ctx, "RubyFontSet"), 3);
}

TEST_F(StyleFixture, RgbBuildsAndSwapsColours) {
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(255).Int(0).Int(0)), 255);
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(0x12).Int(0x34).Int(0x56)), 0x563412);
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(0xFF0000)), 0x0000FF);
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(int32_t(0xAB123456))), 0x563412);
  // No clamping; large parts wrap in 32 bits instead of overflowing.
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(300).Int(0).Int(0)), 300);
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(0).Int(0).Int(0x10000)), 0);
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(INT32_MAX).Int(INT32_MAX).Int(INT32_MAX)),
            int32_t(uint32_t(INT32_MAX) * 65793u));
  EXPECT_EQ(CallInt(*ctx, "RGB", Args().Int(1).Int(2)), 0);
  EXPECT_EQ(CallInt(*ctx, "RGB"), 0);
}

}  // namespace
}  // namespace quox
