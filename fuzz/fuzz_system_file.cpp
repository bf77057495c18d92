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
  static auto first = std::make_unique<SystemData>();
  static auto second = std::make_unique<SystemData>();
  first->SetDefaults(nullptr);
  second->SetDefaults(nullptr);
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  FontRecordTable fonts;
  ResetFontRecords(fonts);
  ParseSystemFile(bytes, *first, fonts);
  std::vector<uint8_t> built = BuildSystemFile(*first, fonts, first->PlayTimeStart);
  FontRecordTable fontsAgain;
  ResetFontRecords(fontsAgain);
  ParseSystemFile(built, *second, fontsAgain);
  if (BuildSystemFile(*second, fontsAgain, second->PlayTimeStart) != built) std::abort();
  return 0;
}
