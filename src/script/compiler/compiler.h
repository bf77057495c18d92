// The built-in compiler that turns a CP932 text script into the tables of a compiled one.
//
// CompileScript runs six checks of the raw text in a fixed order (the first failure ends
// the compilation; each check reports in its own "Quox Compiler Error" boxes), normalises
// the text into one line of statements, parses it and links braces and labels. The parser
// and link passes report problems in boxes too but never fail.
#pragma once
#include <string>
#include <string_view>

#include "script/script_format.h"

namespace quox {

// Compiles the text (changed in place by the normalisation) into out. False when one of
// the first checks fails; the checks report in their own boxes.
bool CompileScript(std::string& text, CompiledTables& out);

// The six checks, in the order CompileScript runs them. Each scans up to the first zero
// byte or the end of the text, stepping over double-byte characters.
bool CheckQuotationSymmetry(std::string_view text);
bool CheckParenthesisSymmetry(std::string_view text);
bool CheckFlagBrackets(std::string_view text);
bool CheckBraceSymmetry(std::string_view text);
bool CheckCalculationSymbols(std::string_view text);
bool CheckDoubleByteSpace(std::string_view text);

// Normalisation, in place: comments dropped, CR/LF/TAB made blanks, then blank runs
// collapsed to one blank; quoted strings untouched. The freed tail is zero-filled (the
// size of the buffer does not change).
void StripCommentsAndControls(std::string& text);
void CollapseSpaces(std::string& text);
// Both of them in one pass, with the same result; returns the length of the text left.
size_t NormaliseScriptText(std::string& text);

// Parses normalised text (one line of statements) into out, replacing its contents.
void ParseScriptText(std::string_view text, CompiledTables& out);
// Link pass A (braces, "else", label definitions) and pass B (undefined labels).
void LinkScriptCode(CompiledTables& tables);

// The structural invariants of compiled tables: operand 0 reserved and all zero; every code
// word that names an operand below the operand count; every command word followed by its
// count and its arguments inside the code; every text offset inside the pool with its zero
// byte there, every i32 cell with its 4 bytes inside the pool; slot numbers below the slot
// count; label and brace cells -1 or a word index inside the code. On failure, problem (when
// given) says what is wrong. Stricter than the loader's ValidateScriptTables, which accepts
// any file the interpreter can run safely: this one checks that the compiler itself wrote
// tables of its own layout, for its tests and its fuzz target.
bool ValidateCompiledTables(const CompiledTables& tables, std::string* problem = nullptr);

}  // namespace quox
