// What the save-data commands share with the pop-up menu and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quox {

struct ScriptContext;

// The date text of a slot picture: "%%" and the conversions d i u x X o with flags, width
// and precision (each up to 255) take the values in order; anything else, and conversions
// beyond the values, stay as written. At most 255 bytes.
std::string FormatSaveDate(const std::string& format, const std::vector<int32_t>& values);

// "SaveDataSave": during a choice or in a sub-menu script the snapshot "savedata.---" is
// copied to the slot and given the comment; otherwise the slot is written. A failure shows
// "SaveData Write Error": false.
bool SaveSlotFromScript(ScriptContext& ctx, int32_t slot, const char* comment);
// "SaveDataLoad" after its icons: an existing slot is checked first; a refused one shows
// "SaveData Load Error" and nothing is requested. Otherwise the load request and the hooks'
// cancel: true.
bool RequestLoad(ScriptContext& ctx, int32_t slot);

}  // namespace quox
