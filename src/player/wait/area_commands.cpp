// The commands that define click areas, script areas, the sub-menu script, the mode icons
// and the settings' key sets.
#include <algorithm>
#include <array>

#include "core/system_data.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "player/player_commands.h"
#include "player/wait/click_areas.h"

namespace quox {

namespace {

// Indexed by the kArea constant, so the order here must follow those constants. CmdAreaSet hands
// the entry to ParseAreaRecord as the command's name.
constexpr std::array<const char*, kAreaCount> kAreaCommandNames = {
    "AreaSetHistoryMode",       "AreaSetSkip",
    "AreaSetAlreadySkip",       "AreaSetAutoMode",
    "AreaSetAutoModeExecute",   "AreaSetWindowErase",
    "AreaSetHistoryNext",       "AreaSetHistoryPageNext",
    "AreaSetHistoryPrev",       "AreaSetHistoryPagePrev",
    "AreaSetHistoryLast",       "AreaSetHistoryHead",
    "AreaSetHistoryExit",       "AreaSetHistoryMouseR",
    "AreaSetHistoryScrollBarH", "AreaSetHistoryScrollBarV"};

// Index picks both the record to fill and the name passed along with it, so each area gets its own
// instantiation and needs no lookup at run time.
template <int Index>
std::optional<ScriptValue> CmdAreaSet(ScriptContext& ctx, int32_t argc, const ScriptArg* args) {
  AreaRecord& r = ctx.clickAreas[Index];
  ParseAreaRecord(r, kAreaCommandNames[Index], argc, args);
  // Must come after the parse, which supplies the y used here. With top 100, bottom 300 and y 8
  // the bar ends up spanning 92 to 308.
  if (Index == kAreaHistoryScrollBarH || Index == kAreaHistoryScrollBarV) {
    // The sprite's y widens the bar upwards and downwards.
    r.top -= r.y;
    r.bottom += r.y;
  }
  return std::nullopt;
}

// Answers from the enabled field of the record that "AreaSetSkip" fills; the arguments are
// ignored.
std::optional<ScriptValue> CmdAreaSetSkipCheck(ScriptContext& ctx, int32_t, const ScriptArg*) {
  return ScriptValue::Integer(ctx.clickAreas[kAreaSkip].enabled ? 1 : 0);
}

std::optional<ScriptValue> CmdAreaSetAlreadySkipCheck(ScriptContext& ctx, int32_t,
                                                      const ScriptArg*) {
  return ScriptValue::Integer(ctx.clickAreas[kAreaAlreadySkip].enabled ? 1 : 0);
}

// Without an argument this only reads the size. The value goes through unsigned and back, so -1 is
// stored as 4294967295 and returned as -1.
std::optional<ScriptValue> CmdAreaSetHistoryPageSize(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  if (argc >= 1) ctx.historyPageSize = uint32_t(args[0].Int());
  return ScriptValue::Integer(int32_t(ctx.historyPageSize));
}

// A string argument's text; a missing name (not a string) is none.
std::optional<std::string> NameOf(const ScriptArg& arg) {
  // None differs from an empty string: MouseScript and CmdKeySetScript keep the area's earlier
  // script on none, but store an empty one.
  if (!arg.IsString()) return std::nullopt;
  return std::string(arg.Text());
}

// Reads args[0] before any count check, so callers must make sure that argc is at least 1.
void MouseScript(ScriptContext& ctx, int32_t argc, const ScriptArg* args, const char* name) {
  ScriptArea& a = FindOrAddScriptArea(ctx, args[0].Int());
  // Switched off before the count test, so a call with fewer than seven arguments disables the
  // area but keeps its script and the rest of its record.
  a.area.enabled = 0;
  if (argc < 7) return;
  if (std::optional<std::string> script = NameOf(args[1])) a.script = std::move(script);
  // The id and the script name are skipped: seven arguments leave five values for the record.
  ParseAreaRecord(a.area, name, argc - 2, args + 2);
}

std::optional<ScriptValue> CmdAreaSetMouseLeftScript(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  if (argc >= 1) MouseScript(ctx, argc, args, "AreaSetMouseLeftScript");
  return std::nullopt;
}

std::optional<ScriptValue> CmdAreaSetMouseAreaScript(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  MouseScript(ctx, argc, args, "AreaSetMouseAreaScript");
  // Looked up again by id because MouseScript returns nothing. The flag is added after the parse,
  // so nothing the parse writes to the record can remove it.
  if (ScriptArea* a = FindScriptArea(ctx, args[0].Int())) {
    a->area.flags |= kAreaKeepsSounds;
    a->hover = 1;
  }
  return std::nullopt;
}

// A hover indicator: a script area with an empty script name.
void Indicate(ScriptContext& ctx, int32_t argc, const ScriptArg* args, const char* name) {
  ScriptArea& a = FindOrAddScriptArea(ctx, args[0].Int());
  // A present but empty name, which replaces any script the id had before.
  a.script = std::string();
  int32_t v[16] = {};
  // The id is not counted, and values past the sixteenth are dropped so that v cannot overflow.
  const int32_t given = std::min(argc - 1, 16);
  for (int32_t i = 0; i < given; ++i) v[i] = args[i + 1].Int();
  // At most four values after the id are too few for an area, so the indicator is only switched
  // off.
  if (argc <= 5) {
    a.area.enabled = 0;
  } else if (argc == 6) {
    ParseAreaRecord(a.area, name, 5, v);
  } else if (argc <= 10) {
    ParseAreaRecord(a.area, name, argc - 1, v);
  } else if (argc == 11) {
    // Eleven arguments fill v[0] to v[9]; the slot after them is set explicitly, since its initial
    // 0 would be passed on as a value.
    v[10] = -1;  // no third pattern
    ParseAreaRecord(a.area, name, 11, v);
  } else {
    // Twelve or more: the focus sound after the looks; no third pattern, decide or
    // refused sound.
    const int32_t focusSound = v[10];
    v[10] = -1;
    // The twelfth argument was read into v[10], the third pattern's place, and moves one slot up.
    // The fixed slots overwrite whatever was read there, so arguments after the twelfth have no
    // effect.
    v[11] = focusSound;
    v[12] = -1;
    v[13] = -1;
    ParseAreaRecord(a.area, name, 14, v);
  }
}

std::optional<ScriptValue> CmdAreaSetIndicate(ScriptContext& ctx, int32_t argc,
                                              const ScriptArg* args) {
  if (argc >= 1) Indicate(ctx, argc, args, "AreaSetIndicate");
  return std::nullopt;
}

std::optional<ScriptValue> CmdAreaSetHistoryIndicate(ScriptContext& ctx, int32_t argc,
                                                     const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  Indicate(ctx, argc, args, "AreaSetHistoryIndicate");
  // Added after Indicate has parsed the record, and also when a short call has just disabled the
  // area.
  if (ScriptArea* a = FindScriptArea(ctx, args[0].Int())) a->area.flags |= kAreaHistoryView;
  return std::nullopt;
}

// "AreaSetKeyInScript" and "KeySetScript".
std::optional<ScriptValue> CmdKeySetScript(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  ScriptArea& a = FindOrAddScriptArea(ctx, args[0].Int());
  // Clears the whole record, flags included, before the count test. A call with fewer than five
  // arguments therefore stops with a default record, while the script and keys stay.
  a.area = AreaRecord{};
  if (argc < 5) return std::nullopt;
  if (std::optional<std::string> script = NameOf(args[1])) a.script = std::move(script);
  a.area.decideSound = args[2].Int();
  a.area.refusedSound = args[3].Int();
  // The argument count selects the form: five give one key value, six a pair and seven three.
  if (argc == 5) KeySetSetSingle(a.keys, args[4].Int());
  if (argc == 6) KeySetSetPair(a.keys, args[4].Int(), args[5].Int());
  if (argc == 7) KeySetSetThree(a.keys, args[4].Int(), args[5].Int(), args[6].Int());
  return std::nullopt;
}

std::optional<ScriptValue> CmdAreaSetDelete(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  const int32_t id = args[0].Int();
  auto it = std::find_if(ctx.scriptAreas.begin(), ctx.scriptAreas.end(),
                         [id](const ScriptArea& a) { return a.id == id; });
  // An unknown id is ignored; erasing the end iterator would be undefined behaviour.
  if (it != ctx.scriptAreas.end()) ctx.scriptAreas.erase(it);
  return std::nullopt;
}

// The game window's pop-up menu, remembered the first time a sub-menu script takes it.
struct RememberedMenu {
  // Kept apart from the pointer because the window's menu may itself be null when it is saved.
  bool remembered = false;
  void* menu = nullptr;
};
// A function-local static, so the saved menu is shared by every script context and outlives each
// call.
RememberedMenu& SubMenuPopup() {
  static RememberedMenu m;
  return m;
}

std::optional<ScriptValue> CmdSubMenuScript(ScriptContext& ctx, int32_t argc,
                                            const ScriptArg* args) {
  classWindow* window = GetDisplayHost().window;
  RememberedMenu& popup = SubMenuPopup();
  // Dropped on every call, so the old script never survives, even when the new name turns out to
  // be empty or not a string.
  ctx.subMenuScript.reset();
  if (argc == 0) {
    // Restores only what was saved earlier; otherwise the window's own menu would be overwritten
    // with null.
    if (window && popup.remembered) window->popupMenu = popup.menu;
    return std::nullopt;
  }
  ctx.subMenu = 0;
  // Without a usable name no script is set, yet the pop-up menu is still taken from the window
  // below.
  if (std::optional<std::string> name = NameOf(args[0]); name && !name->empty())
    ctx.subMenuScript = std::move(name);
  if (argc >= 2) ctx.subMenu = args[1].Int();
  if (window) {
    // Saved once only: a second call would read back the null written below and lose the real
    // menu. The flag stays set after a restore, so later calls reuse the first saved value.
    if (!popup.remembered) {
      popup.remembered = true;
      popup.menu = window->popupMenu.load();
    }
    // A right click now belongs to the waits.
    window->popupMenu = nullptr;
  }
  return std::nullopt;
}

template <int Slot>
std::optional<ScriptValue> CmdIconSet(ScriptContext&, int32_t argc, const ScriptArg* args) {
  // All five values are needed; a shorter call leaves the icon as it was.
  if (argc >= 5)
    SetModeIcon(Slot, ModeIconDef{args[0].Int(), args[1].Int(), args[2].Int(), args[3].Int(),
                                  args[4].Int()});
  return std::nullopt;
}

// The member pointer selects which key set of the system data is written, so one body serves all
// the "SystemKeySet" commands.
template <SharedKeySet SystemData::*Set>
std::optional<ScriptValue> CmdSystemKeySet(ScriptContext& ctx, int32_t argc,
                                           const ScriptArg* args) {
  if (argc < 1) return std::nullopt;
  int32_t values[kKeySetCapacity] = {};
  // Caps the count at the array's size; further keys are dropped. Passing n on keeps the unused
  // zeros from being taken as keys.
  const int32_t n = std::min(argc, kKeySetCapacity);
  for (int32_t i = 0; i < n; ++i) values[i] = args[i].Int();
  KeySetSetFromArgs(ctx.system->*Set, values, n);
  return std::nullopt;
}

// Each area row must pair its name with the constant at the same position in kAreaCommandNames, or
// the command would fill another area's record under the wrong name.
const CommandBinding kAreaCommands[] = {
    {"AreaSetHistoryMode", CmdAreaSet<kAreaHistoryMode>},
    {"AreaSetSkip", CmdAreaSet<kAreaSkip>},
    {"AreaSetAlreadySkip", CmdAreaSet<kAreaAlreadySkip>},
    {"AreaSetAutoMode", CmdAreaSet<kAreaAutoMode>},
    {"AreaSetAutoModeExecute", CmdAreaSet<kAreaAutoModeExecute>},
    {"AreaSetWindowErase", CmdAreaSet<kAreaWindowErase>},
    {"AreaSetHistoryNext", CmdAreaSet<kAreaHistoryNext>},
    {"AreaSetHistoryPageNext", CmdAreaSet<kAreaHistoryPageNext>},
    {"AreaSetHistoryPrev", CmdAreaSet<kAreaHistoryPrev>},
    {"AreaSetHistoryPagePrev", CmdAreaSet<kAreaHistoryPagePrev>},
    {"AreaSetHistoryLast", CmdAreaSet<kAreaHistoryLast>},
    {"AreaSetHistoryHead", CmdAreaSet<kAreaHistoryHead>},
    {"AreaSetHistoryExit", CmdAreaSet<kAreaHistoryExit>},
    {"AreaSetHistoryMouseR", CmdAreaSet<kAreaHistoryMouseR>},
    {"AreaSetHistoryScrollBarH", CmdAreaSet<kAreaHistoryScrollBarH>},
    {"AreaSetHistoryScrollBarV", CmdAreaSet<kAreaHistoryScrollBarV>},
    {"AreaSetSkipCheck", CmdAreaSetSkipCheck},
    {"AreaSetAlreadySkipCheck", CmdAreaSetAlreadySkipCheck},
    {"AreaSetHistoryPageSize", CmdAreaSetHistoryPageSize},
    {"AreaSetMouseLeftScript", CmdAreaSetMouseLeftScript},
    {"AreaSetMouseAreaScript", CmdAreaSetMouseAreaScript},
    {"AreaSetIndicate", CmdAreaSetIndicate},
    {"AreaSetHistoryIndicate", CmdAreaSetHistoryIndicate},
    {"AreaSetKeyInScript", CmdKeySetScript},
    {"KeySetScript", CmdKeySetScript},
    {"AreaSetDelete", CmdAreaSetDelete},
    {"SubMenuScript", CmdSubMenuScript},
    {"IconSetAutoMode", CmdIconSet<kIconAutoMode>},
    {"IconSetAlreadySkip", CmdIconSet<kIconAlreadySkip>},
    {"IconSetSkip", CmdIconSet<kIconSkip>},
    {"IconSetAlready", CmdIconSet<kIconAlready>},
    {"SystemKeySetDecide", CmdSystemKeySet<&SystemData::Decide>},
    {"SystemKeySetSelectPrev", CmdSystemKeySet<&SystemData::SelectPrev>},
    {"SystemKeySetSelectNext", CmdSystemKeySet<&SystemData::SelectNext>},
    {"SystemKeySetWindowErase", CmdSystemKeySet<&SystemData::WindowErase>},
    {"SystemKeySetAutoMode", CmdSystemKeySet<&SystemData::AutoMode>},
    {"SystemKeySetHistoryMode", CmdSystemKeySet<&SystemData::HistoryMode>},
    {"SystemKeySetKeyInSkip", CmdSystemKeySet<&SystemData::KeyInSkip>},
    {"SystemKeySetSkip", CmdSystemKeySet<&SystemData::Skip>},
};

}  // namespace

void BindAreaCommands(CommandTable& table) { BindCommandList(table, kAreaCommands); }

}  // namespace quox
