// The optional script converter library "Text2qxs.so" in the game's directory.
#pragma once
#include <string>

namespace quox {

// Loads the converter once, by its explicit path, when it exists and exports
// "ScriptPreConvert". Safe to call more than once.
void LoadScriptConverter();
void UnloadScriptConverter();
// Offers a text script to the converter; replaces text when the converter returns 1 with
// a replacement. Does nothing when no converter is loaded.
void PreConvertScript(const char* name, std::string& text);

}  // namespace quox
