/*
 * Runs the five-track rhythm minigame on a layer list of its own and returns the number of hits to
 * the script. PlayMusicGame swaps that list in, loads the chart and pictures, runs
 * PlayMusicGameLoop, shows the result and puts the engine's state back. During play, MusicGameTick
 * scrolls the notes layer by the elapsed time and judges one note per track against its key. The
 * layers are shared with the frame thread, so they are touched under the RenderLock, which is let
 * go before every sleep or wait.
 */
#include "player/minigame/music_game.h"

#include <algorithm>
#include <cstdio>

#include "core/abortable_sleep.h"
#include "core/numeric.h"
#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/scene_commands/layer_move.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/window/input.h"
#include "player/modes/modes.h"
#include "player/player_commands.h"
#include "player/player_host.h"
#include "player/wait/selecter.h"
#include "sound/engine/sound_lock.h"
#include "sound/engine/sound_manager.h"

namespace quox {

namespace {

// Layers 40, 51 to 55 and 61 to 65 stay hidden: their images are the sources for the sprites
// placed on layers 0 (characters, hit effects) and 10 (notes).
constexpr int32_t kBackLayer = 0;
constexpr int32_t kNotesLayer = 10;
constexpr int32_t kWaitLayer = 20;
constexpr int32_t kEffectLayer = 40;
constexpr int32_t kNotePictureLayer = 51;  // 51..55, one per track
constexpr int32_t kCharacterLayer = 61;    // 61..65
constexpr int32_t kTopLayer = 100;
constexpr int32_t kMusicSound = 1;

constexpr int32_t kTransitionCrossfade = 2;
constexpr int32_t kTransitionMs = 1000;
constexpr uint32_t kTickMs = 10;
// Both ends are exclusive: a note at 6000 ms can be hit from 5851 to 6149 ms.
constexpr uint32_t kJudgeWindowMs = 150;
constexpr int64_t kJudgeLineY = 536;
constexpr int32_t kPauseSliceMs = 100;

constexpr const char kBlackPicture[] = "system\\black.png";

// What differs from track to track: the key, the pictures, the places of character and effect, and
// the timing correction of the note picture.
struct TrackLook {
  int vk;
  const char* notePicture;
  const char* characterPicture;
  int32_t characterX, characterY;
  int32_t effectX, effectY;
  int64_t noteOffset;  // ms taken from a note's time so that its picture meets the line
};

// Indexed by track from 0, so track 1 of a chart is the Z key. The virtual-key codes of letters
// equal their capital ASCII codes.
const TrackLook kTrackLooks[kMusicTrackCount] = {
    {'Z', "system\\game\\minigame_button_red.qxg", "system\\game\\minigame_ulena.qxg", 9, 11, 447,
     501, 34},
    {'S', "system\\game\\minigame_button_yellow.qxg", "system\\game\\minigame_pirane.qxg", 79, 151,
     502, 492, 3},
    {'X', "system\\game\\minigame_button_white.qxg", "system\\game\\minigame_hosavi.qxg", 9, 291,
     558, 491, 0},
    {'D', "system\\game\\minigame_button_green.qxg", "system\\game\\minigame_kalemi.qxg", 79, 431,
     617, 492, 3},
    {'C', "system\\game\\minigame_button_blue.qxg", "system\\game\\minigame_rusa.qxg", 9, 571, 670,
     500, 34},
};

// Character poses; a track with its flag set uses the second set (3, 4, 5).
constexpr int32_t kPoseNormal = 0;
constexpr int32_t kPoseHit = 1;
constexpr int32_t kPoseMiss = 2;
constexpr int32_t kSecondPoseSet = 3;

// The x of a note of the track at screen height y; the tracks slant towards the centre.
int32_t NoteX(int32_t track, int64_t y) {
  // At the judge line, y 536, track 0 is at 367 + 120 = 487 and track 4 at 848 - 120 = 728. The
  // middle track runs straight down.
  switch (track) {
    case 0:
      return int32_t(367 + y * 152 / 676);
    case 1:
      return int32_t(487 + y * 81 / 650);
    case 2:
      return 607;
    case 3:
      return int32_t(731 - y * 81 / 650);
    default:
      return int32_t(848 - y * 152 / 676);
  }
}

// A sprite showing character n of the source at (x, y) on the layer, drawable and played
// once; null when the source lacks it or the layer is full. The caller holds the RenderLock.
Sprite* AttachMusicGameSprite(Layer& layer, Graphic* source, int32_t x, int32_t y,
                              int32_t character) {
  auto sprite = std::make_unique<Sprite>();
  if (!sprite->SetGraphic(source, character, x, y, 1, 1)) return nullptr;
  // The layer owns the sprite once it is added; callers get a borrowed pointer that is valid as
  // long as the layer keeps the sprite.
  Sprite* raw = sprite.get();
  if (!layer.AddSprite(sprite)) return nullptr;
  layer.Invalidate();
  return raw;
}

// The second set starts at character 3, so a hit with the flag set shows character 4. The pose
// stays until the track's next hit or miss.
void SetPose(Sprite* character, uint8_t secondSet, int32_t pose) {
  if (character) character->SetCharacter(pose + (secondSet ? kSecondPoseSet : 0));
}

void FadeOutMusicGameSound(ScriptContext& ctx) {
  if (!ctx.soundManager) return;
  SoundLockGuard lock;
  if (SoundEntry* e = ctx.soundManager->Find(kMusicSound)) e->FadeOutAndStop(1000);
}

// Sound 1 made afresh with the music as a stream; the files are read outside the lock.
// The start time is taken just before it plays.
uint32_t StartMusic(ScriptContext& ctx, const std::string& file) {
  SoundManager* manager = ctx.soundManager;
  // Without sound the game still runs, since its time comes from this clock and not from the
  // music's position.
  if (!manager) return TimeGetTime();
  {
    SoundLockGuard lock;
    manager->Delete(kMusicSound);
    manager->GetOrCreate(kMusicSound);
  }
  SoundSegments segments = ReadSoundFiles(file);
  {
    SoundLockGuard lock;
    // The entry is looked up again after each unlocked stretch, because another thread may have
    // removed it meanwhile.
    if (SoundEntry* e = manager->Find(kMusicSound)) {
      e->LoadSegments(std::move(segments));
      e->stream = 1;
    }
  }
  const uint32_t start = TimeGetTime();
  SoundLockGuard lock;
  if (SoundEntry* e = manager->Find(kMusicSound)) e->Play();
  return start;
}

struct PlayState {
  // Per track, the first note not yet judged. It only moves forward; at noteCount the track is
  // finished.
  std::array<uint32_t, kMusicTrackCount> next{};
  // The key state at the previous tick, which turns a held key into a single press.
  std::array<bool, kMusicTrackCount> wasDown{};
  std::array<Sprite*, kMusicTrackCount> characters{};
};

// One tick at `elapsed` ms of music: the notes' places, then the judgement of each track's
// current note against its key. The caller holds the RenderLock.
void MusicGameTick(MusicGameLayers& layers, MusicGameData& game, PlayState& state,
                   uint32_t elapsed) {
  // This must match the divisor that PlayMusicGameLoop used for noteY, or the notes miss the line.
  // The floor of 1 also prevents a division by zero.
  const int64_t speed = std::max(game.msPerPixel, 1);
  const int64_t layerY = int64_t(elapsed) / speed + kJudgeLineY;
  Layer* notes = layers.GetLayer(kNotesLayer);
  // The whole layer scrolls, so a sprite's y inside it stays fixed and only its x changes to
  // follow the slant.
  notes->y = double(layerY);
  for (int32_t t = 0; t < kMusicTrackCount; ++t) {
    MusicGameTrack& track = game.tracks[size_t(t)];
    for (uint32_t i = 0; i < track.noteCount; ++i) {
      Sprite* s = track.noteSprite[i];
      if (!s) continue;
      const int64_t y = track.noteY[i] + layerY;
      // Missed notes keep falling until they leave the bottom; hit ones vanish at once.
      if (y >= 1 && y <= 719 && !track.noteHit[i]) {
        s->drawable = 1;
        s->x = NoteX(t, y);
      } else {
        s->drawable = 0;
      }
    }
  }
  notes->Invalidate();

  for (int32_t t = 0; t < kMusicTrackCount; ++t) {
    // Any set bit counts, including the one for a press since the last call, so a tap shorter than
    // a tick is not lost.
    const bool down = GetAsyncKeyState(kTrackLooks[t].vk) != 0;
    const bool pressed = down && !state.wasDown[size_t(t)];
    // Stored before the early exits below, so a key already held when a note's window opens does
    // not count as a press.
    state.wasDown[size_t(t)] = down;
    MusicGameTrack& track = game.tracks[size_t(t)];
    uint32_t& i = state.next[size_t(t)];
    if (i >= track.noteCount) continue;
    // Unsigned as the note times are: a window reaching below 0 wraps, so such a note
    // can only be missed.
    const uint32_t low = track.noteTime[i] - kJudgeWindowMs;
    const uint32_t high = track.noteTime[i] + kJudgeWindowMs;
    const uint8_t secondSet = game.characterFlags[size_t(t)];
    // A press outside the window has no effect and costs nothing. Where two windows overlap, the
    // press goes to the earlier note, as the index moves on by at most one per tick.
    if (low < elapsed && elapsed < high) {
      if (!pressed) continue;
      if (Sprite* effect = track.hitEffect) {
        effect->RestartAnimation();
        effect->drawable = 1;
        effect->Invalidate();
      }
      track.noteHit[i] = 1;
      if (Sprite* s = track.noteSprite[i]) s->drawable = 0;
      ++game.hitCount;
      SetPose(state.characters[size_t(t)], secondSet, kPoseHit);
      ++i;
    } else if (elapsed > high) {
      ++game.missCount;
      SetPose(state.characters[size_t(t)], secondSet, kPoseMiss);
      ++i;
    }
  }
}

// The wait picture drops in, waits for a click anywhere and goes up again.
void ShowWaitPicture(MusicGameLayers& layers) {
  ScriptContext& ctx = layers.context();
  SystemData& sd = *ctx.system;
  {
    RenderLockGuard lock(RenderLock());
    Layer* l = layers.GetLayer(kWaitLayer);
    l->LoadGraphic("system\\game\\minigame_wait.png", nullptr);
    l->transmittance = 500;
    l->SetPosition(0, -720);
    l->SetVisible(1);
  }
  layers.MoveLayer(kWaitLayer, 300, 0, 0);
  // Without a window nothing can be clicked, so the picture goes straight up again.
  if (classWindow* window = layers.window()) {
    classSelecter selecter(window, &ctx);
    SelectItemSetArea(*selecter.AddItem(0), 0, 0, sd.WindowSize[0], sd.WindowSize[1]);
    // In slices, so that a request that came before the hook was in ends the wait too.
    while (!WaitAbortRequested(sd)) {
      selecter.Wait(kPauseSliceMs);
      if (selecter.waitResult != kWaitTimedOut) break;
    }
  }
  layers.MoveLayer(kWaitLayer, 300, 0, -720);
}

}  // namespace

// ---- the private layer list ----

MusicGameLayers::MusicGameLayers(ScriptContext& ctx) : ctx_(ctx), window_(GameWindow()) {
  Install();
}

MusicGameLayers::~MusicGameLayers() {
  // Both calls do nothing when already done, so PlayMusicGame can restore early while any other
  // way out is still covered here.
  RestoreSkipModes();
  Restore();
}

void MusicGameLayers::Install() {
  if (installed_) return;
  SystemData& sd = *ctx_.system;
  HoldDrawingForTransition();
  RenderLockGuard lock(RenderLock());
  private_ = std::make_unique<LayerManager>(ctx_.system);
  // The raw pointer keeps the list reachable after ownership moves to the window. Without a
  // window, private_ goes on owning it.
  list_ = private_.get();
  savedContextList_ = ctx_.layerList;
  if (window_) {
    savedWindowList_ = std::move(window_->layerManager);
    window_->layerManager = std::move(private_);
  }
  ctx_.layerList = list_;
  savedWaitType_ = sd.TransitionWaitType;
  sd.TransitionWaitType = 1;
  // The exchange reads the old mode and switches saving off in one atomic step.
  savedSaveEnable_ = sd.SaveEnableMode.exchange(0);
  installed_ = true;
}

void MusicGameLayers::Restore() {
  if (!installed_) return;
  SystemData& sd = *ctx_.system;
  HoldDrawingForTransition();
  {
    RenderLockGuard lock(RenderLock());
    if (window_) {
      private_ = std::move(window_->layerManager);
      window_->layerManager = std::move(savedWindowList_);
    }
    ctx_.layerList = savedContextList_;
    sd.TransitionWaitType = savedWaitType_;
    // This destroys the private layers and their sprites, so the sprite pointers in MusicGameData
    // and PlayState must not be used afterwards. The window and the context already point back to
    // the old list.
    private_.reset();
    list_ = nullptr;
  }
  sd.SaveEnableMode = savedSaveEnable_;
  installed_ = false;
}

void MusicGameLayers::SaveSkipModes() {
  // Call this before ClearSkipModesAndInput, or the zeros it writes are what gets restored.
  savedReadSkip_ = ctx_.system->ReadSkipFlag.load();
  savedSkip_ = ctx_.system->SkipFlag.load();
  skipModesSaved_ = true;
}

void MusicGameLayers::RestoreSkipModes() {
  if (!skipModesSaved_) return;
  ctx_.system->ReadSkipFlag = savedReadSkip_;
  ctx_.system->SkipFlag = savedSkip_;
  skipModesSaved_ = false;
}

Layer* MusicGameLayers::GetLayer(int32_t n) {
  // May add a layer to the list the frame thread draws, so the caller holds the RenderLock. Null
  // once Restore has dropped the list.
  if (!list_) return nullptr;
  Layer* l = list_->FindLayer(n);
  return l ? l : list_->CreateLayer(n);
}

void MusicGameLayers::HoldDrawingForTransition() {
  RenderLockGuard lock(RenderLock());
  DisplayHost& display = GetDisplayHost();
  // The current picture is drawn before drawing stops, so layer changes made next stay unseen
  // until RunTransition blends to them.
  if (display.Redraw) display.Redraw();
  if (window_) window_->drawingStopped = 1;
}

void MusicGameLayers::RunTransition(int32_t kind, int32_t ms) {
  if (window_) window_->Transition(kind, ms, nullptr);
}

void MusicGameLayers::LoadLayerShown(int32_t n, const char* file) {
  RenderLockGuard lock(RenderLock());
  if (Layer* l = GetLayer(n)) {
    l->LoadGraphic(file, nullptr);
    l->SetVisible(1);
  }
}

void MusicGameLayers::LoadLayerHidden(int32_t n, const char* file) {
  RenderLockGuard lock(RenderLock());
  if (Layer* l = GetLayer(n)) {
    l->SetVisible(0);
    l->LoadGraphic(file, nullptr);
  }
}

void MusicGameLayers::MoveLayer(int32_t n, int32_t ms, int32_t x, int32_t y) {
  {
    RenderLockGuard lock(RenderLock());
    if (Layer* l = GetLayer(n)) StartLayerMove(*l, ms, x, y);
  }
  // Only the frame thread moves the window's layers; without a window nothing would.
  if (!window_) return;
  SystemData& sd = *ctx_.system;
  for (;;) {
    {
      RenderLockGuard lock(RenderLock());
      // The layer is looked up on every pass, since it could go away during the unlocked sleep.
      // The wait ends when it is gone or no longer moving, or on an abort, which may leave the
      // move unfinished.
      Layer* l = list_ ? list_->FindLayer(n) : nullptr;
      if (!l || l->motionMode != 1) return;
    }
    if (!SleepForUnlessAborted(sd, kPauseSliceMs, kPauseSliceMs)) return;
  }
}

void ClearSkipModesAndInput(ScriptContext& ctx) {
  ctx.system->ReadSkipFlag = 0;
  ctx.system->SkipFlag = 0;
  AcknowledgeFourPresses(ctx);
}

// ---- the game ----

int32_t PlayMusicGameLoop(MusicGameLayers& layers, MusicGameData& game) {
  ScriptContext& ctx = layers.context();
  SystemData& sd = *ctx.system;
  game.hitCount = 0;
  game.missCount = 0;
  PlayState state;
  const int64_t speed = std::max(game.msPerPixel, 1);

  layers.HoldDrawingForTransition();
  {
    RenderLockGuard lock(RenderLock());
    Layer* back = layers.GetLayer(kBackLayer);
    for (int32_t t = 0; t < kMusicTrackCount; ++t) {
      const TrackLook& look = kTrackLooks[t];
      const int32_t pose = game.characterFlags[size_t(t)] ? kSecondPoseSet : kPoseNormal;
      state.characters[size_t(t)] =
          AttachMusicGameSprite(*back, &layers.GetLayer(kCharacterLayer + t)->image,
                                look.characterX, look.characterY, pose);
    }
  }
  layers.RunTransition(kTransitionCrossfade, kTransitionMs);
  {
    RenderLockGuard lock(RenderLock());
    layers.GetLayer(kNotesLayer)->SetPosition(0, 0);
    Layer* notes = layers.GetLayer(kNotesLayer);
    // The layer's first refusal shows its box; the notes after it get no sprite (they are
    // judged all the same).
    bool notesLayerFull = false;
    for (int32_t t = 0; t < kMusicTrackCount; ++t) {
      MusicGameTrack& track = game.tracks[size_t(t)];
      Graphic* picture = &layers.GetLayer(kNotePictureLayer + t)->image;
      for (uint32_t i = 0; i < track.noteCount; ++i) {
        // Later notes lie higher up. A note at 6000 ms with offset 34 and speed 6 gets y -994; at
        // 5966 ms the layer is at 994 + 536, which puts it on the line at 536.
        track.noteY[i] = -((int64_t(track.noteTime[i]) - kTrackLooks[t].noteOffset) / speed);
        track.noteHit[i] = 0;
        track.noteSprite[i] = nullptr;
        if (notesLayerFull) continue;
        auto sprite = std::make_unique<Sprite>();
        // The x of 610 is provisional: MusicGameTick sets the real one whenever it shows the note.
        if (!sprite->SetGraphic(picture, 0, 610, SaturateToInt32(track.noteY[i]), 1, 1)) continue;
        Sprite* raw = sprite.get();
        if (notes->AddSprite(sprite)) {
          track.noteSprite[i] = raw;
        } else {
          notesLayerFull = true;
        }
      }
    }
    notes->Invalidate();
    Layer* back = layers.GetLayer(kBackLayer);
    Graphic* effects = &layers.GetLayer(kEffectLayer)->image;
    for (int32_t t = 0; t < kMusicTrackCount; ++t) {
      const TrackLook& look = kTrackLooks[t];
      Sprite* s = AttachMusicGameSprite(*back, effects, look.effectX, look.effectY, 1);
      // Hidden until the track's first hit, which restarts its animation and shows it.
      if (s) s->drawable = 0;
      game.tracks[size_t(t)].hitEffect = s;
    }
  }

  ShowWaitPicture(layers);

  const uint32_t start = StartMusic(ctx, game.SoundFile);
  for (;;) {
    // Sleeping outside the lock leaves the frame thread time to draw between ticks.
    Sleep(kTickMs);
    // Unsigned subtraction stays right when the millisecond clock wraps past 32 bits.
    const uint32_t elapsed = TimeGetTime() - start;
    // Signed, so that a negative total ends the game at once.
    if (int64_t(elapsed) > int64_t(game.MusicTotalTime) || WaitAbortRequested(sd)) break;
    RenderLockGuard lock(RenderLock());
    MusicGameTick(layers, game, state, elapsed);
  }
  return game.hitCount;
}

int32_t PlayMusicGame(ScriptContext& ctx, const char* chart, int32_t border, int32_t speed,
                      const std::array<int32_t, kMusicTrackCount>& flags, int32_t background) {
  SystemData& sd = *ctx.system;
  // On the heap because the five tracks hold about 110 KB of note arrays with 8-byte pointers.
  auto game = std::make_unique<MusicGameData>();
  MusicGameLayers layers(ctx);
  layers.SaveSkipModes();
  ClearSkipModesAndInput(ctx);

  layers.HoldDrawingForTransition();
  layers.LoadLayerShown(kBackLayer, kBlackPicture);
  FadeOutMusicGameSound(ctx);
  layers.RunTransition(kTransitionCrossfade, kTransitionMs);

  // An unreadable chart leaves no notes and a total time of 0, so the play loop ends almost at
  // once with 0 hits.
  game->LoadChart(chart);
  game->msPerPixel = std::max(speed, 1);
  // The script's values go in after the chart so that they win over it; a negative border or a
  // background of 0 or less keeps the chart's own.
  if (border >= 0) game->SuccessBorder = border;
  for (int32_t t = 0; t < kMusicTrackCount; ++t)
    game->characterFlags[size_t(t)] = flags[size_t(t)] != 0 ? 1 : 0;
  if (background > 0) game->BackGraphicType = background;

  layers.HoldDrawingForTransition();
  // Anything outside 1 to 6 falls back to 1, which names minigame_bg01.png.
  const int32_t type =
      game->BackGraphicType >= 1 && game->BackGraphicType <= 6 ? game->BackGraphicType : 1;
  char backName[40];
  std::snprintf(backName, sizeof backName, "system\\game\\minigame_bg%02d.png", int(type));
  layers.LoadLayerShown(kBackLayer, backName);
  layers.LoadLayerShown(kNotesLayer, "system\\null.png");
  layers.LoadLayerHidden(kEffectLayer, "system\\game\\minigame_effect.qxg");
  for (int32_t t = 0; t < kMusicTrackCount; ++t) {
    layers.LoadLayerHidden(kNotePictureLayer + t, kTrackLooks[t].notePicture);
    layers.LoadLayerHidden(kCharacterLayer + t, kTrackLooks[t].characterPicture);
  }
  layers.RunTransition(kTransitionCrossfade, kTransitionMs);

  const int32_t hits = PlayMusicGameLoop(layers, *game);

  // Reaching the border exactly is a success, and a border of 0 cannot be failed.
  if (hits < game->SuccessBorder) {
    {
      RenderLockGuard lock(RenderLock());
      Layer* l = layers.GetLayer(kWaitLayer);
      l->LoadGraphic("SYSTEM\\game\\minigame_finish_bad.png", nullptr);
      l->transmittance = 100;
      l->SetPosition(0, -720);
      l->SetVisible(1);
    }
    // It drops and bounces.
    layers.MoveLayer(kWaitLayer, 300, 0, 0);
    layers.MoveLayer(kWaitLayer, 100, 0, -50);
    layers.MoveLayer(kWaitLayer, 100, 0, 0);
    layers.MoveLayer(kWaitLayer, 50, 0, -10);
    layers.MoveLayer(kWaitLayer, 50, 0, 0);
  } else {
    layers.HoldDrawingForTransition();
    layers.LoadLayerShown(kTopLayer, "SYSTEM\\game\\minigame_finish_good.png");
    layers.RunTransition(kTransitionCrossfade, kTransitionMs);
  }

  // Slept in slices so that an abort request cuts the three seconds short.
  SleepForUnlessAborted(sd, 3000, kPauseSliceMs);
  layers.HoldDrawingForTransition();
  layers.LoadLayerShown(kTopLayer, kBlackPicture);
  layers.RunTransition(kTransitionCrossfade, kTransitionMs);

  layers.RestoreSkipModes();
  layers.Restore();
  return hits;
}

namespace {

int32_t IntArgument(int32_t argc, const ScriptArg* args, int32_t i, int32_t otherwise) {
  // A missing argument and one of another type both give the default.
  return i < argc && args[i].IsInteger() ? args[i].Int() : otherwise;
}

std::optional<ScriptValue> CmdGamePartPlayMusic(ScriptContext& ctx, int32_t argc,
                                                const ScriptArg* args) {
  // Arguments: 0 chart, 1 border (-1 keeps the chart's), 2 milliseconds per pixel (default 6), 3
  // to 7 the character flags, 8 background (0 keeps the chart's).
  if (argc == 0) return ScriptValue::Integer(0);
  const char* chart = args[0].IsString() ? args[0].CStr() : "";
  std::array<int32_t, kMusicTrackCount> flags{};
  for (int32_t t = 0; t < kMusicTrackCount; ++t)
    flags[size_t(t)] = IntArgument(argc, args, 3 + t, 0);
  const int32_t hits =
      PlayMusicGame(ctx, chart, IntArgument(argc, args, 1, -1), IntArgument(argc, args, 2, 6),
                    flags, IntArgument(argc, args, 8, 0));
  return ScriptValue::Integer(hits);
}

const CommandBinding kMusicGameCommands[] = {
    {"GamePart_PlayMusic", CmdGamePartPlayMusic},
};

}  // namespace

void BindMusicGameCommands(CommandTable& table) { BindCommandList(table, kMusicGameCommands); }

}  // namespace quox
