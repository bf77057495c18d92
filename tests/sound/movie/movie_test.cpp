// classMovie on a recording player and the fake clock: the start volume in both forms, the
// fade, what ends a movie (skippable or not), the cursor, stale and later hook removals,
// and the box for a file that does not play.
#include "sound/movie/movie.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/input.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

// What the recording player saw, and how it behaves.
struct PlayerScript {
  // WaitForCompletion reports the end on this call (counting from 1).
  int endOnWait = 5;
  // Called on every WaitForCompletion with its number, before it answers.
  std::function<void(int)> onWait;

  std::vector<std::string> calls;
  // Every volume asked for, the refused ones too, while volume below keeps the last one accepted.
  std::vector<int32_t> volumesAsked;
  // The clock at each request, index for index with volumesAsked.
  std::vector<uint32_t> volumeTimes;
  int32_t volume = 0;
  int waits = 0;
  // Set by Stop; from then on WaitForCompletion reports the end, whatever endOnWait says.
  bool stopped = false;
  std::string openedPath;
};

// Keeps its whole state in the PlayerScript, which outlives it: the movie owns the player, and the
// tests look at the record after Play has returned.
class RecordingPlayer : public MoviePlayer {
 public:
  explicit RecordingPlayer(PlayerScript& s) : s_(s) {}
  bool Play() override { return Call("play"); }
  bool Pause() override { return Call("pause"); }
  void Stop() override {
    s_.stopped = true;
    Call("stop");
  }
  int64_t PositionMs() override { return 40; }
  bool SetVolume(int32_t v) override {
    // Recorded before the range check, so that a refused request can be seen as well. For 10000
    // the record grows, the answer is false and volume stays as it was.
    s_.volumesAsked.push_back(v);
    s_.volumeTimes.push_back(TimeGetTime());
    if (v < -10000 || v > 0) return false;
    s_.volume = v;
    return true;
  }
  int32_t Volume() override { return s_.volume; }
  bool Show(WindowHandle) override { return Call("show"); }
  bool Hide() override { return Call("hide"); }
  bool WaitForCompletion(uint32_t ms) override {
    const int n = ++s_.waits;
    // The callback runs before the stop check, so a Stop it causes ends this same wait and not the
    // next one.
    if (s_.onWait) s_.onWait(n);
    if (s_.stopped || n >= s_.endOnWait) return true;
    // Time passes only on a wait that does not end the movie.
    Sleep(ms);
    return false;
  }
  bool LastPicture(std::vector<uint32_t>&, int&, int&) override { return false; }
  void Release() override { Call("release"); }

 private:
  bool Call(const char* what) {
    s_.calls.push_back(what);
    return true;
  }
  PlayerScript& s_;
};

class ClassMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sd().SetDefaults(nullptr);
    test::WriteBytes("op.mpg", {1, 2, 3});
    MovieCalls calls;
    calls.open = [this](const std::string& path,
                        std::string* reason) -> std::unique_ptr<MoviePlayer> {
      script_.openedPath = path;
      // A null player with a reason is how open says that a file does not play.
      if (refuse_) {
        *reason = "no video stream that decodes";
        return nullptr;
      }
      return std::make_unique<RecordingPlayer>(script_);
    };
    calls.cursorMessage = [this](WindowHandle, uint32_t message) {
      cursorMessages_.push_back(message);
      // Does the window's part at once, so the movie finds cursorHidden changed as soon as it has
      // sent the message.
      window_.cursorHidden = message == WM_APP_HIDECURSOR ? 1 : 0;
    };
    // The new calls capture this fixture, so TearDown has to put the previous ones back before it
    // is destroyed.
    previous_ = Movie().SetCalls(std::move(calls));
    Movie().volume = 1000;
    // A known start, so that the pointer counts as moved only where a test moves it.
    SetPointerPosition(100, 100);
  }
  void TearDown() override {
    Movie().SetCalls(std::move(previous_));
    Movie().volume = 1000;
    sd().SetDefaults(nullptr);
  }
  static SystemData& sd() { return GetSystemData(); }

  // Asks for the name in capitals though the file is in small letters, so each call also relies on
  // the lookup ignoring case. It clears only the call list; a test that plays twice replaces
  // script_ to reset the waits.
  bool Play(bool skippable = true) {
    script_.calls.clear();
    return Movie().Play(window_, "OP.MPG", skippable);
  }
  // A movie message from the UI thread, as the window's fan-out hands it.
  void Message(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) {
    Movie().OnWindowMessage(nullptr, message, wParam, lParam);
  }

  test::ScopedTempDir dir_;
  FakeTimeSource clock_;
  ScopedTimeSource clockScope_{&clock_};
  RecordingMessageBoxes boxes_;
  classMainWindow window_;
  PlayerScript script_;
  bool refuse_ = false;
  std::vector<uint32_t> cursorMessages_;
  MovieCalls previous_;
};

// The linear form is (volume - 1000) * 10, so 500 gives -5000. The logarithmic values fit 3333 *
// log10(volume / 1000), so 100 gives -3333 and 500 gives -1003. Zero and below give -10000 in both
// forms, but the upper end is not clamped: 2000 gives 10000.
TEST(MovieStartVolume, BothFormsAndTheEnds) {
  struct Case {
    bool logarithmic;
    int32_t volume, hundredths;
  };
  const Case cases[] = {
      {false, 500, -5000}, {false, 100, -9000}, {false, 1000, 0},     {true, 100, -3333},
      {true, 500, -1003},  {true, 1000, 0},     {false, 0, -10000},   {true, 0, -10000},
      {false, -5, -10000}, {true, -5, -10000},  {false, 2000, 10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MovieStartVolume(c.volume, c.logarithmic), c.hundredths)
        << c.logarithmic << " " << c.volume;
  }
}

TEST_F(ClassMovieTest, PlaysInOrderAndReleasesThePlayerAfterTheHook) {
  script_.onWait = [&](int) { EXPECT_TRUE(window_.HasHookOfKind(kHookMovie)); };
  EXPECT_TRUE(Play());
  EXPECT_FALSE(window_.HasHookOfKind(kHookMovie));
  EXPECT_NE(script_.openedPath.find("op.mpg"), std::string::npos);
  // There is no "stop", because the movie ran to its own end. Volume requests are kept apart and
  // do not show up in this list.
  const std::vector<std::string> expected = {"play", "show", "pause", "hide", "release"};
  EXPECT_EQ(script_.calls, expected);
  EXPECT_EQ(script_.waits, 5);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ClassMovieTest, TooLoudAVolumeIsRefusedAndTheMovieKeepsFullVolume) {
  Movie().volume = 2000;
  // The linear form turns 2000 into 10000, above the player's limit of 0. The refusal leaves the
  // player at 0, which is full volume.
  script_.onWait = [&](int) { EXPECT_EQ(script_.volume, 0); };
  EXPECT_TRUE(Play());
  EXPECT_EQ(script_.volumesAsked.front(), 10000);
}

// Each list holds the start volume, the volume the fade begins at, and ten steps down to -10000.
// From -5000 a step is 500. In the logarithmic case the movie starts at -3333, but the fade begins
// at the linear value for 100, -9000, and so goes in steps of 100. A movie already at -10000 still
// makes all the requests.
TEST_F(ClassMovieTest, FadesOutLinearlyInTenStepsOfFiftyMs) {
  struct Case {
    uint8_t volumeType;
    int32_t volume;
    std::vector<int32_t> asked;
  };
  const Case cases[] = {
      {0,
       500,
       {-5000, -5000, -5500, -6000, -6500, -7000, -7500, -8000, -8500, -9000, -9500, -10000}},
      {1,
       100,
       {-3333, -9000, -9100, -9200, -9300, -9400, -9500, -9600, -9700, -9800, -9900, -10000}},
      {0,
       -5,
       {-10000, -10000, -10000, -10000, -10000, -10000, -10000, -10000, -10000, -10000, -10000,
        -10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    script_ = PlayerScript{};
    sd().SoundVolumeType = c.volumeType;
    Movie().volume = c.volume;
    EXPECT_TRUE(Play());
    EXPECT_EQ(script_.volumesAsked, c.asked);
    ASSERT_EQ(script_.volumeTimes.size(), 12u);
    // Entry 0 is the start volume and entry 1 the begin of the fade, so the ten gaps measured
    // start at entry 2: 500 ms in all.
    for (size_t i = 2; i < 12; ++i)
      EXPECT_EQ(script_.volumeTimes[i] - script_.volumeTimes[i - 1], 50u);
    EXPECT_EQ(script_.volume, -10000);
  }
}

// Each input comes during the second wait. A click or a key ends only a skippable movie; the
// cancel message and the four flags end both kinds.
TEST_F(ClassMovieTest, WhatEndsAMovieSkippableOrNot) {
  enum Input { kClick, kKey, kCancel, kExit, kQuit, kLoad, kRestart };
  struct Case {
    const char* name;
    Input input;
    bool endsUnskippable;
  };
  const Case cases[] = {
      {"a click", kClick, false},
      {"a key", kKey, false},
      {"the cancel message", kCancel, true},
      {"ExitFlag", kExit, true},
      {"QuitFlag", kQuit, true},
      {"LoadRequestFlag", kLoad, true},
      {"RestartFlag", kRestart, true},
  };
  for (const Case& c : cases) {
    for (bool skippable : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (skippable ? ", skippable" : ", not skippable"));
      // Clears the flag set by the case before, which would otherwise end this movie too.
      sd().SetDefaults(nullptr);
      script_ = PlayerScript{};
      // Far beyond the second wait, so an early end cannot be mistaken for the player's own.
      script_.endOnWait = 50;
      script_.onWait = [&](int n) {
        if (n != 2) return;
        switch (c.input) {
          case kClick:
            Message(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
            break;
          case kKey:
            Message(WM_KEYDOWN, VK_RETURN, 1);
            break;
          case kCancel:
            Message(WM_DESTROY);
            break;
          case kExit:
            sd().ExitFlag = 1;
            break;
          case kQuit:
            sd().QuitFlag = 1;
            break;
          case kLoad:
            sd().LoadRequestFlag = 1;
            break;
          case kRestart:
            sd().RestartFlag = 1;
            break;
        }
      };
      EXPECT_TRUE(Play(skippable));
      const bool ends = skippable || c.endsUnskippable;
      EXPECT_EQ(script_.waits, ends ? 2 : 50);
      // Only the cancel message stops the player itself. After the other inputs the movie just
      // does not wait again, and Stop is never called.
      EXPECT_EQ(script_.stopped, c.input == kCancel);
    }
  }
}

// A cursor that was visible is hidden at the start, shown on the first move and shown again at the
// end. One that was hidden before gets the hide message alone and stays hidden even when the
// pointer moves.
TEST_F(ClassMovieTest, TheCursorIsHiddenShownWhenMovedAndGivenBack) {
  struct Case {
    bool hiddenBefore, moved;
    std::vector<uint32_t> messages;
  };
  const Case cases[] = {
      {false, false, {WM_APP_HIDECURSOR, WM_APP_SHOWCURSOR}},
      {false, true, {WM_APP_HIDECURSOR, WM_APP_SHOWCURSOR, WM_APP_SHOWCURSOR}},
      {true, false, {WM_APP_HIDECURSOR}},
      {true, true, {WM_APP_HIDECURSOR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hiddenBefore) + std::to_string(c.moved));
    script_ = PlayerScript{};
    cursorMessages_.clear();
    window_.cursorHidden = c.hiddenBefore ? 1 : 0;
    // Goes back to the start point before Play, as the case before may have left the pointer
    // elsewhere.
    SetPointerPosition(100, 100);
    script_.onWait = [&](int n) {
      if (n == 2 && c.moved) SetPointerPosition(140, 120);
      // Moved once: shown for the rest of the movie, not again.
      if (n == 3 && c.moved) SetPointerPosition(150, 120);
    };
    EXPECT_TRUE(Play());
    EXPECT_EQ(cursorMessages_, c.messages);
    EXPECT_EQ(window_.cursorHidden.load(), c.hiddenBefore ? 1 : 0);
  }
}

TEST_F(ClassMovieTest, AStaleHookRemovalLeavesTheMoviePlayingALaterOneStopsIt) {
  // A key wait just before the movie: its removal is posted and arrives late.
  classMovie waiter;
  window_.AddMessageHook(&waiter);
  window_.RemoveMessageHook(&waiter);
  // The count after the waiter's removal is the number its late message carries. The movie starts
  // at this count, so a number no higher than it belongs to an earlier hook and is ignored.
  const uint32_t stale = window_.HookRemovals();
  script_.onWait = [&](int n) {
    if (n == 1) Message(WM_APP_HOOKREMOVED, stale);
  };
  EXPECT_TRUE(Play());
  EXPECT_EQ(script_.waits, 5);
  EXPECT_FALSE(script_.stopped);

  script_ = PlayerScript{};
  // Read anew, since the first Play has put up and taken down a hook of its own. One above the
  // count stands for a removal made during this movie.
  const uint32_t later = window_.HookRemovals() + 1;
  script_.onWait = [&](int n) {
    if (n == 1) Message(WM_APP_HOOKREMOVED, later);
  };
  EXPECT_TRUE(Play());
  EXPECT_EQ(script_.waits, 1);
  EXPECT_TRUE(script_.stopped);
}

TEST_F(ClassMovieTest, ADisplayChangeEndsTheMovieOnlyInFullScreen) {
  // Played as not skippable and with the end set far off, so a finish on the first wait can only
  // come from the display change.
  for (uint8_t full : {0, 1}) {
    script_ = PlayerScript{};
    script_.endOnWait = 50;
    sd().FullScreen = full;
    script_.onWait = [&](int n) {
      if (n == 1) Message(WM_DISPLAYCHANGE, 32, MakeLParam(640, 480));
    };
    EXPECT_TRUE(Play(false));
    EXPECT_EQ(script_.waits, full ? 1 : 50);
  }
}

TEST_F(ClassMovieTest, AFileThatDoesNotPlayGivesTheBoxAndFalse) {
  // A made-up handle that is only compared with the box's owner, never used as a window.
  sd().ApplicationWindow = reinterpret_cast<void*>(0x1234);
  struct Case {
    const char* name;
    const char* file;
    bool refuse;
  };
  // The missing file fails at the lookup; the other is found, but open refuses it. Both must look
  // the same from outside.
  const Case cases[] = {{"missing", "nothing.mpg", false}, {"no movie", "op.mpg", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    cursorMessages_.clear();
    refuse_ = c.refuse;
    script_ = PlayerScript{};
    EXPECT_FALSE(Movie().Play(window_, c.file, true));
    ASSERT_EQ(boxes_.Count(), 1u);
    const MessageBoxRequest box = boxes_.Boxes()[0];
    EXPECT_EQ(box.text, "DirectShow VideoDecoderError");
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(box.owner, sd().ApplicationWindow);
    EXPECT_TRUE(script_.calls.empty());
    // Only the show message goes out: the cursor was never hidden for a movie that did not start.
    EXPECT_EQ(cursorMessages_, std::vector<uint32_t>{WM_APP_SHOWCURSOR});
    EXPECT_FALSE(window_.HasHookOfKind(kHookMovie));
  }
}

}  // namespace
}  // namespace quox
