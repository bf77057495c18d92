/*
 * Converts between CP932 and UTF-8 through one iconv loop, which also tells whether CP932 bytes
 * are valid by noting any replacement. Folding, comparing, hashing and cutting work on the CP932
 * bytes directly, stepping by CharLengthAt, so that a trail byte in the ASCII letter range is not
 * taken for a letter.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace quox {

size_t CharLengthAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  if (IsDBCSLeadByte(text[pos]) && pos + 1 < text.size()) return 2;
  return 1;
}

namespace {

// Converts with iconv; undecodable input bytes become '?' (one per byte) and unmappable
// characters '?' as well. Returns false through ok when anything was replaced.
std::string Convert(const char* to, const char* from, std::string_view in, bool* ok) {
  if (ok) *ok = true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (ok) *ok = false;
    // With no converter the input comes back unchanged, and IsValidCp932 reports false.
    return std::string(in);
  }
  std::string out;
  // Two CP932 bytes often become three in UTF-8; the string still grows when this estimate falls
  // short.
  out.reserve(in.size() * 3 / 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      // Only the buffer was full: iconv has advanced src, so the next round goes on from there.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one byte and mark it.
      if (ok) *ok = false;
      out.push_back('?');
      ++src;
      --srcLeft;
      // Back to the initial conversion state, so the skipped byte leaves nothing behind for the
      // next call.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else if (r > 0 && ok) {
      *ok = false;  // irreversible conversions were made
    }
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, dst - buf);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  return Convert("UTF-8", "CP932", cp932, nullptr);
}
std::string Utf8ToCp932(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8, nullptr); }

bool IsValidCp932(std::string_view cp932) {
  bool ok = true;
  Convert("UTF-8", "CP932", cp932, &ok);
  return ok;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // The lead byte's top bits give the length: 0xE3 >> 4 is 14, so 3 bytes. A continuation byte
    // in this place gives 0 and fails.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::string FoldCaseCp932(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLengthAt(out, i);
    if (n == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += n;
  }
  return out;
}

bool EqualsNoCaseCp932(std::string_view a, std::string_view b) {
  // Folding keeps the length, so unequal sizes settle it, and the indexes into b below stay in
  // range.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    size_t n = CharLengthAt(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    i += n;
  }
  return true;
}

size_t HashNoCaseCp932(std::string_view text) {
  // FNV-1a over the folded bytes.
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLengthAt(text, i);
    for (size_t k = 0; k < n; ++k) {
      uint8_t c = static_cast<uint8_t>(text[i + k]);
      // Same folding as in EqualsNoCaseCp932, so texts equal there hash alike.
      if (n == 1 && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
      h = (h ^ c) * 1099511628211ull;
    }
    i += n;
  }
  return static_cast<size_t>(h);
}

std::string_view CutText(std::string_view text, size_t max) {
  size_t n = 0;
  while (n < text.size()) {
    const size_t step = CharLengthAt(text, n);
    // With max 3 and two double-byte characters, n stops at 2, as 2 + 2 > 3.
    if (n + step > max) break;
    n += step;
  }
  return text.substr(0, n);
}

}  // namespace quox
