// The layer commands against the real scene: the load family with its forms, drawing types
// and held-back loads, the motion forms and their waits, the swap, the copies, filters and
// the query results.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../command_scene.h"
#include "script/interpreter.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"

namespace quox {
namespace {

using test::CommandArgs;
using test::CommandScene;

// rgba.png: 2 x 2 with an alpha channel (type 2); rgb.bmp: 2 x 2 opaque (type 1);
// mask.bmp: its alpha image.
void WritePictures() {
  test::PngFixture png;
  png.width = png.height = 2;
  png.colourType = 6;
  png.samples = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255};
  ASSERT_TRUE(test::WriteBytes("rgba.png", test::BuildPng(png)));
  test::BmpFixture bmp;
  bmp.width = bmp.height = 2;
  bmp.data = test::PackBmpRows({0x102030, 0x405060, 0x708090, 0xA0B0C0}, 2, 2, 24);
  ASSERT_TRUE(test::WriteBytes("rgb.bmp", test::BuildBmp(bmp)));
  bmp.data = test::PackBmpRows({0, 0xFFFFFF, 0x808080, 0}, 2, 2, 24);
  ASSERT_TRUE(test::WriteBytes("mask.bmp", test::BuildBmp(bmp)));
}

// Walks the list both ways: numbers ascending and first, last and the links consistent.
std::vector<int32_t> Numbers(const LayerManager& m) {
  std::vector<int32_t> forward;
  const Layer* previous = nullptr;
  for (const Layer* l = m.first; l; l = l->next) {
    EXPECT_EQ(l->previous, previous);
    if (previous) {
      EXPECT_LE(previous->number, l->number);
    }
    forward.push_back(l->number);
    previous = l;
  }
  EXPECT_EQ(m.last, previous);
  return forward;
}

TEST(GraphicCommands, LoadFamilyFormsTypesVisibilityAndHeldBackLoads) {
  struct Command {
    const char* name;
    int blend;  // 0 as loaded, 4 additive, 5 subtractive
    bool shown;
    int namesOnly;  // 0 never, 1 every form, 2 the 2-argument form
  };
  const Command commands[] = {
      {"GraphicLoad", 0, true, 1},         {"GraphicLoadADD", 4, true, 0},
      {"GraphicLoadSUB", 5, true, 2},      {"GraphicLoadHide", 0, false, 1},
      {"GraphicLoadHideADD", 4, false, 0}, {"GraphicLoadHideSUB", 5, false, 0},
  };
  struct Form {
    const char* label;
    CommandArgs args;
    int loadedType;  // the file's own type (3: colour key asked for)
    bool placed;
  };
  const Form forms[] = {
      {"png", CommandArgs{3}.Text("rgba.png"), 2, false},
      {"bmp+mask", CommandArgs{3}.Text("rgb.bmp").Text("mask.bmp"), 2, false},
      {"colour key", CommandArgs{3}.Text("rgba.png").Text(""), 3, false},
      {"png at", CommandArgs{3}.Text("rgba.png").Int(7).Int(9), 2, true},
      {"bmp+mask at", CommandArgs{3}.Text("rgb.bmp").Text("mask.bmp").Int(7).Int(9), 2, true},
  };
  for (const Command& c : commands) {
    for (const Form& f : forms) {
      for (bool skip : {false, true}) {
        CommandScene s;
        WritePictures();
        s.sys->SpriteWithoutGraphicAttribute = {3};
        s.sys->SkipNoDraw = skip ? 1 : 0;
        Layer* old = s.layers().CreateLayer(3);  // an existing layer, no picture yet
        old->sepia = 1;
        old->addColour = 0x000010;
        const int redraws = s.redraws;
        s.Run(c.name, f.args);
        const std::string what = std::string(c.name) + " " + f.label + (skip ? " skip" : "");
        Layer* l = s.layer(3);
        ASSERT_EQ(l, old) << what;
        const bool namesOnly =
            skip && (c.namesOnly == 1 || (c.namesOnly == 2 && f.args.list.size() == 2));
        int expected = f.loadedType;
        if (c.blend != 0 && expected == 2) expected = c.blend;
        EXPECT_EQ(l->visible, c.shown ? 1 : 0) << what;
        EXPECT_EQ(l->sepia, 0) << what;
        EXPECT_EQ(l->addColour, 0u) << what;
        EXPECT_EQ(l->spritesIgnoreTransmittance, 1) << what;
        EXPECT_EQ(s.redraws, redraws + 1) << what;
        EXPECT_EQ(l->x, f.placed ? 7 : 0) << what;
        EXPECT_EQ(l->y, f.placed ? 9 : 0) << what;
        EXPECT_EQ(l->image.ColourValid(), !namesOnly) << what;
        EXPECT_EQ(l->loadDeferred, namesOnly ? 1 : 0) << what;
        if (namesOnly) {
          EXPECT_EQ(l->image.colourFileName, f.args.list[1].Text()) << what;
          s.sys->SkipNoDraw = 0;
          s.clock.Frame();  // the tick loads it now
          EXPECT_TRUE(l->image.ColourValid()) << what;
        }
        EXPECT_EQ(l->image.type, expected) << what;
        EXPECT_EQ(l->image.width, 2) << what;
      }
    }
  }
}

TEST(GraphicCommands, LoadFamilyOddCountsAndNewLayers) {
  CommandScene s;
  WritePictures();
  // One argument: no load, but the layer is made and shown (or hidden at once).
  s.Run("GraphicLoad", {4});
  ASSERT_NE(s.layer(4), nullptr);
  EXPECT_EQ(s.layer(4)->visible, 1);
  EXPECT_FALSE(s.layer(4)->image.ColourValid());
  s.Picture(5, 2, 2, 0xFF);
  s.Run("GraphicLoadHide", {5});
  EXPECT_EQ(s.layer(5)->visible, 0);
  EXPECT_TRUE(s.layer(5)->image.ColourValid());  // six arguments load nothing either
  s.Run("GraphicLoad", CommandArgs{6}.Text("rgb.bmp").Text("mask.bmp").Int(1).Int(2).Int(3));
  EXPECT_FALSE(s.layer(6)->image.ColourValid());
  // A missing file: the layer is still shown, with no picture.
  s.Run("GraphicLoad", CommandArgs{7}.Text("missing.png"));
  EXPECT_EQ(s.layer(7)->visible, 1);
  EXPECT_EQ(s.layer(7)->image.type, kGraphicEmpty);
  EXPECT_EQ(s.layer(7)->spritesIgnoreTransmittance, 0);
}

TEST(GraphicCommands, RedrawRuleSkipsWhileSkippingWithSmoothDrawing) {
  CommandScene s;
  s.Picture(1, 2, 2, 0xFF);
  s.ctx->host.IsSkipping = [](ScriptContext&) { return true; };
  s.Run("GraphicShow", {1});
  EXPECT_EQ(s.redraws, 1);  // SkipDrawSmooth 0: skipping still redraws
  s.sys->SkipDrawSmooth = 1;
  s.Run("GraphicHide", {1});
  EXPECT_EQ(s.redraws, 1);
  EXPECT_EQ(s.layer(1)->visible, 0);
  s.ctx->host.IsSkipping = [](ScriptContext&) { return false; };
  s.Run("GraphicShow", {1});
  EXPECT_EQ(s.redraws, 2);
}

TEST(GraphicCommands, ScrollForms) {
  struct Case {
    const char* label;
    const char* command;
    CommandArgs args;
    int32_t mode;
    double speedX, speedY;
    int32_t box[4];
  };
  // From (10, 20).
  const Case cases[] = {
      {"4 args", "GraphicScroll", {1, 1000, 110, 20}, 1, 0.1, 0, {10, 20, 110, 21}},
      {"4 args back", "GraphicScroll", {1, 100, 0, 0}, 1, -0.1, -0.2, {0, 0, 11, 21}},
      {"5 args", "GraphicScroll", {1, 100, -50, 40, 60}, 1, 0.3, 0.4, {10, 20, 40, 60}},
      {"7 args", "GraphicScroll", {1, 500, 500, 0, 0, 600, 400}, 1, 0.5, 0.5, {0, 0, 600, 400}},
      {"8 args", "GraphicScroll", {1, 200, 10, -20, 1, 2, 3, 4}, 1, 0.05, -0.1, {1, 2, 3, 4}},
      {"7 args loop", "GraphicScrollLoop", {1, -250, 0, 0, 0, 64, 48}, 2, -0.25, 0, {0, 0, 64, 48}},
      {"8 args loop", "GraphicScrollLoop", {1, 10, 10, 10, 0, 0, 64, 48}, 2, 1, 1, {0, 0, 64, 48}},
      {"no distance", "GraphicScroll", {1, 100, 10, 20}, 0, 0, 0, {0, 0, 0, 0}},
      {"6 args", "GraphicScroll", {1, 1, 1, 1, 1, 1}, 0, 0, 0, {0, 0, 0, 0}},
      {"loop 4 args", "GraphicScrollLoop", {1, 100, 0, 0}, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CommandScene s;
    Layer* l = s.Picture(1, 4, 4, 0xFF, 10, 20);
    s.Run(c.command, c.args);
    EXPECT_EQ(l->motionMode, c.mode) << c.label;
    EXPECT_DOUBLE_EQ(l->motionSpeedX, c.speedX) << c.label;
    EXPECT_DOUBLE_EQ(l->motionSpeedY, c.speedY) << c.label;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l->motionBox[i], c.box[i]) << c.label << " " << i;
  }
  // Moving back from the top of the int range: the box ends there, not one past it.
  {
    CommandScene s;
    Layer* l = s.Picture(1, 4, 4, 0xFF);
    l->x = 3e9;
    l->y = INT32_MAX;
    s.Run("GraphicScroll", {1, 100, 0, 0});
    EXPECT_EQ(l->motionBox[2], INT32_MAX);
    EXPECT_EQ(l->motionBox[3], INT32_MAX);
  }
  // One argument turns a wrapping motion into a bounded one and leaves others alone.
  CommandScene s;
  Layer* l = s.Picture(1, 4, 4, 0xFF);
  l->motionMode = 2;
  s.Run("GraphicScroll", {1});
  EXPECT_EQ(l->motionMode, 1);
  l->motionMode = 0;
  s.Run("GraphicScroll", {1});
  EXPECT_EQ(l->motionMode, 0);
}

TEST(GraphicCommands, MotionEndsAtItsTargetAndTheWaitReturnsThen) {
  CommandScene s;
  Layer* l = s.Picture(3, 4, 4, 0xFF);
  s.Run("GraphicScroll", {3, 1000, 100, 0});
  const uint32_t start = s.clock.Now();
  s.Run("GraphicScrollWait", {3});
  EXPECT_EQ(l->motionMode, 0);
  EXPECT_EQ(l->x, 100);
  const uint32_t waited = s.clock.Now() - start;
  EXPECT_GE(waited, 1000u);
  EXPECT_LE(waited, 1100u);
  // A time of 0 is done at the next tick, at the target.
  s.Run("GraphicScroll", {3, 0, 30, 20});
  s.clock.Frame();
  EXPECT_EQ(l->motionMode, 0);
  EXPECT_EQ(l->x, 30);
  EXPECT_EQ(l->y, 20);
}

TEST(GraphicCommands, TimesOfZeroGiveFiniteSpeedsDoneAtTheNextTick) {
  CommandScene s;
  Layer* l = s.Picture(1, 4, 4, 0xFF);
  s.Run("GraphicTransmittanceScroll", {1, 600, 0});
  s.Run("GraphicScaleScroll", {1, 2000, 500, 0});
  s.Run("GraphicRotateScroll", {1, 250, 0});
  s.Run("GraphicScroll", {1, 0, 5, 5, 0, 0, 64, 48});
  for (double v : {l->fadeSpeed, l->scaleSpeedX, l->scaleSpeedY, l->rotationSpeed, l->motionSpeedX,
                   l->motionSpeedY})
    EXPECT_TRUE(std::isfinite(v));
  s.clock.Frame();
  EXPECT_EQ(l->transmittance, 600);
  EXPECT_EQ(l->fadeSpeed, 0);
  EXPECT_EQ(l->scaleX, 2.0);
  EXPECT_EQ(l->scaleY, 0.5);
  EXPECT_EQ(l->scaleScrollRunning, 0);
  EXPECT_EQ(l->angle, 250);
  EXPECT_EQ(l->rotationMode, 0);
  // Towards the value already there: speed 0, nothing moves.
  s.Run("GraphicTransmittanceScroll", {1, 600, 0});
  EXPECT_EQ(l->fadeSpeed, 0);
  // A raster wave with no fade: full amplitude at once; changed with fade 0, likewise.
  s.Run("GraphicRasterScroll", {1, 8, 2, 100});
  EXPECT_EQ(l->rasterOn, 1);
  EXPECT_EQ(l->rasterFadeLeft, 0);
  EXPECT_TRUE(std::isfinite(l->rasterAmplitudeRate));
  s.Run("GraphicRasterScroll", {1, 0, 5, 5, 0});
  EXPECT_TRUE(std::isfinite(l->rasterAmplitudeRate));
  EXPECT_EQ(l->rasterWaves, 2);  // waves and period stay
  s.clock.Frame();
  EXPECT_EQ(l->rasterOn, 0);  // amplitude 0 and no fade left: off
}

TEST(GraphicCommands, WaitsEndOnEveryRequestAndConsumePresses) {
  using Flag = std::atomic<uint8_t> SystemData::*;
  const Flag flags[] = {&SystemData::ExitFlag, &SystemData::QuitFlag, &SystemData::LoadRequestFlag,
                        &SystemData::RestartFlag};
  for (const char* wait : {"GraphicScrollWait", "GraphicTransmittanceScrollWait"}) {
    for (int f = -1; f < 4; ++f) {
      CommandScene s;
      PushScriptRecord(*s.ctx);
      Layer* l = s.Picture(1, 4, 4, 0xFF);
      s.Run("GraphicScroll", {1, 500, 50, 0});
      s.Run("GraphicTransmittanceScroll", {1, 1000, 500});
      if (f >= 0) (s.sys->*flags[f]) = 1;
      s.ctx->headlessInput.Press(PressKind::Decide);
      s.ctx->headlessInput.Press(PressKind::RightButton);
      s.ctx->headlessInput.Press(PressKind::WindowErase);
      const uint32_t start = s.clock.Now();
      s.Run(wait, {9, 1});  // a missing layer is no reason to wait
      const uint32_t waited = s.clock.Now() - start;
      if (f >= 0) {
        EXPECT_EQ(waited, 0u) << wait << " flag " << f;
      } else {
        EXPECT_GE(waited, 500u) << wait;
        EXPECT_TRUE(l->motionMode == 0 || std::string(wait) != "GraphicScrollWait");
      }
      EXPECT_FALSE(s.ctx->headlessInput.Pending(PressKind::Decide));
      EXPECT_FALSE(s.ctx->headlessInput.Pending(PressKind::RightButton));
      EXPECT_TRUE(s.ctx->headlessInput.Pending(PressKind::WindowErase));
    }
  }
  // Skip mode 2: skipping ends the wait, and the presses stay for what follows.
  CommandScene s;
  ScriptRecord* rec = PushScriptRecord(*s.ctx);
  rec->skipMode = 2;
  s.ctx->host.IsSkipping = [](ScriptContext&) { return true; };
  s.Picture(1, 4, 4, 0xFF);
  s.Run("GraphicScroll", {1, 500, 50, 0});
  s.ctx->headlessInput.Press(PressKind::LeftButton);
  const uint32_t start = s.clock.Now();
  s.Run("GraphicScrollWait", {1});
  EXPECT_EQ(s.clock.Now() - start, 0u);
  EXPECT_TRUE(s.ctx->headlessInput.Pending(PressKind::LeftButton));
  // Skipping under skip mode 1 does not end it.
  rec->skipMode = 1;
  s.Run("GraphicScrollWait", {1});
  EXPECT_GE(s.clock.Now() - start, 500u);
}

TEST(GraphicCommands, SwapExchangesPlacesAndNumbers) {
  CommandScene s;
  for (int32_t n : {10, 20, 30}) s.Picture(n, 1, 1, uint32_t(n));
  Layer* ten = s.layer(10);
  Layer* twenty = s.layer(20);
  Layer* thirty = s.layer(30);
  s.Run("GraphicSwap", {10, 20});  // neighbours, at the start of the list
  EXPECT_EQ(Numbers(s.layers()), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(s.layer(20), ten);
  EXPECT_EQ(s.layer(10), twenty);
  EXPECT_EQ(s.layers().first, twenty);
  s.Run("GraphicSwap", {30, 10});  // the two ends
  EXPECT_EQ(Numbers(s.layers()), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(s.layers().first, thirty);
  EXPECT_EQ(s.layers().last, twenty);
  EXPECT_EQ(s.layer(20), ten);
  s.Run("GraphicSwap", {20, 30});  // neighbours at the end
  EXPECT_EQ(s.layers().last, ten);
  EXPECT_EQ(s.layer(20), twenty);
  // A missing layer: the other moves to its number.
  s.Run("GraphicSwap", {20, 99});
  EXPECT_EQ(Numbers(s.layers()), (std::vector<int32_t>{10, 30, 99}));
  EXPECT_EQ(s.layer(99), twenty);
  EXPECT_EQ(s.layers().last, twenty);
  s.Run("GraphicSwap", {5, 10});
  EXPECT_EQ(Numbers(s.layers()), (std::vector<int32_t>{5, 30, 99}));
  EXPECT_EQ(s.layer(5), thirty);
  // Neither exists, too few arguments, or the same layer twice: nothing.
  s.Run("GraphicSwap", {1, 2});
  s.Run("GraphicSwap", {5});
  s.Run("GraphicSwap", {5, 5});
  EXPECT_EQ(Numbers(s.layers()), (std::vector<int32_t>{5, 30, 99}));
  EXPECT_EQ(s.layer(5), thirty);
  // The composed scene follows: the picture of old layer 30 is now drawn first.
  s.window->layerManager->InvalidateScreen();
  s.window->RedrawLocked();
  EXPECT_EQ(s.Screen(0, 0), 20u);  // old layer 20, now 99, is drawn over the others
}

TEST(GraphicCommands, CopiesMarkTheWrittenAreaOnScreen) {
  CommandScene s;
  Layer* dst = s.Picture(1, 16, 16, 0x000000, 10, 5);
  s.Picture(2, 4, 4, 0x00FF00);
  s.window->drawingStopped = 1;  // the frames leave the dirty rectangle to be read here
  s.layers().dirty = Rect{};
  s.Run("GraphicCopy", {1, 2, 3, 2, 0, 0, 3, 2});
  EXPECT_EQ(test::At(dst->image, 2, 3), 0x00FF00u);
  EXPECT_EQ(test::At(dst->image, 4, 4), 0x00FF00u);
  EXPECT_EQ(test::At(dst->image, 5, 3), 0u);
  const Rect d = s.layers().dirty;
  EXPECT_EQ((std::vector<int32_t>{d.left, d.top, d.right, d.bottom}),
            (std::vector<int32_t>{12, 8, 15, 10}));
  EXPECT_EQ(s.frameWaits, 1);  // transition mode 2
  // The second form takes a size; a missing destination marks the given rectangle.
  s.layers().dirty = Rect{};
  s.sys->TransitionMode = 0;
  s.Run("GraphicCopy2", {7, 2, 3, 2, 1, 1, 2, 2});
  const Rect e = s.layers().dirty;
  EXPECT_EQ((std::vector<int32_t>{e.left, e.top, e.right, e.bottom}),
            (std::vector<int32_t>{2, 3, 4, 5}));
  EXPECT_EQ(s.frameWaits, 1);  // no wait in transition mode 0
  s.Run("GraphicCopy2", {1, 0, 0, 2, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
  s.Run("GraphicCopy", {1, 0, 0, 2, 0, 0, 4});  // seven arguments: nothing
}

TEST(GraphicCommands, FilterLayersReplaceTheLayer) {
  CommandScene s;
  s.Picture(20, 4, 4, 0xFF);
  s.Run("GraphicFilter", {20, 1});
  ASSERT_NE(s.layer(20), nullptr);
  EXPECT_EQ(s.layer(20)->image.type, kFilterSepia);
  EXPECT_FALSE(s.layer(20)->image.ColourValid());
  EXPECT_EQ(s.layer(20)->visible, 1);
  EXPECT_EQ(s.frameWaits, 1);
  s.Run("GraphicFilter", {20, 4});
  EXPECT_EQ(s.layer(20)->image.type, kFilterNone);
  s.Run("GraphicFilter", {20, 7});
  EXPECT_EQ(s.layer(20)->image.type, kGraphicEmpty);
  s.Run("GraphicFilter", {21, 3, 0});  // three arguments: nothing
  EXPECT_EQ(s.layer(21), nullptr);
}

TEST(GraphicCommands, Results) {
  CommandScene s;
  EXPECT_EQ(s.RunInt("GraphicVisible", {7}), -1);
  EXPECT_EQ(s.RunInt("GraphicVisible"), -1);
  Layer* l = s.Picture(7, 2, 2, 0xFF, 12.7, -3.5);
  EXPECT_EQ(s.RunInt("GraphicVisible", {7}), 1);
  EXPECT_EQ(s.RunInt("GraphicVisible", {7, 0}), 0);
  EXPECT_EQ(l->visible, 0);
  EXPECT_EQ(s.RunInt("GraphicVisible", {7, 5}), 1);
  EXPECT_EQ(s.RunInt("GraphicPositionX", {7}), 12);
  EXPECT_EQ(s.RunInt("GraphicPositionY", {7}), -3);
  for (const CommandArgs& a : {CommandArgs{8}, CommandArgs{7, 1}, CommandArgs{}}) {
    for (const char* name : {"GraphicPositionX", "GraphicPositionY"}) {
      auto v = s.Run(name, a);
      ASSERT_TRUE(v.has_value()) << name;
      EXPECT_EQ(v->kind, VALUE_NONE) << name;
    }
  }
  EXPECT_EQ(s.RunInt("SpriteIs", {8, 1}), 0);
  EXPECT_EQ(s.RunInt("SpriteIs", {7, 1}), 0);
}

}  // namespace
}  // namespace quox
