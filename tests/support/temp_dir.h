// A fresh temporary directory that is the current directory for the lifetime of the
// object: the old current directory is restored and the directory removed afterwards.
#pragma once
#include <string>

namespace quox::test {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // The absolute path of the directory, without a trailing '/'.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace quox::test
