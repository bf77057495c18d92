// The CD-audio front end. No CD device is driven: it keeps the track a script last asked
// for, the loop mode and the silent state, so that saves carry them, a load applies them
// again and a script that waits for a track waits the time it asks for. Each track that
// would start is counted and written to the developer log.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/optical_disc.h"
#include "platform/thread.h"

namespace quox {

struct SystemData;
struct ScriptHost;

// Shaped as a worker so that shutdown treats it like the others; no thread is started.
struct CdPlayer : WorkerThread {
  // Nothing when the track is current; else the track becomes current with the loop mode.
  bool Play(int32_t track, int32_t loopMode);
  bool Stop();
  // Used while skipping: a stop, so the next request starts the track again.
  bool StopAndClearStart();
  // On: nothing more. Off: a current looping track is asked for again, anything else stops.
  void SetSilent(bool on);
  bool IsSilent() const { return silent.load() != 0; }
  // At exit: there is no worker to end.
  void Shutdown() {}

  std::atomic<int32_t> currentTrack{0};  // 0: stopped
  std::atomic<uint8_t> silent{0};
  // How many track starts were asked for.
  std::atomic<uint32_t> requests{0};
};

CdPlayer& GetCdPlayer();

// The loop mode of the track (1: loop).
int32_t GetCdPlayMode();
void SetCdPlayMode(int32_t loopMode);
// The milliseconds the requested track has played: always 0, no position is kept.
uint32_t GetCdElapsedMs(int32_t kind);

// Whether "CDNameSet" may still look for the drive in this run (cleared by its first call).
bool TakeCdNameSetFirstCall();
// The front end as at the start of a run: stopped, not silent, loop mode 0, "CDNameSet"
// not yet called.
void ResetCdPlayer();

// Points the run loop's after-load hook (ScriptHost::PlayCd, StopCd) at the front end.
void BindCdScriptHost(ScriptHost& host);

// The first disc whose label begins with `label` (ASCII case ignored), or null.
const OpticalDisc* MatchCdDriveLabel(const std::vector<OpticalDisc>& discs,
                                     std::string_view labelUtf8);
// Looks at the mounted optical discs; the first whose label begins with the CP932 label
// gives SystemData::CdDrivePath its mount point. False when none matched.
bool FindCdDriveByVolumeName(SystemData& sd, std::string_view label);

}  // namespace quox
