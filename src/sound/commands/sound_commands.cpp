// The sound commands: loading, playing, looping, fading, stopping and querying numbered
// sounds, the volume groups and their silencing and skip flags, ducking, and the voice
// groups whose file names the history records. They work on ctx.soundManager and do
// nothing without one. Files are read without the SoundLock; sleeps are taken without it,
// so the sound thread keeps ticking meanwhile.
#include "sound/commands/sound_commands.h"

#include <algorithm>
#include <string>

#include "core/system_data.h"
#include "platform/clock.h"
#include "script/script_context.h"
#include "sound/engine/sound_lock.h"
#include "sound/engine/sound_manager.h"

namespace quox {

int32_t PerSoundGroupKey(int32_t number) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(number));
}

namespace {

using Result = std::optional<ScriptValue>;

constexpr int32_t kDefaultFadeMs = 1000;
// The time a new voice waits for the old one's fade, and that fade's length.
constexpr int32_t kVoiceFadeMs = 100;

Result Integer(int32_t v) { return ScriptValue::Integer(v); }

int32_t IntOr(int32_t argc, const ScriptArg* args, int32_t index, int32_t fallback) {
  return argc > index ? args[index].Int() : fallback;
}

// Delete, GetOrCreate and Load with segments read beforehand, under one hold of the lock.
SoundEntry* LoadFresh(SoundManager& m, int32_t n, SoundSegments segments) {
  SoundLockGuard lock;
  m.Delete(n);
  SoundEntry* e = m.GetOrCreate(n);
  e->LoadSegments(std::move(segments));
  return e;
}

// ---------------------------------------------------------------------------------------
// Loading and deleting

Result CmdSoundLoad(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 2) return std::nullopt;
  LoadFresh(*ctx.soundManager, args[0].Int(), ReadSoundFiles(args[1].Text()));
  return std::nullopt;
}

Result CmdSoundLoadStream(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 2) return std::nullopt;
  SoundSegments segments = ReadSoundFiles(args[1].Text());
  SoundLockGuard lock;
  SoundEntry* e = LoadFresh(*ctx.soundManager, args[0].Int(), std::move(segments));
  e->loopBackSegment = static_cast<uint32_t>(IntOr(argc, args, 2, 0));
  e->stream = 1;
  return std::nullopt;
}

Result CmdSoundDelete(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (ctx.soundManager && argc >= 1) ctx.soundManager->Delete(args[0].Int());
  return std::nullopt;
}

Result CmdSoundDeleteToFade(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return std::nullopt;
  SoundLockGuard lock;
  if (SoundEntry* e = ctx.soundManager->Find(args[0].Int()))
    e->FadeOutAndDelete(IntOr(argc, args, 1, kDefaultFadeMs));
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Playing

// A sound of a mute-on-skip group stays silent while the player skips: skip mode, read-skip
// over text already read, or a KeyInSkip key held; never in a record that may not skip.
bool MutedWhileSkipping(ScriptContext& ctx, int32_t n) {
  const ScriptRecord* rec = ExecutingRecord(ctx);
  if (!rec || rec->skipMode == 0) return false;
  {
    SoundLockGuard lock;
    if (!ctx.soundManager->IsMutedOnSkip(n)) return false;
  }
  const SystemData& sd = *ctx.system;
  return sd.SkipFlag != 0 || (sd.ReadSkipFlag != 0 && ctx.currentWordAlreadyRead != 0) ||
         ctx.host.IsKeyInSkipDown(ctx);
}

// The names of a voice join the pending voice of the next history record when its number
// lies in one of the history sound groups; a menu script's voices are not recorded.
void RecordPendingVoice(ScriptContext& ctx, int32_t n) {
  const ScriptRecord* rec = ExecutingRecord(ctx);
  if (rec && rec->inSubMenu == 1) return;
  std::string names;
  {
    SoundLockGuard lock;
    SoundManager& m = *ctx.soundManager;
    const uint32_t count = std::min<uint32_t>(ctx.historySoundGroupCount, 32);
    bool covered = false;
    for (uint32_t i = 0; i < count && !covered; ++i)
      covered = m.GroupContains(n, static_cast<int32_t>(ctx.historySoundGroups[i]));
    if (!covered) return;
    SoundEntry* e = m.Find(n);
    if (!e) return;
    names = e->GetFileNames();
  }
  if (!ctx.pendingVoice.empty()) ctx.pendingVoice += '\t';
  ctx.pendingVoice += names;
}

// "SoundPlay" (n[, files]).
void SoundPlay(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  SoundManager& m = *ctx.soundManager;
  const SystemData& sd = *ctx.system;
  const int32_t n = args[0].Int();
  const bool muted = MutedWhileSkipping(ctx, n);
  if (argc == 1) {
    if (muted) return;
    SoundLockGuard lock;
    SoundEntry* e = m.Find(n);
    // While skipping without drawing only looping sounds go on.
    if (e && (sd.SkipNoDraw == 0 || e->loop)) e->Play();
    return;
  }
  if (argc != 2) return;

  bool wasPlaying = false;
  {
    SoundLockGuard lock;
    // A voice after a key wait fades out the voice before it.
    if (m.IsFadedOnSkip(n)) {
      if (ctx.voiceSinceWait) {
        m.FadeOutSkipSounds(kVoiceFadeMs);
        if (sd.HistorySoundOn) {
          if (SoundEntry* replay = m.Find(sd.HistorySoundNumber))
            replay->FadeOutAndDelete(kVoiceFadeMs);
        }
      }
      ctx.voiceSinceWait = 0;
    }
    SoundEntry* e = m.Find(n);
    wasPlaying = e && e->GetState() != 0;
  }
  if (wasPlaying) Sleep(kVoiceFadeMs);

  SoundEntry* e = LoadFresh(m, n, ReadSoundFiles(args[1].Text()));
  if (!muted && sd.SkipNoDraw == 0) e->Play();
  RecordPendingVoice(ctx, n);
}

Result CmdSoundPlay(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (ctx.soundManager && argc >= 1) SoundPlay(ctx, argc, args);
  return std::nullopt;
}

// The entry frees itself once it has stopped, and lookups no longer see it.
Result CmdSoundPlayOneOnly(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return std::nullopt;
  SoundPlay(ctx, argc, args);
  SoundLockGuard lock;
  if (SoundEntry* e = ctx.soundManager->Find(args[0].Int())) e->deleting = 1;
  return std::nullopt;
}

Result CmdSoundPlayLoop(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return std::nullopt;
  SoundManager& m = *ctx.soundManager;
  const int32_t n = args[0].Int();
  if (argc == 1) {
    SoundLockGuard lock;
    if (SoundEntry* e = m.Find(n)) {
      e->loop = 1;
      e->Play();
    }
    return std::nullopt;
  }
  SoundSegments segments = ReadSoundFiles(args[1].Text());
  SoundLockGuard lock;
  SoundEntry* e = LoadFresh(m, n, std::move(segments));
  e->loop = 1;
  e->Play();
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Stopping

// "SoundStop" (n[, ms = 1000]): a fade-out stop that blocks the script for its time; at
// once while skipping or for a time of 0 or below.
Result CmdSoundStop(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return std::nullopt;
  SoundEntry* e = ctx.soundManager->Find(args[0].Int());
  if (!e) return std::nullopt;
  const int32_t ms = IntOr(argc, args, 1, kDefaultFadeMs);
  e->StopWait(ctx.host.IsSkipping(ctx) || ms <= 0 ? 0 : ms);
  return std::nullopt;
}

Result CmdSoundStopToFade(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return std::nullopt;
  SoundLockGuard lock;
  if (SoundEntry* e = ctx.soundManager->Find(args[0].Int()))
    e->FadeOutAndStop(IntOr(argc, args, 1, kDefaultFadeMs));
  return std::nullopt;
}

Result CmdSoundStopALL(ScriptContext& ctx, int32_t, const ScriptArg*) {
  if (!ctx.soundManager) return std::nullopt;
  SoundLockGuard lock;
  for (auto& e : ctx.soundManager->entries) e->FadeOutAndStop(500);
  return std::nullopt;
}

// "SoundPlayWait" (n): blocks while a one-shot sound plays, until a request or a skip.
Result CmdSoundPlayWait(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return std::nullopt;
  SoundManager& m = *ctx.soundManager;
  const int32_t n = args[0].Int();
  auto state = [&] {
    SoundLockGuard lock;
    SoundEntry* e = m.Find(n);
    return e ? e->GetState() : 0;
  };
  if (state() != 1) return std::nullopt;
  const SystemData& sd = *ctx.system;
  do {
    if (sd.LoadRequestFlag || sd.RestartFlag || sd.QuitFlag || sd.ExitFlag) break;
    if (ctx.host.IsSkipping(ctx)) break;
    Sleep(100);
  } while (state() == 1);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Entry settings and queries

Result CmdSoundLoopSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 2) return std::nullopt;
  SoundLockGuard lock;
  if (SoundEntry* e = ctx.soundManager->Find(args[0].Int())) e->loop = args[1].Int() != 0;
  return std::nullopt;
}

Result CmdSoundLoopGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return Integer(0);
  SoundLockGuard lock;
  SoundEntry* e = ctx.soundManager->Find(args[0].Int());
  return Integer(e && e->loop ? 1 : 0);
}

Result CmdSoundVolume(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc != 2) return Integer(0);
  SoundLockGuard lock;
  SoundEntry* e = ctx.soundManager->Find(args[0].Int());
  if (!e) return Integer(0);
  e->volume = args[1].Int();
  e->ApplyVolume();
  return Integer(e->volume);
}

Result CmdSoundVolumeToFade(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 2) return std::nullopt;
  SoundLockGuard lock;
  if (SoundEntry* e = ctx.soundManager->Find(args[0].Int()))
    e->VolumeToFade(args[1].Int(), IntOr(argc, args, 2, kDefaultFadeMs));
  return std::nullopt;
}

Result CmdSoundPlayCheck(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return Integer(0);
  SoundLockGuard lock;
  SoundEntry* e = ctx.soundManager->Find(args[0].Int());
  return Integer(e ? e->GetState() : 0);
}

Result CmdSoundLengthGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return Integer(0);
  SoundLockGuard lock;
  SoundEntry* e = ctx.soundManager->Find(args[0].Int());
  return Integer(e ? e->LengthMs() : 0);
}

// Positions are not kept: the sound is only looked up.
Result CmdSoundSeek(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (ctx.soundManager && argc >= 1) ctx.soundManager->Find(args[0].Int());
  return std::nullopt;
}

// "SoundSilentSet" (n, on): the per-sound group covering only n, made on first use.
Result CmdSoundSilentSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc != 2) return std::nullopt;
  SoundManager& m = *ctx.soundManager;
  const int32_t n = args[0].Int();
  const int32_t key = PerSoundGroupKey(n);
  SoundLockGuard lock;
  SoundGroup* g = m.FindGroup(key);
  if (!g) {
    m.SetGroup(key, n, n);
    g = m.FindGroup(key);
  }
  g->SetSilent(args[1].Int() == 1);
  return std::nullopt;
}

Result CmdSoundSilentGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc != 1) return Integer(0);
  SoundLockGuard lock;
  SoundGroup* g = ctx.soundManager->FindGroup(PerSoundGroupKey(args[0].Int()));
  return Integer(g && g->IsSilent() ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Groups

Result CmdSoundGroupSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc != 3 || args[0].Int() < 0) return std::nullopt;
  ctx.soundManager->SetGroup(args[0].Int(), args[1].Int(), args[2].Int());
  return std::nullopt;
}

// The group of the first argument under the lock, or null.
SoundGroup* GroupOf(ScriptContext& ctx, const ScriptArg* args) {
  return ctx.soundManager->FindGroup(args[0].Int());
}

Result CmdSoundGroupVolumeSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return Integer(0);
  SoundLockGuard lock;
  SoundGroup* g = GroupOf(ctx, args);
  if (!g) return Integer(0);
  return Integer(argc >= 2 ? g->SetVolume(args[1].Int()) : g->GetVolume());
}

Result CmdSoundGroupVolumeSetToFade(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 2 || argc > 3) return std::nullopt;
  SoundLockGuard lock;
  if (SoundGroup* g = GroupOf(ctx, args))
    g->VolumeToFade(args[1].Int(), IntOr(argc, args, 2, kDefaultFadeMs));
  return std::nullopt;
}

Result CmdSoundGroupVolumeGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc != 1) return Integer(0);
  SoundLockGuard lock;
  SoundGroup* g = GroupOf(ctx, args);
  return Integer(g ? g->GetVolume() : 0);
}

Result CmdSoundGroupSilentSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return Integer(0);
  SoundLockGuard lock;
  SoundGroup* g = GroupOf(ctx, args);
  if (!g) return Integer(0);
  if (argc >= 2) g->SetSilent(args[1].Int() == 1);
  return Integer(g->IsSilent() ? 1 : 0);
}

// Fades the group's volume to 1 (on) or 0 (off); the silent flag stays as it is.
Result CmdSoundGroupSilentSetToFade(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 2 || argc > 3) return std::nullopt;
  SoundLockGuard lock;
  if (SoundGroup* g = GroupOf(ctx, args))
    g->VolumeToFade(args[1].Int() == 1 ? 1 : 0, IntOr(argc, args, 2, kDefaultFadeMs));
  return std::nullopt;
}

Result CmdSoundGroupSilentGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc != 1) return Integer(0);
  SoundLockGuard lock;
  SoundGroup* g = GroupOf(ctx, args);
  return Integer(g && g->IsSilent() ? 1 : 0);
}

Result CmdSoundGroupAutomodeSkipSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return Integer(0);
  SoundLockGuard lock;
  SoundGroup* g = GroupOf(ctx, args);
  if (!g) return Integer(0);
  if (argc >= 2) g->SetAutomodeSkip(static_cast<uint32_t>(args[1].Int()));
  return Integer(static_cast<int32_t>(g->GetAutomodeSkip()));
}

Result CmdSoundGroupAutomodeSkipGet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc != 1) return Integer(0);
  SoundLockGuard lock;
  SoundGroup* g = GroupOf(ctx, args);
  return Integer(g ? static_cast<int32_t>(g->GetAutomodeSkip()) : 0);
}

// "SoundGroupRestrainTarget" (v[, g, ...]): the ducked volume (1000: no ducking) and, with
// groups, the groups that duck while a voice plays.
Result CmdSoundGroupRestrainTarget(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (!ctx.soundManager || argc < 1) return std::nullopt;
  SoundManager& m = *ctx.soundManager;
  SoundLockGuard lock;
  m.restrainVolume = args[0].Int();
  if (argc >= 2) {
    m.restrainTargets.clear();
    for (int32_t i = 1; i < argc; ++i) m.restrainTargets.push_back(args[i].Int());
  }
  return std::nullopt;
}

// "HistorySoundGroupSet" ([g, ...]): the voice groups (the low byte of each, at most 32);
// the list then joins the manager's voice groups.
Result CmdHistorySoundGroupSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  if (argc >= 1) {
    const int32_t count = std::min<int32_t>(argc, 32);
    ctx.historySoundGroups.fill(0);
    for (int32_t i = 0; i < count; ++i)
      ctx.historySoundGroups[size_t(i)] = static_cast<uint32_t>(args[i].Int()) & 0xFF;
    ctx.historySoundGroupCount = static_cast<uint32_t>(count);
  }
  if (!ctx.soundManager) return std::nullopt;
  int32_t list[32];
  const uint32_t count = std::min<uint32_t>(ctx.historySoundGroupCount, 32);
  for (uint32_t i = 0; i < count; ++i) list[i] = static_cast<int32_t>(ctx.historySoundGroups[i]);
  ctx.soundManager->AddHistoryGroups(list, static_cast<int32_t>(count));
  return std::nullopt;
}

const CommandBinding kSoundCommands[] = {
    {"SoundLoad", CmdSoundLoad},
    {"SoundLoadStream", CmdSoundLoadStream},
    {"SoundDelete", CmdSoundDelete},
    {"SoundDeleteToFade", CmdSoundDeleteToFade},
    {"SoundPlayLoop", CmdSoundPlayLoop},
    {"SoundPlay", CmdSoundPlay},
    {"SoundPlayOneOnly", CmdSoundPlayOneOnly},
    {"SoundStop", CmdSoundStop},
    {"SoundStopToFade", CmdSoundStopToFade},
    {"SoundLoopSet", CmdSoundLoopSet},
    {"SoundLoopGet", CmdSoundLoopGet},
    {"SoundVolume", CmdSoundVolume},
    {"SoundVolumeToFade", CmdSoundVolumeToFade},
    {"SoundStopALL", CmdSoundStopALL},
    {"SoundPlayWait", CmdSoundPlayWait},
    {"SoundPlayCheck", CmdSoundPlayCheck},
    {"SoundSilentSet", CmdSoundSilentSet},
    {"SoundSilentGet", CmdSoundSilentGet},
    {"SoundLengthGet", CmdSoundLengthGet},
    {"SoundSeek", CmdSoundSeek},
    {"SoundGroupSet", CmdSoundGroupSet},
    {"SoundGroupVolumeSet", CmdSoundGroupVolumeSet},
    {"SoundGroupVolumeSetToFade", CmdSoundGroupVolumeSetToFade},
    {"SoundGroupVolumeGet", CmdSoundGroupVolumeGet},
    {"SoundGroupSilentSet", CmdSoundGroupSilentSet},
    {"SoundGroupSilentSetToFade", CmdSoundGroupSilentSetToFade},
    {"SoundGroupSilentGet", CmdSoundGroupSilentGet},
    {"SoundGroupAutomodeSkipSet", CmdSoundGroupAutomodeSkipSet},
    {"SoundGroupAutomodeSkipGet", CmdSoundGroupAutomodeSkipGet},
    {"SoundGroupRestrainTarget", CmdSoundGroupRestrainTarget},
    {"HistorySoundGroupSet", CmdHistorySoundGroupSet},
};

}  // namespace

void BindSoundEntryCommands(CommandTable& table) { BindCommandList(table, kSoundCommands); }

void BindSoundCommands(CommandTable& table) {
  BindSoundEntryCommands(table);
  BindCdCommands(table);
  BindMidiCommands(table);
}

}  // namespace quox
