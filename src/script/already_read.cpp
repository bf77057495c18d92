/*
 * Keeps named, fixed-size byte arrays in memory, saves them to one file and loads them back.
 * GetAlreadyReadArray is the one place that creates arrays: the parser fills the arrays it
 * returns, and the choice functions keep their capacity and flags in them. Loading fills an empty
 * store, while saving turns the whole store into bytes and replaces the file atomically. The
 * shared state is the store's node list and index, changed under its lock. Functions here take
 * that lock while already holding it, so it must be re-entrant.
 */
#include "script/already_read.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "script/command_table.h"

namespace quox {

namespace {

// Only the first eleven bytes are compared on load; the twelfth pads the field so that the count
// starts at offset 12.
constexpr char kMagic[12] = "QXALREADY01";  // eleven characters and a zero byte
constexpr size_t kHeaderSize = 20;
constexpr size_t kIndexEntrySize = 16;
// With the 100 ms sleep after each failure, ten tries take about a second before the user is
// asked.
constexpr int kTries = 10;

// The zero byte keeps name and size apart: without it, "a1" with size 2 and "a" with size 12 would
// both give "a12".
std::string LookupKey(std::string_view name, uint32_t size) {
  std::string key = FoldCaseCp932(name);
  key.push_back('\0');
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", size);
  key += digits;
  return key;
}

std::string FileErrorText(const std::string& path, uint32_t code) {
  char codeText[32];
  std::snprintf(codeText, sizeof codeText, "\nerrorcode:%x\n\nerrorcomment:", code);
  return "filename:" + path + codeText + SystemErrorText(code) + "\n";
}

std::string CountName(int32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, ".SELECTCOUNT:%d", id);
  return name;
}
std::string SelectName(int32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, ".SELECT:%d", id);
  return name;
}

}  // namespace

AlreadyReadStore& GlobalAlreadyReadStore() {
  static AlreadyReadStore store;
  return store;
}

uint8_t* GetAlreadyReadArray(AlreadyReadStore& store, std::string_view name, uint32_t size) {
  std::lock_guard<CriticalSection> hold(store.lock);
  std::string key = LookupKey(name, size);
  auto it = store.index.find(key);
  // The returned pointer outlives the lock. Growing the node vector moves only the owning
  // pointers, so the address holds until FreeAlreadyReadList.
  if (it != store.index.end()) return store.nodes[it->second]->data.get();
  auto node = std::make_unique<AlreadyReadNode>();
  node->name = std::string(name);
  node->size = size;
  if (size > 0) node->data = std::make_unique<uint8_t[]>(size);  // value-initialised: zeros
  uint8_t* data = node->data.get();
  // The index is taken before push_back, so it is the position the new node is about to get.
  store.index.emplace(std::move(key), store.nodes.size());
  store.nodes.push_back(std::move(node));
  return data;
}

// Ends the life of every array handed out earlier; a caller must not keep such a pointer past this
// call.
void FreeAlreadyReadList(AlreadyReadStore& store) {
  std::lock_guard<CriticalSection> hold(store.lock);
  store.index.clear();
  store.nodes.clear();
}

std::string AlreadyReadPath(const AlreadyReadStore& store) {
  return store.directory + "Already.dat";
}

std::vector<uint8_t> SerializeAlreadyRead(AlreadyReadStore& store) {
  std::lock_guard<CriticalSection> hold(store.lock);
  if (store.nodes.empty()) return {};
  struct Entry {
    uint32_t nameOffset, nameLength, size, dataOffset;
  };
  // For one node "ab" of size 3, the name starts at 20, its zero byte is at 22, the data at 23 and
  // the index at 26, which makes 42 bytes.
  std::vector<Entry> entries;
  ByteWriter w;
  w.Bytes(kMagic, sizeof kMagic);
  // Placeholders for the entry count and the index offset, known only once all nodes are written
  // and patched at the end.
  w.U32(0);
  w.U32(0);
  for (const auto& node : store.nodes) {
    if (node->name.empty() || node->size == 0) continue;
    Entry e;
    e.nameOffset = uint32_t(w.size());
    e.nameLength = uint32_t(node->name.size() + 1);
    w.Bytes(node->name.data(), node->name.size());
    w.U8(0);
    e.dataOffset = uint32_t(w.size());
    e.size = node->size;
    w.Bytes(node->data.get(), node->size);
    entries.push_back(e);
  }
  uint32_t indexOffset = uint32_t(w.size());
  for (const Entry& e : entries) {
    w.U32(e.nameOffset);
    w.U32(e.nameLength);
    w.U32(e.size);
    w.U32(e.dataOffset);
  }
  w.PatchU32(12, uint32_t(entries.size()));
  w.PatchU32(16, indexOffset);
  return w.Take();
}

bool ParseAlreadyRead(AlreadyReadStore& store, std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 11) != 0) return false;
  uint32_t count = LoadU32LE(bytes.data() + 12);
  uint32_t indexOffset = LoadU32LE(bytes.data() + 16);
  // The product is computed in 64 bits, since a count of 0x10000000 times 16 would wrap to 0 in 32
  // bits and pass the check.
  if (!RangeInside(indexOffset, uint64_t(count) * kIndexEntrySize, bytes.size())) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + indexOffset + size_t(i) * kIndexEntrySize;
    uint32_t nameOffset = LoadU32LE(e);
    uint32_t size = LoadU32LE(e + 8);
    uint32_t dataOffset = LoadU32LE(e + 12);
    if (nameOffset == 0 || size == 0) continue;
    // The name must end inside the file and the data lie inside it.
    if (nameOffset >= bytes.size() || !RangeInside(dataOffset, size, bytes.size())) continue;
    const void* end = std::memchr(bytes.data() + nameOffset, 0, bytes.size() - nameOffset);
    if (!end) continue;
    std::string_view name(reinterpret_cast<const char*>(bytes.data() + nameOffset),
                          size_t(static_cast<const uint8_t*>(end) - (bytes.data() + nameOffset)));
    // An array already present with this name and size is overwritten, so of two equal entries the
    // later one wins.
    uint8_t* data = GetAlreadyReadArray(store, name, size);
    if (data) std::memcpy(data, bytes.data() + dataOffset, size);
  }
  return true;
}

bool ReadAlreadyReadFile(AlreadyReadStore& store) {
  {
    // The lock covers only this check, so it is not held during the retries or while the box is
    // open.
    std::lock_guard<CriticalSection> hold(store.lock);
    if (!store.nodes.empty()) return true;
  }
  const std::string path = AlreadyReadPath(store);
  if (GetDiskEntryKind(path) != DiskEntryKind::File) return false;
  std::vector<uint8_t> bytes;
  for (;;) {
    bool read = false;
    for (int t = 0; t < kTries; ++t) {
      bytes.clear();
      if (ReadDiskFile(path, bytes)) {
        read = true;
        break;
      }
      // In quiet mode the first failure ends the attempt, with no sleep and no box.
      if (store.quiet) return false;
      Sleep(100);
    }
    if (read) break;
    int answer = MessageBox(nullptr, FileErrorText(path, GetLastErrorCode()), "File Access Error",
                            MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION);
    if (answer == IDRETRY) continue;
    // Ends the process at once with code 3, without running destructors or exit handlers.
    if (answer == IDABORT) std::_Exit(3);
    return false;
  }
  return ParseAlreadyRead(store, bytes);
}

bool WriteAlreadyReadFile(AlreadyReadStore& store) {
  std::lock_guard<CriticalSection> hold(store.lock);
  if (store.nodes.empty()) return true;
  const std::string path = AlreadyReadPath(store);
  // Serialized once, so every retry writes the same snapshot.
  const std::vector<uint8_t> bytes = SerializeAlreadyRead(store);
  for (;;) {
    for (int t = 0; t < kTries; ++t) {
      if (AtomicWriteFile(path, bytes)) return true;
      if (store.quiet) return false;
      Sleep(100);
    }
    int answer = MessageBox(nullptr, FileErrorText(path, GetLastErrorCode()), "File Access Error",
                            MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    if (answer != IDRETRY) return false;
  }
}

// The capacity stored in the count array, or 0 when it is unset or beyond any real choice.
static uint32_t ChoiceCapacity(const uint8_t* countArray) {
  uint32_t c = LoadU32LE(countArray);
  return c <= kMaxChoiceCapacity ? c : 0;
}

bool IsChoiceSelected(AlreadyReadStore& store, int32_t choiceId, int32_t item) {
  std::lock_guard<CriticalSection> hold(store.lock);
  // Asking about an unknown choice creates its zero-filled count array, which is then saved with
  // the rest.
  uint8_t* countArray = GetAlreadyReadArray(store, CountName(choiceId), 4);
  uint32_t c = ChoiceCapacity(countArray);
  if (c < 5 || item < 0 || c <= uint32_t(item)) return false;
  uint8_t* items = GetAlreadyReadArray(store, SelectName(choiceId), c);
  return items[item] != 0;
}

void SetChoiceSelected(AlreadyReadStore& store, int32_t choiceId, int32_t itemCount, int32_t item,
                       uint8_t value) {
  if (item < 0 || itemCount < 0 || item > itemCount || uint32_t(itemCount) > kMaxChoiceCapacity)
    return;
  std::lock_guard<CriticalSection> hold(store.lock);
  uint8_t* countArray = GetAlreadyReadArray(store, CountName(choiceId), 4);
  uint32_t c = ChoiceCapacity(countArray);
  uint32_t count = uint32_t(itemCount);
  // The array size is part of its key, so growing means a new array. With 3 items first, an array
  // of 5 is made and 5 is stored; a later call with 8 items copies those 5 bytes into an array of
  // 8 and stores 8.
  if (c < count) {
    if (c < 5) {
      uint32_t size = count > 5 ? count : 5;
      GetAlreadyReadArray(store, SelectName(choiceId), size);
      c = size;
    } else {
      // A larger array; the old one stays in the store.
      const uint8_t* old = GetAlreadyReadArray(store, SelectName(choiceId), c);
      uint8_t* grown = GetAlreadyReadArray(store, SelectName(choiceId), count);
      std::memcpy(grown, old, c);
      c = count;
    }
    StoreU32LE(countArray, c);
  }
  // The final bound on the write: with capacity 5, items 0 to 4 can be stored.
  if (c >= 5 && c > uint32_t(item)) {
    uint8_t* items = GetAlreadyReadArray(store, SelectName(choiceId), c);
    items[item] = value;
  }
}

std::optional<ScriptValue> CmdAlreadyDataWrite(ScriptContext& ctx, int32_t argc, const ScriptArg*) {
  if (argc != 0) return std::nullopt;
  intptr_t r = ctx.host.SendUiRequest(ctx, UiRequest::SaveAlreadyRead, 0, 0);
  return ScriptValue::Integer(r == 1 ? 1 : 0);
}

namespace {

const CommandBinding kAlreadyReadCommands[] = {
    {"AlreadyDataWrite", CmdAlreadyDataWrite},
};

}  // namespace

void BindAlreadyReadCommands(CommandTable& table) { BindCommandList(table, kAlreadyReadCommands); }

}  // namespace quox
