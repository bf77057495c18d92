// The bounds-checked little-endian reader over a byte span and the little-endian writer.
// Every file format is read and written through these, field by field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quox {

// True when [offset, offset + size) lies inside a buffer of total bytes (no overflow).
constexpr bool RangeInside(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

inline uint16_t LoadU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t LoadI32LE(const uint8_t* p) { return static_cast<int32_t>(LoadU32LE(p)); }
inline void StoreU16LE(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void StoreU32LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Reads fail softly: past the end a read returns 0 (or false) and clears ok().
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data), size) {}

  size_t size() const { return data_.size(); }
  size_t pos() const { return pos_; }
  size_t remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  bool ok() const { return ok_; }
  bool Has(size_t n) const { return n <= remaining(); }
  std::span<const uint8_t> data() const { return data_; }

  // Moves to an absolute offset; false (and not ok) when it lies past the end.
  bool Seek(size_t offset) {
    if (offset > data_.size()) return Fail();
    pos_ = offset;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return Fail();
    pos_ += n;
    return true;
  }
  uint8_t U8() {
    if (!Has(1)) return Fail(), 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    if (!Has(2)) return Fail(), 0;
    uint16_t v = LoadU16LE(data_.data() + pos_);
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Has(4)) return Fail(), 0;
    uint32_t v = LoadU32LE(data_.data() + pos_);
    pos_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // An IEEE 754 double, little-endian.
  double F64() {
    if (!Has(8)) return Fail(), 0.0;
    uint64_t bits = uint64_t(LoadU32LE(data_.data() + pos_)) |
                    (uint64_t(LoadU32LE(data_.data() + pos_ + 4)) << 32);
    pos_ += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  bool Bytes(void* out, size_t n) {
    if (!Has(n)) return Fail();
    if (n) std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // A view of n bytes at the current position.
  std::optional<std::span<const uint8_t>> Span(size_t n) {
    if (!Has(n)) return Fail(), std::nullopt;
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A view of [offset, offset + size) of the whole data, independent of the position.
  std::optional<std::span<const uint8_t>> At(uint64_t offset, uint64_t size) const {
    if (!RangeInside(offset, size, data_.size())) return std::nullopt;
    return data_.subspan(size_t(offset), size_t(size));
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  void Reserve(size_t n) { buf_.reserve(n); }
  void U8(uint8_t v) { buf_.push_back(v); }
  void U16(uint16_t v) {
    uint8_t b[2];
    StoreU16LE(b, v);
    buf_.insert(buf_.end(), b, b + 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    StoreU32LE(b, v);
    buf_.insert(buf_.end(), b, b + 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // An IEEE 754 double, little-endian.
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(uint32_t(bits));
    U32(uint32_t(bits >> 32));
  }
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void Bytes(std::span<const uint8_t> s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
  void Zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  // Rewrites a u32 already written at an offset.
  void PatchU32(size_t offset, uint32_t v) { StoreU32LE(buf_.data() + offset, v); }
  // Overwrites bytes already written at an offset (a finished header over its placeholder).
  void PatchBytes(size_t offset, std::span<const uint8_t> s) {
    std::memcpy(buf_.data() + offset, s.data(), s.size());
  }
  size_t size() const { return buf_.size(); }
  const std::vector<uint8_t>& bytes() const { return buf_; }
  std::vector<uint8_t> Take() { return std::move(buf_); }

 private:
  std::vector<uint8_t> buf_;
};

}  // namespace quox
