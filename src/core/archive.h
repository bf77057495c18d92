// Data archives data01.qxc .. data09.qxc and the plain read-only file object.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_reader.h"

namespace quox {

// Searches data09.qxc down to data01.qxc for a member whose name matches without regard
// to ASCII case. With a null buffer pointer it only tells whether some archive holds it.
// The buffer is size + 1 bytes with a zero byte behind the data, owned by the caller.
bool ReadArchiveFile(const char* name, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size);
// The same search; the vector is resized to the member's size and filled.
bool ReadArchiveFileToVector(const char* name, std::vector<uint8_t>& out);

// The member from the archives, else the plain file (relative to the current directory,
// found case-insensitively). False when neither exists or reading fails.
bool ReadGameFile(const char* name, std::vector<uint8_t>& out);

// Forgets the loaded indexes of the nine archives, so that the next lookup reads them
// again (tests that write archives into a temporary current directory use it). Must not
// run while another thread looks a name up.
void ResetArchives();

struct ArchiveEntry {
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  std::string name;  // CP932, without the terminating zero

  void SetName(std::string_view text);
};

// Reads the index of an archive whose file has fileSize bytes through readAt (which reads
// up to count bytes at an absolute offset and returns how many it read). Entries whose
// name or data lie outside the file, whose name is not terminated inside its stored
// length, or whose data size is 0xFFFFFFFF are left out; a short header gives no entries;
// an index that runs past the file or whose size is not a multiple of 20 gives its whole
// entries inside the file.
using ArchiveReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t count)>;
std::vector<ArchiveEntry> ParseArchiveIndex(uint64_t fileSize, const ArchiveReadAt& readAt);

// One data archive. The index is loaded by the first lookup, once, even when several
// threads look up at the same time.
class Archive {
 public:
  Archive() = default;
  ~Archive() { FreeIndex(); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Sets the archive's file name (a game name, at most 260 bytes kept).
  void SetFileName(std::string_view name);

  // Reads the index from the file (again, when one is loaded); an archive that does not
  // open stays empty. Must not run while another thread looks a name up in it.
  void LoadIndex();
  // Frees the entries, sets the count to 0 and lets the next lookup load the index again.
  void FreeIndex();

  // The member's data in a new buffer of size + 1 bytes (a zero byte behind the data).
  // With a null buffer pointer: whether the archive holds the name and its file opens.
  bool ReadEntry(const char* name, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size);
  bool ReadEntryToVector(const char* name, std::vector<uint8_t>& out);

  // The first entry of the name (without regard to ASCII case), loading the index first.
  const ArchiveEntry* FindEntry(std::string_view name);

  // The same with the name's HashNoCaseCp932 given, so that a search over several
  // archives hashes the name once.
  const ArchiveEntry* FindEntryHashed(std::string_view name, size_t hash);
  bool ReadEntryHashed(const char* name, size_t hash, std::unique_ptr<uint8_t[]>* buffer,
                       uint32_t* size);
  bool ReadEntryToVectorHashed(const char* name, size_t hash, std::vector<uint8_t>& out);

  char fileName[261] = {};
  std::atomic<bool> indexLoaded{false};
  int32_t entryCount = 0;
  std::vector<ArchiveEntry> entries;

 private:
  void EnsureIndex();
  void LoadIndexLocked();
  bool ReadMember(const ArchiveEntry& entry, uint8_t* out);

  void BuildLookup();

  std::mutex loadLock_;
  // Open-addressing table by name hash: each slot holds 32 bits of the hash above the
  // entry index + 1 (0 = empty), so a probe that misses touches only the table. The
  // first of equal names holds the slot.
  std::vector<uint64_t> slots_;
};

// Names the nine archives "data01.qxc" .. "data09.qxc" (index 0 .. 8); done once.
void FillArchiveNames();

}  // namespace quox
