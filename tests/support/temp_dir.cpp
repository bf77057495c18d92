/*
 * Makes a uniquely named directory under the system's temporary path and enters it, then goes back
 * and deletes it with its contents. The current directory belongs to the whole process, so nested
 * objects must end in reverse order.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quox::test {

ScopedTempDir::ScopedTempDir() {
  std::error_code ec;
  previous_ = std::filesystem::current_path(ec).string();
  std::string templ = (std::filesystem::temp_directory_path(ec) / "quox-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + templ);
  path_ = buf.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed: " + path_);
}

ScopedTempDir::~ScopedTempDir() {
  if (!previous_.empty()) {
    [[maybe_unused]] int rc = chdir(previous_.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quox::test
