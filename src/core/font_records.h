// The font descriptions of the 16 font slots: a 60-byte LOGFONTA-style record and the
// fixed cell size of a text layer. System.cn keeps them between runs; the text renderer
// reads them.
#pragma once
#include <array>
#include <cstdint>

#include "platform/bytes.h"

namespace quox {

constexpr int kFontSlotCount = 16;
constexpr uint32_t kLogFontSize = 60;
constexpr int32_t kDefaultFontHeight = 24;
constexpr uint8_t kShiftJisCharSet = 128;
constexpr int32_t kDefaultCellSize = 24;

// Field for field the classic ANSI font description (60 bytes in files).
struct LogFontA {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char faceName[32] = {};
};

struct FontRecord {
  LogFontA font;
  // Advance of a double-byte character on a text layer; 0 or less: the rendered width.
  int32_t cellWidth = 0;
  // Line advance on a text layer.
  int32_t cellHeight = 0;
};

using FontRecordTable = std::array<FontRecord, kFontSlotCount>;

// Height 24, the Shift-JIS character set, cells 24 x 24, everything else zero.
FontRecord DefaultFontRecord();
void ResetFontRecords(FontRecordTable& table);

// The process's table of the 16 font slots.
FontRecordTable& FontRecords();

// Reads 60 bytes; the face name is always terminated. False (record untouched) when
// the reader has fewer than 60 bytes left.
bool ReadLogFont(ByteReader& reader, LogFontA& out);
void WriteLogFont(ByteWriter& writer, const LogFontA& font);

}  // namespace quox
