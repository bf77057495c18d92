// Helpers shared by the checks and the parser of the text-script compiler: the character
// step over double-byte characters, printf into a string, and the compiler's boxes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace quox::compiler_detail {

// Bytes of the character at i (i inside s): a lead byte takes the next byte with it.
inline size_t CharLen(std::string_view s, size_t i) {
  return (IsDBCSLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
}

// printf into a string; the format is CP932 (no '%' can be a trail byte).
std::string Format(const char* format, ...);

// A "Quox Compiler Error" box with the stop icon and no owner; the button answered.
int Box(const std::string& text, uint32_t buttons);

}  // namespace quox::compiler_detail
