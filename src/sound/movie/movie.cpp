#include "sound/movie/movie.h"

#include <cmath>

#include "core/abortable_sleep.h"
#include "core/numeric.h"
#include "core/system_data.h"
#include "platform/dev_log.h"
#include "platform/files.h"
#include "platform/media/audio.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/input.h"
#include "platform/window/ui.h"

namespace quox {

namespace {

constexpr const char kDecoderErrorText[] = "DirectShow VideoDecoderError";
constexpr const char kDecoderErrorTitle[] = "Error";
constexpr int kStartPolls = 10;
constexpr uint32_t kStartPollMs = 100;
constexpr uint32_t kPlayPollMs = 100;
constexpr int kFadeSteps = 10;
constexpr uint32_t kFadeStepMs = 50;

}  // namespace

int32_t MovieStartVolume(int32_t v, bool logarithmic) {
  // Below 0 is silent in both forms: the logarithm has no value there, and the linear
  // value would lie below the range and be refused, leaving the movie at full volume.
  if (v <= 0) return kAudioVolumeMin;
  if (logarithmic) return TruncToInt(std::log10(static_cast<double>(v)) / 3.0 * 10000.0 - 10000.0);
  return TruncToInt(static_cast<double>(v) * 10.0 - 10000.0);
}

MovieCalls DefaultMovieCalls() {
  MovieCalls c;
  c.open = [](const std::string& path, std::string* reason) {
    return OpenMoviePlayer(path, reason);
  };
  c.cursorMessage = [](WindowHandle window, uint32_t message) {
    SendMessage(window, message, 0, 0);
  };
  return c;
}

classMovie::classMovie() : classWindowMessageHook(kHookMovie), calls_(DefaultMovieCalls()) {}

MovieCalls classMovie::SetCalls(MovieCalls calls) {
  MovieCalls previous = std::move(calls_);
  calls_ = std::move(calls);
  return previous;
}

bool classMovie::Play(classWindow& window, std::string_view file, bool skip) {
  savedCursorHidden = window.cursorHidden.load();
  skippable = skip ? 1 : 0;
  completed = 0;
  // On before the hook goes in, so that a click from the first moment on skips.
  running = 1;
  removalsAtStart_ = window.HookRemovals();
  window.AddMessageHook(this);
  const bool result = PlayFile(window, file);
  window.RemoveMessageHook(this);
  running = 0;
  window.cursorHidden = savedCursorHidden.load();
  return result;
}

bool classMovie::PlayFile(classWindow& window, std::string_view file) {
  SystemData& sd = GetSystemData();
  const WindowHandle handle = window.Handle();
  const bool hiddenBefore = savedCursorHidden.load() != 0;

  std::string reason = "not found";
  std::unique_ptr<MoviePlayer> player;
  if (std::optional<std::string> path = FindDiskPath(file)) player = calls_.open(*path, &reason);
  if (!player) {
    LogRefusedFile("movie", std::string(file), reason);
    calls_.cursorMessage(handle, hiddenBefore ? WM_APP_HIDECURSOR : WM_APP_SHOWCURSOR);
    MessageBox(static_cast<WindowHandle>(sd.ApplicationWindow), kDecoderErrorText,
               kDecoderErrorTitle, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  {
    std::lock_guard<std::mutex> g(playerLock_);
    player_ = player.get();
  }
  // A stop asked for before the player existed.
  if (completed.load()) player->Stop();

  const int32_t v = volume.load();
  player->SetVolume(MovieStartVolume(v, sd.SoundVolumeType != 0));
  player->Play();

  // The start: until the clock has moved (at most a second), then a moment more.
  for (int i = 0; i < kStartPolls; ++i) {
    if (!SleepForUnlessAborted(sd, kStartPollMs)) break;
    if (player->PositionMs() > 0) break;
  }
  SleepForUnlessAborted(sd, kStartPollMs);

  player->Show(handle);
  int cursorX = 0, cursorY = 0;
  if (!hiddenBefore) calls_.cursorMessage(handle, WM_APP_HIDECURSOR);
  GetCursorPos(cursorX, cursorY);

  bool cursorShown = false;
  while (!player->WaitForCompletion(kPlayPollMs)) {
    if (!hiddenBefore && !cursorShown) {
      int x = 0, y = 0;
      GetCursorPos(x, y);
      if (x != cursorX || y != cursorY) {
        // Moved: the cursor stays visible for the rest of the movie.
        calls_.cursorMessage(handle, WM_APP_SHOWCURSOR);
        cursorShown = true;
      }
    }
    if (!running.load() || completed.load() || WaitAbortRequested(sd)) break;
  }

  // The fade is linear whatever the volume form.
  const double faded = std::max(v, 0);
  for (int i = kFadeSteps; i >= 1; --i) {
    player->SetVolume(TruncToInt(faded * i - 10000.0));
    SleepForUnlessAborted(sd, kFadeStepMs);
  }
  player->SetVolume(kAudioVolumeMin);

  player->Pause();
  running = 0;
  player->Hide();
  calls_.cursorMessage(handle, hiddenBefore ? WM_APP_HIDECURSOR : WM_APP_SHOWCURSOR);

  // The hook is still in; it must not reach the player once it is gone. The player is
  // released here on the engine thread (its thread joined).
  {
    std::lock_guard<std::mutex> g(playerLock_);
    player_ = nullptr;
  }
  player->Release();
  return true;
}

void classMovie::StopPlayer() {
  completed = 1;
  running = 0;
  std::lock_guard<std::mutex> g(playerLock_);
  if (player_) player_->Stop();
}

bool classMovie::OnWindowMessage(WindowHandle, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_KEYDOWN:
      if (skippable.load()) running = 0;
      break;
    case WM_DISPLAYCHANGE:
      if (GetSystemData().FullScreen.load()) running = 0;
      break;
    case WM_DESTROY:
      if (wParam == 0 && lParam == 0) StopPlayer();
      break;
    case WM_APP_HOOKREMOVED:
      // A removal posted before the movie's hook went in (say, by the key wait just
      // before the movie) is not about the movie.
      if (static_cast<uint32_t>(wParam) > removalsAtStart_.load()) StopPlayer();
      break;
    default:
      break;
  }
  return false;
}

classMovie& Movie() {
  static classMovie movie;
  return movie;
}

}  // namespace quox
