/*
 * Writes a save file for tests from the builder's flags, strings, records and pages. Build goes
 * straight through the file, noting where each block lands in the offsets kept in at, and patches
 * header fields once the positions are known. The record makers return functions that write one
 * record at the current end of the output, so the offsets inside a record are absolute file
 * positions.
 */
#include "support/save_file_builder.h"

namespace quox::test {

namespace {

void Text(ByteWriter& out, const std::string& s) {
  out.Bytes(s.data(), s.size());
  out.U8(0);
}

}  // namespace

std::vector<uint8_t> SaveFileBuilder::Build() {
  // Cleared first because the record offsets are appended; a second Build would otherwise keep the
  // old ones.
  at = Offsets{};
  ByteWriter out;
  uint8_t header[72] = {'Q', 'u', 'o', 'x', ' ', ' '};
  out.Bytes(header, sizeof header);
  out.PatchU32(8, 72);
  out.PatchU32(16, 72);  // comment
  out.PatchU32(20, 1);
  out.U8(0);
  out.PatchU32(64, 73);  // title
  out.PatchU32(68, 1);
  out.U8(0);

  at.state = uint32_t(out.size());
  std::vector<uint32_t> h(87, 0);
  // Room for the 87 words of h, which are filled in as the blocks are written and patched in near
  // the end.
  out.Zeros(348);
  h[0] = stateHeaderSize;
  h[5] = uint32_t(out.size());
  h[6] = 65536 * 4;
  at.flagBlock = h[5];
  // All 65536 flags are written, with 0 for those not set; keys outside that range are not
  // written.
  for (int32_t i = 0; i < 65536; ++i) {
    auto it = flags.find(i);
    out.I32(it == flags.end() ? 0 : it->second);
  }
  // Two words a string: file offset and size with the NUL. Strings not set keep 0, 0. Keys must be
  // 0 to 65535, as they index this table directly.
  std::vector<uint32_t> table(65536 * 2, 0);
  for (const auto& [i, s] : strings) {
    table[size_t(i) * 2] = uint32_t(out.size());
    table[size_t(i) * 2 + 1] = uint32_t(s.size() + 1);
    Text(out, s);
  }
  h[68] = uint32_t(out.size());
  h[69] = 65536 * 8;
  at.stringTable = h[68];
  for (uint32_t v : table) out.U32(v);
  auto chain = [&](std::vector<Record>& records, std::vector<uint32_t>& offsets, size_t offsetWord,
                   size_t countWord) {
    // An empty list leaves both its offset and count words 0.
    if (records.empty()) return;
    h[offsetWord] = uint32_t(out.size());
    h[countWord] = uint32_t(records.size());
    for (Record& r : records) {
      offsets.push_back(uint32_t(out.size()));
      r(out);
    }
  };
  chain(sounds, at.sounds, 7, 8);
  chain(layers, at.layers, 9, 10);
  chain(scripts, at.scripts, 11, 12);
  h[79] = uint32_t(out.size());
  h[80] = 1;
  out.U8(0);
  h[81] = uint32_t(out.size());
  h[82] = 1;
  out.U8(0);
  // A smaller stateHeaderSize cuts off the later words: 40 writes words 0 to 9 and leaves the rest
  // zero, though 348 bytes stay reserved.
  for (size_t i = 0; i < h.size() && i * 4 < stateHeaderSize && i * 4 < 348; ++i)
    out.PatchU32(at.state + i * 4, h[i]);
  at.stateSize = uint32_t(out.size()) - at.state;
  out.PatchU32(32, at.state);
  out.PatchU32(36, at.stateSize);

  at.history = uint32_t(out.size());
  for (const auto& [n, voice] : pages) {
    // A page is n, n zeroed 28-byte entries, then the voice size with its NUL, or 0 when there is
    // no voice.
    out.U32(n);
    out.Zeros(size_t(n) * 28);
    if (voice.empty()) {
      out.U32(0);
    } else {
      out.U32(uint32_t(voice.size() + 1));
      Text(out, voice);
    }
  }
  out.PatchU32(40, at.history);
  out.PatchU32(44, uint32_t(out.size()) - at.history);
  return out.Take();
}

SaveFileBuilder::Record SaveFileBuilder::LayerRecord(int32_t number,
                                                     std::vector<SpriteSpec> sprites) {
  // Captured by value, since the function runs later, during Build.
  return [number, sprites](ByteWriter& out) {
    const size_t start = out.size();
    out.Zeros(304);
    out.PatchU32(start, 304);
    out.PatchU32(start + 8, uint32_t(number));
    out.PatchU32(start + 108, uint32_t(out.size()));
    out.PatchU32(start + 112, uint32_t(sprites.size()));
    for (const SpriteSpec& s : sprites) {
      const size_t r = out.size();
      // At least 120 bytes are reserved so the patches below stay inside the record, even when the
      // size it states is smaller.
      out.Zeros(s.size < 120 ? 120 : s.size);
      out.PatchU32(r, s.size);
      out.PatchU32(r + 8, uint32_t(s.kind));
      out.PatchU32(r + 52, uint32_t(s.sourceLayer));
    }
    // The second word is the file position just past the record, known only now.
    out.PatchU32(start + 4, uint32_t(out.size()));
  };
}

SaveFileBuilder::Record SaveFileBuilder::ScriptRecordWithTables(uint32_t slotCount,
                                                                uint32_t operandPoolOffset) {
  return [slotCount, operandPoolOffset](ByteWriter& out) {
    const size_t start = out.size();
    out.Zeros(80);
    out.PatchU32(start, 80);
    // code: {operand 1, 0 arguments}; operand 1 a command named by pool offset 0 ("LF").
    out.PatchU32(start + 16, uint32_t(out.size()));
    out.PatchU32(start + 20, 2);
    out.U32(1);
    out.U32(0);
    out.PatchU32(start + 24, uint32_t(out.size()));
    out.PatchU32(start + 28, 2);
    out.Zeros(16);
    out.U32(0);
    out.U32(operandPoolOffset);
    out.U32(0);
    out.U32(0);
    out.PatchU32(start + 32, uint32_t(out.size()));
    // The pool is 3 bytes, "LF" and its NUL, so an operandPoolOffset of 3 or more points outside
    // it.
    out.PatchU32(start + 36, 3);
    Text(out, "LF");
    out.PatchU32(start + 64, uint32_t(out.size()));
    out.PatchU32(start + 68, slotCount);
    out.Zeros(size_t(slotCount) * 12);
    out.PatchU32(start + 4, uint32_t(out.size()));
  };
}

SaveFileBuilder::Record SaveFileBuilder::SoundRecord(int32_t number, const std::string& names) {
  return [number, names](ByteWriter& out) {
    const size_t start = out.size();
    out.U32(32);
    // The end is computed ahead, as the sizes are known: at start 1000, a 5-character names gives
    // 1000 + 32 + 5 + 1 = 1038.
    out.U32(uint32_t(start + 32 + names.size() + 1));
    out.I32(number);
    out.U32(0);
    out.U32(uint32_t(start + 32));
    out.U32(uint32_t(names.size() + 1));
    out.I32(1000);
    out.U32(0);
    Text(out, names);
  };
}

}  // namespace quox::test
