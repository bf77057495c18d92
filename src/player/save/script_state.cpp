// The script-state section of save files: a 348-byte header of offsets and scalar settings,
// the Flag block, the String bodies and table, the sound, layer and script records, and
// the particle, voice and cursor names. Offsets are absolute in the file.
#include <algorithm>
#include <cstring>

#include "core/system_data.h"
#include "display/scene/layer.h"
#include "display/scene/layer_manager.h"
#include "display/scene/render_lock.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "player/player_host.h"
#include "player/save/save_file.h"
#include "script/script_save.h"
#include "script/utility_commands.h"
#include "sound/engine/sound_manager.h"

namespace quox {

namespace {

// Word indexes of the script-state header.
enum : size_t {
  // Each enumerator is a word index, so its byte position in the section is index * 4: kFlagOffset
  // = 5 sits at byte 20. EffectiveHeader reads old headers by the same indexes, so an existing
  // number must not move; a new field can only go at the end.
  kHeaderSize = 0,
  kTextWindow = 2,
  kCdTrack = 3,
  kCdLoop = 4,
  kFlagOffset = 5,
  kFlagSize = 6,
  kSoundOffset = 7,
  kSoundCount = 8,
  kLayerOffset = 9,
  kLayerCount = 10,
  kScriptOffset = 11,
  kScriptCount = 12,
  kSaveEnable = 13,
  kLoadEnable = 14,
  kSelectTransitionType = 17,
  kSelectTransitionTime = 18,
  kParticleNameOffset = 19,
  kParticleNameSize = 20,
  // Takes four words, 21 to 24, one for each element of the particle area.
  kParticleArea = 21,
  kParticleKind = 25,
  // One word per effect slot. Words 26 to 35 are free for them, so more than ten slots would run
  // into kParticleInterval.
  kParticleLayers = 26,
  kParticleInterval = 36,
  kParticleCounter = 37,
  kSelectNormalColour = 38,  // SelectDisplay[0], [1], then [4..11] from 40
  kSelectMask = 48,
  kMouseSelectMask = 49,
  // One word per timer, with room for sixteen before kTte at word 66.
  kTimers = 50,
  kTte = 66,
  kStringOffset = 68,
  kStringSize = 69,
  kDrawingStopped = 72,
  kVoiceOffset = 73,
  kVoiceSize = 74,
  kKeyWaitIconOn = 75,
  kSelectFifth = 76,  // SelectDisplay[2], [3]
  kKeyWaitIconNumber = 78,
  kNormalCursorOffset = 79,
  kNormalCursorSize = 80,
  kSelectCursorOffset = 81,
  kSelectCursorSize = 82,
  kReserved1 = 83,
  kReserved2 = 84,
  kKeyWaitMask = 85,
  kNameWindow = 86,
  // 87 words * 4 = 348 bytes, which has to equal kScriptStateHeaderSize: SaveScriptState reserves
  // that many bytes and later patches this many words over them.
  kHeaderWords = 87,
};

// The offsets, sizes and counts: 0 in a header shorter than the current one.
constexpr size_t kOffsetFields[] = {
    kFlagOffset,         kFlagSize,         kSoundOffset,        kSoundCount,
    kLayerOffset,        kLayerCount,       kScriptOffset,       kScriptCount,
    kParticleNameOffset, kParticleNameSize, kStringOffset,       kStringSize,
    kVoiceOffset,        kVoiceSize,        kNormalCursorOffset, kNormalCursorSize,
    kSelectCursorOffset, kSelectCursorSize,
};

constexpr uint32_t kFlagBlockSize = uint32_t(kFlagCount) * 4;
// Two 32-bit words per string: the offset of its text in the file and its size with the
// terminating 0.
constexpr uint32_t kStringTableSize = uint32_t(kStringCount) * 8;

using Header = std::array<uint32_t, kHeaderWords>;

// Returns false so that a check can report and leave in one statement; why may be null.
bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Without a game window this gives 0. The saved value comes back as pendingAfterLoadTransition,
// not as the window's flag.
uint8_t DrawingStopped() {
  classWindow* w = GameWindow();
  return w && w->drawingStopped.load() ? 1 : 0;
}

// The scalar fields from the context and the settings as they are now; offsets 0.
void FillScalars(ScriptContext& ctx, Header& h) {
  SystemData& sd = *ctx.system;
  h[kHeaderSize] = kScriptStateHeaderSize;
  h[kTextWindow] = ctx.textWindowLayerNumber;
  h[kNameWindow] = ctx.nameWindowLayerNumber;
  h[kCdTrack] = ctx.cdTrack;
  h[kCdLoop] = ctx.cdLoopMode;
  h[kSaveEnable] = sd.SaveEnableMode.load() ? 1 : 0;
  h[kLoadEnable] = sd.LoadEnableMode ? 1 : 0;
  h[kSelectTransitionType] = uint32_t(ctx.selectionTransitionType);
  h[kSelectTransitionTime] = uint32_t(ctx.selectionTransitionTime);
  {
    // The particle settings and the effect slots are read under one hold of the render lock, so
    // they belong to the same moment.
    RenderLockGuard lock(RenderLock());
    const ParticleEffect& fx = Particles();
    for (int i = 0; i < 4; ++i) h[kParticleArea + size_t(i)] = uint32_t(fx.area[i]);
    h[kParticleKind] = uint32_t(fx.mode);
    const EffectLayerSlots& slots = EffectSlots();
    for (int i = 0; i < kEffectSlotCount; ++i)
      h[kParticleLayers + size_t(i)] = uint32_t(slots.layer[i]);
    h[kParticleInterval] = uint32_t(fx.spawnInterval);
    h[kParticleCounter] = uint32_t(fx.spawnCountdown);
  }
  h[kSelectNormalColour] = uint32_t(sd.SelectDisplay[0]);
  h[kSelectNormalColour + 1] = uint32_t(sd.SelectDisplay[1]);
  // Elements 4 and up go to word 38 + 2 + (i - 4), so 4 lands in word 40 and 11 in word 47, just
  // before kSelectMask. Elements 2 and 3 have their own words, 76 and 77.
  for (size_t i = 4; i < size_t(kSelectDisplayCount); ++i)
    h[kSelectNormalColour + 2 + (i - 4)] = uint32_t(sd.SelectDisplay[i]);
  h[kSelectFifth] = uint32_t(sd.SelectDisplay[2]);
  h[kSelectFifth + 1] = uint32_t(sd.SelectDisplay[3]);
  h[kSelectMask] = ctx.selectFunctionMask;
  h[kMouseSelectMask] = ctx.mouseSelectFunctionMask;
  h[kKeyWaitMask] = ctx.keyWaitFunctionMask;
  // Timers are saved relative to now, because the clock's value means nothing in another session.
  // A stamp of 5000 at time 8000 is saved as -3000 (4294964296 unsigned); loading at time 20000
  // gives 17000, so 3000 ms have again passed.
  const uint32_t now = TimeGetTime();
  for (int i = 0; i < kTimerCount; ++i) {
    const uint32_t stamp = uint32_t(sd.Timers[i]);
    // A timer never started stays 0; a started one never saves as 0.
    uint32_t v = stamp == 0 ? 0 : stamp - now;
    // A timer started in this very millisecond would give 0 and load as never started; 0xFFFFFFFF
    // is -1, one millisecond earlier.
    if (stamp != 0 && v == 0) v = 0xFFFFFFFFu;
    h[kTimers + size_t(i)] = v;
  }
  h[kTte] = TteValue();
  h[kDrawingStopped] = DrawingStopped();
  h[kKeyWaitIconOn] = ctx.keyWaitIconOn ? 1 : 0;
  h[kKeyWaitIconNumber] = ctx.keyWaitIconNumber;
  h[kReserved1] = sd.SaveStateByte1;
  h[kReserved2] = sd.SaveStateByte2;
}

// The offset is the writer's position before the text, and the size counts the terminating 0:
// "abc" has size 4, and an empty text has size 1, which keeps it distinct from an absent one with
// 0 and 0.
void WriteText(ByteWriter& out, std::string_view text, uint32_t& offset, uint32_t& size) {
  offset = uint32_t(out.size());
  size = uint32_t(text.size() + 1);
  out.Bytes(text.data(), text.size());
  out.U8(0);
}

// The saved header as a load takes it: the context's values where the saved header ends
// early, 0 for every offset, size and count it lacks.
Header EffectiveHeader(ScriptContext* ctx, std::span<const uint8_t> file, uint64_t offset,
                       uint32_t& savedSize) {
  // Built in layers: the context's scalars first (none when ctx is null, as in CheckScriptState),
  // then zeroed offsets, then the words the file really has on top.
  Header h{};
  if (ctx) FillScalars(*ctx, h);
  for (size_t f : kOffsetFields) h[f] = 0;
  // A size word outside the file counts as size 0, which CheckScriptState refuses.
  savedSize = RangeInside(offset, 4, file.size()) ? LoadU32LE(file.data() + offset) : 0;
  uint8_t raw[kScriptStateHeaderSize];
  // The cap keeps a longer saved header from overrunning raw; its extra words are ignored.
  const uint32_t n = std::min(savedSize, kScriptStateHeaderSize);
  CopySavedHeader(file, offset, n, raw, kScriptStateHeaderSize);
  // Only whole saved words replace the defaults. A header of 300 bytes supplies words 0 to 74, so
  // kKeyWaitIconOn (75) keeps the context's value and the cursor names count as absent.
  for (size_t i = 0; i < n / 4; ++i) h[i] = LoadU32LE(raw + i * 4);
  return h;
}

bool InList(const std::vector<int32_t>& list, int32_t n) {
  return std::find(list.begin(), list.end(), n) != list.end();
}

void SetCursorFromSave(SystemData& sd, char (&name)[kCursorNameSize], const std::string& saved,
                       bool normal) {
  CopyCursorName(name, saved);
  ReloadCursors(sd);
  classWindow* w = GameWindow();
  // Only the normal cursor is put on the window at once; for the select cursor the stored name and
  // the reload are all that happens here.
  if (!normal || !w) return;
  CallOnUiThread([&] {
    // The window holds null for the system arrow, so the shared arrow is translated before it is
    // stored.
    w->cursor = sd.NormalCursor == SystemArrowCursor() ? nullptr : sd.NormalCursor;
    if (WindowHandle handle = w->Handle()) {
      SetClassCursor(handle, w->cursor);
      // Windows normally sends this message when the mouse moves; sending it here changes the
      // pointer even while the mouse rests.
      SendMessage(handle, WM_SETCURSOR, 0, MakeLParam(HTCLIENT, 0));
    }
  });
}

// Makes the layer list match the save in three steps: collect the saved records, delete the layers
// that have none, then restore or create the rest. Layers listed in SaveDataWithoutGraphicLayer
// are neither deleted nor restored. The render lock is held throughout, so no half-restored list
// is drawn.
void RestoreLayers(ScriptContext& ctx, std::span<const uint8_t> file, const Header& h) {
  SystemData& sd = *ctx.system;
  RenderLockGuard lock(RenderLock());
  LayerManager& list = *ctx.layerList;
  // The text window layer is let go before layers are deleted, and set again from the header at
  // the end.
  ctx.textWindowLayerHeld = kNoTextWindowLayer;
  ctx.textWindowLayerNumber = 0;
  std::vector<std::pair<uint64_t, int32_t>> saved;  // record offset, layer number
  uint64_t at = h[kLayerOffset];
  // Records are chained without a table, so the end of one, found by checking it, is the start of
  // the next.
  for (uint32_t i = 0; i < h[kLayerCount]; ++i) {
    uint64_t end = 0;
    int32_t number = 0;
    if (!CheckLayerRecord(file, at, end, number, nullptr)) break;
    saved.emplace_back(at, number);
    at = end;
  }
  // Numbers are gathered first and deleted afterwards, because deleting inside the walk would
  // remove the node whose next pointer the loop still needs.
  std::vector<int32_t> gone;
  for (Layer* l = list.first; l; l = l->next) {
    const bool kept = std::any_of(saved.begin(), saved.end(),
                                  [&](const auto& s) { return s.second == l->number; });
    if (!kept && !InList(sd.SaveDataWithoutGraphicLayer, l->number)) gone.push_back(l->number);
  }
  for (int32_t n : gone) list.DeleteLayer(n);
  for (const auto& [offset, number] : saved) {
    if (InList(sd.SaveDataWithoutGraphicLayer, number)) continue;
    Layer* layer = list.FindLayer(number);
    if (!layer) layer = list.CreateLayer(number);
    if (!layer) continue;
    // These values are copied out before RestoreSaveRecord overwrites them, for layers that keep
    // their own picture or transparency through a load.
    const int32_t transparency = layer->transparency;
    const double transmittance = layer->transmittance;
    const int32_t type = layer->image.type;
    const std::string name = layer->image.colourFileName;
    const std::string alphaName = layer->image.alphaFileName;
    layer->RestoreSaveRecord(file, offset);
    // The layer keeps the picture it had before the load: its old files are loaded again over the
    // restored ones, and the old type is put back after that.
    if (InList(sd.SaveDataWithoutGraphicFile, number)) {
      layer->LoadGraphic(name.c_str(), alphaName.empty() ? nullptr : alphaName.c_str());
      layer->image.type = type;
    }
    if (InList(sd.SaveDataWithoutGraphicTransmittance, number)) {
      layer->transparency = transparency;
      layer->transmittance = transmittance;
    }
  }
  // Comes last, when the layers that these numbers refer to have been restored.
  ctx.SetNameWindowLayer(h[kNameWindow]);
  ctx.SetTextWindowLayer(h[kTextWindow]);
}

}  // namespace

// The header is filled while the blocks are written and patched in at the end. Offsets are taken
// from out.size(), so they are absolute in the file only if the writer has held the image from its
// first byte.
void SaveScriptState(ScriptContext& ctx, ByteWriter& out) {
  const size_t start = out.size();
  Header& h = ctx.scriptStateHeader;
  h.fill(0);
  // Reserves the header's place; its offsets and counts are known only once the blocks behind it
  // are written.
  out.Zeros(kScriptStateHeaderSize);
  FillScalars(ctx, h);

  h[kFlagOffset] = uint32_t(out.size());
  h[kFlagSize] = kFlagBlockSize;
  // The block has kFlagCount entries whatever the size of ctx.Flag; missing ones are written as 0.
  for (int32_t i = 0; i < kFlagCount; ++i)
    out.I32(i < int32_t(ctx.Flag.size()) ? ctx.Flag[size_t(i)] : 0);

  // A string that does not exist keeps offset 0 and size 0 here, which a load reads as no string.
  std::vector<uint32_t> table(size_t(kStringCount) * 2, 0);
  for (int32_t i = 0; i < kStringCount && i < int32_t(ctx.String.size()); ++i) {
    const std::string* s = ctx.String[size_t(i)].get();
    if (s) WriteText(out, *s, table[size_t(i) * 2], table[size_t(i) * 2 + 1]);
  }
  // The table follows the bodies because it holds their offsets.
  h[kStringOffset] = uint32_t(out.size());
  h[kStringSize] = kStringTableSize;
  for (uint32_t v : table) out.U32(v);

  if (ctx.soundManager) ctx.soundManager->SaveState(out, h[kSoundOffset], h[kSoundCount]);

  if (ctx.layerList) {
    RenderLockGuard lock(RenderLock());
    h[kLayerOffset] = uint32_t(out.size());
    for (Layer* l = ctx.layerList->first; l; l = l->next) {
      l->WriteSaveRecord(out);
      ++h[kLayerCount];
    }
  }
  if (ctx.bottom) {
    h[kScriptOffset] = uint32_t(out.size());
    // Written from the bottom of the stack upwards, so that a load pushing records in file order
    // rebuilds the same stack.
    for (ScriptRecord* r = ctx.bottom; r; r = r->above) {
      r->WriteSaveRecord(out, ctx.system->SaveDataWithoutScriptData != 0);
      ++h[kScriptCount];
    }
  }
  // The name is copied under the lock and written after it is released.
  std::string particleName;
  {
    RenderLockGuard lock(RenderLock());
    particleName = Particles().picture.colourFileName;
  }
  // With no particle picture or pending voice, the offset and size stay 0. The cursor names below
  // are written even when empty.
  if (!particleName.empty())
    WriteText(out, particleName, h[kParticleNameOffset], h[kParticleNameSize]);
  if (!ctx.pendingVoice.empty()) WriteText(out, ctx.pendingVoice, h[kVoiceOffset], h[kVoiceSize]);
  const SystemData& sd = *ctx.system;
  WriteText(out, sd.NormalCursorName, h[kNormalCursorOffset], h[kNormalCursorSize]);
  WriteText(out, sd.SelectCursorName, h[kSelectCursorOffset], h[kSelectCursorSize]);
  for (size_t i = 0; i < h.size(); ++i) out.PatchU32(start + i * 4, h[i]);
}

// Follows the same offsets, caps and record chains as RestoreSaveState but changes nothing, so a
// damaged file is refused before the game is touched. A change to how one of them reads the
// section belongs in the other too.
bool CheckScriptState(std::span<const uint8_t> file, uint64_t offset, uint64_t size,
                      std::string* why) {
  if (offset == 0 || size < 8 || !RangeInside(offset, size, file.size()))
    return Fail(why, "no script state");
  uint32_t savedSize = 0;
  const Header h = EffectiveHeader(nullptr, file, offset, savedSize);
  if (savedSize < 8 ||
      !RangeInside(offset, std::min(savedSize, kScriptStateHeaderSize), file.size()))
    return Fail(why, "script-state header outside the file");
  // Only the part a load will read must lie inside the file; a block larger than kFlagBlockSize is
  // accepted and its rest ignored.
  if (h[kFlagSize] &&
      !RangeInside(h[kFlagOffset], std::min(h[kFlagSize], kFlagBlockSize), file.size()))
    return Fail(why, "Flag block outside the file");
  // A table of 80 bytes holds 10 entries; entries beyond kStringCount are ignored.
  const uint32_t strings = std::min<uint32_t>(h[kStringSize] / 8, uint32_t(kStringCount));
  if (strings) {
    if (!RangeInside(h[kStringOffset], uint64_t(strings) * 8, file.size()))
      return Fail(why, "String table outside the file");
    for (uint32_t i = 0; i < strings; ++i) {
      const uint8_t* p = file.data() + h[kStringOffset] + size_t(i) * 8;
      const uint32_t at = LoadU32LE(p), n = LoadU32LE(p + 4);
      // An entry with a zero offset or size is an absent string, not an error.
      if (at > 0 && n > 0 && !SavedTextAt(file, at, n))
        return Fail(why, "String text outside the file or unterminated");
    }
  }
  if (h[kSoundCount] && !CheckSoundRecords(file, h[kSoundOffset], h[kSoundCount], why))
    return false;
  uint64_t at = h[kLayerOffset];
  for (uint32_t i = 0; i < h[kLayerCount]; ++i) {
    uint64_t end = 0;
    int32_t number = 0;
    if (!CheckLayerRecord(file, at, end, number, why)) return false;
    at = end;
  }
  at = h[kScriptOffset];
  for (uint32_t i = 0; i < h[kScriptCount]; ++i) {
    uint64_t end = 0;
    if (!CheckScriptRecord(file, at, end, why)) return false;
    at = end;
  }
  for (auto [o, s] : {std::pair{kParticleNameOffset, kParticleNameSize},
                      {kVoiceOffset, kVoiceSize},
                      {kNormalCursorOffset, kNormalCursorSize},
                      {kSelectCursorOffset, kSelectCursorSize}}) {
    if (!CheckSavedText(file, h[o], h[s]))
      return Fail(why, "name outside the file or unterminated");
  }
  return true;
}

void RestoreSaveState(ScriptContext& ctx, std::span<const uint8_t> file, uint64_t offset) {
  SystemData& sd = *ctx.system;
  // The reset comes before EffectiveHeader, so fields missing from a short header take the values
  // the context has after the reset.
  ResetScriptContextForRun(ctx);
  uint32_t savedSize = 0;
  const Header h = EffectiveHeader(&ctx, file, offset, savedSize);
  std::copy(h.begin(), h.end(), ctx.scriptStateHeader.begin());
  ctx.cdTrack = h[kCdTrack];
  ctx.cdLoopMode = h[kCdLoop];

  // Cleared first, so flags beyond a shorter saved block end as 0 instead of keeping values from
  // the running game.
  std::fill(ctx.Flag.begin(), ctx.Flag.end(), 0);
  const uint32_t flagBytes = std::min(h[kFlagSize], kFlagBlockSize);
  if (RangeInside(h[kFlagOffset], flagBytes, file.size())) {
    const uint8_t* p = file.data() + h[kFlagOffset];
    for (uint32_t i = 0; i < flagBytes / 4 && i < ctx.Flag.size(); ++i)
      ctx.Flag[i] = LoadI32LE(p + size_t(i) * 4);
  }

  // Strings are dropped first for the same reason; those absent from the save stay null.
  for (auto& s : ctx.String) s.reset();
  const uint32_t strings = std::min<uint32_t>(h[kStringSize] / 8, uint32_t(ctx.String.size()));
  if (RangeInside(h[kStringOffset], uint64_t(strings) * 8, file.size())) {
    for (uint32_t i = 0; i < strings; ++i) {
      const uint8_t* p = file.data() + h[kStringOffset] + size_t(i) * 8;
      const uint32_t at = LoadU32LE(p), n = LoadU32LE(p + 4);
      if (at == 0 || n == 0) continue;
      if (auto text = SavedTextAt(file, at, n))
        ctx.String[i] = std::make_unique<std::string>(std::move(*text));
    }
  }

  if (ctx.layerList) RestoreLayers(ctx, file, h);
  if (ctx.soundManager) ctx.soundManager->RestoreState(file, h[kSoundOffset], h[kSoundCount]);

  // Each push puts a record on top of the earlier ones, so the last record in the file becomes the
  // top of the stack.
  uint64_t at = h[kScriptOffset];
  for (uint32_t i = 0; i < h[kScriptCount]; ++i) {
    uint64_t end = 0;
    if (!CheckScriptRecord(file, at, end, nullptr)) break;
    ScriptRecord* rec = PushScriptRecord(ctx);
    RestoreScriptRecord(ctx, *rec, file, at, sd.SaveDataWithoutScriptData != 0);
    at = end;
  }
  // Runs after the saved stack is rebuilt, so this script is loaded on a context that already has
  // its saved scripts.
  if (!sd.ScriptAfterLoad.empty()) LoadScriptByName(ctx, sd.ScriptAfterLoad.c_str());

  sd.SaveEnableMode = h[kSaveEnable] ? 1 : 0;
  sd.LoadEnableMode = h[kLoadEnable] ? 1 : 0;
  ctx.selectionTransitionType = int32_t(h[kSelectTransitionType]);
  ctx.selectionTransitionTime = int32_t(h[kSelectTransitionTime]);
  {
    const auto particleName = SavedTextAt(file, h[kParticleNameOffset], h[kParticleNameSize]);
    RenderLockGuard lock(RenderLock());
    ParticleEffect& fx = Particles();
    // Released even when the save names no picture, so the old particle picture does not survive
    // the load.
    fx.picture.Release();
    if (particleName) fx.picture.LoadFile(particleName->c_str());
    for (int i = 0; i < 4; ++i) fx.area[i] = int32_t(h[kParticleArea + size_t(i)]);
    fx.mode = int32_t(h[kParticleKind]);
    EffectLayerSlots& slots = EffectSlots();
    for (int i = 0; i < kEffectSlotCount; ++i)
      slots.layer[i] = int32_t(h[kParticleLayers + size_t(i)]);
    fx.spawnInterval = int32_t(h[kParticleInterval]);
    fx.spawnCountdown = int32_t(h[kParticleCounter]);
  }
  sd.SelectDisplay[0] = int32_t(h[kSelectNormalColour]);
  sd.SelectDisplay[1] = int32_t(h[kSelectNormalColour + 1]);
  for (size_t i = 4; i < size_t(kSelectDisplayCount); ++i)
    sd.SelectDisplay[i] = int32_t(h[kSelectNormalColour + 2 + (i - 4)]);
  sd.SelectDisplay[2] = int32_t(h[kSelectFifth]);
  sd.SelectDisplay[3] = int32_t(h[kSelectFifth + 1]);
  ctx.selectFunctionMask = h[kSelectMask];
  ctx.mouseSelectFunctionMask = h[kMouseSelectMask];
  ctx.keyWaitFunctionMask = h[kKeyWaitMask];
  // Reverses the subtraction in FillScalars with the present clock; unsigned wraparound makes the
  // negative differences come out right.
  const uint32_t now = TimeGetTime();
  for (int i = 0; i < kTimerCount; ++i) {
    const uint32_t v = h[kTimers + size_t(i)];
    uint32_t stamp = v == 0 ? 0 : v + now;
    if (v != 0 && stamp == 0) stamp = 1;  // started: never the "not started" 0
    sd.Timers[i] = int32_t(stamp);
  }
  TteValue() = h[kTte];
  // A save made while drawing was stopped only marks a transition as pending here; drawing itself
  // is not stopped.
  ctx.pendingAfterLoadTransition = h[kDrawingStopped] ? 1 : 0;
  // A save without a voice name clears a voice still pending from before the load.
  ctx.pendingVoice = SavedTextAt(file, h[kVoiceOffset], h[kVoiceSize]).value_or(std::string());
  ctx.keyWaitIconOn = h[kKeyWaitIconOn] ? 1 : 0;
  // The icon number and the cursors are always saved but only taken over when the game's settings
  // ask for it; otherwise the current ones stay.
  if (sd.SaveDataIntoKeyWaitIconNumber) ctx.keyWaitIconNumber = h[kKeyWaitIconNumber];
  if (sd.SaveDataIntoMouseCursor) {
    if (auto name = SavedTextAt(file, h[kNormalCursorOffset], h[kNormalCursorSize]))
      SetCursorFromSave(sd, sd.NormalCursorName, *name, true);
    if (auto name = SavedTextAt(file, h[kSelectCursorOffset], h[kSelectCursorSize]))
      SetCursorFromSave(sd, sd.SelectCursorName, *name, false);
  }
  sd.SaveStateByte1 = uint8_t(h[kReserved1]);
  sd.SaveStateByte2 = uint8_t(h[kReserved2]);
}

}  // namespace quox
