// The sound output: the device opened once at start-up, and SoundBuffer, the output of one
// playing sound, filled all at once (a whole sound) or used as a ring that the sound thread
// refills while it plays (a stream). It converts the manager's volume level (0 to 1) into
// hundredths of a decibel, linearly or logarithmically as the "SoundVolumeType" setting
// says. Everything above works in PCM bytes and per-mille volumes.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/media/audio.h"
#include "platform/window/window.h"

namespace quox {

// The 16-byte PCM wave-format layout of sound files and buffers.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
};
constexpr uint16_t kWaveFormatPcm = 1;

// Opens the audio device (the window is the application window it belongs to). False when
// no device could be opened: sound is off for the run.
bool InitDirectSound(WindowHandle window);
void ReleaseDirectSound();
bool SoundDeviceOpen();

// The volume in hundredths of a decibel for a level: -10000 for 0.0, else
// trunc(L x 10000 - 10000) after L = log10(L x 10000) x 0.25 in the logarithmic form. May lie
// outside -10000..0 (a level above 1); such a value is refused by the output.
int32_t VolumeLevelToHundredths(double level, bool logarithmic);

class SoundBuffer {
 public:
  // Null without a device (sound off). A format the output cannot play gives a wrapper
  // without output, on which every operation does nothing.
  static std::unique_ptr<SoundBuffer> Create(const WaveFormat& format, uint32_t size);

  void Play(bool looping);
  void Stop();
  bool IsPlaying() const;
  // Level 0.0 to 1.0; false without output, for a negative or non-finite level, or when
  // the value is outside -10000..0 (the old volume is kept).
  bool SetVolume(double level);
  // The bytes copied at the offset (wrapping past the end); 0 without output or data.
  uint32_t WriteAt(uint32_t offset, const void* data, uint32_t count);
  uint32_t Append(const void* data, uint32_t count);
  // Marks the data's end at the bytes written so far (once).
  bool SetEnd();
  // The ring bytes that may be written now; stops an ended stream whose end has played.
  uint32_t GetFreeBytes();
  bool HasOutput() const { return output != nullptr; }

  WaveFormat format;
  std::unique_ptr<AudioBuffer> output;
  uint32_t size = 0;
  uint32_t written = 0;
  uint32_t lastWriteCursor = 0;
  uint32_t writeBase = 0;
  uint32_t lastPlayCursor = 0;
  uint32_t playBase = 0;
  int32_t endPosition = 0;
  uint8_t ending = 0;
};

}  // namespace quox
