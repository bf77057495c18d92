// Archive index parsing and member lookup on arbitrary archive bytes: the bytes are parsed
// in memory, then written (not synced) as data01.qxc in a temporary directory made once per
// run, on tmpfs where there is one, and looked up through the archive search.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "platform/files.h"

namespace {

std::string g_dir;

void RemoveDir() {
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(g_dir, ec);
}

bool EnterTempDir() {
  if (!g_dir.empty()) return true;
  // A tmpfs folder where there is one, so that the file written per input stays in memory.
  std::error_code ec;
  const std::string base =
      std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
          ? std::string("/dev/shm/")
          : quox::TempDirectory();
  std::string templ = base + "quox-fuzz-archive-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr || chdir(buf.data()) != 0) return false;
  g_dir = buf.data();
  std::atexit(RemoveDir);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto readAt = [data, size](uint64_t offset, void* out, size_t count) -> size_t {
    if (offset >= size) return 0;
    size_t n = std::min<size_t>(count, size - static_cast<size_t>(offset));
    std::memcpy(out, data + offset, n);
    return n;
  };
  std::vector<quox::ArchiveEntry> entries = quox::ParseArchiveIndex(size, readAt);
  for (const auto& e : entries) {
    if (uint64_t(e.dataOffset) + e.dataSize > size) __builtin_trap();
  }

  if (!EnterTempDir()) return 0;
  FILE* f = std::fopen("data01.qxc", "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  quox::ResetArchives();

  std::vector<std::string> names = {"start.qxs", "default.ini", ""};
  for (size_t i = 0; i < entries.size() && i < 4; ++i) names.push_back(entries[i].name);
  for (const auto& n : names) {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t got = 0;
    if (quox::ReadArchiveFile(n.c_str(), &buffer, &got) && buffer[got] != 0) __builtin_trap();
    std::vector<uint8_t> v;
    quox::ReadArchiveFileToVector(n.c_str(), v);
    quox::ReadArchiveFile(n.c_str(), nullptr, nullptr);
  }
  return 0;
}
