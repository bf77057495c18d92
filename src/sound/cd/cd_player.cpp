/*
 * Answers play, stop and silence requests by updating a few atomics, and finds a drive by its disc
 * label. The current track decides whether a request counts as a new start. Loop mode and the
 * first-call flag are file globals outside CdPlayer, so ResetCdPlayer clears them along with the
 * player's fields.
 */
#include "sound/cd/cd_player.h"

#include <cctype>

#include "core/system_data.h"
#include "platform/dev_log.h"
#include "platform/text.h"
#include "script/script_context.h"

namespace quox {

namespace {

std::atomic<int32_t> g_loopMode{0};
std::atomic<uint8_t> g_nameSetFirstCall{1};

}  // namespace

CdPlayer& GetCdPlayer() {
  static CdPlayer player;
  return player;
}

bool CdPlayer::Play(int32_t track, int32_t loopMode) {
  // The exchange stores and compares in one step, so simultaneous requests for one track count
  // once. A repeated request leaves the loop mode unchanged.
  if (currentTrack.exchange(track) == track) return true;
  g_loopMode = loopMode;
  ++requests;
  Log(LogChannel::kSound, "CD track %d requested (loop %d); no CD device is driven", track,
      loopMode);
  return true;
}

bool CdPlayer::Stop() {
  currentTrack = 0;
  return true;
}

bool CdPlayer::StopAndClearStart() { return Stop(); }

void CdPlayer::SetSilent(bool on) {
  silent = on ? 1 : 0;
  if (on) return;
  const int32_t track = currentTrack.load();
  if (track >= 1 && g_loopMode.load() == 1) {
    // Without this, Play would find the track already current and count no new start.
    currentTrack = 0;
    Play(track, 1);
  } else {
    Stop();
  }
}

int32_t GetCdPlayMode() { return g_loopMode.load(); }
void SetCdPlayMode(int32_t loopMode) { g_loopMode = loopMode; }
uint32_t GetCdElapsedMs(int32_t) { return 0; }

// The exchange returns the old flag, so one caller gets true until the next reset.
bool TakeCdNameSetFirstCall() { return g_nameSetFirstCall.exchange(0) != 0; }

void ResetCdPlayer() {
  CdPlayer& p = GetCdPlayer();
  p.currentTrack = 0;
  p.silent = 0;
  p.requests = 0;
  g_loopMode = 0;
  g_nameSetFirstCall = 1;
}

void BindCdScriptHost(ScriptHost& host) {
  host.PlayCd = [](ScriptContext&, uint32_t track, uint32_t loopMode) {
    GetCdPlayer().Play(static_cast<int32_t>(track), static_cast<int32_t>(loopMode));
  };
  host.StopCd = [](ScriptContext&) { GetCdPlayer().Stop(); };
}

const OpticalDisc* MatchCdDriveLabel(const std::vector<OpticalDisc>& discs,
                                     std::string_view label) {
  for (const OpticalDisc& d : discs) {
    // Keeps d.label[i] in range; an empty wanted label matches the first disc.
    if (d.label.size() < label.size()) continue;
    bool same = true;
    for (size_t i = 0; i < label.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(d.label[i])) ==
             std::tolower(static_cast<unsigned char>(label[i]));
    if (same) return &d;
  }
  return nullptr;
}

bool FindCdDriveByVolumeName(SystemData& sd, std::string_view label) {
  const std::vector<OpticalDisc> discs = ListMountedOpticalDiscs();
  // The match points into discs and is valid only within this function.
  const OpticalDisc* match = MatchCdDriveLabel(discs, Cp932ToUtf8(label));
  if (!match) return false;
  sd.CdDrivePath = match->mountPoint;
  return true;
}

}  // namespace quox
