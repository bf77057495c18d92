// The program: start-up on the UI thread, the message loop and the shutdown.
#pragma once

namespace quox {

// The program's entry; returns the exit status.
int WinMain(int argc, char** argv);

}  // namespace quox
