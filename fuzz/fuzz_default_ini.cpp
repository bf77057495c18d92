// default.ini lines: any bytes must apply without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/system_data.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quox;
  static const bool init = [] {
    // Never create the directories that a fuzzed SaveDataDirectory names.
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDCANCEL; });
    return true;
  }();
  (void)init;
  static auto settings = std::make_unique<SystemData>();
  settings->SetDefaults(nullptr);
  ApplyDefaultIni(*settings, std::span<const uint8_t>(data, size));
  return 0;
}
