// System.cn: the global script variables, the protagonist name, the 16 fonts and the
// player's settings that survive from one run to the next. Little-endian: a 124-byte
// header, then the GlobalFlag block, the GlobalString bodies, the GlobalString table, the
// font block and the protagonist name.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/font_records.h"
#include "core/system_data.h"
#include "platform/sync.h"

namespace quox {

constexpr uint32_t kSystemFileHeaderSize = 124;
constexpr uint32_t kGlobalFlagBlockSize = kGlobalFlagCount * 4;      // 40000
constexpr uint32_t kGlobalStringTableSize = kGlobalStringCount * 8;  // 80000
constexpr uint32_t kSystemFontRecordSize = 76;
// A record needs its font description and the two cell sizes.
constexpr uint32_t kSystemFontRecordMinSize = kLogFontSize + 8;  // 68
// Older files: ten bare font descriptions.
constexpr uint32_t kOldFontBlockSize = 600;
constexpr int kOldFontCount = 10;

// Serialises reading and writing System.cn, boxes included.
CriticalSection& SystemFileLock();

// 0 until LoadSystemFile has run; SaveSystemFile writes nothing before.
bool IsSystemFileLoaded();
// True when System.cn existed at start-up but could not be read (the player chose Ignore,
// or FileWriteFalseContinue gave up): it is never replaced during this run, so the
// player's global variables survive.
bool IsSystemFileUnreadable();
// Back to the state before LoadSystemFile (for tests).
void ResetSystemFileState();

// Applies System.cn bytes to data and fonts. A header shorter than 124 bytes reads its
// missing fields as 0. Blocks whose offset and size do not lie inside the bytes are
// ignored, as is a current-form font block whose record size is below 68.
void ParseSystemFile(std::span<const uint8_t> bytes, SystemData& data, FontRecordTable& fonts);
// The bytes of System.cn for data and fonts; the play time counts up to `now` (ms clock).
std::vector<uint8_t> BuildSystemFile(const SystemData& data, const FontRecordTable& fonts,
                                     uint32_t now);

// Called when the player chooses Abort in the read-error box; the default ends the
// process at once (std::_Exit(1)). Returns the previous hook.
using SystemFileAbortHook = void (*)(int exitCode);
SystemFileAbortHook SetSystemFileAbortHook(SystemFileAbortHook hook);

// Reads the whole file (by game path) for LoadSystemFile; false with the last error set
// on failure. Empty restores the disk reader. Tests inject read failures with it.
using SystemFileReader = std::function<bool(const std::string& path, std::vector<uint8_t>& out)>;
SystemFileReader SetSystemFileReader(SystemFileReader reader);

}  // namespace quox
