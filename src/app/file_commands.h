// The archive-extraction and file-check commands: "FileExtract" and "FileExtractDialog"
// copy a member of the data archives to a disk file (the second through the save-file
// dialog, which the game window runs on the UI thread), "FileExistCheck" and
// "FileExistCheckFromQXC" tell whether a file exists on disk or in the archives.
#pragma once
#include <string_view>

#include "script/command_table.h"

namespace quox {

// Copies the member to the destination (a game name), or, with the dialog, to the native
// path the player chose there (the destination is its initial name). The file is written
// atomically: a failure leaves an existing file as it was. False when the member is
// missing (after its box), the dialog was cancelled or the write failed.
bool ExtractComponentFile(std::string_view member, std::string_view destination, bool withDialog);

void BindFileCommands(CommandTable& table);

}  // namespace quox
