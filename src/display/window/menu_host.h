// What the game window's menu needs from the saves, which are player code: the slot
// helpers, their boxes and the auto-mode swap. Every member has a headless default (no
// save files, nothing done); src/app fills them when the player subsystem exists.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"

namespace quox {

struct ScriptContext;

struct MenuHost {
  // The slot file's last write in local time; false when there is no file or its time does
  // not convert.
  std::function<bool(int32_t slot, CalendarTime& time)> GetSaveDataTime;
  // Whether the slot has a save file at all.
  std::function<bool(int32_t slot)> SaveDataExists;
  // The save's comment (true only when it was read).
  std::function<bool(int32_t slot, std::string& comment)> GetSaveDataComment;
  // Copies slot `from` to slot `to` (the select-point slot 0 during a choice).
  std::function<bool(int32_t from, int32_t to)> CopySaveData;
  // Copies a save file by name (the sub-menu snapshot "savedata.---") to a slot.
  std::function<bool(const std::string& file, int32_t slot)> CopyFileToSaveData;
  std::function<bool(int32_t slot, const std::string& comment)> SetSaveDataComment;
  // Writes the slot from the current state; false on failure, no box.
  std::function<bool(ScriptContext& ctx, int32_t slot, const std::string& comment)>
      SaveSlotWithComment;
  // Whether the slot holds a save that loads; the reason when not.
  std::function<bool(int32_t slot, std::string& reason)> CheckSaveSlot;
  // The "SaveData Write Error" and "SaveData Load Error" boxes, owned by the window.
  std::function<void(WindowHandle owner, int32_t slot)> ShowSaveWriteError;
  std::function<void(WindowHandle owner, int32_t slot, const std::string& reason)>
      ShowSaveLoadError;
  std::function<void(ScriptContext& ctx, bool on)> ApplyAutoModeGraphicSwap;
  // The engine hold of a menu save: reset the pause event, wait until the engine thread
  // is parked (false after ms), set it again.
  std::function<void(ScriptContext& ctx)> HoldEngine;
  std::function<bool(ScriptContext& ctx, uint32_t ms)> WaitEngineParked;
  std::function<void(ScriptContext& ctx)> ReleaseEngine;
};

// The process's menu host (headless defaults until src/app fills it).
MenuHost& GetMenuHost();
// Puts the headless defaults back (tests).
void ResetMenuHost();

}  // namespace quox
