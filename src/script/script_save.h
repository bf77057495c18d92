// The script records of a save file and the helpers every section of a save shares: texts
// and chained records looked up in the file image by absolute offset, always inside it.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/bytes.h"
#include "script/script_context.h"

namespace quox {

constexpr uint32_t kScriptRecordSaveHeaderSize = 80;

// A saved text: size bytes at offset, inside the file, ending with a zero byte; the text up
// to its first zero. nullopt when it lies outside the file, is empty or is unterminated.
std::optional<std::string> SavedTextAt(std::span<const uint8_t> file, uint64_t offset,
                                       uint64_t size);
// The same for an optional text: {0, 0} is "none" (true, out empty and absent); a
// text that is not inside the file or not terminated is false.
bool CheckSavedText(std::span<const uint8_t> file, uint64_t offset, uint64_t size);

// A chained record at offset begins with {u32 header size, u32 end}. True when the two
// words are inside the file, the header size is at least minHeader, the header (up to
// fullHeader bytes of it) lies inside the file and the end lies behind the header and
// inside the file. headerBytes gets min(header size, fullHeader) and end the record's end.
bool ChainedRecordAt(std::span<const uint8_t> file, uint64_t offset, uint32_t minHeader,
                     uint32_t fullHeader, uint32_t& headerBytes, uint64_t& end);

// Reads a saved header of fullHeader bytes or fewer into out (zero-filled): headerBytes of
// them from the file.
void CopySavedHeader(std::span<const uint8_t> file, uint64_t offset, uint32_t headerBytes,
                     uint8_t* out, uint32_t fullHeader);

// Checks one saved script record at offset (its chain, texts, tables and slots); end gets
// the offset of the next record. why names the fault.
bool CheckScriptRecord(std::span<const uint8_t> file, uint64_t offset, uint64_t& end,
                       std::string* why);

// Rebuilds rec (freshly pushed) from the saved record at offset, which CheckScriptRecord
// accepted; everything it reads is still bounded by the file. withoutScriptData: the
// script is loaded again by name.
void RestoreScriptRecord(ScriptContext& ctx, ScriptRecord& rec, std::span<const uint8_t> file,
                         uint64_t offset, bool withoutScriptData);

}  // namespace quox
