// Ogg Vorbis over memory: open, the stated total, the whole decode, a rewind and a
// sequential decode. Inputs that do not start with "Ogg" are given that start, so that
// every input reaches the decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/engine/wave_segment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size < 3 || std::memcmp(data, "Ogg", 3) != 0) bytes.assign({'O', 'g', 'g', 'S'});
  bytes.insert(bytes.end(), data, data + size);
  quox::WaveSegment s("fuzz.ogg");
  s.refusalLogged = 1;
  s.SetFileBytes(std::move(bytes));
  if (!s.Prepare()) return 0;
  s.GetWholePcm(nullptr, nullptr);
  s.Rewind();
  uint8_t buf[4096];
  for (int i = 0; i < 64 && s.Read(buf, sizeof buf) > 0; ++i) {
  }
  return 0;
}
