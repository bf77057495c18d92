/*
 * Reads the process's mount table line by line and keeps the entries whose device resolves to
 * /dev/sr followed by something more. Each kept device is then looked up among the links in
 * /dev/disk/by-label, whose names carry the label. Both sources escape awkward bytes in their own
 * way, so each has its own decoder.
 */
#include "platform/media/optical_disc.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quox {

namespace {

namespace fs = std::filesystem;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes unsafe bytes of a label as \xHH.
std::string DecodeLabel(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // \x41 gives 4 * 16 + 1 = 65, 'A'; an incomplete or non-hex escape is copied as it stands.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const int hi = HexDigit(name[i + 2]), lo = HexDigit(name[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

// The mount table writes blanks and backslashes of a path as \ooo.
std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A first digit of at most 3 keeps the value within a byte: \040 gives 0 * 64 + 4 * 8 + 0 =
    // 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(path, ec);
  return ec ? path : p.string();
}

bool IsOpticalDevice(const std::string& device) {
  return device.rfind("/dev/sr", 0) == 0 && device.size() > 7;
}

std::string LabelOf(const std::string& device) {
  std::error_code ec;
  for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (Canonical(it->path().string()) == device) return DecodeLabel(it->path().filename());
  }
  return {};
}

}  // namespace

std::vector<OpticalDisc> ListMountedOpticalDiscs() {
  std::vector<OpticalDisc> discs;
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint;
    // The split comes before decoding, since a decoded blank would break the path in two.
    if (!(fields >> device >> mountPoint)) continue;
    // Resolved before the test, so that a link to a drive counts and LabelOf compares resolved
    // paths.
    device = Canonical(DecodeMountField(device));
    if (!IsOpticalDevice(device)) continue;
    discs.push_back(OpticalDisc{device, LabelOf(device), DecodeMountField(mountPoint)});
  }
  return discs;
}

}  // namespace quox
