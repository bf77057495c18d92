// Builds .qxc archive bytes for tests: a 24-byte header (index offset at 16, index size at
// 20), the members' data, their zero-terminated names, then the 20-byte index entries.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quox::test {

using ArchiveMember = std::pair<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> BuildArchive(const std::vector<ArchiveMember>& members);

// Writes BuildArchive(members) to a real path (relative to the current directory or
// absolute). False when the file cannot be written.
bool WriteArchive(const std::string& path, const std::vector<ArchiveMember>& members);

// Writes raw bytes to a real path. False when the file cannot be written.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The bytes of a string, for member data.
std::vector<uint8_t> Bytes(const std::string& text);

}  // namespace quox::test
