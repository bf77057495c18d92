// Cursor files decoded from memory: static cursors (.cur, and icon files, whose entries
// are BMP or PNG images with a hotspot) and animated cursors (.ani: a RIFF "ACON" file of
// cursor frames with display rates and an optional play sequence). Every count, offset
// and size is checked against the bytes; nothing is written to disk.
//
// LoadCursorFromArchive reads a cursor file by its game name (archives, then the disk),
// decodes it and makes the platform cursor on the UI thread; it is the loader that
// src/app installs with SetCursorLoader.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/system_data.h"

namespace quox {

// Larger cursor images are refused.
constexpr int32_t kMaxCursorSide = 256;
// An animated cursor has at most this many frames and play steps.
constexpr uint32_t kMaxCursorFrames = 1024;

struct CursorImage {
  int32_t width = 0, height = 0;
  int32_t hotX = 0, hotY = 0;
  std::vector<uint32_t> argb;  // top-down 0xAARRGGBB, width x height
};

struct CursorAnimationStep {
  uint32_t frame = 0;       // index into frames
  uint32_t durationMs = 0;  // how long it shows
};

struct CursorAnimation {
  std::vector<CursorImage> frames;
  std::vector<CursorAnimationStep> steps;  // played in order, then again from the start
};

// One image of a .cur or .ico file: the entry nearest to 32 x 32, the deepest of equal
// sizes. False when the file is broken or holds no usable image.
bool DecodeCursorFile(std::span<const uint8_t> file, CursorImage& out);
// A .ani file. False when broken or without frames.
bool DecodeAnimatedCursor(std::span<const uint8_t> file, CursorAnimation& out);
// Either form, told apart by the first bytes; a static cursor gives one frame and one step.
bool DecodeAnyCursor(std::span<const uint8_t> file, CursorAnimation& out);

// Reads the named file (archives first, then the disk), decodes it and creates the
// cursor on the UI thread (waiting for it from other threads). Null when any step fails.
CursorHandle LoadCursorFromArchive(const char* fileName);

}  // namespace quox
