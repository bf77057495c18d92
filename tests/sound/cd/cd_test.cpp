// The CD-audio state: which commands request a track, the loop and silent rules, the
// fields saves store, the one lookup of the drive by its disc's label, and the track a load
// brings back.
#include "sound/cd/cd_player.h"

#include <gtest/gtest.h>

#include "core/system_data.h"
#include "script/command_table.h"
#include "sound/commands/sound_commands.h"
#include "support/command_args.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::Args;

// Copies text into the byte form that AddScript takes for a script's contents.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The player and the system data are process-wide, so both are reset before and after each test;
// otherwise the request count, the track or the skip flag of one test would show up in the next.
class CdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCdPlayer();
    sd().SetDefaults(nullptr);
    BindSoundCommands(table_);
    record_ = PushScriptRecord(ctx_);
    record_->skipMode = 1;
  }
  void TearDown() override {
    ResetCdPlayer();
    sd().SetDefaults(nullptr);
  }
  static SystemData& sd() { return GetSystemData(); }
  std::string Run(const char* name, const Args& args = {}) {
    return test::Shown(test::CallCommand(table_, name, ctx_, args));
  }
  // The player's counter goes up by one for each track requested; comparing it before and after a
  // step tells a repeated request apart from a track that merely stayed current.
  static uint32_t Requests() { return GetCdPlayer().requests.load(); }
  static int32_t Current() { return GetCdPlayer().currentTrack.load(); }

  CommandTable table_ = MakeCommandTable();
  ScriptContext ctx_;
  ScriptRecord* record_ = nullptr;
};

// Steps of one case run on the same player, so the request counts add up. In the first case,
// tracks 3, 3, 4 give counts 1, 1, 2: the second command finds track 3 current and asks for
// nothing.
TEST_F(CdTest, RequestsLoopAndSilentRules) {
  struct Step {
    const char* command;
    Args args;
    uint32_t requests;  // after the step
    int32_t current;
  };
  struct Case {
    const char* what;
    bool skipping;
    std::vector<Step> steps;
  } cases[] = {
      {"the current track is not requested again",
       false,
       {{"CD", Args().Int(3), 1, 3}, {"CD", Args().Int(3), 1, 3}, {"CD", Args().Int(4), 2, 4}}},
      {"a looping track comes back when the silence ends",
       false,
       {{"CD", Args().Int(3).Int(1), 1, 3},
        {"CDSilentSet", Args().Int(1), 1, 3},
        {"CDSilentSet", Args().Int(0), 2, 3}}},
      {"a track that does not loop stops when the silence ends",
       false,
       {{"CD", Args().Int(3).Int(0), 1, 3},
        {"CDSilentSet", Args().Int(1), 1, 3},
        {"CDSilentSet", Args().Int(0), 1, 0}}},
      {"while skipping each request starts afresh",
       true,
       {{"CD", Args().Int(3), 1, 3}, {"CD", Args().Int(3), 2, 3}, {"CD", Args().Int(0), 2, 0}}},
      {"track 0 stops; other counts do nothing",
       false,
       {{"CD", Args().Int(3), 1, 3},
        {"CD", Args(), 1, 3},
        {"CD", Args().Int(5).Int(1).Int(1), 1, 3},
        {"CDSilentSet", Args(), 1, 3},
        {"CD", Args().Int(0), 1, 0}}},
  };
  for (const Case& c : cases) {
    // Each case counts its requests from 0, whatever the case before it left playing or silenced.
    ResetCdPlayer();
    sd().SkipFlag = c.skipping ? 1 : 0;
    for (const Step& s : c.steps) {
      Run(s.command, s.args);
      EXPECT_EQ(Requests(), s.requests) << c.what << ": " << s.command;
      EXPECT_EQ(Current(), s.current) << c.what << ": " << s.command;
    }
  }
}

// The second argument of "CD" is the loop mode. Track and mode are mirrored in the script context,
// which is where a save takes them from, so the test checks both places.
TEST_F(CdTest, StateForSavesAndQueries) {
  Run("CD", Args().Int(4).Int(1));
  EXPECT_EQ(ctx_.cdTrack, 4u);
  EXPECT_EQ(ctx_.cdLoopMode, 1u);
  EXPECT_EQ(GetCdPlayMode(), 1);
  Run("CD", Args().Int(6).Int(2));  // only 1 loops
  EXPECT_EQ(ctx_.cdLoopMode, 0u);
  Run("CD", Args().Int(7));  // one argument keeps the loop mode
  EXPECT_EQ(ctx_.cdLoopMode, 0u);
  // Changes the loop mode alone; the context and the player's own query must agree afterwards.
  Run("CDPlayMode", Args().Int(1));
  EXPECT_EQ(ctx_.cdLoopMode, 1u);
  EXPECT_EQ(GetCdPlayMode(), 1);

  EXPECT_EQ(Run("CDSilentGet"), "0");
  // 5 reads back as 1: the setting is a flag, and the number given is not kept.
  Run("CDSilentSet", Args().Int(5));
  EXPECT_EQ(Run("CDSilentGet"), "1");
  EXPECT_EQ(Run("CDPlayTime", Args().Int(1)), "-");
  EXPECT_EQ(GetCdElapsedMs(0), 0u);
}

TEST_F(CdTest, NameSetLooksForTheDriveOnceAndMatchesLabelStarts) {
  sd().CdDriveMode = 1;  // the settings name the drive: no lookup, but the call counts
  Run("CDNameSet", Args().Str("GAME"));
  EXPECT_FALSE(TakeCdNameSetFirstCall());
  // The call above used up the "first call" mark. Only after a reset does the next "CDNameSet"
  // take the lookup path, now with a drive mode that permits it.
  ResetCdPlayer();
  sd().CdDriveMode = 0;
  // A marker value: a label that no disc carries must leave the path as it was.
  sd().CdDrivePath = "unchanged";
  Run("CDNameSet", Args().Str("NO SUCH DISC ANYWHERE"));
  EXPECT_EQ(sd().CdDrivePath, "unchanged");
  EXPECT_FALSE(TakeCdNameSetFirstCall());

  // The order matters, since the first match wins: an empty label is the start of every label and
  // so gives /media/a.
  const std::vector<OpticalDisc> discs = {{"/dev/sr0", "MUSIC", "/media/a"},
                                          {"/dev/sr1", "GameDisc_1", "/media/game disc"},
                                          {"/dev/sr2", "", "/media/c"}};
  // The wanted label must be a beginning of the disc's label, with case ignored. "gamedisc" fits
  // "GameDisc_1", but "GameDisc_12" is longer than the disc's label and fits nothing.
  struct Case {
    std::string label;
    const char* mount;  // null: none
  } cases[] = {{"gamedisc", "/media/game disc"},
               {"GAMEDISC_1", "/media/game disc"},
               {"GameDisc_12", nullptr},
               {"music", "/media/a"},
               {"", "/media/a"},
               {"Game", "/media/game disc"},
               {"X", nullptr}};
  for (const Case& c : cases) {
    const OpticalDisc* d = MatchCdDriveLabel(discs, c.label);
    EXPECT_EQ(d ? d->mountPoint : std::string("-"), c.mount ? c.mount : "-") << c.label;
  }
}

// A load brings back the track the save holds, through the run loop's after-load hook.
TEST(CdLoad, ALoadRequestsTheSavedTrack) {
  // This test does not use the fixture, so it resets the shared player itself, here and at its
  // end.
  ResetCdPlayer();
  test::ScriptHarness h;
  BindSoundCommands(h.table());
  BindCdScriptHost(h.ctx().host);
  // Stands in for a script's load command: it only raises the request, and the run loop carries
  // out the load afterwards.
  BindCommand(h.table(), "LF", [](ScriptContext& c, int32_t, const ScriptArg*) {
    c.system->LoadRequestSlot = 1;
    c.system->LoadRequestFlag = 1;
    return std::optional<ScriptValue>();
  });
  // Replaces the reading of a save file: it switches to the other script and fills in the CD
  // fields as a stored save would. It requests no track itself, so a second request can only come
  // from the after-load hook.
  h.ctx().host.LoadSaveSlot = [](ScriptContext& c, int32_t) {
    LoadScriptByName(c, "loaded.qxs");
    c.cdTrack = 5;
    c.cdLoopMode = 1;
    return true;
  };
  h.AddScript("loaded.qxs", Bytes("CDSilentGet()\n"));
  h.AddScript("start.qxs", Bytes("CD(3)\nLF()\n"));
  EXPECT_TRUE(h.Run("start.qxs"));
  EXPECT_EQ(GetCdPlayer().currentTrack.load(), 5);
  // One request for CD(3) and one for the saved track 5.
  EXPECT_EQ(GetCdPlayer().requests.load(), 2u);
  EXPECT_EQ(GetCdPlayMode(), 1);
  ResetCdPlayer();
}

}  // namespace
}  // namespace quox
