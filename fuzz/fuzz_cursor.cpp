// Cursor files (.cur, .ico and .ani) decoded from memory, as the cursor loader does.
#include <cstddef>
#include <cstdint>
#include <span>

#include "display/image/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  quox::CursorAnimation anim;
  if (quox::DecodeAnyCursor(bytes, anim)) {
    // Every step names a frame and every frame holds its pixels.
    for (const auto& s : anim.steps)
      if (s.frame >= anim.frames.size()) __builtin_trap();
    for (const auto& f : anim.frames)
      if (f.argb.size() != size_t(f.width) * size_t(f.height)) __builtin_trap();
  }
  return 0;
}
