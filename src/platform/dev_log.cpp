/*
 * Formats one line of text per call and gives it to the sink if one is set, otherwise to stderr.
 * Log first tests its channel's bit in a mask parsed on first use; LogAlways goes straight to the
 * writing step. Mask and sink are atomics, so they can be swapped while other threads log.
 */
#include "platform/dev_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/text.h"

namespace quox {

namespace {

constexpr uint32_t kAllChannels = 0xF;

// Unknown and empty words add nothing. "script, sound" is cut at the comma, then at the space,
// which yields an empty word, and gives 1 | 4 = 5.
uint32_t ParseChannels(const char* value) {
  if (!value) return 0;
  uint32_t mask = 0;
  std::string_view rest(value);
  while (!rest.empty()) {
    size_t cut = rest.find_first_of(", ");
    std::string_view word = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (word == "all")
      mask |= kAllChannels;
    else if (word == "script")
      mask |= uint32_t(LogChannel::kScript);
    else if (word == "display")
      mask |= uint32_t(LogChannel::kDisplay);
    else if (word == "sound")
      mask |= uint32_t(LogChannel::kSound);
    else if (word == "player")
      mask |= uint32_t(LogChannel::kPlayer);
  }
  return mask;
}

std::atomic<uint32_t>& Channels() {
  static std::atomic<uint32_t> channels{ParseChannels(std::getenv("QUOX_LOG"))};
  return channels;
}

std::atomic<LogSink> g_sink{nullptr};

void Write(const char* format, va_list args) {
  char buffer[1024];
  // Text beyond 1023 bytes is cut off here.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  std::string line = "quox: ";
  line += buffer;
  // The sink runs on the calling thread without the lock below, which covers only stderr.
  if (LogSink sink = g_sink.load()) {
    sink(line);
    return;
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

bool LogEnabled(LogChannel channel) { return (Channels().load() & uint32_t(channel)) != 0; }

void Log(LogChannel channel, const char* format, ...) {
  if (!LogEnabled(channel)) return;
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void LogAlways(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void LogRefusedFile(const char* what, const std::string& name, const std::string& reason) {
  LogAlways("refused %s \"%s\": %s", what, Cp932ToUtf8(name).c_str(), reason.c_str());
}

void ResetLogChannels(const char* value) {
  Channels().store(ParseChannels(value ? value : std::getenv("QUOX_LOG")));
}

void SetLogSink(LogSink sink) { g_sink.store(sink); }

}  // namespace quox
