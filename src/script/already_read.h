// The already-read store: named byte arrays (one per script and code size, and the choice
// memory) kept across runs in Already.dat.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sync.h"
#include "script/script_context.h"

namespace quox {

struct AlreadyReadNode {
  std::unique_ptr<uint8_t[]> data;  // zero-filled at creation; its address never changes
  std::string name;
  uint32_t size = 0;
};

// Largest ".SELECTCOUNT:%d" capacity (item count) the choice memory accepts.
constexpr uint32_t kMaxChoiceCapacity = 4096;

struct AlreadyReadStore {
  // Nodes in creation order.
  std::vector<std::unique_ptr<AlreadyReadNode>> nodes;
  // Lookup: the case-folded name and the size -> index into nodes.
  std::unordered_map<std::string, size_t> index;
  uint8_t quiet = 0;      // FileWriteFalseContinue: file errors give up silently
  std::string directory;  // SaveDataDirectory (ends with '\'), empty for the current one
  // Held by the writer, by GetAlreadyReadArray and by the choice memory.
  CriticalSection lock;
};

// The process's store.
AlreadyReadStore& GlobalAlreadyReadStore();

// The node of that name (without regard to ASCII case) and exactly that size, or a new
// zero-filled one appended at the end. Returns its data (null for size 0). Takes the lock.
uint8_t* GetAlreadyReadArray(AlreadyReadStore& store, std::string_view name, uint32_t size);
void FreeAlreadyReadList(AlreadyReadStore& store);

// directory + "Already.dat".
std::string AlreadyReadPath(const AlreadyReadStore& store);

// The file bytes of the store (header, names and data, index); empty for an empty store.
std::vector<uint8_t> SerializeAlreadyRead(AlreadyReadStore& store);
// Adds the records of file bytes to the store; false for a short or foreign file. Index
// entries whose name or data lie outside the file are skipped.
bool ParseAlreadyRead(AlreadyReadStore& store, std::span<const uint8_t> bytes);

// Start-up load (nothing when the store already holds nodes). False when there is no file,
// it cannot be read or is not an already-read file.
bool ReadAlreadyReadFile(AlreadyReadStore& store);
// Writes the file atomically; true for an empty store (no file written). False when the
// write failed (after the Retry/Cancel box unless quiet).
bool WriteAlreadyReadFile(AlreadyReadStore& store);

// Choice memory.
bool IsChoiceSelected(AlreadyReadStore& store, int32_t choiceId, int32_t item);
void SetChoiceSelected(AlreadyReadStore& store, int32_t choiceId, int32_t itemCount, int32_t item,
                       uint8_t value);

// "AlreadyDataWrite": asks the UI thread to write the file; 1 or 0.
std::optional<ScriptValue> CmdAlreadyDataWrite(ScriptContext& ctx, int32_t argc,
                                               const ScriptArg* args);

}  // namespace quox
