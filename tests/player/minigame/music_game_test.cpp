// The minigame played whole on a virtual clock: the clock's Sleep advances the time, sets
// the keys at given times of the music and ticks the window's layers in place of the frame
// thread, so that every press lands on a known tick (one every 10 ms).
#include "player/minigame/music_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "display/scene/render_lock.h"
#include "platform/widgets/msgbox.h"
#include "player/player_test_util.h"
#include "sound/engine/sound_lock.h"
#include "sound/engine/sound_manager.h"
#include "sound/sound_test_util.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Args;

// The clock of one game. The music starts at the first 10 ms sleep after the click on the
// wait picture: only the play loop sleeps 10 ms.
class GameClock : public TimeSource {
 public:
  explicit GameClock(classWindow& window) : window_(window) {}
  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override {
    if (clicked && !started_ && ms == 10) {
      started_ = true;
      start_ = now_;
    }
    if (started_ && ms == 10 && onTick) onTick(now_ - start_);
    now_ += ms;
    if (started_) {
      const uint32_t elapsed = now_ - start_;
      while (next_ < keys_.size() && keys_[next_].at <= elapsed) {
        SetAsyncKeyDown(keys_[next_].vk, keys_[next_].down);
        ++next_;
      }
      if (loadRequestAt && elapsed >= loadRequestAt) GetSystemData().LoadRequestFlag = 1;
    }
    if (onSleep) onSleep();
    RenderLockGuard lock(RenderLock());
    if (window_.layerManager) window_.layerManager->Tick(ms);
  }
  // The key goes down at `at` ms of the music and up `hold` ms later. Add in time order.
  void Press(int vk, uint32_t at, uint32_t hold = 30) {
    keys_.push_back({at, vk, true});
    keys_.push_back({at + hold, vk, false});
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const KeyChange& a, const KeyChange& b) { return a.at < b.at; });
  }
  uint32_t Elapsed() const { return started_ ? now_ - start_ : 0; }
  // For the next game: no keys, no start, no tick observer.
  void Reset() {
    clicked = started_ = false;
    keys_.clear();
    next_ = 0;
    onTick = nullptr;
  }

  bool clicked = false;
  uint32_t loadRequestAt = 0;
  // After the tick at that elapsed time (the state it left).
  std::function<void(uint32_t elapsed)> onTick;
  std::function<void()> onSleep;

 private:
  struct KeyChange {
    uint32_t at;
    int vk;
    bool down;
  };
  classWindow& window_;
  uint32_t now_ = 0x7FFF0000u;
  bool started_ = false;
  uint32_t start_ = 0;
  std::vector<KeyChange> keys_;
  size_t next_ = 0;
};

std::vector<uint8_t> Bmp(int32_t w, int32_t h) {
  test::BmpFixture b;
  b.width = w;
  b.height = h;
  b.data = test::PackBmpRows(std::vector<uint32_t>(size_t(w * h), 0x808080), w, h, 24);
  return test::BuildBmp(b);
}

// A picture with `characters` characters of one 4 x 4 cell each.
std::vector<uint8_t> Qxg(int characters) {
  std::vector<GraphicCell> cells;
  for (int i = 0; i < characters; ++i) {
    if (i > 0) cells.push_back(GraphicCell{});
    GraphicCell c;
    c.x = 4 * i;
    c.width = c.height = 4;
    cells.push_back(c);
  }
  test::QxgFixture q;
  q.colour = Bmp(4 * characters, 4);
  q.cells = test::CellBytes(cells);
  return test::BuildQxg(q);
}

class MusicGameTest : public test::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    sd().WindowSize[0] = 1280;
    sd().WindowSize[1] = 720;
    sd().TransitionSkip = 1;
    window_.layerManager = std::make_unique<LayerManager>();
    storyWindowList_ = window_.layerManager.get();
    std::filesystem::create_directories("system/game");
    for (const char* name : {"system/black.png", "system/null.png", "system/game/minigame_bg01.png",
                             "system/game/minigame_wait.png", "system/game/minigame_finish_bad.png",
                             "system/game/minigame_finish_good.png"})
      test::WriteBytes(name, Bmp(2, 2));
    for (const char* colour : {"red", "yellow", "white", "green", "blue"})
      test::WriteBytes(std::string("system/game/minigame_button_") + colour + ".qxg", Qxg(1));
    for (const char* who : {"ulena", "pirane", "hosavi", "kalemi", "rusa"})
      test::WriteBytes(std::string("system/game/minigame_") + who + ".qxg", Qxg(6));
    test::WriteBytes("system/game/minigame_effect.qxg", Qxg(2));
    // Every call clicks the wait picture until the wait ends.
    player_.WaitEvent = [this](Event& e, uint32_t) {
      clock_.clicked = true;
      if (++waits_ > 100) sd().ExitFlag = 1;
      Click(640, 360);
      return e.Wait(0);
    };
    clock_.onSleep = [this] { Observe(); };
  }

  void WriteChart(const std::string& text) { std::ofstream("chart.txt", std::ios::binary) << text; }
  int32_t Play(const std::string& chart, const Args& args) {
    WriteChart(chart);
    auto v = Run("GamePart_PlayMusic", args);
    EXPECT_TRUE(v && v->kind == VALUE_INTEGER);
    return v ? v->number : -1;
  }
  int32_t Play(const std::string& chart) { return Play(chart, Args().Str("chart.txt")); }

  Layer* GameLayer(int32_t n) {
    return window_.layerManager ? window_.layerManager->FindLayer(n) : nullptr;
  }
  // The endings seen while the game ran.
  void Observe() {
    if (Layer* l = GameLayer(100);
        l && l->image.colourFileName.find("finish_good") != std::string::npos)
      sawGood_ = true;
    if (Layer* l = GameLayer(20);
        l && l->image.colourFileName.find("finish_bad") != std::string::npos)
      sawBad_ = true;
  }
  // The pose of track t's character (the first five sprites of layer 0).
  int32_t Pose(int t) {
    Layer* l = GameLayer(0);
    return l && l->spriteCount > t ? l->sprites[size_t(t)]->characterNumber : -1;
  }

  test::ScopedTempDir dir_;
  GameClock clock_{window_};
  ScopedTimeSource time_{&clock_};
  RecordingMessageBoxes boxes_;
  LayerManager* storyWindowList_ = nullptr;
  int waits_ = 0;
  bool sawGood_ = false, sawBad_ = false;
};

TEST_F(MusicGameTest, APressCountsInsideTheWindowOnly) {
  // A note at 1000 on track 3 (X); a press first seen at each time.
  const std::map<uint32_t, int32_t> hitsByPress = {{850, 0}, {860, 1}, {1140, 1}, {1150, 0}};
  for (auto [at, hits] : hitsByPress) {
    SCOPED_TRACE(at);
    clock_.Reset();
    waits_ = 0;
    clock_.Press('X', at);
    std::map<uint32_t, int32_t> poses;
    clock_.onTick = [&](uint32_t e) {
      if (e == 1150 || e == 1160) poses[e] = Pose(2);
    };
    EXPECT_EQ(Play("3,1000"), hits);
    if (hits == 0) {
      // Late at 1160: a miss.
      EXPECT_EQ(poses[1150], 0);
      EXPECT_EQ(poses[1160], 2);
    } else {
      EXPECT_EQ(poses[1160], 1);
    }
  }
}

TEST_F(MusicGameTest, ANoteBefore150MsCanOnlyBeMissed) {
  clock_.Press('X', 100);
  std::map<uint32_t, int32_t> poses;
  clock_.onTick = [&](uint32_t e) { poses[e] = Pose(2); };
  EXPECT_EQ(Play("3,100"), 0);
  EXPECT_EQ(poses[250], 0);
  EXPECT_EQ(poses[260], 2);
}

TEST_F(MusicGameTest, HeldKeysHitOnceAndASecondPressHitsAgain) {
  // Two notes of one track inside one window, and a key held across both.
  clock_.Press('S', 950, 300);
  EXPECT_EQ(Play("2,1000\n2,1100"), 1);
}

TEST_F(MusicGameTest, ASecondPressHitsTheSecondNote) {
  clock_.Press('S', 950, 30);
  clock_.Press('S', 1050, 30);
  // The flag sets the second pose set: hit 4.
  std::map<uint32_t, int32_t> poses;
  clock_.onTick = [&](uint32_t e) { poses[e] = Pose(1); };
  EXPECT_EQ(Play("2,1000\n2,1100", Args().Str("chart.txt").Int(-1).Int(6).Int(0).Int(1)), 2);
  EXPECT_EQ(poses[940], 3);
  EXPECT_EQ(poses[960], 4);
}

TEST_F(MusicGameTest, NotesFallAlongTheirTracks) {
  std::map<uint32_t, std::vector<std::tuple<int64_t, int32_t, uint8_t>>> seen;
  clock_.onTick = [&](uint32_t e) {
    if (e != 1000 && e != 780 && e != 790 && e != 2090 && e != 2100) return;
    Layer* notes = GameLayer(10);
    ASSERT_NE(notes, nullptr);
    for (int32_t i = 0; i < notes->spriteCount; ++i) {
      const Sprite& s = *notes->sprites[size_t(i)];
      seen[e].emplace_back(int64_t(s.y) + int64_t(notes->y), s.x, s.drawable);
    }
  };
  // One note per track at 1000 ms, and one more on track 3 at 4000 ms.
  Play("1,1000\n2,1000\n3,1000\n4,1000\n5,1000\n3,4000");
  // Sprites in chart order: track 3's later note is the fourth.
  ASSERT_EQ(seen[1000].size(), 6u);
  const size_t index[5] = {0, 1, 2, 4, 5};
  const int64_t ys[5] = {541, 536, 536, 536, 541};
  const int32_t xs[5] = {488, 553, 607, 665, 727};
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(std::get<0>(seen[1000][index[t]]), ys[t]) << t;
    EXPECT_EQ(std::get<1>(seen[1000][index[t]]), xs[t]) << t;
    EXPECT_EQ(std::get<2>(seen[1000][index[t]]), 1) << t;
  }
  // Track 3's note started at 370 (536 at elapsed 0, minus 1000 / 6) and leaves the screen
  // past 719; the later note enters at 1.
  EXPECT_EQ(std::get<0>(seen[2090][2]), 718);
  EXPECT_EQ(std::get<2>(seen[2090][2]), 1);
  EXPECT_EQ(std::get<0>(seen[2100][2]), 720);
  EXPECT_EQ(std::get<2>(seen[2100][2]), 0);
  EXPECT_EQ(std::get<0>(seen[780][3]), 0);
  EXPECT_EQ(std::get<2>(seen[780][3]), 0);
  EXPECT_EQ(std::get<0>(seen[790][3]), 1);
  EXPECT_EQ(std::get<2>(seen[790][3]), 1);
}

TEST_F(MusicGameTest, SpeedBelowOneCountsAsOneAndAHitNoteGoes) {
  clock_.Press('X', 990);
  std::map<uint32_t, std::pair<int64_t, uint8_t>> seen;
  clock_.onTick = [&](uint32_t e) {
    Layer* notes = GameLayer(10);
    const Sprite& s = *notes->sprites[0];
    seen[e] = {int64_t(s.y) + int64_t(notes->y), s.drawable};
  };
  EXPECT_EQ(Play("3,1000", Args().Str("chart.txt").Int(-1).Int(0)), 1);
  EXPECT_EQ(seen[980], std::make_pair(int64_t(516), uint8_t(1)));
  EXPECT_EQ(seen[990].second, 0);
}

TEST_F(MusicGameTest, EndingsFollowTheBorder) {
  struct Case {
    int hits;
    int chartBorder;
    std::optional<int32_t> border;  // nullopt: given as no value
    bool good;
  } cases[] = {
      {1, 2, -1, false}, {2, 2, -1, true},  {0, 5, 0, true},
      {1, 0, 2, false},  {1, 2, {}, false}, {2, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.hits << " " << c.chartBorder << " " << (c.border ? *c.border : -99));
    clock_.Reset();
    waits_ = 0;
    sawGood_ = sawBad_ = false;
    for (int i = 0; i < c.hits; ++i) clock_.Press('C', uint32_t(1000 * (i + 1)));
    Args args;
    args.Str("chart.txt");
    if (c.border)
      args.Int(*c.border);
    else
      args.None();
    args.None();  // the speed as no value: 6
    const std::string chart =
        "SuccessBorder," + std::to_string(c.chartBorder) + "\n5,1000\n5,2000\n5,3000";
    EXPECT_EQ(Play(chart, args), c.hits);
    EXPECT_EQ(sawGood_, c.good);
    EXPECT_EQ(sawBad_, !c.good);
  }
}

TEST_F(MusicGameTest, WithoutArgumentsNothingHappens) {
  auto v = Run("GamePart_PlayMusic");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->number, 0);
  EXPECT_EQ(clock_.Now(), 0x7FFF0000u);
  EXPECT_EQ(window_.layerManager.get(), storyWindowList_);
}

TEST_F(MusicGameTest, AMissingChartEndsAtTheFirstTick) {
  int ticks = 0;
  clock_.onTick = [&](uint32_t) { ++ticks; };
  EXPECT_EQ(Run("GamePart_PlayMusic", Args().Str("none.txt"))->number, 0);
  EXPECT_EQ(ticks, 1);
  // The failed read offered Retry/Cancel.
  ASSERT_GE(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.TitleUtf8(0), "ReadFile Access Error");
  EXPECT_TRUE(sawGood_);
}

TEST_F(MusicGameTest, WithoutAWindowOnlyTheContextsListIsSwapped) {
  GetDisplayHost().window = nullptr;
  // No click wait and no moves to wait for: the music starts at once.
  clock_.clicked = true;
  clock_.Press('X', 1000);
  bool swapped = false;
  clock_.onTick = [&](uint32_t) {
    swapped = ctx().layerList != &layers_ && window_.layerManager.get() == storyWindowList_;
  };
  EXPECT_EQ(Play("3,1000"), 1);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(ctx().layerList, &layers_);
  EXPECT_EQ(window_.layerManager.get(), storyWindowList_);
}

class MusicGameRestoreTest : public MusicGameTest,
                             public testing::WithParamInterface<uint32_t /* load request at */> {};

TEST_P(MusicGameRestoreTest, TheStoryComesBack) {
  sd().TransitionWaitType = 3;
  sd().ReadSkipFlag = 1;
  sd().SkipFlag = 1;
  sd().SaveEnableMode = 1;
  clock_.loadRequestAt = GetParam();
  clock_.Press('X', 1000);
  bool privateList = false;
  clock_.onTick = [&](uint32_t) {
    privateList = window_.layerManager.get() != storyWindowList_ &&
                  ctx().layerList == window_.layerManager.get() && sd().SaveEnableMode == 0 &&
                  sd().SkipFlag == 0 && sd().ReadSkipFlag == 0 && sd().TransitionWaitType == 1;
  };
  const uint32_t before = clock_.Now();
  EXPECT_EQ(Play("3,1000"), GetParam() ? 0 : 1);
  EXPECT_TRUE(privateList);
  EXPECT_EQ(window_.layerManager.get(), storyWindowList_);
  EXPECT_EQ(ctx().layerList, &layers_);
  EXPECT_EQ(sd().TransitionWaitType, 3);
  EXPECT_EQ(sd().ReadSkipFlag, 1);
  EXPECT_EQ(sd().SkipFlag, 1);
  EXPECT_EQ(sd().SaveEnableMode, 1);
  // Drawing stays stopped until the script's next transition.
  EXPECT_EQ(window_.drawingStopped, 1);
  if (GetParam()) {
    // The request ended the play and the pause: no 3 s wait after it.
    EXPECT_LT(clock_.Elapsed(), GetParam() + 1000);
  } else {
    EXPECT_GE(uint32_t(clock_.Now() - before), 6000u + 3000u);
  }
}

INSTANTIATE_TEST_SUITE_P(EndAndLoadRequest, MusicGameRestoreTest, testing::Values(0u, 500u));

TEST_F(MusicGameTest, NotesBeyondTheLayersRoomAreJudgedAllTheSame) {
  // 600 notes on track 1 and 600 on track 3: the notes layer holds 999 sprites.
  std::string chart;
  for (int i = 0; i < 600; ++i) chart += "1," + std::to_string(1000 + i) + "\n";
  for (int i = 0; i < 599; ++i) chart += "3," + std::to_string(1000 + i) + "\n";
  chart += "3,10000\n";
  clock_.Press('X', 10000);
  EXPECT_EQ(Play(chart), 1);
  size_t spriteBoxes = 0;
  for (const auto& b : boxes_.Boxes()) spriteBoxes += b.title == "Sprite Error";
  EXPECT_EQ(spriteBoxes, 1u);
}

TEST_F(MusicGameTest, TheMusicStreamsFromSoundOne) {
  test::ScopedPullDevice device;
  const std::vector<uint8_t> wav = test::ConstantWav(9, 176400);
  test::WriteBytes("music.wav", wav);
  SoundManager manager;
  ctx().soundManager = &manager;
  {
    SoundLockGuard lock;
    manager.GetOrCreate(1)->volume = 500;
  }
  Play("SoundFile,music.wav\n3,1000");
  SoundLockGuard lock;
  SoundEntry* e = manager.Find(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->stream, 1);
  EXPECT_EQ(e->volume, 1000);  // a fresh entry
  EXPECT_EQ(e->GetFileNames(), "music.wav");
  EXPECT_EQ(e->playing, 1);
  ctx().soundManager = nullptr;
}

}  // namespace
}  // namespace quox
