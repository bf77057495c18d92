// The media module's one exported symbol: the table of its operations.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/media/module/module_parts.h"

namespace quox {
namespace media_module {

namespace {
// Atomic because log lines may come from a decode thread while another thread takes the table.
std::atomic<const MediaHost*> g_host{nullptr};
}  // namespace

// Keeps the pointer, not a copy, so the host's struct must outlive the use of the module.
void SetHost(const MediaHost* host) { g_host.store(host); }

bool SoundLogEnabled() {
  const MediaHost* h = g_host.load();
  return h && h->soundLogEnabled && h->soundLogEnabled();
}

// Does nothing without a host. A message longer than 1199 bytes is cut.
void SoundLog(const char* format, ...) {
  const MediaHost* h = g_host.load();
  if (!h || !h->soundLog) return;
  char line[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  h->soundLog(line);
}

// Cuts the text to fit and always terminates it: a buffer of 512 takes at most 511 bytes. A null
// or empty buffer is left alone.
void CopyReason(const std::string& why, char* reason, size_t reasonSize) {
  if (!reason || reasonSize == 0) return;
  const size_t n = std::min(why.size(), reasonSize - 1);
  std::memcpy(reason, why.data(), n);
  reason[n] = '\0';
}

}  // namespace media_module
}  // namespace quox

extern "C" __attribute__((visibility("default"))) const quox::MediaModuleTable*
QuoxMediaModuleTable(const quox::MediaHost* host) {
  using namespace quox::media_module;
  // Filled by position, so the order here must match the fields of MediaModuleTable.
  static const quox::MediaModuleTable table = {
      quox::kMediaModuleVersion,
      MovieOpen,
      MovieClose,
      MovieWidth,
      MovieHeight,
      MovieHasAudio,
      MovieStep,
      MovieFinished,
      MovieQueuedPictures,
      MoviePictureMs,
      MovieConvertNextPicture,
      MovieDropNextPicture,
      MovieQueuedAudioFrames,
      MovieTakeAudio,
      SynthOpen,
      SynthClose,
      SynthPlay,
      SynthStopPiece,
      SynthRender,
  };
  // Set before the table is returned, so the first operation called through it can already log.
  SetHost(host);
  return &table;
}
