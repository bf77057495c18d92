// Helpers shared by the checks and the parser of the text-script compiler: the character
// step over double-byte characters, printf into a string, and the compiler's boxes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace quox::compiler_detail {

// The double-byte lead bytes as a table: one load where the scans ask for every byte.
struct LeadBytes {
  bool is[256] = {};
  constexpr LeadBytes() {
    for (int b = 0; b < 256; ++b) is[b] = IsDBCSLeadByte(static_cast<uint8_t>(b));
  }
};
inline constexpr LeadBytes kLeadBytes;

inline bool IsLead(char c) { return kLeadBytes.is[static_cast<uint8_t>(c)]; }

// Bytes of the character at i (i inside s): a lead byte takes the next byte with it.
inline size_t CharLen(std::string_view s, size_t i) {
  return (IsLead(s[i]) && i + 1 < s.size()) ? 2 : 1;
}

// The bytes a scan stops at: the given characters and every double-byte lead byte. A scan
// steps over any other byte alone, so a run of them can be skipped at once.
struct StopBytes {
  bool stop[256] = {};
  constexpr explicit StopBytes(std::string_view chars) {
    for (int b = 0; b < 256; ++b) stop[b] = IsDBCSLeadByte(static_cast<uint8_t>(b));
    for (char c : chars) stop[static_cast<uint8_t>(c)] = true;
  }
};

// The first position at or after i whose byte is a stop byte, or the end of s.
inline size_t SkipToStop(std::string_view s, size_t i, const StopBytes& set) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  while (i < n && !set.stop[p[i]]) ++i;
  return i;
}

// When the text passes all six checks of the compiler without a box, normalises it as
// NormaliseScriptText does, sets length and returns true, all in one scan. False (the text
// untouched) also where a check might pass: the checks themselves then decide. tokens
// receives the number of words and symbols seen outside quoted strings, from which the
// tables' sizes are estimated.
bool CheckAndNormalise(std::string& text, size_t* length, size_t* tokens);

// printf into a string; the format is CP932 (no '%' can be a trail byte).
std::string Format(const char* format, ...);

// A "Quox Compiler Error" box with the stop icon and no owner; the button answered.
int Box(const std::string& text, uint32_t buttons);

}  // namespace quox::compiler_detail
