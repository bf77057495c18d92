// The developer log: one line per event on stderr, for game authors and developers, never
// in place of a box the player must see. Channels are chosen by the QUOX_LOG environment
// variable ("script,display,sound,player" or "all"), read once; all are off by default.
// Two kinds of line are always written: rows of the command table a script runs that no
// subsystem has bound yet, and files that were refused (with the reason).
#pragma once
#include <cstdint>
#include <string>

namespace quox {

enum class LogChannel : uint32_t {
  kScript = 1u << 0,
  kDisplay = 1u << 1,
  kSound = 1u << 2,
  kPlayer = 1u << 3,
};

// True when QUOX_LOG turns the channel on.
bool LogEnabled(LogChannel channel);
// Writes "quox: <text>" when the channel is on.
void Log(LogChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes "quox: <text>" whatever QUOX_LOG says (unbound rows).
void LogAlways(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A file the game asked for that could not be used: "quox: refused <what> "<name>": <reason>".
// Always written. The name is CP932 and shown as UTF-8.
void LogRefusedFile(const char* what, const std::string& name, const std::string& reason);

// Tests: reads the channels again from a QUOX_LOG value (null: the environment), and
// sends the lines to the sink instead of stderr (null: stderr again).
void ResetLogChannels(const char* value);
using LogSink = void (*)(const std::string& line);
void SetLogSink(LogSink sink);

}  // namespace quox
