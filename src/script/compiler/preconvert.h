// The optional script converter library "Text2qxs.so" in the game's directory.
#pragma once
#include <cstdint>
#include <string>

namespace quox {

// The converter's "ScriptPreConvert": the script name, the text bytes and their size, a
// reserved 0, and out parameters for a replacement text (allocated by the library with
// malloc, freed by the engine with free) and its size in bytes. The engine sets both to
// null and 0 before the call. The low byte of the result is 1 when the replacement is to
// be used.
using ScriptPreConvertFunction = uint32_t (*)(const char* name, const uint8_t* text, uint32_t size,
                                              uint32_t reserved, void** replacement,
                                              uint32_t* replacementSize);

// Loads the converter once, by its explicit path, when it exists and exports
// "ScriptPreConvert". Safe to call more than once.
void LoadScriptConverter();
void UnloadScriptConverter();
// Offers a text script to the converter; replaces text when the converter returns 1 with
// a replacement. Does nothing when no converter is loaded.
void PreConvertScript(const char* name, std::string& text);

// Tests: uses function as the loaded converter's entry (nullptr: none) until the next
// Load/Unload; returns the previous entry.
ScriptPreConvertFunction SetScriptPreConvertFunction(ScriptPreConvertFunction function);

}  // namespace quox
