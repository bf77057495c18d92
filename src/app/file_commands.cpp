/*
 * Turns four script commands into archive lookups, disk checks and file writes. Each handler
 * checks its argument count and answers 1 or 0 through Result, and the two extracting ones meet in
 * ExtractComponentFile, which reads the whole member into memory before it writes anything. With
 * the dialog, the request travels by message to the game window and comes back holding the chosen
 * path.
 */
#include "app/file_commands.h"

#include <string>
#include <vector>

#include "core/archive.h"
#include "core/utils.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/msgbox.h"
#include "platform/window/ui.h"

namespace quox {

namespace {

constexpr const char kDialogTitleUtf8[] = "ファイル出力先の選択";
// Paths of this many UTF-16 units or more are refused, as the classic file functions do.
constexpr size_t kMaxPathUnits = 256;

// Counts what the text would take in UTF-16, since the path limit is in those units and not in
// bytes: an ASCII letter, a kana and an emoji are 1 + 3 + 4 = 8 bytes but 1 + 1 + 2 = 4 units.
size_t Utf16Units(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    if ((b & 0xC0) == 0x80) continue;  // continuation bytes belong to their lead
    units += b >= 0xF0 ? 2 : 1;        // four-byte forms need a surrogate pair
  }
  return units;
}

std::optional<ScriptValue> Result(bool ok) { return ScriptValue::Integer(ok ? 1 : 0); }

// With one argument the member's name is also the destination, so the file lands on disk under the
// name it has in the archive.
std::optional<ScriptValue> CmdFileExtract(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc < 1) return Result(false);
  std::string_view member = args[0].Text();
  std::string_view destination = argc >= 2 ? args[1].Text() : member;
  return Result(ExtractComponentFile(member, destination, false));
}

std::optional<ScriptValue> CmdFileExtractDialog(ScriptContext&, int32_t argc,
                                                const ScriptArg* args) {
  if (argc < 1) return Result(false);
  std::string_view member = args[0].Text();
  std::string_view destination = argc >= 2 ? args[1].Text() : member;
  return Result(ExtractComponentFile(member, destination, true));
}

std::optional<ScriptValue> CmdFileExistCheck(ScriptContext&, int32_t argc, const ScriptArg* args) {
  if (argc < 1) return Result(false);
  return Result(FileExists(args[0].CStr()));
}

std::optional<ScriptValue> CmdFileExistCheckFromQXC(ScriptContext&, int32_t argc,
                                                    const ScriptArg* args) {
  if (argc < 1) return Result(false);
  // Both outputs are null because only the return value is wanted here.
  return Result(ReadArchiveFile(args[0].CStr(), nullptr, nullptr));
}

const CommandBinding kFileCommands[] = {
    {"FileExtract", CmdFileExtract},
    {"FileExtractDialog", CmdFileExtractDialog},
    {"FileExistCheck", CmdFileExistCheck},
    {"FileExistCheckFromQXC", CmdFileExistCheckFromQXC},
};

}  // namespace

bool ExtractComponentFile(std::string_view member, std::string_view destination, bool withDialog) {
  const std::string name(member);
  std::vector<uint8_t> bytes;
  // Read before any dialog, so a missing member is reported before the player is asked for a path.
  if (!ReadArchiveFileToVector(name.c_str(), bytes)) {
    MessageBox(nullptr, "filename:" + name + "\n", "ComponentFile Access Error",
               MB_ICONEXCLAMATION | MB_OK);
    return false;
  }
  if (!withDialog) return AtomicWriteFile(destination, bytes);

  // The dialog's name buffer holds 2048 bytes; a longer name is refused before it opens.
  if (destination.size() >= kSaveFileNameCapacity) return false;
  SaveFileRequest request;
  classWindow* window = GetDisplayHost().window;
  request.owner = window ? window->Handle() : nullptr;
  request.initialName.assign(destination);
  request.title = Cp932Literal(kDialogTitleUtf8);
  request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  if (!request.owner) return false;
  // Sent and not posted: the request lives on this stack frame, and its chosenPath is read right
  // after the call returns.
  if (SendMessage(request.owner, WM_APP_SAVEFILEDIALOG, 0, reinterpret_cast<LPARAM>(&request)) == 0)
    return false;
  // A path of 255 units passes and one of 256 is refused.
  if (request.chosenPath.empty() || Utf16Units(request.chosenPath) >= kMaxPathUnits) return false;
  // The chosen path is the player's own: written as it stands, without the game-name lookup.
  return AtomicWriteNativeFile(request.chosenPath, bytes);
}

void BindFileCommands(CommandTable& table) { BindCommandList(table, kFileCommands); }

}  // namespace quox
