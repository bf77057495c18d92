/*
 * Holds the process-wide settings and fills them in two steps: SetDefaults gives the fields their
 * starting values, then LoadDefaultIni lays the contents of default.ini over them. The order
 * matters, because many ini keys without a value leave their field as it was, and number lists are
 * appended to. Text goes from the file's bytes through line cutting and word splitting to a table
 * that pairs each key with a small function storing its values. Key sets and cursors have helpers
 * of their own, and cursors are loaded through a replaceable callback guarded by a mutex.
 */
#include "core/system_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/archive.h"
#include "core/utils.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "platform/window/input.h"

namespace quox {

namespace {

std::mutex g_cursorLoaderLock;
CursorLoader g_cursorLoader;

// The loader is copied under the lock but called after the lock is released, so a slow loader does
// not block SetCursorLoader, and a loader that calls SetCursorLoader itself does not deadlock.
// Without a loader the result is null, which the callers here take as a reason to keep the old
// cursor.
CursorHandle LoadCursorByName(const char* name) {
  CursorLoader loader;
  {
    std::lock_guard<std::mutex> guard(g_cursorLoaderLock);
    loader = g_cursorLoader;
  }
  return loader ? loader(name) : nullptr;
}

// Copies text into a fixed buffer of a terminated name; false when it does not fit.
bool CopyName(char (&out)[kCursorNameSize], std::string_view text) {
  // One byte is needed for the terminator, so a text of exactly kCursorNameSize bytes is refused,
  // and out then keeps its old content.
  if (text.size() >= kCursorNameSize) return false;
  std::memset(out, 0, sizeof out);
  std::memcpy(out, text.data(), text.size());
  return true;
}

// Fills the one "%s" of a CP932 format with a CP932 argument.
std::string FormatOneString(const std::string& format, const std::string& arg) {
  std::string out;
  // A plain byte search cannot match inside a double-byte character, because '%' (0x25) lies below
  // the range of CP932 trail bytes. Percent signs in arg are copied as they are.
  size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  out.append(format, 0, at);
  out += arg;
  out.append(format, at + 2, std::string::npos);
  return out;
}

bool IsIniSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Cuts a line into words at the separators; double-byte characters stay whole.
std::vector<std::string> SplitWords(std::string_view text, size_t maxWords) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = CharLengthAt(text, i);
    if (len == 1 && IsIniSeparator(text[i])) {
      // A run of separators ends a word only once, so "640, 480" gives "640" and "480" with no
      // empty word between them.
      if (inWord) {
        if (words.size() < maxWords) words.push_back(word);
        word.clear();
        inWord = false;
      }
    } else {
      word.append(text.substr(i, len));
      inWord = true;
    }
    i += len;
  }
  if (inWord && words.size() < maxWords) words.push_back(word);
  return words;
}

// The position of the first single-byte c (or of the pair "//" when c is '/'), stepping
// over double-byte characters; npos when absent.
size_t FindSingleByte(std::string_view text, char c, bool pair) {
  size_t i = 0;
  while (i < text.size()) {
    size_t len = CharLengthAt(text, i);
    if (len == 1 && text[i] == c && (!pair || (i + 1 < text.size() && text[i + 1] == c))) return i;
    i += len;
  }
  return std::string_view::npos;
}

// Splits one line into its key and at most 16 values. False when it has no key.
bool SplitIniLine(std::string_view line, std::string& key, std::vector<std::string>& values) {
  // Only a double slash starts a comment, so a single slash in a value survives. The comment is
  // cut before the search for '=', so an equals sign inside a comment cannot turn the line into a
  // setting.
  size_t comment = FindSingleByte(line, '/', true);
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  // The first equals sign divides the line and later ones belong to the value: "a=b=c" has the key
  // "a" and the value "b=c".
  size_t eq = FindSingleByte(line, '=', false);
  if (eq == std::string_view::npos) return false;
  // The key must be exactly one word. Asking for two is enough to notice a second one, so "My Key
  // = 1" is refused, as is a line with nothing before the equals sign.
  std::vector<std::string> left = SplitWords(line.substr(0, eq), 2);
  if (left.size() != 1) return false;
  key = left[0];
  values = SplitWords(line.substr(eq + 1), kIniValueMax);
  return true;
}

using IniValues = std::vector<std::string>;

// Reads v[0] without a test, so the caller must have checked that v is not empty.
int32_t FirstNumber(const IniValues& v) { return ParseLong32(v[0]); }
uint8_t FirstFlag(const IniValues& v) { return FirstNumber(v) != 0 ? 1 : 0; }

// Value given: the number. No value: the field stays.
void SetNumber(int32_t& field, const IniValues& v) {
  if (!v.empty()) field = FirstNumber(v);
}
// Value given: the flag. No value: 0.
void SetFlagOrClear(uint8_t& field, const IniValues& v) { field = v.empty() ? 0 : FirstFlag(v); }
// Value given: the flag. No value: the field stays.
void SetFlagIfGiven(uint8_t& field, const IniValues& v) {
  if (!v.empty()) field = FirstFlag(v);
}
// Adds to what the list already holds, so a key repeated on several lines gathers the numbers of
// all of them and can go beyond the 16 values of a single line.
void AppendNumbers(std::vector<int32_t>& list, const IniValues& v) {
  for (const std::string& s : v) list.push_back(ParseLong32(s));
}

// The ini name is kept even when the cursor cannot be loaded, while the handle and the current
// name change only after a successful load. ReloadCursors can therefore try the ini name again
// later if the current name is empty.
void ApplyCursor(const IniValues& v, char (&iniName)[kCursorNameSize],
                 char (&currentName)[kCursorNameSize], CursorHandle& handle) {
  if (v.empty() || !CopyName(iniName, v[0])) return;
  if (CursorHandle cursor = LoadCursorByName(iniName)) {
    handle = cursor;
    CopyName(currentName, v[0]);
  }
}

void ApplySaveDataDirectory(SystemData& d, const IniValues& v) {
  if (v.empty()) return;
  std::string dir = v[0];
  // The backslash is added before the length test, so it counts towards the limit, and a directory
  // stored here ends with one.
  if (!EndsWithBackslash(dir)) dir += '\\';
  if (dir.size() > kSaveDataDirectoryMax) return;  // too long: the line is ignored
  // Stored before the folder is looked for, so the setting holds even if the user declines to
  // create the folder or the creation fails.
  d.SaveDataDirectory = dir;
  if (DirectoryExists(dir.c_str())) return;
  static const std::string question =
      Cp932Literal("セーブデータの保存フォルダ「%s」がありません。\n作成しますか？");
  static const std::string title = Cp932Literal(kConfirmBoxTitleUtf8);
  // This box appears in the middle of parsing, so the remaining lines of the ini are applied only
  // after it is answered.
  int answer =
      MessageBox(nullptr, FormatOneString(question, dir), title, MB_ICONINFORMATION | MB_OKCANCEL);
  if (answer != IDOK) return;
  if (!CreateDirectoryRecursive(dir.c_str())) {
    MessageBox(nullptr, FormatOneString("Directory Create Error [%s]", dir), "Error", MB_ICONSTOP);
  }
}

// Pairs a key with the function that stores its values. That function has to cope with an empty or
// short list itself, because ApplyIniLine passes on whatever the line held.
struct IniKey {
  const char* name;
  void (*apply)(SystemData&, const IniValues&);
};

// Tested in this order; the first match applies.
const IniKey kIniKeys[] = {
    {"WindowSize",
     [](SystemData& d, const IniValues& v) {
       // One number alone changes nothing. The client size is set along with the window size
       // because SetDefaults copied it from the default size before the ini was read.
       if (v.size() < 2) return;
       d.WindowSize[0] = d.WindowClientWidth = ParseLong32(v[0]);
       d.WindowSize[1] = d.WindowClientHeight = ParseLong32(v[1]);
     }},
    {"NomalCursor",
     [](SystemData& d, const IniValues& v) {
       ApplyCursor(v, d.IniNormalCursorName, d.NormalCursorName, d.NormalCursor);
     }},
    {"SelectCursor",
     [](SystemData& d, const IniValues& v) {
       ApplyCursor(v, d.IniSelectCursorName, d.SelectCursorName, d.SelectCursor);
     }},
    {"SaveDataIndexCommentStartLength",
     [](SystemData& d, const IniValues& v) { SetNumber(d.SaveDataIndexCommentStartLength, v); }},
    {"TransitionWaitType",
     [](SystemData& d, const IniValues& v) {
       SetNumber(d.TransitionWaitType, v);
       // Only 0, 1 and 2 name a pacing; anything else paces by the whole duration.
       if (d.TransitionWaitType < 0 || d.TransitionWaitType > 2) d.TransitionWaitType = 2;
     }},
    {"SelectPointSaveDataEnable",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SaveDataIntoSelectPointData, v); }},
    {"SaveDataIntoSelectPointData",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SaveDataIntoSelectPointData, v); }},
    {"SaveDataIntoHistoryData",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SaveDataIntoHistoryData, v); }},
    {"SaveDataDirectory", ApplySaveDataDirectory},
    {"FileWriteFalseContinue",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.FileWriteFalseContinue, v); }},
    {"HistoryStringVisibleCompleteOnly",
     [](SystemData& d, const IniValues& v) {
       SetFlagOrClear(d.HistoryStringVisibleCompleteOnly, v);
     }},
    {"HistoryRowsMargin",
     [](SystemData& d, const IniValues& v) { SetNumber(d.HistoryRowsMargin, v); }},
    {"HistoryLineMargin",
     [](SystemData& d, const IniValues& v) { SetNumber(d.HistoryLineMargin, v); }},
    {"HistorySoundIconPositionType",
     [](SystemData& d, const IniValues& v) { SetNumber(d.HistorySoundIconPositionType, v); }},
    {"HistorySoundIconPositionSet",
     [](SystemData& d, const IniValues& v) {
       if (v.size() < 2) return;
       d.HistorySoundIconPositionSet[0] = ParseLong32(v[0]);
       d.HistorySoundIconPositionSet[1] = ParseLong32(v[1]);
     }},
    {"HistoryFontEffectSet",
     [](SystemData& d, const IniValues& v) { SetNumber(d.HistoryFontEffectSet, v); }},
    {"PopmenuDisableHistoryMode",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.PopmenuDisableHistoryMode, v); }},
    {"PopmenuDisableViewMode",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.PopmenuDisableViewMode, v); }},
    {"SkipDrawSmooth",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SkipDrawSmooth, v); }},
    {"SelectIDAutoSet",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SelectIDAutoSet, v); }},
    {"SoundVolumeType",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SoundVolumeType, v); }},
    {"FontShadowThickSize",
     [](SystemData& d, const IniValues& v) { SetNumber(d.FontShadowThickSize, v); }},
    {"FontBorderThickSize",
     [](SystemData& d, const IniValues& v) { SetNumber(d.FontBorderThickSize, v); }},
    {"SaveDataIntoKeyWaitIconNumber",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SaveDataIntoKeyWaitIconNumber, v); }},
    {"SaveDataIntoMouseCursor",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SaveDataIntoMouseCursor, v); }},
    {"SaveDataWithoutScriptData",
     [](SystemData& d, const IniValues& v) { SetFlagOrClear(d.SaveDataWithoutScriptData, v); }},
    {"DebugMode_SaveDataWithoutScriptData", [](SystemData&, const IniValues&) {}},
    {"SaveDataWithoutGraphicTransmittance",
     [](SystemData& d, const IniValues& v) {
       AppendNumbers(d.SaveDataWithoutGraphicTransmittance, v);
     }},
    {"SaveDataWithoutGraphicLayer",
     [](SystemData& d, const IniValues& v) { AppendNumbers(d.SaveDataWithoutGraphicLayer, v); }},
    {"SaveDataWithoutGraphicFile",
     [](SystemData& d, const IniValues& v) { AppendNumbers(d.SaveDataWithoutGraphicFile, v); }},
    {"SpriteWithoutGraphicAttribute",
     [](SystemData& d, const IniValues& v) { AppendNumbers(d.SpriteWithoutGraphicAttribute, v); }},
    {"SkipScrollSpeed",
     [](SystemData& d, const IniValues& v) {
       // Zero, a negative number and a word that is no number, which parses as 0, leave the old
       // speed in place, so no ini line can bring it below 1.
       if (!v.empty() && FirstNumber(v) > 0) d.SkipScrollSpeed = FirstNumber(v);
     }},
    {"LineHeadManageCharacter",
     [](SystemData& d, const IniValues& v) {
       // Replaces the whole list with the first word only, so the characters must be written
       // without an ASCII space, comma or tab between them; anything after such a separator is
       // lost.
       if (!v.empty()) d.LineHeadManageCharacter = v[0];
     }},
    {"ModeExclusive",
     [](SystemData& d, const IniValues& v) { SetFlagIfGiven(d.ModeExclusive, v); }},
    {"SelectIsCenterIndicateOn",
     [](SystemData& d, const IniValues& v) { SetFlagIfGiven(d.SelectIsCenterIndicateOn, v); }},
    {"WindowSizeVariable",
     [](SystemData& d, const IniValues& v) { SetFlagIfGiven(d.WindowSizeVariable, v); }},
    {"SoundGroupNumberToSkipSilent",
     [](SystemData& d, const IniValues& v) { SetNumber(d.SoundGroupNumberToSkipSilent, v); }},
    {"WindowSizeKeeping",
     [](SystemData& d, const IniValues& v) { SetFlagIfGiven(d.WindowSizeKeeping, v); }},
    {"NumberToCorsolArrow",
     [](SystemData& d, const IniValues& v) { SetFlagIfGiven(d.NumberToCorsolArrow, v); }},
    {"HistoryVoiceAriaMaximum",
     [](SystemData& d, const IniValues& v) { SetFlagIfGiven(d.HistoryVoiceAriaMaximum, v); }},
    {"HistoryFixedRows",
     [](SystemData& d, const IniValues& v) { SetNumber(d.HistoryFixedRows, v); }},
};

void ApplyIniLine(SystemData& data, std::string_view line) {
  std::string key;
  IniValues values;
  if (!SplitIniLine(line, key, values)) return;
  for (const IniKey& k : kIniKeys) {
    // The comparison is exact, case included, so keys such as "NomalCursor" and
    // "NumberToCorsolArrow" must be written in the ini just as the table spells them. A key that
    // matches nothing is ignored without a message.
    if (key == k.name) {
      k.apply(data, values);
      return;
    }
  }
}

}  // namespace

CursorHandle SystemArrowCursor() {
  // Only the address of this byte is used: it gives a handle that is not null and stays the same
  // on each call. Nothing may be read through it as cursor data.
  static uint8_t arrow;
  return &arrow;
}

void AssignKeySet(KeySet& set, std::initializer_list<int32_t> codes) {
  // The reset also zeroes the slots that the new list does not reach. Codes beyond kKeySetCapacity
  // are dropped.
  set = KeySet{};
  for (int32_t code : codes) {
    if (set.count >= kKeySetCapacity) break;
    set.codes[set.count++] = code;
  }
}

namespace {

// Keeps the loops below inside the codes array whatever count holds: -3 is taken as 0, and a count
// that is too large as kKeySetCapacity.
int32_t CountedKeys(const KeySet& set) { return std::clamp(set.count, 0, kKeySetCapacity); }

}  // namespace

bool KeySetContains(const KeySet& set, int32_t vk) {
  // Zero stands for no key and is never found, even in a set that stores it, such as the one
  // KeySetSetSingle makes from 0, whose count is 1.
  if (vk == 0) return false;
  const int32_t n = CountedKeys(set);
  for (int32_t i = 0; i < n; ++i)
    if (set.codes[i] == vk) return true;
  return false;
}

bool KeySetIsAnyDown(const KeySet& set) {
  const int32_t n = CountedKeys(set);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t vk = set.codes[i];
    // Bit 0x8000 reports that the key is down at this moment. The range test skips zero and codes
    // outside the 256 virtual keys.
    if (vk > 0 && vk < 256 && (GetAsyncKeyState(vk) & 0x8000)) return true;
  }
  return false;
}

void KeySetSetSingle(KeySet& set, int32_t a) { AssignKeySet(set, {a}); }
void KeySetSetPair(KeySet& set, int32_t a, int32_t b) { AssignKeySet(set, {a, b}); }
void KeySetSetThree(KeySet& set, int32_t a, int32_t b, int32_t c) { AssignKeySet(set, {a, b, c}); }

void KeySetSetFromArgs(KeySet& set, const int32_t* values, int32_t n) {
  // Zeros are left out and the other codes move up: the values 0, 13, 0, 27 give the codes 13, 27
  // and a count of 2, given room for four. The capacity limits the arguments looked at, not the
  // keys stored, so skipped zeros use it up as well. A zero or negative n gives an empty set.
  set = KeySet{};
  const int32_t limit = std::min(n, kKeySetCapacity);
  for (int32_t i = 0; i < limit; ++i)
    if (values[i] != 0) set.codes[set.count++] = values[i];
}

void AssignKeySet(SharedKeySet& set, std::initializer_list<int32_t> codes) {
  // The set is completed in a local and handed over in a single Set call, so this function never
  // stores a half-filled list in the shared set.
  KeySet next;
  AssignKeySet(next, codes);
  set.Set(next);
}

bool KeySetContains(const SharedKeySet& set, int32_t vk) { return KeySetContains(set.Get(), vk); }

bool KeySetIsAnyDown(const SharedKeySet& set) { return KeySetIsAnyDown(set.Get()); }

void KeySetSetFromArgs(SharedKeySet& set, const int32_t* values, int32_t n) {
  KeySet next;
  KeySetSetFromArgs(next, values, n);
  set.Set(next);
}

SystemData& GetSystemData() {
  static SystemData data;
  return data;
}

void ReloadCursors(SystemData& d) {
  // The current name goes before the one from the ini. When both are empty, the normal cursor
  // returns to the arrow, while the select cursor is left alone. A failed load keeps the old
  // handle for either cursor.
  const char* normal = d.NormalCursorName[0] ? d.NormalCursorName : d.IniNormalCursorName;
  if (!normal[0]) {
    d.NormalCursor = SystemArrowCursor();
  } else if (CursorHandle c = LoadCursorByName(normal)) {
    d.NormalCursor = c;
  }
  const char* select = d.SelectCursorName[0] ? d.SelectCursorName : d.IniSelectCursorName;
  if (select[0]) {
    if (CursorHandle c = LoadCursorByName(select)) d.SelectCursor = c;
  }
}

void CopyCursorName(char (&out)[kCursorNameSize], std::string_view text) {
  // Unlike CopyName, this shortens a text that is too long, and the cut does not split a
  // double-byte character: with one byte free before the terminator and a two-byte character next,
  // copying stops there. A lead byte at the very end of the text counts as a single byte.
  size_t n = 0;
  while (n < text.size()) {
    const size_t step = IsDBCSLeadByte(text[n]) && n + 1 < text.size() ? 2 : 1;
    if (n + step >= kCursorNameSize) break;
    n += step;
  }
  // The buffer is cleared before the copy, so text must not point into out.
  std::memset(out, 0, sizeof out);
  if (n > 0) std::memcpy(out, text.data(), n);
}

CursorLoader SetCursorLoader(CursorLoader loader) {
  std::lock_guard<std::mutex> guard(g_cursorLoaderLock);
  // The caller gets the old loader back and can restore it later. A load already under way works
  // on its own copy, so the old loader may still be running when this returns.
  CursorLoader previous = std::move(g_cursorLoader);
  g_cursorLoader = std::move(loader);
  return previous;
}

// Works like strtol with base 0: blanks, an optional sign, then hexadecimal after "0x", octal
// after a leading 0, and decimal otherwise. Reading ends at the first character that is no digit
// of the base, so "12px" gives 12 and "abc" gives 0. Values outside the 32-bit range saturate.
int32_t ParseLong32(std::string_view text) {
  size_t i = 0, n = text.size();
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < n && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  auto digitValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any base used here, so such a character ends the number.
    return 99;
  };
  int base = 10;
  if (i < n && text[i] == '0') {
    // The prefix counts only with a hexadecimal digit behind it. In "0xg" the 0 is read as an
    // octal number and the x ends it, giving 0.
    if (i + 2 < n && (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    } else {
      // The leading 0 is not skipped, as it is a valid octal digit. "0" gives 0 and "010" gives 8,
      // while "09" gives 0 because 9 ends the number.
      base = 8;
    }
  }
  // Accumulate with a cap just above the i32 range, so nothing overflows.
  constexpr uint64_t kCap = uint64_t(1) << 32;
  uint64_t value = 0;
  for (; i < n && digitValue(text[i]) < base; ++i) {
    // value is at most 2^32 before this step, so even in base 16 the result stays below 2^37. Once
    // the cap is reached, further digits keep it there.
    value = value * uint64_t(base) + uint64_t(digitValue(text[i]));
    if (value > kCap) value = kCap;
  }
  // INT32_MIN is returned directly because 2147483648 does not fit in an int32_t and could not be
  // negated. "-2147483647" is the lowest number that goes through the negation.
  if (negative) return value >= (uint64_t(1) << 31) ? INT32_MIN : -int32_t(value);
  return value > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(value);
}

void ApplyDefaultIni(SystemData& data, std::span<const uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The text ends at a zero byte.
  if (size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Steps over a single line-end byte. The "\n" of a "\r\n" pair then gives an empty line, which
    // is skipped, so files with either line ending work.
    pos = end + 1;
    if (line.empty()) continue;
    // A line holds at most 1023 bytes; the rest is cut off at a character boundary.
    if (line.size() > kIniLineMax) {
      size_t keep = 0;
      while (keep < line.size()) {
        size_t len = CharLengthAt(line, keep);
        // With 1022 bytes kept and a double-byte character next, the sum of 1024 is over the
        // limit, so the line is cut at 1022.
        if (keep + len > kIniLineMax) break;
        keep += len;
      }
      line = line.substr(0, keep);
    }
    ApplyIniLine(data, line);
  }
}

// Must run before LoadDefaultIni, because it would wipe out what the ini has set: among other
// things it empties the save directory, the cursor names and the number lists.
bool SystemData::SetDefaults(ModuleHandle instance) {
  Instance = instance;
  ApplicationWindow = nullptr;
  InstanceMutex = nullptr;
  FullScreen = 0;
  SaveEnableMode = 0;
  LoadEnableMode = 0;
  ExitFlag = 0;
  GlobalFlag.fill(0);
  for (std::string& s : GlobalString) s.clear();
  ProtagonistName.clear();

  AssignKeySet(KeyInSkip, {VK_CONTROL});
  // An empty list leaves the set without keys, so KeySetIsAnyDown returns false for it until codes
  // are assigned.
  AssignKeySet(Skip, {});
  AssignKeySet(Decide, {VK_RETURN});
  AssignKeySet(WindowErase, {VK_SPACE});
  AssignKeySet(AutoMode, {});
  AssignKeySet(HistoryMode, {VK_LEFT, VK_PRIOR});
  HistoryViewKeys[0] = VK_LEFT;
  HistoryViewKeys[1] = VK_RIGHT;
  HistoryViewKeys[2] = VK_PRIOR;
  HistoryViewKeys[3] = VK_NEXT;
  AssignKeySet(SelectPrev, {VK_UP});
  AssignKeySet(SelectNext, {VK_DOWN});
  AssignKeySet(SelectLeft, {VK_LEFT});
  AssignKeySet(SelectRight, {VK_RIGHT});

  TextSpeed = 30;
  AutoSpeed = 1000;
  SkipFlag = 0;
  ReadSkipFlag = 0;
  DesktopBitsPerPixel = DesktopHeight = DesktopWidth = 0;
  TransitionMode = 2;
  TransitionSkip = 0;
  LoadRequestFlag = 0;
  LoadRequestSlot = 0;
  RestartFlag = 0;
  QuitFlag = 0;
  KeptValue1 = KeptValue2 = 0;
  SelectionByte1 = SelectionByte2 = 0;
  AutoFlag = 0;
  CdDriveMode = 0;
  CdDrivePath.clear();
  DefaultFontEffect = 2;
  DefaultTextShadowColor = 0;
  DefaultTextBorderColor = 0;
  DefaultTextWindowGroupCount = 0;
  std::fill(std::begin(DefaultTextWindowGroup), std::end(DefaultTextWindowGroup), 0);
  HistorySoundOn = 0;
  HistorySoundNumber = 0;
  std::fill(std::begin(Timers), std::end(Timers), 0);
  const int32_t selectDisplay[kSelectDisplayCount] = {0x030303, 0xFFFFFF, -1, -1, 0, 0,
                                                      0,        0,        0,  0,  0, 30};
  std::copy(std::begin(selectDisplay), std::end(selectDisplay), SelectDisplay);
  WindowSize[0] = 640;
  WindowSize[1] = 480;
  DefaultKeyinSoundStop = 0;
  RubyFontSlot = 0;

  NormalCursor = SystemArrowCursor();
  SelectCursor = nullptr;
  // With all four names empty, ReloadCursors falls back to the arrow for the normal cursor.
  std::memset(NormalCursorName, 0, sizeof NormalCursorName);
  std::memset(SelectCursorName, 0, sizeof SelectCursorName);
  std::memset(IniNormalCursorName, 0, sizeof IniNormalCursorName);
  std::memset(IniSelectCursorName, 0, sizeof IniSelectCursorName);

  TransitionWaitType = 0;
  SaveDataIndexCommentStartLength = 0;
  SaveDataIntoSelectPointData = 0;
  SaveDataIntoHistoryData = 1;
  HistoryStringVisibleCompleteOnly = 0;
  SaveDataDirectory.clear();
  FileWriteFalseContinue = 0;
  HistoryRowsMargin = 30;
  HistoryLineMargin = 0;
  HistorySoundIconPositionType = 9;
  HistorySoundIconPositionSet[0] = HistorySoundIconPositionSet[1] = 0;
  PopmenuDisableViewMode = PopmenuDisableHistoryMode = SkipDrawSmooth = SelectIDAutoSet = 0;
  SelectOption1 = SelectOption2 = 0;
  SoundVolumeType = 0;
  FontShadowThickSize = 2;
  FontBorderThickSize = 2;
  SaveDataIntoKeyWaitIconNumber = SaveDataIntoMouseCursor = SaveDataWithoutScriptData = 0;
  HistoryExitToNext = 0;
  SaveDataWithoutGraphicTransmittance.clear();
  SaveDataWithoutGraphicLayer.clear();
  SaveDataWithoutGraphicFile.clear();
  SpriteWithoutGraphicAttribute.clear();
  PlayTime = 0;
  // Takes the current tick, so calling SetDefaults again also moves this starting point.
  PlayTimeStart = TimeGetTime();
  CursorAutoHideTime = 0;
  AutoModeCancelLKey = AlreadySkipModeCancelLKey = SkipModeCancelLKey = 1;
  TextAlreadyColor = -1;
  KeptValue3 = 0;
  DisplayOption1 = 0;
  VerticalSync = 0;
  SaveStateByte1 = SaveStateByte2 = 0;
  // Converted on the first call only, then copied on each one.
  static const std::string lineHead = Cp932Literal("、。」』］】）！？　っッァィゥェォ");
  LineHeadManageCharacter = lineHead;
  AutoModeCharactorWait = 0;
  AutoModeWaitSum = 0;
  SkipScrollSpeed = 1;
  HistoryFontEffectSet = -1;
  ModeExclusive = 0;
  SelectIsCenterIndicateOn = 1;
  SkipNoDraw = 0;
  FullScreenWidth = FullScreenHeight = 0;
  ChosenFullScreenWidth = ChosenFullScreenHeight = 0;
  // Relies on WindowSize having been set further up, so the order of these assignments matters.
  WindowClientWidth = WindowSize[0];
  WindowClientHeight = WindowSize[1];
  LetterboxOffsetX = LetterboxOffsetY = 0;
  WindowSizeVariable = 0;
  FullScreenSizeMode = 0;
  SoundGroupNumberToSkipSilent = -1;
  WindowSizeKeeping = 0;
  KeptClientWidth = KeptClientHeight = 0;
  WindowTitle.clear();
  ExitNoMessage = 0;
  NumberToCorsolArrow = 0;
  AutoModeSwapGraphic = SwapGraphicSetting{};
  SkipModeSwapGraphic = SwapGraphicSetting{};
  ScriptAfterLoad.clear();
  SaveDataLoadToDrawStop = 0;
  HistoryToVoiceContinue = 0;
  HistoryVoiceAriaMaximum = 0;
  HistoryFixedRows = 0;
  return true;
}

bool SystemData::LoadDefaultIni() {
  std::vector<uint8_t> bytes;
  // The archive goes first, and the file on disk is read only if that fails. If neither can be
  // read, the result is false and the settings stay as they were.
  if (!ReadArchiveFileToVector("default.ini", bytes)) {
    // Drops whatever the failed archive read may have left, so the disk read starts with an empty
    // buffer.
    bytes.clear();
    if (!ReadDiskFile("default.ini", bytes)) return false;
  }
  ApplyDefaultIni(*this, bytes);
  return true;
}

void AppendToDefaultTextWindowGroup(SystemData& sd, int32_t number) {
  // The stored count is bounded before it is used as an index, so -1 is taken as 0 and becomes 1
  // after the append. A number already in the group, or a full group, changes nothing.
  const int32_t count = std::clamp(sd.DefaultTextWindowGroupCount, 0, kTextWindowGroupCapacity);
  for (int32_t i = 0; i < count; ++i)
    if (sd.DefaultTextWindowGroup[i] == number) return;
  if (count >= kTextWindowGroupCapacity) return;
  sd.DefaultTextWindowGroup[count] = number;
  sd.DefaultTextWindowGroupCount = count + 1;
}

}  // namespace quox
