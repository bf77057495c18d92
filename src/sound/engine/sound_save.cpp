// The sound records of save files: per entry {size 32, next, number, playing, loop, stream,
// 0, names offset, names size, volume, loop-back segment} and its TAB-joined file names.
#include <vector>

#include "script/script_save.h"
#include "sound/engine/sound_lock.h"
#include "sound/engine/sound_manager.h"

namespace quox {

namespace {

constexpr uint32_t kSoundRecordSize = 32;
constexpr uint32_t kSoundRecordMinHeader = 8;

struct SavedSound {
  int32_t number = 0;
  uint8_t playing = 0, loop = 0, stream = 0;
  std::string names;
  int32_t volume = 0;
  uint32_t loopBack = 0;
};

// The record at offset; false when it or its names lie outside the file or it chains back.
bool ReadSoundRecord(std::span<const uint8_t> file, uint64_t offset, SavedSound& out,
                     uint64_t& next) {
  uint32_t headerBytes = 0;
  if (!ChainedRecordAt(file, offset, kSoundRecordMinHeader, kSoundRecordSize, headerBytes, next))
    return false;
  uint8_t raw[kSoundRecordSize];
  CopySavedHeader(file, offset, headerBytes, raw, kSoundRecordSize);
  out.number = LoadI32LE(raw + 8);
  out.playing = raw[12];
  out.loop = raw[13];
  out.stream = raw[14];
  const uint32_t namesOffset = LoadU32LE(raw + 16), namesSize = LoadU32LE(raw + 20);
  out.volume = LoadI32LE(raw + 24);
  out.loopBack = LoadU32LE(raw + 28);
  if (namesOffset == 0 && namesSize == 0) {
    out.names.clear();
    return true;
  }
  auto names = SavedTextAt(file, namesOffset, namesSize);
  if (!names) return false;
  out.names = std::move(*names);
  return true;
}

}  // namespace

bool SoundManager::SaveState(ByteWriter& out, uint32_t& offset, uint32_t& count) {
  offset = 0;
  count = 0;
  SoundLockGuard lock;
  if (entries.empty()) return false;
  offset = uint32_t(out.size());
  for (const auto& e : entries) {
    if (e->deleting) continue;
    const size_t start = out.size();
    const std::string names = e->GetFileNames();
    const bool fading = e->fadeStep != 0.0 || e->fadeEndPending;
    const int32_t state = e->GetState();
    uint8_t playing = (state == 1 || state == 2) ? 1 : 0;
    if (fading && e->stopAtEnd) playing = 0;
    out.U32(kSoundRecordSize);
    out.U32(uint32_t(start + kSoundRecordSize + names.size() + 1));
    out.I32(e->number);
    out.U8(playing);
    out.U8(e->loop);
    out.U8(e->stream);
    out.U8(0);
    out.U32(uint32_t(start + kSoundRecordSize));
    out.U32(uint32_t(names.size() + 1));
    out.I32(fading ? e->fadeTarget : e->volume);
    out.U32(e->loopBackSegment);
    out.Bytes(names.data(), names.size());
    out.U8(0);
    ++count;
  }
  return true;
}

bool CheckSoundRecords(std::span<const uint8_t> file, uint64_t offset, uint32_t count,
                       std::string* why) {
  SavedSound sound;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t next = 0;
    if (!ReadSoundRecord(file, offset, sound, next)) {
      if (why) *why = "sound record outside the file or chained backwards";
      return false;
    }
    offset = next;
  }
  return true;
}

void SoundManager::RestoreState(std::span<const uint8_t> file, uint64_t offset, uint32_t count) {
  ClearAll();
  std::vector<SavedSound> saved;
  for (uint32_t i = 0; i < count; ++i) {
    SavedSound sound;
    uint64_t next = 0;
    if (!ReadSoundRecord(file, offset, sound, next)) break;
    saved.push_back(std::move(sound));
    offset = next;
  }
  // New entries go to the front of the list: created last to first, they keep the saved
  // order.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    SoundEntry* e = GetOrCreate(it->number);
    e->Load(it->names);  // reads the files outside the lock
    {
      SoundLockGuard lock;
      e->stream = it->stream;
      e->loopBackSegment = it->loopBack;
      e->loop = it->loop;
      e->volume = it->volume;
      e->ApplyVolume();
    }
    if (it->playing == 1 && it->loop == 1) e->Play();
  }
}

}  // namespace quox
