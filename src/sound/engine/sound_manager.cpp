/*
 * Plays numbered sounds and works out how loud each one is. Files are read into segments with no
 * lock held, then handed to an entry under the SoundLock. Play turns the segments into an output
 * buffer, filled whole or bit by bit as a stream. After that Tick drives everything: it moves the
 * fades of the master, the groups and the entries, refills streams, pushes new volumes to the
 * buffers and frees finished entries marked deleting. Volumes are per mille, and an audible sound
 * gets the product of its own, its groups' and the master's.
 */
#include "sound/engine/sound_manager.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/numeric.h"
#include "platform/clock.h"
#include "script/script_context.h"
#include "sound/engine/sound_lock.h"
#include "sound/engine/sound_thread.h"

namespace quox {

namespace {

// Volumes and fades are worked out in 64-bit and double; TruncToInt clamps them into
// int32 before converting.
int32_t ScalePerMille(int32_t value, int32_t perMille) {
  // The product is formed in 64 bits because two int32 factors can overflow 32. The result is cut
  // toward zero: 999 scaled by 999 is 998.001 and gives 998.
  return TruncToInt(std::trunc(static_cast<double>(int64_t{value} * perMille) / 1000.0));
}

// The step is in volume units per millisecond: 1000 to 0 in 500 ms gives -2.0. A duration below
// minMs, zero and negatives included, gives the whole distance as the step, so one elapsed
// millisecond is enough to arrive.
double FadeStep(int32_t target, int32_t volume, int32_t ms, int32_t minMs) {
  const double distance = static_cast<double>(int64_t{target} - volume);
  return ms >= minMs ? distance / ms : distance;
}

// The value a running fade moves to after e milliseconds. A step that truncates to no
// change still moves one unit, so that slow fades end.
int32_t FadeNext(int32_t volume, double step, uint32_t elapsedMs) {
  int32_t next = TruncToInt(std::trunc(static_cast<double>(elapsedMs) * step + volume));
  // At 500 with a step of 0.01, a 20 ms tick gives 500.2, which truncates to 500, so the volume is
  // pushed to 501. The limit tests keep the push from overflowing.
  if (next == volume) {
    if (step > 0 && volume < INT32_MAX) ++next;
    if (step < 0 && volume > INT32_MIN) --next;
  }
  return next;
}

// Moves a running fade on by e milliseconds, never past its target. False, with the
// volume untouched, when the target has been reached: the fade has ended.
bool FadeToward(int32_t& volume, double step, int32_t target, uint32_t elapsedMs) {
  const int32_t next = FadeNext(volume, step, elapsedMs);
  // The tick that lands on the target still returns true. False comes on the next call, so the
  // caller's end-of-fade work runs one tick after the target volume was set.
  if (step > 0 && target > volume) {
    volume = std::min(next, target);
    return true;
  }
  if (step < 0 && target < volume) {
    volume = std::max(next, target);
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reading files

SoundSegments ReadSoundFiles(std::string_view names) {
  // Disk access under the lock would hold up the sound thread, which needs the lock for each tick.
  assert(!HoldsSoundLock());
  SoundSegments segments;
  size_t start = 0;
  while (start < names.size()) {
    // Names are separated by tabs. A trailing tab adds no segment, since start then equals the
    // size, but two tabs in a row give a segment with an empty name.
    size_t tab = names.find('\t', start);
    const size_t end = tab == std::string_view::npos ? names.size() : tab;
    auto seg = std::make_unique<WaveSegment>(std::string(names.substr(start, end - start)));
    seg->LoadFile();
    segments.push_back(std::move(seg));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return segments;
}

// ---------------------------------------------------------------------------------------
// Entries

void SoundEntry::Load(std::string_view names) { LoadSegments(ReadSoundFiles(names)); }

// The entry is silenced and its buffer dropped before the old segments go. Loop and stream
// settings are cleared, so a caller that wants them must set them after loading. The volume is
// kept.
void SoundEntry::LoadSegments(SoundSegments list) {
  SoundLockGuard lock;
  Stop();
  buffer.reset();
  segments = std::move(list);
  loop = 0;
  stream = 0;
  loopBackSegment = 0;
}

bool SoundEntry::Play() {
  SoundLockGuard lock;
  if (segments.empty()) return false;
  for (auto& s : segments) {
    s->Rewind();
    s->GetFormat(nullptr);
  }
  currentSegment = 0;
  wrappedToFirst = 0;
  playing = 1;

  // A stream uses a ring of fixed size, while a whole sound needs a buffer as long as all its
  // segments together.
  uint32_t size = kStreamBufferBytes;
  if (!stream) {
    uint64_t total = 0;
    for (auto& s : segments) {
      uint32_t n = 0;
      s->GetWholePcm(nullptr, &n);
      total += n;
    }
    if (total == 0) return false;
    size = static_cast<uint32_t>(std::min<uint64_t>(total, INT32_MAX));
  }

  buffer.reset();
  const WaveFormat& first = segments[0]->format;
  // With no format, or less than one whole frame of data, no buffer is made. Play still returns
  // true then, but GetState reports 0.
  if (first.formatTag != 0) {
    // A whole sound is cut to whole frames of the first segment's format.
    if (!stream && first.blockAlign > 0) size -= size % first.blockAlign;
    if (size > 0) buffer = SoundBuffer::Create(first, size);
  }
  if (buffer) {
    if (stream) {
      // The ring is filled ahead before playback starts. Each call adds at most
      // kStreamRefillBytes, and calls made once the ring is full do nothing.
      for (int i = 0; i < 8; ++i) StreamFill();
    } else {
      for (auto& s : segments) {
        const uint8_t* data = nullptr;
        uint32_t n = 0;
        if (!s->GetWholePcm(&data, &n)) continue;
        // Cuts the segment to the room left: with size 1000 and 900 written, a segment of 300
        // bytes adds 100. The inner min keeps the unsigned subtraction from wrapping.
        n = std::min(n, size - std::min(size, buffer->written));
        buffer->Append(data, n);
      }
    }
  }
  // The new buffer gets its volume before it starts, so the first samples are heard at the right
  // level. A stream's ring has to go round even when the sound does not loop; ReadPcm decides
  // where the data ends.
  ApplyVolume();
  if (buffer) buffer->Play(stream || loop);
  return true;
}

// Cancels a running fade and any stop waiting at its end. Only the buffer is set to zero volume;
// the volume field is left alone, so a later Play can apply it again.
bool SoundEntry::Stop() {
  SoundLockGuard lock;
  fadeStep = 0.0;
  fadeTarget = 0;
  stopAtEnd = 0;
  fadeEndPending = 0;
  playing = 0;
  if (buffer) {
    buffer->SetVolume(0.0);
    buffer->Stop();
  }
  return true;
}

// Returns 0 when nothing sounds, 1 for a sound played once and 2 for a looping one. Callers that
// test for 1 thereby leave looping sounds out.
int32_t SoundEntry::GetState() const {
  if (!playing || !buffer || !buffer->IsPlaying()) return 0;
  return loop ? 2 : 1;
}

void SoundEntry::VolumeToFade(int32_t target, int32_t ms) {
  SoundLockGuard lock;
  fadeTarget = target;
  fadeStep = FadeStep(target, volume, ms, 1);
  // A step of 0 means the volume is already at the target. An end still pending from a fade out at
  // zero volume is then left for the next tick.
  if (fadeStep != 0.0) fadeEndPending = 0;
}

void SoundEntry::FadeOutAndStop(int32_t ms) {
  SoundLockGuard lock;
  // Update puts this volume back after the stop, so the next Play is not silent.
  restoreVolume = volume;
  stopAtEnd = 1;
  fadeTarget = 0;
  fadeStep = FadeStep(0, volume, ms, 1);
  // Already silent: the fade ends on the next tick like one at its target.
  fadeEndPending = fadeStep == 0.0 ? 1 : 0;
}

void SoundEntry::FadeOutAndDelete(int32_t ms) {
  SoundLockGuard lock;
  stopAtEnd = 1;
  // From here Find skips the entry, so its number can be given to a new one while this one fades.
  // Tick frees it once it has stopped.
  deleting = 1;
  fadeTarget = 0;
  fadeStep = FadeStep(0, volume, ms, 1);
  fadeEndPending = fadeStep == 0.0 ? 1 : 0;
}

// The caller must not hold the SoundLock: the sound thread needs it to run the fade during the
// sleep. FadeOutAndStop has released its own hold by then.
void SoundEntry::StopWait(int32_t ms) {
  if (ms < 0) ms = 0;
  if (ms != 0) {
    FadeOutAndStop(ms);
    Sleep(static_cast<uint32_t>(ms));
  } else {
    Stop();
  }
}

// One silent group that covers the number is enough for 0. Otherwise the factors are multiplied in
// turn, each product cut to an integer: groups at 500 and 800, master at 500 and own volume 1000
// give 500, 400, 200 and 200.
int32_t SoundEntry::EffectiveVolume() const {
  int32_t p = 1000;
  if (owner) {
    for (const auto& [key, g] : owner->groups) {
      if (!g.Covers(number)) continue;
      if (g.silent) return 0;
      p = ScalePerMille(p, g.volume);
    }
  }
  const int32_t q = ScalePerMille(p, MasterVolume().volume);
  return ScalePerMille(q, volume);
}

void SoundEntry::ApplyVolume() {
  if (buffer) buffer->SetVolume(EffectiveVolume() / 1000.0);
}

// True tells Tick that volumes must be applied again. While a fade runs only the field changes
// here, and Tick passes it to the buffer. Streams are refilled first, whether or not a fade is
// running.
bool SoundEntry::Update(uint32_t elapsedMs) {
  SoundLockGuard lock;
  if (stream) StreamFill();
  if (fadeStep == 0.0 && !fadeEndPending) return false;
  if (fadeStep != 0.0 && FadeToward(volume, fadeStep, fadeTarget, elapsedMs)) return true;
  // The fade has ended.
  volume = fadeTarget;
  ApplyVolume();
  fadeStep = 0.0;
  fadeEndPending = 0;
  if (stopAtEnd) {
    stopAtEnd = 0;
    Stop();
    // Restored after Stop, when the entry no longer counts as playing, so Tick does not raise the
    // buffer's volume again.
    volume = restoreVolume;
  }
  return true;
}

// Joins the names in the form that ReadSoundFiles splits, so the result can be used to load the
// same list again.
std::string SoundEntry::GetFileNames() const {
  std::string names;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) names += '\t';
    names += segments[i]->name;
  }
  return names;
}

int32_t SoundEntry::LengthMs() {
  SoundLockGuard lock;
  uint64_t total = 0;
  for (auto& s : segments) {
    if (!s->Prepare()) continue;
    // The rate is cut to whole bytes per millisecond first: at 22050 bytes per second it is 22,
    // and 22050 bytes count as 1002 ms. Rates below 1000 give 0 and are skipped to avoid dividing
    // by zero.
    const uint32_t perMs = s->format.avgBytesPerSec / 1000;
    if (perMs == 0) continue;
    total += s->totalPcmBytes / perMs;
  }
  return static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
}

bool SoundEntry::StreamFill() {
  SoundLockGuard lock;
  if (!buffer) return false;
  const uint32_t free = std::min(buffer->GetFreeBytes(), kStreamRefillBytes);
  if (free == 0) return true;
  refill_.resize(kStreamRefillBytes);
  const uint32_t n = ReadPcm(refill_.data(), free);
  // No data is left. The ring keeps turning, so silence is written over the old sound to keep it
  // from being heard again. Unsigned 8-bit samples rest at 0x80, wider ones at 0.
  if (n == 0) {
    buffer->SetEnd();
    const uint8_t silence = buffer->format.bitsPerSample == 8 ? 0x80 : 0;
    std::fill(refill_.begin(), refill_.begin() + free, silence);
    buffer->Append(refill_.data(), free);
  } else {
    buffer->Append(refill_.data(), n);
  }
  return true;
}

// Reads on across segment ends until count bytes are gathered or the sound runs out; a short
// result is normal. With three segments and loopBackSegment 1, a looping sound plays 0, 1, 2, 1,
// 2. With loopBackSegment 5, out of range, it plays 0, 1, 2 and then 0 over and over, because
// wrappedToFirst sends each later segment end back to 0.
uint32_t SoundEntry::ReadPcm(uint8_t* destination, uint32_t count) {
  const uint32_t n = static_cast<uint32_t>(segments.size());
  if (n == 0) return 0;
  uint32_t done = 0;
  // The bytes gathered at the last return to the loop region: a pass that adds none ends
  // the read instead of going round for ever.
  bool wrapped = false;
  uint32_t doneAtWrap = 0;
  while (done < count) {
    if (currentSegment >= n) currentSegment = 0;
    done += segments[currentSegment]->Read(destination + done, count - done);
    if (done >= count) break;
    // The current segment is dry.
    uint32_t next = currentSegment + 1;
    bool wrap = wrappedToFirst != 0 || next >= n;
    if (wrap) {
      if (!loop) break;
      if (wrappedToFirst) {
        next = 0;
      } else if (loopBackSegment < n) {
        next = loopBackSegment;
      } else {
        next = 0;
        wrappedToFirst = 1;
      }
      if (wrapped && done == doneAtWrap) break;
      wrapped = true;
      doneAtWrap = done;
    }
    currentSegment = next;
    segments[currentSegment]->Rewind();
  }
  return done;
}

// ---------------------------------------------------------------------------------------
// Groups

SoundGroup& MasterVolume() {
  static SoundGroup master;
  return master;
}

// Jumps to the state the running fade would have ended in, so that a direct change does not start
// from a half-faded volume. With restoreAtEnd set, the volume becomes restoreValue instead of the
// target.
void SoundGroup::FinishFade() {
  if (fadeStep == 0.0) return;
  fadeStep = 0.0;
  silent = silentAtEnd;
  volume = restoreAtEnd ? restoreValue : fadeTarget;
  restoreAtEnd = 0;
  fadeTarget = 0;
  silentAtEnd = 0;
}

int32_t SoundGroup::SetVolume(int32_t v) {
  SoundLockGuard lock;
  FinishFade();
  volume = v;
  // Makes the next Update return true, so that Tick applies the new volume to the playing sounds.
  changed = 1;
  return volume;
}

bool SoundGroup::SetSilent(bool on) {
  SoundLockGuard lock;
  FinishFade();
  silent = on ? 1 : 0;
  changed = 1;
  return silent != 0;
}

void SoundGroup::VolumeToFade(int32_t target, int32_t ms) {
  SoundLockGuard lock;
  // Nothing covered by a silent group is heard, so the volume is taken over at once without a
  // fade.
  if (silent) {
    volume = target;
    return;
  }
  fadeTarget = target;
  restoreValue = target;
  restoreAtEnd = 0;
  silentAtEnd = 0;
  fadeStep = FadeStep(target, volume, ms, 1);
}

bool SoundGroup::Update(uint32_t elapsedMs) {
  SoundLockGuard lock;
  // The flag is taken and cleared before the early return, so a direct change is reported once
  // even when no fade runs.
  const bool wasChanged = changed != 0;
  changed = 0;
  if (fadeStep == 0.0) return wasChanged;
  if (FadeToward(volume, fadeStep, fadeTarget, elapsedMs)) return true;
  fadeStep = 0.0;
  volume = restoreAtEnd ? restoreValue : fadeTarget;
  restoreAtEnd = 0;
  if (silentAtEnd) {
    silent = 1;
    silentAtEnd = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The manager

SoundManager::SoundManager() { RegisterSoundManager(this, 1); }

// The lock is held throughout, so no tick can run on a manager that is half gone. The nested lock
// in ClearAll works because the lock is re-entrant.
SoundManager::~SoundManager() {
  SoundLockGuard lock;
  UnregisterSoundManager(this);
  ClearAll();
}

// The pointer is good only while the entry lives: Tick, Delete and ClearAll can free it, so
// callers should keep the lock while they use it.
SoundEntry* SoundManager::Find(int32_t number) {
  SoundLockGuard lock;
  for (auto& e : entries)
    if (e->number == number && !e->deleting) return e.get();
  return nullptr;
}

SoundEntry* SoundManager::GetOrCreate(int32_t number) {
  SoundLockGuard lock;
  if (SoundEntry* e = Find(number)) return e;
  entries.push_front(std::make_unique<SoundEntry>(number, this));
  return entries.front().get();
}

// Unlike Find, this also takes entries marked deleting, so temporary copies and sounds still
// fading out under the number are cut off.
void SoundManager::Delete(int32_t number) {
  SoundLockGuard lock;
  entries.remove_if([number](const std::unique_ptr<SoundEntry>& e) { return e->number == number; });
}

void SoundManager::ClearAll() {
  SoundLockGuard lock;
  entries.clear();
}

SoundEntry* SoundManager::PlayTemporaryCopy(SoundEntry* source, SoundSegments segments) {
  if (!source) return nullptr;
  SoundLockGuard lock;
  entries.push_back(std::make_unique<SoundEntry>(source->number, this));
  SoundEntry* copy = entries.back().get();
  copy->LoadSegments(std::move(segments));
  copy->Play();
  // Marks the copy to be freed after it has played out, and hides it from Find so that the number
  // still leads to the source. LoadSegments has cleared loop, so the copy comes to an end by
  // itself.
  copy->deleting = 1;
  return copy;
}

// For a group that exists only the range changes; its volume, silence and fade stay. True means a
// new group was made.
bool SoundManager::SetGroup(int32_t group, int32_t first, int32_t last) {
  SoundLockGuard lock;
  auto it = groups.find(group);
  if (it != groups.end()) {
    it->second.SetRange(first, last);
    return false;
  }
  SoundGroup g;
  g.SetRange(first, last);
  groups.emplace(group, g);
  return true;
}

SoundGroup* SoundManager::FindGroup(int32_t group) {
  auto it = groups.find(group);
  return it == groups.end() ? nullptr : &it->second;
}

bool SoundManager::GroupContains(int32_t number, int32_t group) const {
  auto it = groups.find(group);
  return it != groups.end() && it->second.Covers(number);
}

int32_t SoundManager::GroupVolumeProduct(int32_t number) const {
  int32_t p = 1000;
  for (const auto& [key, g] : groups)
    if (g.Covers(number)) p = ScalePerMille(p, g.volume);
  return p;
}

bool SoundManager::IsSilent(int32_t number) const {
  for (const auto& [key, g] : groups)
    if (g.Covers(number) && g.silent) return true;
  return false;
}

bool SoundManager::IsFadedOnSkip(int32_t number) const {
  // The value 1 stands for both fading and muting; other values are read as bits, 4 for fading and
  // 2 for muting. So 6 gives both, 5 only fading and 3 only muting.
  for (const auto& [key, g] : groups)
    if (g.Covers(number) && (g.automodeSkip == 1 || (g.automodeSkip & 4))) return true;
  return false;
}

bool SoundManager::IsMutedOnSkip(int32_t number) const {
  for (const auto& [key, g] : groups)
    if (g.Covers(number) && (g.automodeSkip == 1 || (g.automodeSkip & 2))) return true;
  return false;
}

void SoundManager::FadeOutSkipSounds(int32_t ms) {
  SoundLockGuard lock;
  for (auto& e : entries)
    if (e->GetState() == 1 && IsFadedOnSkip(e->number)) e->FadeOutAndStop(ms);
}

bool SoundManager::IsSkipSoundPlaying() const {
  SoundLockGuard lock;
  for (const auto& e : entries)
    if (e->GetState() == 1 && IsFadedOnSkip(e->number) && !IsSilent(e->number)) return true;
  return false;
}

void SoundManager::AddHistoryGroups(const int32_t* list, int32_t count) {
  if (!list || count < 1) return;
  SoundLockGuard lock;
  // Only groups not yet listed: a script that sets its voice groups at every scene would
  // otherwise grow the list, and each tick's voice test, without end.
  for (int32_t i = 0; i < count; ++i)
    if (std::find(historyGroups.begin(), historyGroups.end(), list[i]) == historyGroups.end())
      historyGroups.push_back(list[i]);
}

// Lowers the target groups while a sound of a history group plays once, and raises them to 1000
// afterwards. Tick calls it with the lock held.
void SoundManager::ApplyRestrain() {
  bool voice = false;
  for (const auto& e : entries) {
    if (e->GetState() != 1) continue;
    for (int32_t g : historyGroups) {
      if (GroupContains(e->number, g)) {
        voice = true;
        break;
      }
    }
    if (voice) break;
  }
  for (int32_t target : restrainTargets) {
    SoundGroup* g = FindGroup(target);
    // A running fade is left to finish. Starting it anew on each tick would stretch it, as the
    // full duration would be counted again from the current volume.
    if (!g || g->fadeStep != 0.0) continue;
    if (voice && g->volume != restrainVolume) g->VolumeToFade(restrainVolume, 200);
    if (!voice && g->volume != 1000) g->VolumeToFade(1000, 500);
  }
}

bool SoundManager::Tick(uint32_t elapsedMs) {
  SoundLockGuard lock;
  // Comes before the updates, so a fade started here moves in the same tick. A restrainVolume of
  // 1000 turns the restraint off.
  if (restrainVolume != 1000) ApplyRestrain();
  bool any = MasterVolume().Update(elapsedMs);
  // The |= form calls Update on every group and entry even when a change has already been found; a
  // short-circuiting || would leave fades and streams standing.
  for (auto& [key, g] : groups) any |= g.Update(elapsedMs);
  for (auto& e : entries) any |= e->Update(elapsedMs);
  // With no change the buffers already have their volumes. Entries marked deleting are also swept
  // only on a tick that reports a change.
  if (!any) return false;
  for (auto it = entries.begin(); it != entries.end();) {
    SoundEntry& e = **it;
    if (e.GetState() != 0) {
      e.ApplyVolume();
    } else if (e.deleting) {
      it = entries.erase(it);
      continue;
    }
    ++it;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Operations by number

bool PlaySoundNumber(SoundManager& manager, int32_t number) {
  // Held across both calls, so the entry cannot be freed between Find and Play.
  SoundLockGuard lock;
  SoundEntry* e = manager.Find(number);
  return e && e->Play();
}

bool StopSoundNumber(SoundManager& manager, int32_t number) {
  SoundLockGuard lock;
  SoundEntry* e = manager.Find(number);
  return e && e->Stop();
}

bool PlayTemporaryCopyOf(SoundManager& manager, int32_t number) {
  std::string names;
  {
    SoundLockGuard lock;
    SoundEntry* e = manager.Find(number);
    if (!e) return false;
    names = e->GetFileNames();
  }
  // The files are read between two holds of the lock. The entry may be deleted meanwhile, so it is
  // looked up again below rather than kept as a pointer.
  SoundSegments segments = ReadSoundFiles(names);
  SoundLockGuard lock;
  SoundEntry* e = manager.Find(number);
  return e && manager.PlayTemporaryCopy(e, std::move(segments)) != nullptr;
}

void BindSoundScriptHost(ScriptHost& h) {
  h.SoundGroupSilentState = [](ScriptContext& ctx, uint32_t group) {
    // The answer is -1 without a manager or such a group, 1 for silent and 0 for not silent.
    if (!ctx.soundManager) return -1;
    SoundLockGuard lock;
    SoundGroup* g = ctx.soundManager->FindGroup(static_cast<int32_t>(group));
    return g ? (g->IsSilent() ? 1 : 0) : -1;
  };
  h.SetSoundGroupSilent = [](ScriptContext& ctx, uint32_t group, bool silent) {
    if (!ctx.soundManager) return;
    SoundLockGuard lock;
    if (SoundGroup* g = ctx.soundManager->FindGroup(static_cast<int32_t>(group)))
      g->SetSilent(silent);
  };
  h.FadeOutAllSounds = [](ScriptContext& ctx, uint32_t ms) {
    if (!ctx.soundManager) return;
    SoundLockGuard lock;
    // Clamped first, since a larger unsigned value would turn negative and end the fade at once.
    const int32_t t = static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX));
    // This only marks the entries and starts their fades. The list is not changed during the loop;
    // Tick removes them later.
    for (auto& e : ctx.soundManager->entries) e->FadeOutAndDelete(t);
  };
  h.ClearAllSounds = [](ScriptContext& ctx) {
    if (ctx.soundManager) ctx.soundManager->ClearAll();
  };
}

}  // namespace quox
