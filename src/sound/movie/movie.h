// Movie playback into the game window: classMovie plays one movie file at a time on the
// engine thread, blocking the script until the movie ends or the player skips it, then
// fades its sound out. The pictures become the game window's movie picture; the sound
// plays through the mixer at the movie volume.
//
// Threads: Play runs on the engine thread, which makes the player, drives it and releases
// it on every path after removing the hook. The hook runs on the UI thread while the
// movie plays and never waits: it only clears flags and asks the player to stop. The
// engine thread holds neither the RenderLock nor the SoundLock meanwhile.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "display/window/game_window.h"
#include "platform/media/movie.h"

namespace quox {

// The volume a movie starts at, in hundredths of a decibel, for a movie volume in per
// mille: linear v x 10 - 10000, or logarithmic log10(v) / 3 x 10000 - 10000; 1000 gives
// 0, 0 and below give -10000 (silent).
int32_t MovieStartVolume(int32_t volume, bool logarithmic);

// What classMovie calls outside itself; tests replace it with recording fakes.
struct MovieCalls {
  // Opens a movie at a real path (null with the reason when it is none).
  std::function<std::unique_ptr<MoviePlayer>(const std::string& path, std::string* reason)> open;
  // WM_APP_HIDECURSOR or WM_APP_SHOWCURSOR to the window, sent (waits for the UI thread).
  std::function<void(WindowHandle window, uint32_t message)> cursorMessage;
};
MovieCalls DefaultMovieCalls();

class classMovie : public classWindowMessageHook {
 public:
  classMovie();
  classMovie(const classMovie&) = delete;
  classMovie& operator=(const classMovie&) = delete;

  // Plays the file (a game name, looked up on disk; movies never come from the archives)
  // in the window. False when the file could not be played (after the box).
  bool Play(classWindow& window, std::string_view file, bool skippable);
  // The hook: a click or a key ends a skippable movie; the cancel message and a hook
  // removal after the movie's start end any; a display change ends it in full screen.
  bool OnWindowMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                       LPARAM lParam) override;

  // Tests: replaces what classMovie calls; returns the calls it had.
  MovieCalls SetCalls(MovieCalls calls);

  // The movie volume in per mille ("MovieVolumeSet"); 1000 at start.
  std::atomic<int32_t> volume{1000};
  // The window's cursor-hidden flag when the movie began; given back at the end.
  std::atomic<uint8_t> savedCursorHidden{0};
  std::atomic<uint8_t> skippable{0};
  // Cleared to end the movie early.
  std::atomic<uint8_t> running{0};
  // Set when the movie was asked to stop (the cancel message, a later hook removal).
  std::atomic<uint8_t> completed{0};

 private:
  bool PlayFile(classWindow& window, std::string_view file);
  void StopPlayer();

  MovieCalls calls_;
  // The removals the window had counted when the hook went in.
  std::atomic<uint32_t> removalsAtStart_{0};
  // The player while one is open; the hook reaches it under the lock.
  std::mutex playerLock_;
  MoviePlayer* player_ = nullptr;
};

// The one movie object.
classMovie& Movie();

}  // namespace quox
