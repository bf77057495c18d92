// Shared pieces of the sound tests: the pull device for the length of a test, WAV bytes of
// one constant byte, and segments built from bytes without reading files.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/audio.h"
#include "sound/engine/sound_manager.h"
#include "support/sound_writers.h"

namespace quox::test {

class ScopedPullDevice {
 public:
  ScopedPullDevice() { opened_ = OpenPullAudioDevice(); }
  ~ScopedPullDevice() {
    if (opened_) CloseAudioDevice();
  }
  bool opened() const { return opened_; }

 private:
  bool opened_ = false;
};

inline std::vector<int16_t> PullFrames(uint32_t frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  PullAudioFrames(out.data(), frames);
  return out;
}

// A 44,100 Hz 16-bit stereo WAV whose PCM is `bytes` copies of one byte.
inline std::vector<uint8_t> ConstantWav(uint8_t value, uint32_t bytes) {
  WavFixture f;
  f.data.assign(bytes, value);
  return BuildWav(f);
}

inline SoundSegments SegmentsOf(std::vector<std::vector<uint8_t>> files) {
  SoundSegments segs;
  for (size_t i = 0; i < files.size(); ++i) {
    auto s = std::make_unique<WaveSegment>("seg" + std::to_string(i));
    s->SetFileBytes(std::move(files[i]));
    segs.push_back(std::move(s));
  }
  return segs;
}

}  // namespace quox::test
