// A fixture for tests that run the quox program in its own X server (Xvfb, on a display
// number the server picks itself) and drive its real window with xdotool. SetUp skips the
// test when Xvfb or xdotool is not installed, makes the game folder (with a small
// "system.qxg"), a private runtime folder and the log, and starts the server and waits
// until it takes connections; TearDown
// stops what is still running and removes the folders it made.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace quox::test {

// The path of an installed program, or empty.
std::string FindTool(const char* name);
std::string ReadText(const std::filesystem::path& p);

// Spawns argv with the environment plus extra (each "NAME=value" replaces NAME), stdout
// and stderr to the given file (or /dev/null); each {from, to} in keepFds is handed to the
// child as descriptor to. The pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            const std::string& output, const std::vector<std::pair<int, int>>& keepFds = {});

// The exit status, or -1 after the time-out (the process is then killed).
int WaitExit(pid_t pid, int timeoutMs);

class XvfbHarness : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Xvfb chooses a free display number and writes it to a pipe.
  void StartServer();
  // Waits (at most 20 seconds) until the server takes connections; false when it does not.
  bool WaitForServer();
  void StopServer();
  // Spawns the program at argv on the test display and waits for its first visible
  // window, which it then focuses. Each "NAME=value" of env replaces the default of NAME
  // (SDL_AUDIODRIVER is "dummy").
  void LaunchProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});

  // The program window's pixels (XGetImage, row by row), or empty when unreadable; its
  // size to width and height when given.
  std::vector<uint32_t> GrabWindow(int* width = nullptr, int* height = nullptr);
  // Keys one at a time to the program window, with a pause so that each is its own event.
  void Keys(std::initializer_list<const char*> keys, int pauseMs = 120);
  // Waits (at most 20 seconds) for "Already.dat" in the game folder: the scripts write it
  // ("AlreadyDataWrite") just before they open what the test types into, so keys do not
  // arrive before the widget, however slow the machine.
  void WaitForScriptReady();
  // Runs xdotool on the test display; its exit status.
  int Tool(std::vector<std::string> args);
  // Runs a program on the test display; what it printed, or empty when it failed.
  std::string Capture(std::vector<std::string> args);

  // Repeats the xdotool input until done() holds, for at most 20 seconds (a press made
  // before a wait began is taken by the wait's start, so one press alone could be lost).
  bool RepeatUntil(const std::vector<std::string>& input, const std::function<bool()>& done);
  // True once the program has ended; its status then goes to status.
  bool Exited(int& status);
  // Waits (at most 20 seconds) until the program's window shows a pixel of that colour
  // (0xRRGGBB).
  bool WaitForColour(uint32_t rgb);

  ScopedTempDir temp_;
  // The server's screen; a fixture may set a larger one before SetUp.
  std::string screen_ = "800x600x24";
  std::filesystem::path game_, runtime_;
  std::string log_, xvfb_, xdotool_, display_, window_;
  pid_t server_ = -1, program_ = -1;
};

}  // namespace quox::test
