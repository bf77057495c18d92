#include "display/scene/layer_tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "../command_scene.h"
#include "../scene_test_util.h"
#include "core/utils.h"
#include "display/scene/render_lock.h"
#include "display/scene_commands/particle_commands.h"
#include "platform/random.h"
#include "platform/widgets/msgbox.h"
#include "script/script_context.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::FillPicture;

class TickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetParticles();
    // Particle picture: character i is a 2 x 2 cell.
    FillPicture(Particles().picture, 20, 2, 0x00FFFFFF);
    std::vector<GraphicCell> cells;
    for (int i = 0; i < 3; ++i) {
      if (i) cells.push_back(GraphicCell{});
      cells.push_back(GraphicCell{2 * i, 0, 2, 2, 0, 1, 0, 0});
    }
    Particles().picture.SetCellTable(cells);
  }
  void TearDown() override { test::ResetParticles(); }

  // Snow between x 0 and 100 down to y 1000, on layer 50 in slot `slot`.
  Layer* Snow(int32_t interval, int32_t slot = 0) {
    ParticleEffect& fx = Particles();
    fx.mode = 1;
    fx.spawnInterval = interval;
    fx.area[0] = 0;
    fx.area[2] = 100;
    fx.area[3] = 1000;
    EffectSlots().layer[slot] = 50;
    Layer* l = m.CreateLayer(50);
    return l;
  }
  Sprite* Particle(Layer* l, double speedY, int32_t y) {
    auto s = std::make_unique<Sprite>();
    s->SetGraphic(&Particles().picture, 0, 0, y, 0, 1);
    s->exactY = y;
    s->speedY = speedY;
    Sprite* raw = s.get();
    l->AddSprite(s);
    return raw;
  }

  std::unique_ptr<SystemData> sys = test::SmallScreen(64, 48);
  LayerManager m{sys.get()};
};

TEST_F(TickTest, SpawnBatchesFollowTheInterval) {
  Layer* l = Snow(40);
  m.Tick(100);  // countdown 0 - 100 = -100, then -60, -20, 20
  EXPECT_EQ(l->spriteCount, 3);
  EXPECT_EQ(Particles().spawnCountdown, 20);
  m.Tick(100);  // -80, -40, 0, 40
  EXPECT_EQ(l->spriteCount, 6);
  m.Tick(0);
  EXPECT_EQ(l->spriteCount, 6);
  EXPECT_EQ(l->visible, 1);  // made visible by the spawn

  // Intervals of 0 or less give one batch per tick instead of an endless count.
  for (int32_t bad : {0, -5}) {
    Particles().spawnInterval = bad;
    const int32_t before = l->spriteCount;
    m.Tick(100);
    EXPECT_EQ(l->spriteCount, before + 1);
  }
  // A huge dt with a small interval is counted, not looped; the layer fills to 999.
  Particles().spawnInterval = 1;
  m.particleFramesToSkip = 1;  // not an update frame: the new flakes stay put
  m.Tick(0xFFFFFFFFu);
  EXPECT_EQ(l->spriteCount, 999);
}

TEST_F(TickTest, SnowFlakePlacementWithASeededGenerator) {
  Layer* l = Snow(100, 1);
  SRand(1234);
  const int32_t r = Rand();
  const int32_t divisor = Rand() % 10 - 5;
  ASSERT_NE(divisor, 0);
  SRand(1234);
  EXPECT_TRUE(m.Tick(50));  // countdown -50: one batch
  ASSERT_EQ(l->spriteCount, 1);
  const Sprite& s = *l->sprites[0];
  EXPECT_EQ(s.sourceRect.left, 2);  // character 1 for slot 1
  EXPECT_DOUBLE_EQ(s.speedY, 0.05 / 2);
  EXPECT_DOUBLE_EQ(s.speedX, (0.025 * 0.5) / divisor);
  // Placed at (r mod 100, -2), then moved by the same tick's 50 ms.
  EXPECT_DOUBLE_EQ(s.exactX, double(r % 100) + 50 * s.speedX);
  EXPECT_DOUBLE_EQ(s.exactY, -2 + 50 * 0.025);
  EXPECT_EQ(s.y, 0);  // trunc(-0.75)
  EXPECT_EQ(s.x, int32_t(s.exactX));
}

TEST_F(TickTest, SnowWithoutWidthOrDriftStaysFinite) {
  Layer* l = Snow(100);
  Particles().area[2] = 0;  // right == left
  uint32_t seed = 1;
  for (;; ++seed) {  // a seed whose drift divisor is 0
    SRand(seed);
    Rand();
    if (Rand() % 10 - 5 == 0) break;
  }
  SRand(seed);
  m.Tick(50);
  ASSERT_EQ(l->spriteCount, 1);
  EXPECT_EQ(l->sprites[0]->speedX, 0.0);
  EXPECT_EQ(l->sprites[0]->x, 0);
  EXPECT_TRUE(std::isfinite(l->sprites[0]->exactX));
}

TEST_F(TickTest, SnowAreaGivenRightToLeftStillSpreadsTheFlakes) {
  Layer* l = Snow(100);
  Particles().area[0] = 50;
  Particles().area[2] = 10;  // r mod -40 is r mod 40 for the non-negative r
  SRand(99);
  const int32_t r = Rand();
  SRand(99);
  m.particleFramesToSkip = 1;  // not an update frame: the flake stays where it was placed
  m.Tick(50);
  ASSERT_EQ(l->spriteCount, 1);
  EXPECT_EQ(l->sprites[0]->x, 50 + r % 40);
}

TEST_F(TickTest, ParticlesLeaveBelowTheAreaByTheExactLayerPosition) {
  Layer* l = Snow(1000);
  Particles().mode = 0;
  Particles().area[3] = 10;
  l->visible = 1;
  l->y = 0.5;
  Sprite* s = Particle(l, 1.0, 0);
  m.Tick(10);  // sprite y 10 on a layer at 0.5: 10.5 lies below the bottom 10
  EXPECT_FALSE(l->ContainsSprite(s));
  EXPECT_EQ(l->spriteCount, 0);
}

TEST_F(TickTest, FallenParticlesAreRemovedWithoutSkippingNeighbours) {
  Layer* l = Snow(1000);
  Particles().mode = 0;  // no spawning; what falls goes on falling
  Particles().area[3] = 10;
  Sprite* hole = Particle(l, 0, 0);
  Particle(l, 1.0, 0);
  Particle(l, 1.0, 0);
  Sprite* stays = Particle(l, 0.01, 0);
  l->EmptySpriteSlot(0);  // an empty slot before them
  (void)hole;
  l->visible = 1;
  m.dirty = {};
  EXPECT_TRUE(m.Tick(20));
  EXPECT_EQ(l->SpritesHeld(), 1);
  EXPECT_EQ(l->sprites[size_t(l->spriteCount - 1)].get(), stays);
  EXPECT_FALSE(RectEmpty(m.dirty));
}

TEST_F(TickTest, FrameSkipCarriesTheElapsedTime) {
  Layer* l = Snow(1000);
  Particles().mode = 0;
  Particles().frameSkipCount = 2;
  l->visible = 1;
  Sprite* s = Particle(l, 0.1, 0);
  m.Tick(10);  // update with 10 ms
  EXPECT_DOUBLE_EQ(s->exactY, 1.0);
  m.Tick(10);
  m.Tick(10);
  EXPECT_DOUBLE_EQ(s->exactY, 1.0);
  m.Tick(10);  // update with the 30 ms since the last one
  EXPECT_DOUBLE_EQ(s->exactY, 4.0);

  // Hidden layers' sprites neither move nor animate.
  l->visible = 0;
  m.Tick(10);
  m.Tick(10);
  m.Tick(10);
  EXPECT_DOUBLE_EQ(s->exactY, 4.0);
}

TEST_F(TickTest, MotionStopsAtTheBoxOrWraps) {
  Layer* l = m.CreateLayer(1);
  l->visible = 1;
  l->motionMode = 1;
  l->motionSpeedX = 1.0;
  l->x = 45;
  for (int i = 0; i < 4; ++i) l->motionBox[i] = i < 2 ? 0 : 50;
  EXPECT_TRUE(m.Tick(10));
  EXPECT_EQ(l->x, 50);
  EXPECT_EQ(l->motionMode, 0);

  l->motionMode = 2;
  l->x = 45;
  m.Tick(10);
  EXPECT_EQ(l->x, 5);
  EXPECT_EQ(l->motionMode, 2);

  // Inside the box; a move within the same pixel reports nothing.
  l->x = 10;
  l->motionSpeedX = 0.01;
  EXPECT_FALSE(m.Tick(10));
  EXPECT_DOUBLE_EQ(l->x, 10.1);
  // Hidden layers do not move.
  l->visible = 0;
  m.Tick(1000);
  EXPECT_DOUBLE_EQ(l->x, 10.1);
}

TEST_F(TickTest, FadesUseTheTimeScaleAndCellsDoNot) {
  Layer* l = m.CreateLayer(1);
  l->visible = 1;
  l->fadeSpeed = 1.0;
  l->fadeTarget = 1000;
  m.Tick(500);
  EXPECT_EQ(l->transmittance, 500);
  m.dirty = {};
  m.Tick(600);
  EXPECT_EQ(l->transmittance, 1000);
  EXPECT_EQ(l->fadeSpeed, 0);
  EXPECT_EQ(m.dirty.right, 64);  // the transparency changed: whole screen

  // Time scale 4: a 1000 ms fade ends after 250 ms; cell animation keeps real time.
  Graphic pic;
  FillPicture(pic, 8, 2, 0);
  pic.SetCellTable({GraphicCell{0, 0, 2, 2, 100, 0, 0, 0}, GraphicCell{2, 0, 2, 2, 100, 0, 0, 0},
                    GraphicCell{4, 0, 2, 2, 100, 0, 0, 0}});
  auto s = std::make_unique<Sprite>();
  s->SetGraphic(&pic, 0, 0, 0, 2, 1);
  Sprite* raw = s.get();
  l->AddSprite(s);
  l->transmittance = 0;
  l->fadeSpeed = 1.0;
  m.timeScale = 4;
  EXPECT_TRUE(m.Tick(250));
  EXPECT_EQ(l->transmittance, 1000);
  EXPECT_EQ(raw->cellIndex, 1);
  // A paused animation holds.
  raw->animationPaused = 1;
  m.Tick(250);
  EXPECT_EQ(raw->cellIndex, 1);
}

TEST_F(TickTest, ScaleRotationAndRasterScrollsEnd) {
  Layer* l = m.CreateLayer(1);
  l->scaleScrollRunning = 1;
  l->scaleSpeedX = l->scaleSpeedY = 0.01;
  l->scaleTargetX = l->scaleTargetY = 2.0;
  m.Tick(50);
  EXPECT_DOUBLE_EQ(l->scaleX, 1.5);
  EXPECT_EQ(l->scaled, 1);
  m.Tick(100);
  EXPECT_EQ(l->scaleX, 2.0);
  EXPECT_EQ(l->scaleScrollRunning, 0);
  EXPECT_EQ(l->scaled, 1);
  l->scaleScrollRunning = 1;
  l->scaleSpeedX = l->scaleSpeedY = -0.01;
  l->scaleTargetX = l->scaleTargetY = 1.0;
  m.Tick(1000);
  EXPECT_EQ(l->scaled, 0);

  l->rotationMode = 1;
  l->rotationSpeed = 1.0;
  l->rotationTarget = 500;
  m.Tick(499);
  EXPECT_EQ(l->rotationMode, 1);
  m.Tick(1);  // reaching the target exactly ends it
  EXPECT_EQ(l->angle, 500);
  EXPECT_EQ(l->rotationMode, 0);

  l->rasterOn = 1;
  l->rasterPeriod = 10;
  l->rasterFadeLeft = 100;
  m.dirty = {};
  m.Tick(0);  // dt 0 still invalidates the screen
  EXPECT_EQ(m.dirty.right, 64);
  m.Tick(60);
  EXPECT_DOUBLE_EQ(l->rasterPhase, 6);
  EXPECT_EQ(l->rasterFadeLeft, 40);
  m.Tick(60);
  EXPECT_DOUBLE_EQ(l->rasterPhase, 12);
  EXPECT_EQ(l->rasterFadeLeft, 0);
  EXPECT_EQ(l->rasterOn, 0);  // amplitude 0 and nothing left to fade
  l->rasterOn = 1;
  l->rasterPeriod = 0;  // no division by zero
  l->rasterAmplitude = 3;
  m.Tick(60);
  EXPECT_DOUBLE_EQ(l->rasterPhase, 12);
}

size_t ErrorLogLines() {
  std::ifstream in("error.log");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return size_t(std::count(s.begin(), s.end(), '\n'));
}

TEST_F(TickTest, DeferredLoadRunsOnceAfterNoDrawSkip) {
  test::ScopedTempDir dir;
  RecordingMessageBoxes boxes;
  Layer* l = m.CreateLayer(1);
  sys->SkipNoDraw = 1;
  l->SetGraphicNames("missing.png", nullptr);
  m.Tick(16);
  EXPECT_EQ(l->loadDeferred, 1);
  EXPECT_EQ(ErrorLogLines(), 0u);
  sys->SkipNoDraw = 0;
  m.Tick(16);
  EXPECT_EQ(l->loadDeferred, 0);
  EXPECT_EQ(ErrorLogLines(), 1u);
  m.Tick(16);
  m.Tick(16);
  EXPECT_EQ(ErrorLogLines(), 1u);  // a failed load is not tried on every tick
  // A layer without pixels that was never deferred is not loaded by the tick.
  Layer* other = m.CreateLayer(2);
  other->image.SetFileName("other.png");
  m.Tick(16);
  EXPECT_EQ(ErrorLogLines(), 1u);
}

using Args = test::CommandArgs;

std::optional<ScriptValue> RunCommand(ScriptContext& ctx, CommandTable& table, const char* name,
                                      const Args& a) {
  const int32_t i = FindCommandIndex(table, name);
  EXPECT_LT(i, kCommandCount);
  return table.entries[size_t(i)].handler(ctx, int32_t(a.list.size()), a.list.data());
}

TEST_F(TickTest, ParticleCommands) {
  test::ScopedTempDir dir;
  RecordingMessageBoxes boxes;
  CommandTable table = MakeCommandTable();
  BindSceneCommands(table);
  ScriptContext ctx(sys.get());
  ctx.layerList = &m;
  Layer* existing = m.CreateLayer(71);
  existing->drawsThroughWorkPicture = 1;
  existing->CreateWorkBuffer(4, 4);

  Args snow;
  snow.Text("snow.png").Int(40).Int(5).Int(0).Int(60).Int(48);
  for (int32_t n = 70; n < 82; ++n) snow.Int(n);  // 12 layers: the last two have no slot
  RunCommand(ctx, table, "Snow", snow);
  EXPECT_EQ(Particles().mode, 1);
  EXPECT_EQ(Particles().spawnInterval, 40);
  EXPECT_EQ(Particles().area[0], 5);
  EXPECT_EQ(Particles().area[2], 60);
  EXPECT_EQ(EffectSlots().layer[0], 70);
  EXPECT_EQ(EffectSlots().layer[9], 79);
  EXPECT_NE(m.FindLayer(79), nullptr);
  EXPECT_EQ(m.FindLayer(80), nullptr);
  EXPECT_EQ(m.FindLayer(71), existing);
  EXPECT_FALSE(existing->workPicture.HasColour());  // work pictures freed first

  Args few;
  few.Text("x.png").Int(1);
  RunCommand(ctx, table, "SnowEffect", few);  // 2 arguments: nothing further
  EXPECT_EQ(Particles().mode, 1);
  RunCommand(ctx, table, "SnowEffect", Args{});
  EXPECT_EQ(Particles().mode, 0);
  EXPECT_NE(m.FindLayer(70), nullptr);  // the layers stay

  Args sakura;
  sakura.Text("petal.png").Int(30).Int(90).Int(91);
  RunCommand(ctx, table, "SakuraEffect", sakura);
  EXPECT_EQ(Particles().mode, 2);
  EXPECT_EQ(Particles().area[2], 64);
  EXPECT_EQ(Particles().area[3], 48);
  EXPECT_EQ(EffectSlots().layer[1], 91);
  EXPECT_EQ(EffectSlots().layer[2], -1);
  RunCommand(ctx, table, "SakuraEffect", Args{});
  EXPECT_EQ(Particles().mode, 0);
  EXPECT_EQ(m.FindLayer(90), nullptr);
  EXPECT_EQ(m.FindLayer(91), nullptr);
  EXPECT_EQ(EffectSlots().layer[0], -1);

  ctx.layerList = nullptr;  // no layer list: nothing happens
  RunCommand(ctx, table, "SakuraEffect", sakura);
  EXPECT_EQ(Particles().mode, 0);
}

TEST_F(TickTest, SakuraPetalsAndWind) {
  ParticleEffect& fx = Particles();
  fx.mode = 2;
  fx.spawnInterval = 10;
  fx.area[2] = 64;
  fx.area[3] = 48;
  EffectSlots().layer[0] = 5;
  Layer* l = m.CreateLayer(5);
  SRand(77);
  for (int i = 0; i < 50; ++i) m.Tick(16);
  ASSERT_GT(l->spriteCount, 0);
  EXPECT_GE(fx.wind, -6);
  EXPECT_LE(fx.wind, 6);
  for (int32_t i = 0; i < l->spriteCount; ++i) {
    if (!l->sprites[size_t(i)]) continue;  // a fallen petal's slot
    const Sprite& s = *l->sprites[size_t(i)];
    EXPECT_GE(s.x, -64 - 1);
    EXPECT_DOUBLE_EQ(s.speedY, (800.0 / 3) / 1000);
    EXPECT_LE(s.y, 48);
  }
}

// The frame thread's tick and composition under the RenderLock against the engine
// thread's sprite and layer changes, which take the lock themselves.
TEST_F(TickTest, FrameThreadAndEngineChangesDoNotOverlap) {
  Layer* l = Snow(5);
  l->visible = 1;
  std::atomic<bool> stop{false};
  std::thread frame([&] {
    Graphic target;
    FillPicture(target, 64, 48, 0);
    while (!stop) {
      {
        RenderLockGuard lock(RenderLock());
        m.Tick(16);
        m.ComposeAll(target, Rect{0, 0, 64, 48});
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Graphic pic;
  FillPicture(pic, 4, 4, 0x00FF0000);
  for (int i = 0; i < 300; ++i) {
    auto s = std::make_unique<Sprite>();
    s->SetCells(&pic, i % 60, i % 40, 2, 1, nullptr, 0);
    s->sourceRect = Rect{0, 0, 4, 4};
    Sprite* raw = s.get();
    if (!l->AddSprite(s)) continue;
    if (i % 2) l->RemoveSprite(raw);
    Layer* extra = m.CreateLayer(100 + i % 3);
    extra->SetVisible(1);
    extra->SetPosition(i % 7, 0);
    if (i % 3 == 0) m.DeleteLayer(100 + i % 3);
  }
  stop = true;
  frame.join();
  SUCCEED();
}

}  // namespace
}  // namespace quox
