// Message boxes shown by the box program quox-box (box/main.cpp), started for each box
// and waited for by the calling thread; the UI thread goes on serving its queue meanwhile.
// The program lies beside the media module (lib/quox/ from the game's folder).
#pragma once
#include <string>

#include "platform/widgets/msgbox.h"

namespace quox {

constexpr const char* kBoxProgramFileName = "quox-box";

// The box program's path, or empty when it is missing.
std::string FindBoxProgram();

// Shows the request through program over the X window owner (0: none) and returns the
// button chosen, or -1 with the reason when no answer came back.
int RunBoxProgram(const std::string& program, const MessageBoxRequest& request, unsigned long owner,
                  std::string* reason);

}  // namespace quox
