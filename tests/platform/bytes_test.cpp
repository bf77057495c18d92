/*
 * Checks little-endian order in both the reader and the writer, and that reads, seeks and ranges
 * beyond the data are refused, not wrapped.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace quox {
namespace {

TEST(ByteReader, ReadsLittleEndianAndFailsSoftlyPastTheEnd) {
  const uint8_t data[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFE, 0x01};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.U32(), 0x12345678u);
  // Bytes FF FE make 0xFEFF, and 65279 - 65536 = -257 as a signed 16-bit value.
  EXPECT_EQ(r.I16(), -257);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.U32(), 0u);  // only one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.pos(), 6u);  // a failed read does not move
  EXPECT_EQ(r.U8(), 1u);
}

TEST(ByteReader, RangesRefuseOverflowingOffsets) {
  const uint8_t data[8] = {};
  ByteReader r(data, sizeof data);
  EXPECT_TRUE(r.At(0, 8).has_value());
  EXPECT_TRUE(r.At(8, 0).has_value());
  EXPECT_FALSE(r.At(4, 5).has_value());
  // Added in 32 bits, this offset and length would wrap to 1 and look in range.
  EXPECT_FALSE(r.At(0xFFFFFFFFu, 2).has_value());
  EXPECT_FALSE(r.At(2, 0xFFFFFFFFFFFFFFFFull).has_value());
  EXPECT_FALSE(r.Seek(9));
  EXPECT_FALSE(RangeInside(1, UINT64_MAX, 10));
}

TEST(ByteWriter, WritesAndPatches) {
  ByteWriter w;
  w.U32(0);
  w.U16(0xBEEF);
  w.I32(-2);
  w.PatchU32(0, 0x01020304);
  const std::vector<uint8_t> want = {4, 3, 2, 1, 0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(w.bytes(), want);
}

}  // namespace
}  // namespace quox
