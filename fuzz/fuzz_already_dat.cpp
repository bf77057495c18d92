// Parses arbitrary bytes as Already.dat; what was read must write back to bytes that read
// back the same, and the choice memory must cope with whatever counts the file holds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "script/already_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quox::AlreadyReadStore store;
  if (!quox::ParseAlreadyRead(store, std::span<const uint8_t>(data, size))) return 0;
  std::vector<uint8_t> once = quox::SerializeAlreadyRead(store);

  quox::AlreadyReadStore again;
  if (!once.empty()) {
    if (!quox::ParseAlreadyRead(again, once)) std::abort();
    // Nodes with an empty name are not written, so a store of only those writes an empty
    // index, which reads back as an empty store (and that writes no file at all).
    std::vector<uint8_t> twice = quox::SerializeAlreadyRead(again);
    if (again.nodes.empty() ? once.size() != 20 : twice != once) std::abort();
  }
  // Choice ids 0..3 may have been given any count by the file.
  for (int32_t id = 0; id < 4; ++id) {
    quox::IsChoiceSelected(store, id, 2);
    quox::SetChoiceSelected(store, id, 6, 4, 1);
    if (!quox::IsChoiceSelected(store, id, 4)) std::abort();
  }
  return 0;
}
