/*
 * Finds game files by name in nine numbered archives and, for ReadGameFile, on disk when no
 * archive yields them. A lookup hashes the name once, then asks each archive from the highest
 * number down; the first lookup in an archive parses its index and builds a hash table over the
 * entries. Member data is not cached: each read opens the archive file anew, so concurrent reads
 * share no file position. The entries and the table are guarded only while they load, so they must
 * not be freed or reloaded during lookups.
 */
#include "core/archive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/text.h"

namespace quox {

namespace {

constexpr size_t kHeaderSize = 24;
constexpr size_t kIndexEntrySize = 20;
constexpr int kArchiveCount = 9;
// Names that lie together in one span of at most this many bytes are read in one go;
// otherwise each name is read on its own.
constexpr uint64_t kNameBlockLimit = 64u << 20;

std::array<Archive, kArchiveCount>& Archives() {
  static std::array<Archive, kArchiveCount> archives;
  return archives;
}

std::once_flag g_namesOnce;

struct RawEntry {
  uint32_t nameOffset, nameLength, dataOffset, dataSize;
};

// The name of an entry from its stored bytes: up to the first zero, which must lie inside
// the stored length.
bool NameFromBytes(const uint8_t* bytes, size_t length, ArchiveEntry& entry) {
  // The search stays within the stored length, so an unterminated name is rejected instead of
  // being read past its end.
  const void* zero = length ? std::memchr(bytes, 0, length) : nullptr;
  if (zero == nullptr) return false;
  size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
  entry.SetName(std::string_view(reinterpret_cast<const char*>(bytes), n));
  return true;
}

}  // namespace

void ArchiveEntry::SetName(std::string_view text) {
  // Stop at an embedded zero, as a C string copy would.
  size_t n = text.find('\0');
  // Without a zero, n is npos and substr takes the whole text.
  name.assign(text.substr(0, n));
}

std::vector<ArchiveEntry> ParseArchiveIndex(uint64_t fileSize, const ArchiveReadAt& readAt) {
  std::vector<ArchiveEntry> result;
  if (fileSize < kHeaderSize) return result;
  uint8_t header[kHeaderSize];
  if (readAt(0, header, kHeaderSize) != kHeaderSize) return result;
  // The header holds the index's offset at byte 16 and its size in bytes at 20, both
  // little-endian.
  uint64_t indexOffset = LoadU32LE(header + 16);
  uint64_t indexSize = LoadU32LE(header + 20);
  if (indexOffset >= fileSize) return result;
  // Only the whole entries that lie inside the file.
  uint64_t available = std::min(indexSize, fileSize - indexOffset);
  // Division drops a partial last entry: 50 available bytes give 2 entries of 20.
  size_t count = static_cast<size_t>(available / kIndexEntrySize);
  if (count == 0) return result;
  std::vector<uint8_t> index(count * kIndexEntrySize);
  size_t got = readAt(indexOffset, index.data(), index.size());
  // A short read lowers the count to the entries that arrived whole.
  count = got / kIndexEntrySize;

  std::vector<RawEntry> raw;
  raw.reserve(count);
  uint64_t nameLow = UINT64_MAX, nameHigh = 0;
  // The names of a well-formed archive do not overlap, so together they fit in the file; a
  // bound on their sum keeps an index whose names all point at one long text from
  // costing more memory than the file.
  uint64_t nameBytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = index.data() + i * kIndexEntrySize;
    RawEntry e{LoadU32LE(p), LoadU32LE(p + 4), LoadU32LE(p + 8), LoadU32LE(p + 12)};
    // nameBytes never exceeds fileSize, because each name is added only after passing this test,
    // so the subtraction cannot wrap.
    bool usable = e.nameLength != 0 && RangeInside(e.nameOffset, e.nameLength, fileSize) &&
                  e.dataSize != 0xFFFFFFFFu && RangeInside(e.dataOffset, e.dataSize, fileSize) &&
                  e.nameLength <= fileSize - nameBytes;
    if (!usable) {
      e.nameLength = 0;  // marks the entry as left out
    } else {
      nameBytes += e.nameLength;
      nameLow = std::min<uint64_t>(nameLow, e.nameOffset);
      nameHigh = std::max<uint64_t>(nameHigh, uint64_t(e.nameOffset) + e.nameLength);
    }
    raw.push_back(e);
  }
  // nameLow still at its start value means that no entry was usable.
  if (nameLow == UINT64_MAX) return result;

  // The names usually lie together: read their span at once.
  std::vector<uint8_t> block;
  const bool useBlock = nameHigh - nameLow <= kNameBlockLimit;
  if (useBlock) {
    block.resize(static_cast<size_t>(nameHigh - nameLow));
    // The block shrinks to what was really read, so names beyond a short read fail the range check
    // below and are left out.
    block.resize(readAt(nameLow, block.data(), block.size()));
  }
  std::vector<uint8_t> one;
  result.reserve(raw.size());
  for (const RawEntry& e : raw) {
    if (e.nameLength == 0) continue;
    ArchiveEntry entry;
    entry.dataOffset = e.dataOffset;
    entry.dataSize = e.dataSize;
    bool named;
    if (useBlock) {
      // Cannot go below zero: nameLow is the smallest offset among the usable entries, and the
      // others were skipped above.
      uint64_t at = e.nameOffset - nameLow;
      named = RangeInside(at, e.nameLength, block.size()) &&
              NameFromBytes(block.data() + at, e.nameLength, entry);
    } else {
      one.resize(e.nameLength);
      named = readAt(e.nameOffset, one.data(), one.size()) == one.size() &&
              NameFromBytes(one.data(), one.size(), entry);
    }
    if (named) result.push_back(std::move(entry));
  }
  return result;
}

void Archive::SetFileName(std::string_view name) {
  size_t n = std::min(name.size(), sizeof(fileName) - 1);
  std::memcpy(fileName, name.data(), n);
  fileName[n] = '\0';
}

void Archive::LoadIndex() {
  std::lock_guard<std::mutex> lock(loadLock_);
  LoadIndexLocked();
  indexLoaded.store(true, std::memory_order_release);
}

// The caller must hold loadLock_. A file that does not open or parse leaves an empty index, which
// the callers still mark as loaded, so it is not tried again until FreeIndex or LoadIndex.
void Archive::LoadIndexLocked() {
  std::vector<ArchiveEntry> loaded;
  FileReader reader;
  if (reader.Open(fileName, false)) {
    int64_t size = reader.GetSize();
    if (size > 0) {
      loaded = ParseArchiveIndex(
          static_cast<uint64_t>(size), [&reader](uint64_t offset, void* buffer, size_t count) {
            if (offset > static_cast<uint64_t>(INT64_MAX)) return size_t(0);
            if (!reader.Seek(static_cast<int64_t>(offset), FileReader::SeekBegin)) return size_t(0);
            return reader.Read(buffer, count);
          });
    }
    reader.Close();
  }
  entries = std::move(loaded);
  entryCount = static_cast<int32_t>(entries.size());
  // Must follow the move, since the table stores positions in entries.
  BuildLookup();
}

namespace {
// Spreads the hash's bits; the low bits pick the slot, the high 32 are kept as a tag.
inline uint64_t MixHash(size_t hash) {
  uint64_t h = static_cast<uint64_t>(hash);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h;
}
inline uint64_t TagOf(uint64_t mixed) { return mixed & 0xFFFFFFFF00000000ull; }
}  // namespace

// Fills the table by linear probing. The capacity is a power of two, so that the mask can replace
// a modulo, and at least twice the entry count: 100 entries give 256 slots. At least half the
// slots therefore stay empty, which is what ends each probe for a missing name.
void Archive::BuildLookup() {
  slots_.clear();
  if (entries.empty()) return;
  size_t capacity = 16;
  while (capacity < entries.size() * 2) capacity <<= 1;
  slots_.assign(capacity, 0);
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint64_t mixed = MixHash(HashNoCaseCp932(entries[i].name));
    const uint64_t tag = TagOf(mixed);
    for (size_t s = static_cast<size_t>(mixed) & mask;; s = (s + 1) & mask) {
      const uint64_t slot = slots_[s];
      if (slot == 0) {
        // The low 32 bits hold the index plus one, so entry 0 is stored as 1 and differs from an
        // empty slot even when its tag is 0.
        slots_[s] = tag | static_cast<uint64_t>(i + 1);
        break;
      }
      if (TagOf(slot) == tag &&
          EqualsNoCaseCp932(entries[static_cast<uint32_t>(slot) - 1].name, entries[i].name)) {
        break;  // the first of equal names stays
      }
    }
  }
}

// Invalidates every entry pointer that FindEntry has returned. The file name stays, so the index
// can be loaded again.
void Archive::FreeIndex() {
  std::lock_guard<std::mutex> lock(loadLock_);
  slots_.clear();
  slots_.shrink_to_fit();
  entries.clear();
  entries.shrink_to_fit();
  entryCount = 0;
  indexLoaded.store(false, std::memory_order_release);
}

void Archive::EnsureIndex() {
  // The acquire load pairs with the release store after loading: a thread that sees true also sees
  // the finished entries and table, without taking the lock. The second test, under the lock,
  // stops threads that waited from loading again.
  if (indexLoaded.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(loadLock_);
  if (indexLoaded.load(std::memory_order_relaxed)) return;
  LoadIndexLocked();
  indexLoaded.store(true, std::memory_order_release);
}

const ArchiveEntry* Archive::FindEntry(std::string_view name) {
  return FindEntryHashed(name, HashNoCaseCp932(name));
}

// The hash must be HashNoCaseCp932 of the same name, or the probe starts at the wrong slot. The
// returned pointer points into entries and lasts until the index is freed or reloaded.
const ArchiveEntry* Archive::FindEntryHashed(std::string_view name, size_t hash) {
  EnsureIndex();
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  const uint64_t mixed = MixHash(hash);
  const uint64_t tag = TagOf(mixed);
  for (size_t s = static_cast<size_t>(mixed) & mask;; s = (s + 1) & mask) {
    const uint64_t slot = slots_[s];
    if (slot == 0) return nullptr;
    // A different tag rules out a match without touching the entry; an equal tag still needs the
    // name comparison, as hashes can collide.
    if (TagOf(slot) != tag) continue;
    const ArchiveEntry& e = entries[static_cast<uint32_t>(slot) - 1];
    if (EqualsNoCaseCp932(e.name, name)) return &e;
  }
}

bool Archive::ReadMember(const ArchiveEntry& entry, uint8_t* out) {
  FileReader reader;
  if (!reader.Open(fileName, false)) return false;
  // A null out only asks whether the file opens; no range is checked.
  if (out == nullptr) return true;
  // The file may have changed since the index was read: check again.
  int64_t size = reader.GetSize();
  if (size < 0 || !RangeInside(entry.dataOffset, entry.dataSize, static_cast<uint64_t>(size))) {
    return false;
  }
  if (!reader.Seek(entry.dataOffset, FileReader::SeekBegin)) return false;
  return reader.Read(out, entry.dataSize) == entry.dataSize;
}

bool Archive::ReadEntry(const char* name, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size) {
  if (name == nullptr) return false;
  return ReadEntryHashed(name, HashNoCaseCp932(name), buffer, size);
}

bool Archive::ReadEntryHashed(const char* name, size_t hash, std::unique_ptr<uint8_t[]>* buffer,
                              uint32_t* size) {
  if (name == nullptr) return false;
  const ArchiveEntry* entry = FindEntryHashed(name, hash);
  if (entry == nullptr) return false;
  if (buffer == nullptr) {
    if (!ReadMember(*entry, nullptr)) return false;
    if (size) *size = entry->dataSize;
    return true;
  }
  // Widening before the addition keeps the extra byte from wrapping in 32 bits. The bytes start
  // uninitialised, and the buffer is handed over only after a full read.
  auto data = std::make_unique_for_overwrite<uint8_t[]>(size_t(entry->dataSize) + 1);
  if (!ReadMember(*entry, data.get())) return false;
  data[entry->dataSize] = 0;
  *buffer = std::move(data);
  if (size) *size = entry->dataSize;
  return true;
}

bool Archive::ReadEntryToVector(const char* name, std::vector<uint8_t>& out) {
  if (name == nullptr) return false;
  return ReadEntryToVectorHashed(name, HashNoCaseCp932(name), out);
}

bool Archive::ReadEntryToVectorHashed(const char* name, size_t hash, std::vector<uint8_t>& out) {
  if (name == nullptr) return false;
  const ArchiveEntry* entry = FindEntryHashed(name, hash);
  if (entry == nullptr) return false;
  // Reading into a local vector leaves the caller's untouched on failure.
  std::vector<uint8_t> data(entry->dataSize);
  if (!ReadMember(*entry, data.data())) return false;
  out = std::move(data);
  return true;
}

void FillArchiveNames() {
  std::call_once(g_namesOnce, [] {
    auto& archives = Archives();
    for (int i = 0; i < kArchiveCount; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "data%02d.qxc", i + 1);
      archives[i].SetFileName(name);
    }
  });
}

bool ReadArchiveFile(const char* name, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size) {
  if (name == nullptr) return false;
  FillArchiveNames();
  const size_t hash = HashNoCaseCp932(name);
  auto& archives = Archives();
  // The highest number wins, so a member in data09.qxc hides one of the same name in data01.qxc. A
  // member that is found but cannot be read also sends the search on to the next lower archive.
  for (int i = kArchiveCount - 1; i >= 0; --i) {
    if (archives[i].ReadEntryHashed(name, hash, buffer, size)) return true;
  }
  return false;
}

bool ReadArchiveFileToVector(const char* name, std::vector<uint8_t>& out) {
  if (name == nullptr) return false;
  FillArchiveNames();
  const size_t hash = HashNoCaseCp932(name);
  auto& archives = Archives();
  for (int i = kArchiveCount - 1; i >= 0; --i) {
    if (archives[i].ReadEntryToVectorHashed(name, hash, out)) return true;
  }
  return false;
}

bool ReadGameFile(const char* name, std::vector<uint8_t>& out) {
  if (name == nullptr) return false;
  // An archive member takes precedence over a plain file of the same name.
  if (ReadArchiveFileToVector(name, out)) return true;
  FileReader reader;
  if (!reader.OpenLimited(name, false)) return false;
  int64_t size = reader.GetSize();
  if (size < 0) return false;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (reader.Read(data.data(), data.size()) != data.size()) return false;
  out = std::move(data);
  return true;
}

void ResetArchives() {
  // The names set by FillArchiveNames must survive this, because call_once will not set them
  // again.
  for (Archive& a : Archives()) a.FreeIndex();
}

}  // namespace quox
