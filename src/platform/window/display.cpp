/*
 * Holds one replaceable enumerator behind a mutex and calls a copy of it after unlocking, so a
 * running enumeration doesn't block installing another one.
 */
#include "platform/window/display.h"

#include <mutex>

namespace quox {

namespace {
std::mutex g_m;
DisplayModeEnumerator g_enumerator;
}  // namespace

void SetDisplayModeEnumerator(DisplayModeEnumerator e) {
  std::lock_guard<std::mutex> g(g_m);
  g_enumerator = std::move(e);
}

bool EnumDisplayMode(int index, DisplayMode& mode) {
  DisplayModeEnumerator e;
  {
    std::lock_guard<std::mutex> g(g_m);
    e = g_enumerator;
  }
  return e ? e(index, mode) : false;
}

}  // namespace quox
