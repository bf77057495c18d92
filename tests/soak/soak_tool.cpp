// The soak's helper, run by scripts/soak.sh:
//   soak_tool files DIR             checks every player file in the game folder DIR with the
//                                   program's own loaders; prints each fault, exits 1 on one
//   soak_tool box DISPLAY WINDOW    prints the id of a viewable box transient for WINDOW
//   soak_tool shot DISPLAY WINDOW F writes the window's pixels to the PNG file F
//   soak_tool close DISPLAY WINDOW  asks WINDOW to close, as a window manager's close button
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/font_records.h"
#include "core/system_data.h"
#include "core/system_file.h"
#include "player/save/save_file.h"
#include "script/already_read.h"
#include "support/archive_writer.h"
#include "support/image_writers.h"
#include "support/xvfb_harness.h"

// Last: the X11 headers define macros (None, Bool) that would clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using quox::test::ReadText;

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  const std::string text = ReadText(p);
  return std::vector<uint8_t>(text.begin(), text.end());
}

int CheckFiles(const char* dir) {
  if (chdir(dir) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", dir);
    return 1;
  }
  int faults = 0;
  auto sd = std::make_unique<quox::SystemData>();
  sd->SetDefaults(nullptr);
  sd->LoadDefaultIni();
  if (fs::exists(sd->SystemFilePath())) {
    // The parser takes what it can; a whole file is exactly as long as the one built again
    // from what it read, so a torn one shows as shorter.
    const std::vector<uint8_t> bytes = ReadBytes(sd->SystemFilePath());
    quox::FontRecordTable fonts;
    quox::ResetFontRecords(fonts);
    quox::ParseSystemFile(bytes, *sd, fonts);
    const size_t built = quox::BuildSystemFile(*sd, fonts, 0).size();
    if (bytes.size() != built) {
      std::printf("System.cn: %zu bytes, a whole file has %zu\n", bytes.size(), built);
      ++faults;
    }
  }
  if (fs::exists("Already.dat")) {
    quox::AlreadyReadStore store;
    if (!quox::ParseAlreadyRead(store, ReadBytes("Already.dat"))) {
      std::printf("Already.dat does not load\n");
      ++faults;
    }
  }
  for (int slot = 0; slot < 1000; ++slot) {
    if (!fs::exists(quox::MakeSaveDataFileName(*sd, slot))) continue;
    std::string why;
    if (!quox::CheckSaveSlot(*sd, slot, &why)) {
      std::printf("save slot %d does not load: %s\n", slot, why.c_str());
      ++faults;
    }
  }
  return faults ? 1 : 0;
}

// A window that goes away while it is read gives an X error; the caller just tries again.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

int FindBox(const char* display, const char* window) {
  Display* d = XOpenDisplay(display);
  if (!d) return 1;
  XSetErrorHandler(IgnoreXError);
  const Window game = Window(std::strtoul(window, nullptr, 10));
  Window rootReturn, parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      Window owner = 0;
      XWindowAttributes a;
      if (XGetTransientForHint(d, children[i], &owner) && owner == game &&
          XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
        std::printf("%lu\n", children[i]);
        break;
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return 0;
}

int Shot(const char* display, const char* window, const char* file) {
  Display* d = XOpenDisplay(display);
  if (!d) return 1;
  XSetErrorHandler(IgnoreXError);
  const Window w = Window(std::strtoul(window, nullptr, 10));
  quox::test::PngFixture png;
  png.colourType = 2;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.width > 0 && a.height > 0) {
    if (XImage* image =
            XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
      png.width = uint32_t(a.width);
      png.height = uint32_t(a.height);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          png.samples.insert(png.samples.end(), {uint16_t((p >> 16) & 0xFF),
                                                 uint16_t((p >> 8) & 0xFF), uint16_t(p & 0xFF)});
        }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  if (png.width == 0) return 1;
  return quox::test::WriteBytes(file, quox::test::BuildPng(png)) ? 0 : 1;
}

// The close button of a window manager: a WM_DELETE_WINDOW message to the window.
int Close(const char* display, const char* window) {
  Display* d = XOpenDisplay(display);
  if (!d) return 1;
  XSetErrorHandler(IgnoreXError);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(std::strtoul(window, nullptr, 10));
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return sent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "files" && argc == 3) return CheckFiles(argv[2]);
  if (what == "box" && argc == 4) return FindBox(argv[2], argv[3]);
  if (what == "shot" && argc == 5) return Shot(argv[2], argv[3], argv[4]);
  if (what == "close" && argc == 4) return Close(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: soak_tool files DIR | box DISPLAY WINDOW | shot DISPLAY WINDOW FILE | "
               "close DISPLAY WINDOW\n");
  return 2;
}
