// The text renderer on the real font backend and IPA Gothic: the sizes of one character in
// each effect, and a picture with one line per effect over grey, written as
// "text_effects.bmp" beside the built program for a look by eye.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/font_records.h"
#include "core/system_data.h"
#include "display/image/blitter.h"
#include "display/scene/sprite.h"
#include "display/text/font_slot.h"
#include "platform/text.h"

namespace quox {
namespace {

TEST(TextPicture, OneCharacterInEachEffect) {
  auto sd = std::make_unique<SystemData>();
  sd->SetDefaults(nullptr);
  ResetFontRecords(FontRecords());
  Sprite s;
  s.colour = 0x00FFFFFF;
  const std::string a = Cp932Literal("あ");
  struct Case {
    int32_t effect, w, h;
  } cases[] = {{1, 24, 24}, {2, 24, 24}, {3, 26, 26}, {4, 26, 26}, {5, 28, 28}};
  for (const Case& c : cases) {
    s.effect = c.effect;
    auto g = RenderText(0, s, a, *sd);
    ASSERT_TRUE(g) << c.effect;
    EXPECT_EQ(g->width, c.w) << c.effect;
    EXPECT_EQ(g->height, c.h) << c.effect;
    // Some ink is fully opaque, some ground fully clear.
    bool opaque = false, clear = false;
    for (int32_t y = 0; y < g->height; ++y)
      for (int32_t x = 0; x < g->width; ++x) {
        opaque |= (g->AlphaLine(y)[x] & 0xFFFFFF) == 0;
        clear |= (g->AlphaLine(y)[x] & 0xFFFFFF) == 0xFFFFFF;
      }
    EXPECT_TRUE(opaque && clear) << c.effect;
  }
}

TEST(TextPicture, OneLinePerEffectOverGrey) {
  auto sd = std::make_unique<SystemData>();
  sd->SetDefaults(nullptr);
  ResetFontRecords(FontRecords());
  Graphic canvas;
  ASSERT_TRUE(canvas.Create(560, 220, 32));
  std::fill(canvas.colour.begin(), canvas.colour.end(), 0x00808080u);
  const std::string text = Cp932Literal("漢字とかな、カタカナ。Quox 0123 ｱｲｳ①");
  Sprite s;
  s.colour = 0x00FFFFFF;
  s.shadowColour = 0x00202020;
  s.borderColour = 0x00A00000;  // dark blue border
  for (int32_t effect = 1; effect <= 5; ++effect) {
    s.effect = effect;
    auto g = RenderText(0, s, text, *sd);
    ASSERT_TRUE(g) << effect;
    EXPECT_GT(g->width, 300);
    const int32_t y = 10 + (effect - 1) * 42;
    BlitGraphic(canvas, 10, y, *g, 0, 0, g->width, g->height, 0);
    // The line shows: some pixels of it are (all but) the text colour.
    int white = 0;
    for (int32_t py = y; py < y + g->height; ++py)
      for (int32_t px = 10; px < 10 + g->width; ++px)
        white += (canvas.ColourLine(py)[px] & 0x00F0F0F0) == 0x00F0F0F0;
    EXPECT_GT(white, 100) << effect;
  }
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(canvas.SaveAsBmp(bmp));
  const std::string path =
      (std::filesystem::path(QUOX_BINARY).parent_path() / "text_effects.bmp").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

}  // namespace
}  // namespace quox
