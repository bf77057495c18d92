// Click areas turned into waiter items: the parser of the click-area argument forms, the
// items and look sprites a wait builds from a definition, and the four mode icons (auto,
// read-skip, skip, already read) shown on their display layers.
//
// Threads: all of it runs on the engine thread; sprites are added and removed through the
// layer operations, which take the RenderLock.
#pragma once
#include <cstdint>
#include <vector>

#include "script/script_context.h"

namespace quox {

class classSelecter;
struct SelectItem;
struct Sprite;

// A look sprite a wait made, with the number of the layer it was added to: it is removed
// only from a layer of that number that still exists and holds it.
struct LookSprite {
  Sprite* sprite = nullptr;
  int32_t layer = 0;
};
using LookSpriteList = std::vector<LookSprite>;

// Resets the record, then reads the argument form of count (0, 5, 11, 12, 14, 15 or 16
// int32 values). Any other count shows the "Command parameter counts no support" box
// naming the command and keeps what was read before it. False for such a count.
bool ParseAreaRecord(AreaRecord& record, const char* commandName, int32_t count,
                     const int32_t* values);
bool ParseAreaRecord(AreaRecord& record, const char* commandName, int32_t count,
                     const ScriptArg* args);

// An area item of the definition on its display layer (none when the definition is off or
// the layer is missing or hidden), its look sprites appended to list and its sounds.
SelectItem* BuildSelectItem(const AreaRecord& def, int32_t id, int32_t noNavigation,
                            int32_t disabled, ScriptContext& ctx, classSelecter& selecter,
                            LookSpriteList& list, bool hover);
// Replaces the item's look sprites by those of the definition; the rectangle and the
// sounds stay. None when the definition is off or its layer missing or hidden.
SelectItem* RebuildSelectItemSprites(SelectItem* item, const AreaRecord& def, ScriptContext& ctx,
                                     LookSpriteList& list);
// Hides, removes and frees the sprite (when its layer still holds it) and drops it from
// the list.
void RemoveSpriteFromList(ScriptContext& ctx, Sprite* sprite, LookSpriteList& list);
// Every sprite of the list, then an empty list.
void RemoveAllSprites(ScriptContext& ctx, LookSpriteList& list);

// ---- mode icons ----

enum ModeIconSlot : int32_t {
  kIconAutoMode = 0,
  kIconAlreadySkip = 1,
  kIconSkip = 2,
  kIconAlready = 3,
  kModeIconCount
};

struct ModeIconDef {
  int32_t graphic = 0;  // display layer
  int32_t x = 0;
  int32_t y = 0;
  int32_t baseGraphic = 0;  // layer whose image holds the pattern
  int32_t pattern = 0;
  bool Empty() const {
    return graphic == 0 && x == 0 && y == 0 && baseGraphic == 0 && pattern == 0;
  }
};

void SetModeIcon(int32_t slot, const ModeIconDef& def);
const ModeIconDef& GetModeIcon(int32_t slot);
void ShowModeIcon(ScriptContext& ctx, int32_t slot);
void HideModeIcon(ScriptContext& ctx, int32_t slot);
// Shown while the slot is set and its display layer still holds the remembered sprite.
bool IsModeIconShown(ScriptContext& ctx, int32_t slot);
// Forgets the four shown sprites without touching any layer (the layer list was replaced).
void ForgetModeIcons();
// Empties the four definitions and forgets their sprites (tests).
void ResetModeIcons();

inline void ShowAutoModeIcon(ScriptContext& c) { ShowModeIcon(c, kIconAutoMode); }
inline void ShowAlreadySkipModeIcon(ScriptContext& c) { ShowModeIcon(c, kIconAlreadySkip); }
inline void ShowSkipModeIcon(ScriptContext& c) { ShowModeIcon(c, kIconSkip); }
inline void ShowAlreadyIcon(ScriptContext& c) { ShowModeIcon(c, kIconAlready); }
inline void HideAutoModeIcon(ScriptContext& c) { HideModeIcon(c, kIconAutoMode); }
inline void HideAlreadySkipModeIcon(ScriptContext& c) { HideModeIcon(c, kIconAlreadySkip); }
inline void HideSkipModeIcon(ScriptContext& c) { HideModeIcon(c, kIconSkip); }
inline void HideAlreadyIcon(ScriptContext& c) { HideModeIcon(c, kIconAlready); }

// ---- script areas ----

// The element with the id, or null.
ScriptArea* FindScriptArea(ScriptContext& ctx, int32_t id);
// The element with the id, appended when missing.
ScriptArea& FindOrAddScriptArea(ScriptContext& ctx, int32_t id);

}  // namespace quox
