/*
 * Supplies the process-wide display host and its headless defaults, whose redraw reports that
 * nothing was drawn while the frame wait succeeds at once.
 */
#include "display/window/display_host.h"

namespace quox {

namespace {

DisplayHost HeadlessDisplayHost() {
  DisplayHost host;
  host.Redraw = [] { return false; };
  host.WaitFrame = [] { return true; };
  return host;
}

}  // namespace

DisplayHost& GetDisplayHost() {
  static DisplayHost host = HeadlessDisplayHost();
  return host;
}

void ResetDisplayHost() { GetDisplayHost() = HeadlessDisplayHost(); }

}  // namespace quox
