// CP932 text services. Engine text is CP932 bytes in std::string; UTF-8 exists only at the
// platform boundary. The lead-byte test is fixed, whatever the machine's locale.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quox {

// 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsDBCSLeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsDBCSLeadByte(char c) { return IsDBCSLeadByte(static_cast<uint8_t>(c)); }

// Length in bytes of the character starting at text[pos]: 2 for a lead byte followed by
// another byte, else 1 (a lead byte at the very end counts as one byte). 0 at the end.
size_t CharLengthAt(std::string_view text, size_t pos);
// The text cut to at most max bytes, never inside a double-byte character.
std::string_view CutText(std::string_view text, size_t max);

// Conversions through iconv "CP932". Bytes that do not convert become '?'.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
// True when the bytes convert from CP932 without loss.
bool IsValidCp932(std::string_view cp932);
bool IsValidUtf8(std::string_view text);

// ASCII letters folded to lower case; trail bytes of double-byte characters untouched.
std::string FoldCaseCp932(std::string_view text);
bool EqualsNoCaseCp932(std::string_view a, std::string_view b);
// A hash consistent with EqualsNoCaseCp932.
size_t HashNoCaseCp932(std::string_view text);

// Converts a UTF-8 literal written in the source to CP932 once, for comparisons with
// engine text.
inline std::string Cp932Literal(std::string_view utf8) { return Utf8ToCp932(utf8); }

}  // namespace quox
