/*
 * Lays out an archive in memory and writes byte vectors to disk. BuildArchive appends the data and
 * then the names, noting where each begins, and from these notes writes the index, whose own
 * offset is patched into the header once known. WriteArchive passes the result to WriteBytes.
 */
#include "support/archive_writer.h"

#include <cstdio>

#include "platform/bytes.h"

namespace quox::test {

std::vector<uint8_t> BuildArchive(const std::vector<ArchiveMember>& members) {
  ByteWriter w;
  w.Zeros(16);
  w.U32(0);  // index offset, patched below
  w.U32(static_cast<uint32_t>(members.size() * 20));
  std::vector<uint32_t> dataOffsets, nameOffsets;
  for (const auto& m : members) {
    dataOffsets.push_back(static_cast<uint32_t>(w.size()));
    w.Bytes(m.second);
  }
  for (const auto& m : members) {
    nameOffsets.push_back(static_cast<uint32_t>(w.size()));
    w.Bytes(m.first.data(), m.first.size());
    w.U8(0);
  }
  w.PatchU32(16, static_cast<uint32_t>(w.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    w.U32(nameOffsets[i]);
    // The stored length counts the terminating zero.
    w.U32(static_cast<uint32_t>(members[i].first.size() + 1));
    w.U32(dataOffsets[i]);
    w.U32(static_cast<uint32_t>(members[i].second.size()));
    w.U32(0);
  }
  return w.Take();
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first in the test so that it runs even after a failed write; buffered bytes
  // may fail only here.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool WriteArchive(const std::string& path, const std::vector<ArchiveMember>& members) {
  return WriteBytes(path, BuildArchive(members));
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace quox::test
