// Builds save-file images by hand for tests, field by field, so a test shows the bytes it
// depends on: the 72-byte header, an empty comment and title, the script state (348-byte
// header, the Flag block, the String table, chained layer, script and sound records added
// by the test, the two cursor names) and history pages. Offsets of what was placed are
// kept for tests that break them afterwards.
//
//   SaveFileBuilder b;
//   b.flags[1] = 7;
//   b.AddLayer(SaveFileBuilder::LayerRecord(5));
//   std::vector<uint8_t> file = b.Build();
//   PatchU32(file, b.at.layers[0] + 4, b.at.layers[0]);  // a chain pointing back
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace quox::test {

class SaveFileBuilder {
 public:
  // A record written at the writer's position: it knows its own absolute offset there.
  using Record = std::function<void(ByteWriter&)>;

  std::map<int32_t, int32_t> flags;
  std::map<int32_t, std::string> strings;
  std::vector<Record> layers, scripts, sounds;
  // History pages: item count of 28-byte zero items, and voice text (empty: none).
  std::vector<std::pair<uint32_t, std::string>> pages;
  uint32_t stateHeaderSize = 348;

  void AddLayer(Record r) { layers.push_back(std::move(r)); }
  void AddScript(Record r) { scripts.push_back(std::move(r)); }
  void AddSound(Record r) { sounds.push_back(std::move(r)); }

  std::vector<uint8_t> Build();

  // Where things went in the last Build.
  struct Offsets {
    uint32_t state = 0, stateSize = 0, flagBlock = 0, stringTable = 0, history = 0;
    std::vector<uint32_t> layers, scripts, sounds;
  } at;

  // A layer record with no names and the given sprite records (120 bytes each, kind and
  // record size as given).
  struct SpriteSpec {
    int32_t kind = 1;
    uint32_t size = 120;
    int32_t sourceLayer = -1;
  };
  static Record LayerRecord(int32_t number, std::vector<SpriteSpec> sprites = {});
  // A script record of one command "LF" with the given slots, no name.
  static Record ScriptRecordWithTables(uint32_t slotCount, uint32_t operandPoolOffset = 0);
  // A sound record with its names.
  static Record SoundRecord(int32_t number, const std::string& names);
};

inline void PatchU32(std::vector<uint8_t>& file, size_t offset, uint32_t v) {
  StoreU32LE(file.data() + offset, v);
}
inline uint32_t ReadU32(const std::vector<uint8_t>& file, size_t offset) {
  return LoadU32LE(file.data() + offset);
}

}  // namespace quox::test
