// The sound manager: the numbered sounds a game loads, plays, loops, fades and stops, the
// volume groups that scale and silence ranges of sound numbers, the master volume, the
// voice groups and the ducking that lowers chosen groups while a voice plays. It turns them
// into one effective volume per playing sound and hands it to the sound's output buffer.
// Every change of this state holds the SoundLock; no file is read while it is held.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "sound/engine/sound_output.h"
#include "sound/engine/wave_segment.h"

namespace quox {

struct SoundManager;
struct ScriptHost;

// The ring of a streamed sound: 4 seconds of 44100 Hz 16-bit stereo, refilled half a
// second at a time.
constexpr uint32_t kStreamBufferBytes = 705600;
constexpr uint32_t kStreamRefillBytes = 88200;

// Segments whose files have been read, ready to be handed to an entry under the lock.
using SoundSegments = std::vector<std::unique_ptr<WaveSegment>>;
// Reads every file of a TAB-separated list (an empty field gives a segment without file; a
// trailing TAB adds nothing). Called without the SoundLock.
SoundSegments ReadSoundFiles(std::string_view names);

class SoundEntry {
 public:
  SoundEntry(int32_t number, SoundManager* owner) : number(number), owner(owner) {}
  SoundEntry(const SoundEntry&) = delete;
  SoundEntry& operator=(const SoundEntry&) = delete;

  // Reads the files (the caller must not hold the SoundLock), then LoadSegments.
  void Load(std::string_view names);
  // Under the lock: stops, frees the buffer, replaces the segments; loop, stream and
  // loop-back 0.
  void LoadSegments(SoundSegments segments);
  bool Play();
  bool Stop();
  int32_t GetState() const;
  void VolumeToFade(int32_t target, int32_t ms);
  void FadeOutAndStop(int32_t ms);
  void FadeOutAndDelete(int32_t ms);
  // ms > 0: FadeOutAndStop, then sleeps ms outside the lock (less when the program is asked
  // to exit, quit, load or restart); otherwise Stop. Called without the lock.
  void StopWait(int32_t ms);
  int32_t EffectiveVolume() const;
  void ApplyVolume();
  bool Update(uint32_t elapsedMs);
  std::string GetFileNames() const;
  int32_t LengthMs();
  // A stream's refill; false without a buffer.
  bool StreamFill();
  // Reads across segments for a stream; the bytes gathered.
  uint32_t ReadPcm(uint8_t* destination, uint32_t count);

  int32_t number = 0;
  SoundManager* owner = nullptr;
  uint8_t playing = 0;
  uint8_t loop = 0;
  int32_t volume = 1000;
  uint32_t loopBackSegment = 0;
  uint32_t currentSegment = 0;
  double fadeStep = 0.0;
  int32_t fadeTarget = 0;
  uint8_t stopAtEnd = 0;
  int32_t restoreVolume = 0;
  uint8_t deleting = 0;
  uint8_t stream = 0;
  SoundSegments segments;
  std::unique_ptr<SoundBuffer> buffer;
  // A fade-out begun at volume 0: it has no step but ends on the next tick.
  uint8_t fadeEndPending = 0;
  // A looping stream whose loop-back index lies past its segments has wrapped once: from
  // then on only the first segment repeats.
  uint8_t wrappedToFirst = 0;

 private:
  std::vector<uint8_t> refill_;
};

struct SoundGroup {
  int32_t GetVolume() const { return volume; }
  bool IsSilent() const { return silent != 0; }
  uint32_t GetAutomodeSkip() const { return automodeSkip; }
  void SetRange(int32_t f, int32_t l) {
    first = f;
    last = l;
  }
  int32_t SetVolume(int32_t v);
  bool SetSilent(bool on);
  uint32_t SetAutomodeSkip(uint32_t flags) { return automodeSkip = flags; }
  void VolumeToFade(int32_t target, int32_t ms);
  bool Update(uint32_t elapsedMs);
  bool Covers(int32_t n) const { return first <= n && n <= last; }

  int32_t first = 0;
  int32_t last = 0;
  int32_t volume = 1000;
  uint8_t silent = 0;
  uint32_t automodeSkip = 0;
  double fadeStep = 0.0;
  int32_t fadeTarget = 0;
  uint8_t restoreAtEnd = 0;
  int32_t restoreValue = 0;
  uint8_t silentAtEnd = 0;
  uint8_t changed = 0;

 private:
  void FinishFade();
};

// The master volume: one group outside every manager that scales every sound.
SoundGroup& MasterVolume();

struct SoundManager {
  SoundManager();
  ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  SoundEntry* Find(int32_t number);
  SoundEntry* GetOrCreate(int32_t number);
  void Delete(int32_t number);
  void ClearAll();
  // The copy of a source whose segments were read beforehand (see PlayTemporaryCopyOf).
  SoundEntry* PlayTemporaryCopy(SoundEntry* source, SoundSegments segments);
  bool SetGroup(int32_t group, int32_t first, int32_t last);
  SoundGroup* FindGroup(int32_t group);
  bool GroupContains(int32_t number, int32_t group) const;
  int32_t GroupVolumeProduct(int32_t number) const;
  bool IsSilent(int32_t number) const;
  bool IsFadedOnSkip(int32_t number) const;
  bool IsMutedOnSkip(int32_t number) const;
  void FadeOutSkipSounds(int32_t ms);
  bool IsSkipSoundPlaying() const;
  void AddHistoryGroups(const int32_t* groups, int32_t count);
  bool Tick(uint32_t elapsedMs);
  // Save files (sound_save.cpp). SaveState appends one record per entry that is not being
  // deleted, with its file names; offset and count of the section for the script state;
  // false (nothing written) when the manager has no entries. RestoreState replaces every
  // entry with the count records chained from offset in the file image, which
  // CheckSoundRecords accepted; looping sounds that were playing play again.
  bool SaveState(ByteWriter& out, uint32_t& offset, uint32_t& count);
  void RestoreState(std::span<const uint8_t> file, uint64_t offset, uint32_t count);

  std::list<std::unique_ptr<SoundEntry>> entries;
  std::map<int32_t, SoundGroup> groups;
  std::vector<int32_t> historyGroups;
  std::vector<int32_t> restrainTargets;
  int32_t restrainVolume = 1000;

 private:
  void ApplyRestrain();
};

// Checks count sound records chained from offset in a save file image. why names the fault.
bool CheckSoundRecords(std::span<const uint8_t> file, uint64_t offset, uint32_t count,
                       std::string* why);

// Operations by sound number for the waits and choices: each resolves the entry under the
// lock and reads any file outside it. False (or null) for a missing sound.
bool PlaySoundNumber(SoundManager& manager, int32_t number);
bool StopSoundNumber(SoundManager& manager, int32_t number);
// A deleting copy of the sound's files played once at volume 1000 (choice and area sounds).
bool PlayTemporaryCopyOf(SoundManager& manager, int32_t number);

// Fills the sound members of the script host over ctx.soundManager: group 3's silencing
// while skipping, the fade-out of every sound and the clearing of all sounds.
void BindSoundScriptHost(ScriptHost& host);

}  // namespace quox
