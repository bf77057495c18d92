// The player host's sounds by number, over the context's sound manager.
#include <gtest/gtest.h>

#include <fstream>

#include "app/game_main.h"
#include "sound/sound_test_util.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

TEST(PlayerSound, MembersReachTheManagerByNumber) {
  test::ScopedPullDevice dev;
  test::ScopedTempDir dir;
  const std::vector<uint8_t> wav = test::ConstantWav(9, 176400);
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before Load opens it.
  std::ofstream("v.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  ScriptContext ctx;
  PlayerHost p = MakeHeadlessPlayerHost();
  FillPlayerSoundMembers(p);

  // Without a manager nothing happens.
  p.Play(ctx, 1);
  p.PlayTemporaryCopy(ctx, 1);
  EXPECT_FALSE(p.IsSkipSoundPlaying(ctx));

  SoundManager m;
  ctx.soundManager = &m;
  m.SetGroup(0, 0, 9);
  m.FindGroup(0)->SetAutomodeSkip(4);
  SoundEntry* e = m.GetOrCreate(1);
  e->Load("v.wav");
  p.Play(ctx, 1);
  EXPECT_EQ(e->GetState(), 1);
  EXPECT_TRUE(p.IsSkipSoundPlaying(ctx));
  p.FadeOutSkipSounds(ctx, 100);
  // The fade marks the entry to stop at its end; the explicit Stop below is what the test relies
  // on for state 0.
  EXPECT_EQ(e->stopAtEnd, 1);
  p.Stop(ctx, 1);
  EXPECT_EQ(e->GetState(), 0);
  EXPECT_FALSE(p.IsSkipSoundPlaying(ctx));

  p.PlayTemporaryCopy(ctx, 1);
  // The copy is a second entry behind the original, already marked for deletion while it plays.
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_TRUE(m.entries.back()->deleting);
  EXPECT_EQ(m.entries.back()->GetState(), 1);
  p.Play(ctx, 2);  // no such sound
  // The manager is declared after the context and so is destroyed first; clearing the pointer
  // keeps the context from outliving what it points to.
  ctx.soundManager = nullptr;
}

}  // namespace
}  // namespace quox
