// System.cn bytes: reading must stay inside the data, and a file written from what was
// read must read back to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "core/font_records.h"
#include "core/system_data.h"
#include "core/system_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quox;
  // The settings are large; both are reused. The first starts each input from the defaults.
  // The second needs none: a file that BuildSystemFile wrote holds every block and header
  // field, so reading it sets all that the next build writes.
  static auto first = std::make_unique<SystemData>();
  static auto second = std::make_unique<SystemData>();
  first->SetDefaults(nullptr);
  // libFuzzer hands over an exact-size copy, so any read past the end is caught.
  FontRecordTable fonts;
  ResetFontRecords(fonts);
  ParseSystemFile(std::span<const uint8_t>(data, size), *first, fonts);
  std::vector<uint8_t> built = BuildSystemFile(*first, fonts, first->PlayTimeStart);
  FontRecordTable fontsAgain;
  ResetFontRecords(fontsAgain);
  second->PlayTimeStart = first->PlayTimeStart;
  ParseSystemFile(built, *second, fontsAgain);
  if (BuildSystemFile(*second, fontsAgain, second->PlayTimeStart) != built) std::abort();
  return 0;
}
