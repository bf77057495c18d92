// RIFF/WAVE: the parse, then the segment's whole and sequential reads over what it gave.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/engine/wave_segment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  quox::WaveFormat format;
  std::vector<uint8_t> pcm;
  quox::ParseRiffWave(bytes, format, pcm);
  quox::WaveSegment s("fuzz.wav");
  s.refusalLogged = 1;
  s.SetFileBytes(std::move(bytes));
  s.Prepare();
  s.GetWholePcm(nullptr, nullptr);
  uint8_t buf[1024];
  while (s.Read(buf, sizeof buf) > 0) {
  }
  return 0;
}
