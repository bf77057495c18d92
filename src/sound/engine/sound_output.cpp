/*
 * Puts one platform audio buffer behind each sound and does the arithmetic that lets it serve as a
 * ring. Append adds to a running count of written bytes, and GetFreeBytes extends the device's
 * wrapping cursors to the same scale, so that their difference is the space to refill. SetEnd
 * fixes the position at which a later GetFreeBytes call stops the sound.
 */
#include "sound/engine/sound_output.h"

#include <cmath>

#include "core/system_data.h"

namespace quox {

bool InitDirectSound(WindowHandle /*window*/) { return OpenAudioDevice(); }

void ReleaseDirectSound() { CloseAudioDevice(); }

bool SoundDeviceOpen() { return AudioDeviceOpen(); }

// Level 0.5 gives 5000 - 10000 = -5000 in the linear form; in the logarithmic form log10(5000) x
// 0.25 is about 0.92474, which gives -752. Zero returns early because it has no logarithm.
int32_t VolumeLevelToHundredths(double level, bool logarithmic) {
  if (level == 0.0) return kAudioVolumeMin;
  if (logarithmic) level = std::log10(level * 10000.0) * 0.25;
  const double v = std::trunc(level * 10000.0 - 10000.0);
  // Far outside the range either way; clamped so that the conversion is defined.
  if (!(v > -1e9)) return INT32_MIN;
  if (v > 1e9) return INT32_MAX;
  return static_cast<int32_t>(v);
}

std::unique_ptr<SoundBuffer> SoundBuffer::Create(const WaveFormat& format, uint32_t size) {
  if (!AudioDeviceOpen()) return nullptr;
  auto b = std::make_unique<SoundBuffer>();
  b->format = format;
  b->size = size;
  if (format.formatTag == kWaveFormatPcm) {
    AudioFormat f;
    f.channels = format.channels;
    f.samplesPerSec = format.samplesPerSec;
    f.bitsPerSample = format.bitsPerSample;
    f.blockAlign = format.blockAlign;
    b->output = AudioBuffer::Create(f, size);
  }
  return b;
}

void SoundBuffer::Play(bool looping) {
  if (output) output->Play(looping);
}

void SoundBuffer::Stop() {
  if (output) output->Stop();
}

bool SoundBuffer::IsPlaying() const { return output && output->IsPlaying(); }

bool SoundBuffer::SetVolume(double level) {
  if (!output) return false;
  // A negative or undefined level never reaches the logarithm.
  if (!(level >= 0.0) || !std::isfinite(level)) return false;
  const int32_t v = VolumeLevelToHundredths(level, GetSystemData().SoundVolumeType != 0);
  return output->SetVolume(v);
}

uint32_t SoundBuffer::WriteAt(uint32_t offset, const void* data, uint32_t count) {
  if (!output || data == nullptr || count == 0) return 0;
  return output->Write(offset, data, count);
}

uint32_t SoundBuffer::Append(const void* data, uint32_t count) {
  if (!output || size == 0) return 0;
  // The count runs on past the ring, so the remainder is the offset: with a ring of 705600, 750000
  // written continues at 44400. Free space is not checked here; ask GetFreeBytes first or unplayed
  // data is overwritten.
  const uint32_t n = WriteAt(written % size, data, count);
  written += n;
  return n;
}

bool SoundBuffer::SetEnd() {
  if (!output) return false;
  if (!ending) {
    endPosition = static_cast<int32_t>(written);
    ending = 1;
  }
  return true;
}

uint32_t SoundBuffer::GetFreeBytes() {
  if (!output || size == 0) return 0;
  uint32_t play = 0, write = 0;
  if (!output->GetPosition(&play, &write)) return 0;
  // A cursor lower than last time has wrapped once. Two wraps between calls would look like one,
  // so a playing ring must be polled more than once per length.
  if (play < lastPlayCursor) playBase += size;
  if (write < lastWriteCursor) writeBase += size;
  lastPlayCursor = play;
  lastWriteCursor = write;

  // Taking one ring off all the counts keeps their differences and stops them growing without
  // limit.
  if (playBase >= size && writeBase >= size && written >= size) {
    playBase -= size;
    writeBase -= size;
    written -= size;
    if (ending) endPosition -= static_cast<int32_t>(size);
  }

  const uint64_t absPlay = uint64_t{playBase} + lastPlayCursor;
  const uint64_t absWrite = uint64_t{writeBase} + lastWriteCursor;
  uint32_t free = 0;
  if (absWrite > written) {
    // Underrun: the device passed the data. Everything is rebased by whole rings, the end
    // position with the written count, and the whole ring is free.
    const uint32_t rebase = written - written % size;
    playBase %= size;
    writeBase %= size;
    written %= size;
    if (ending) endPosition -= static_cast<int32_t>(rebase);
    free = size;
  } else if (written < absPlay + size) {
    // With a ring of 705600, all of it written and 88200 played, 88200 bytes are free.
    free = static_cast<uint32_t>(absPlay + size - written);
  }

  if (ending) {
    const int64_t playNow = int64_t{playBase} + lastPlayCursor;
    // A negative end was rebased away, so it has already been played.
    if (endPosition < 0 || endPosition < playNow) Stop();
  }
  return free;
}

}  // namespace quox
