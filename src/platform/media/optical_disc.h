// The optical discs mounted now: each CD or DVD drive (/dev/sr*) with a mounted disc, its
// volume label (UTF-8, from /dev/disk/by-label) and its mount point.
#pragma once
#include <string>
#include <vector>

namespace quox {

struct OpticalDisc {
  std::string device;      // "/dev/sr0"
  std::string label;       // empty when the disc has none
  std::string mountPoint;  // where its files are
};

// In the order of /proc/self/mounts; empty when there is none or the system lists none.
std::vector<OpticalDisc> ListMountedOpticalDiscs();

}  // namespace quox
