/*
 * Holds the fixed list of script command names and builds from it the table that maps each name to
 * a handler and a flag. A table starts with no handlers; the binding functions then find rows by
 * name and attach them, and BindScriptCoreCommands runs the binders of several command groups in
 * turn. The row number is the command's index, and it is the same in each table built here because
 * they all copy the same list. ScriptCommandTable keeps the one table shared by the process, while
 * GetSpecialRows works out a few row numbers from a temporary table of its own. Binding does not
 * lock the table, so it should be finished before other threads use it.
 */
#include "script/command_table.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dev_log.h"

namespace quox {

namespace {

// One line of the constant list from which tables are built. It has no handler, because handlers
// are attached at run time by name. The list must have exactly kCommandCount lines: more do not
// compile, and fewer would leave null names at the end, which cannot be compared as text.
struct RowName {
  // Matched exactly, including case: "If" (row 5) and "if" (row 6) are two commands, and a handler
  // bound to one does not serve the other. A spelling must stay as the scripts write it, even
  // where it looks odd, as in row 145.
  const char* name;
  // Is 0 or 1 in every row and is copied unchanged into the table; neither lookup nor binding
  // looks at it. Commands with similar names can differ, for example "TimerStart" has 1 and
  // "TimerWait" has 0, so a new row needs its own choice.
  uint32_t flag;
};

// The fixed order of the table; scripts and saves depend on it only through the names,
// but the interrupt flags and the first-match rule depend on the order.
constexpr RowName kRows[kCommandCount] = {
    {"StrOut", 0},                            // 0
    {"StrOutNW", 0},                          // 1
    {"StrOutNWC", 0},                         // 2
    {"NameOut", 0},                           // 3
    {"=", 1},                                 // 4
    {"If", 1},                                // 5
    {"if", 1},                                // 6
    {"Random", 1},                            // 7
    {"LF", 0},                                // 8
    {"PF", 0},                                // 9
    {"KeyWaitTTELoop", 0},                    // 10
    {"KeyWaitTTE", 0},                        // 11
    {"KeyWait", 0},                           // 12
    {"KeyVoiceWait", 0},                      // 13
    {"KeyWaitNA", 0},                         // 14
    {"RubyFontSet", 1},                       // 15
    {"GraphicScroll", 1},                     // 16
    {"GraphicScrollLoop", 1},                 // 17
    {"GraphicScrollWait", 0},                 // 18
    {"GraphicCopy", 1},                       // 19
    {"GraphicCopy2", 1},                      // 20
    {"GraphicLoadHide", 1},                   // 21
    {"GraphicLoadHideADD", 1},                // 22
    {"GraphicLoadHideSUB", 1},                // 23
    {"GraphicLoad", 1},                       // 24
    {"GraphicLoadADD", 1},                    // 25
    {"GraphicLoadSUB", 1},                    // 26
    {"GraphicMove", 1},                       // 27
    {"GraphicFilter", 1},                     // 28
    {"GraphicTransmittance", 1},              // 29
    {"GraphicTransmittanceScroll", 1},        // 30
    {"GraphicTransmittanceScrollWait", 0},    // 31
    {"GraphicDelete", 1},                     // 32
    {"GraphicShow", 1},                       // 33
    {"GraphicHide", 1},                       // 34
    {"GraphicSwap", 1},                       // 35
    {"GraphicCache", 1},                      // 36
    {"GraphicCacheDelete", 1},                // 37
    {"GraphicTextRect", 1},                   // 38
    {"GraphicVisible", 1},                    // 39
    {"GraphicRefresh", 1},                    // 40
    {"GraphicTextNoWait", 1},                 // 41
    {"GraphicPositionX", 1},                  // 42
    {"GraphicPositionY", 1},                  // 43
    {"GraphicAddColor", 1},                   // 44
    {"GraphicSubColor", 1},                   // 45
    {"GraphicSepia", 1},                      // 46
    {"GraphicMonochrome", 1},                 // 47
    {"GraphicNegaposi", 1},                   // 48
    {"KeyWaitGraphicShow", 0},                // 49
    {"KeyWaitGraphicHide", 0},                // 50
    {"GraphicScale", 1},                      // 51
    {"GraphicScaleCenter", 1},                // 52
    {"GraphicScaleScroll", 1},                // 53
    {"GraphicRotate", 1},                     // 54
    {"GraphicRotateCenter", 1},               // 55
    {"GraphicRotateScroll", 1},               // 56
    {"GraphicRotateScrollLoop", 1},           // 57
    {"GraphicRasterScroll", 1},               // 58
    {"FontSet", 1},                           // 59
    {"TextWindowSet", 0},                     // 60
    {"NameWindowSet", 0},                     // 61
    {"WindowNameSet", 1},                     // 62
    {"ScriptCall", 1},                        // 63
    {"ScriptJump", 0},                        // 64
    {"DrawStop", 1},                          // 65
    {"DrawStart", 1},                         // 66
    {"Transition", 0},                        // 67
    {"UserTransition", 0},                    // 68
    {"SoundLoad", 1},                         // 69
    {"SoundLoadStream", 1},                   // 70
    {"SoundDelete", 1},                       // 71
    {"SoundDeleteToFade", 1},                 // 72
    {"SoundPlayLoop", 1},                     // 73
    {"SoundPlay", 1},                         // 74
    {"SoundPlayOneOnly", 1},                  // 75
    {"SoundStop", 1},                         // 76
    {"SoundStopToFade", 1},                   // 77
    {"SoundLoopSet", 1},                      // 78
    {"SoundLoopGet", 1},                      // 79
    {"SoundVolume", 1},                       // 80
    {"SoundVolumeToFade", 1},                 // 81
    {"SoundStopALL", 1},                      // 82
    {"SoundPlayWait", 0},                     // 83
    {"SoundPlayCheck", 1},                    // 84
    {"SoundSilentSet", 1},                    // 85
    {"SoundSilentGet", 1},                    // 86
    {"SoundLengthGet", 1},                    // 87
    {"SoundSeek", 1},                         // 88
    {"TextBoxSet", 0},                        // 89
    {"TextBoxDelete", 0},                     // 90
    {"TextBoxStringGet", 0},                  // 91
    {"TextBoxStringSet", 0},                  // 92
    {"TextWindowInvisible", 0},               // 93
    {"HistoryMode", 0},                       // 94
    {"TextColor", 0},                         // 95
    {"TextColorFromGlobalFlag", 0},           // 96
    {"TextShadowColor", 0},                   // 97
    {"TextBorderColor", 0},                   // 98
    {"TextAlreadyColor", 0},                  // 99
    {"RGB", 0},                               // 100
    {"TimerStart", 1},                        // 101
    {"TimerWait", 0},                         // 102
    {"TimerGet", 1},                          // 103
    {"sin", 1},                               // 104
    {"cos", 1},                               // 105
    {"tan", 1},                               // 106
    {"Return", 1},                            // 107
    {"Restart", 0},                           // 108
    {"KeyWaitFunctionSet", 0},                // 109
    {"KeyWaitFunctionGet", 0},                // 110
    {"SelectMode", 0},                        // 111
    {"SelectPosition", 0},                    // 112
    {"SelectTransitionSet", 1},               // 113
    {"SelectTTELoop", 0},                     // 114
    {"SelectTTE", 0},                         // 115
    {"SelectFunctionSet", 0},                 // 116
    {"SelectFunctionGet", 0},                 // 117
    {"SelectID", 0},                          // 118
    {"Select", 0},                            // 119
    {"Case", 0},                              // 120
    {"Case2", 0},                             // 121
    {"TTE", 0},                               // 122
    {"MouseSelectTTELoop", 0},                // 123
    {"MouseSelectTTE", 0},                    // 124
    {"MouseSelectFunctionSet", 0},            // 125
    {"MouseSelectFunctionGet", 0},            // 126
    {"MouseSelect", 0},                       // 127
    {"MouseSelectL", 0},                      // 128
    {"MouseCase", 0},                         // 129
    {"MouseCase2", 0},                        // 130
    {"MouseCase2Already", 0},                 // 131
    {"MouseKeyCase", 0},                      // 132
    {"KeyCase", 0},                           // 133
    {"KeyTableCase", 0},                      // 134
    {"IndicateUsualCase", 0},                 // 135
    {"IndicateCase", 0},                      // 136
    {"IndicateUsualTimeCase", 0},             // 137
    {"TimeInterrupt", 0},                     // 138
    {"IntervalInterrupt", 0},                 // 139
    {"AlreadyIndicatePreceding", 0},          // 140
    {"IndicateString", 0},                    // 141
    {"IndicateStringC", 0},                   // 142
    {"KeyOverPrev", 0},                       // 143
    {"KeyOverNext", 0},                       // 144
    {"TabGrurpCheng", 0},                     // 145: as the games spell it
    {"TogetherIndicateCase", 0},              // 146
    {"WindowMessageCase", 0},                 // 147
    {"SelectingKey", 0},                      // 148
    {"SelectDisable", 0},                     // 149
    {"CursorMoveTypeIndex", 0},               // 150
    {"CursorMoveTypeAuto", 0},                // 151
    {"GraphicFontSet", 0},                    // 152
    {"GraphicFont", 0},                       // 153
    {"OriginalFontSet", 0},                   // 154
    {"OriginalFont", 0},                      // 155
    {"Wait", 0},                              // 156
    {"Effect", 0},                            // 157
    {"SnowEffect", 1},                        // 158
    {"SakuraEffect", 1},                      // 159
    {"Snow", 1},                              // 160
    {"StringLength", 1},                      // 161
    {"FlagReset", 1},                         // 162
    {"ScriptSkipMode", 0},                    // 163
    {"ScriptSkipReset", 0},                   // 164
    {"AllSkipModeReset", 0},                  // 165
    {"SkipModeReset", 0},                     // 166
    {"AutoModeReset", 0},                     // 167
    {"AlreadySkipModeReset", 0},              // 168
    {"SkipModeSet", 0},                       // 169
    {"AutoModeSet", 0},                       // 170
    {"AlreadySkipModeSet", 0},                // 171
    {"SkipModeCheck", 0},                     // 172
    {"AutoModeCheck", 0},                     // 173
    {"AlreadySkipModeCheck", 0},              // 174
    {"ModeExclusive", 0},                     // 175
    {"IsSkipping", 0},                        // 176
    {"SkipNoDrawReset", 0},                   // 177
    {"SkipNoDrawSet", 0},                     // 178
    {"SkipNoDrawCheck", 0},                   // 179
    {"SkipModeCancelLKey", 0},                // 180
    {"AutoModeCancelLKey", 0},                // 181
    {"AlreadySkipModeCancelLKey", 0},         // 182
    {"StrIn", 0},                             // 183
    {"MouseXPointGet", 1},                    // 184
    {"MouseYPointGet", 1},                    // 185
    {"MousePointSet", 1},                     // 186
    {"MouseKeyGet", 1},                       // 187
    {"CDPlayMode", 1},                        // 188
    {"CD", 1},                                // 189
    {"CDNameSet", 0},                         // 190
    {"Year", 1},                              // 191
    {"Month", 1},                             // 192
    {"Day", 1},                               // 193
    {"Hour", 1},                              // 194
    {"Minute", 1},                            // 195
    {"Second", 1},                            // 196
    {"Millisecond", 1},                       // 197
    {"Week", 1},                              // 198
    {"PlayTime", 1},                          // 199
    {"PlayTimeReset", 1},                     // 200
    {"NumberToString", 1},                    // 201
    {"SaveEnableMode", 0},                    // 202
    {"LoadEnableMode", 0},                    // 203
    {"CDWait", 0},                            // 204
    {"SavePopMenu", 0},                       // 205
    {"LoadPopMenu", 0},                       // 206
    {"SaveDataCheck", 1},                     // 207
    {"SaveDataDelete", 1},                    // 208
    {"GraphicCreateSaveData", 1},             // 209
    {"SaveDataSave", 0},                      // 210
    {"SaveDataLoad", 0},                      // 211
    {"SaveDataCopy", 1},                      // 212
    {"SaveDataThumbnailChange", 1},           // 213
    {"SaveDataCommentChange", 1},             // 214
    {"SaveDataCommentGet", 1},                // 215
    {"SaveDataLoadToCallScript", 1},          // 216
    {"SaveDataLoadToDrawStop", 1},            // 217
    {"ScriptExit", 0},                        // 218
    {"CDPlayTime", 1},                        // 219
    {"CDSilentSet", 1},                       // 220
    {"CDSilentGet", 1},                       // 221
    {"SoundGroupSet", 1},                     // 222
    {"SoundGroupVolumeSet", 1},               // 223
    {"SoundGroupVolumeSetToFade", 0},         // 224
    {"SoundGroupVolumeGet", 1},               // 225
    {"SoundGroupSilentSet", 1},               // 226
    {"SoundGroupSilentSetToFade", 0},         // 227
    {"SoundGroupSilentGet", 1},               // 228
    {"SoundGroupAutomodeSkipSet", 1},         // 229
    {"SoundGroupAutomodeSkipGet", 1},         // 230
    {"SoundGroupRestrainTarget", 1},          // 231
    {"FontPopMenu", 0},                       // 232
    {"TextSpeedSet", 1},                      // 233
    {"TextSpeedGet", 1},                      // 234
    {"AutoSpeedSet", 1},                      // 235
    {"AutoSpeedGet", 1},                      // 236
    {"AutoModeCharactorWaitSet", 1},          // 237
    {"AutoModeCharactorWaitGet", 1},          // 238
    {"TransitionMode", 1},                    // 239
    {"TransitionModeSet", 1},                 // 240
    {"TransitionModeGet", 1},                 // 241
    {"TransitionSkip", 1},                    // 242
    {"TransitionSkipSet", 1},                 // 243
    {"TransitionSkipGet", 1},                 // 244
    {"FullScreenMode", 1},                    // 245
    {"FullScreenModeSet", 1},                 // 246
    {"FullScreenModeGet", 1},                 // 247
    {"KeyWaitIcon", 1},                       // 248
    {"KeyWaitIconPositionSet", 1},            // 249
    {"KeyWaitIconNumber", 1},                 // 250
    {"SkipScrollSpeed", 1},                   // 251
    {"ExitNoMessageSet", 1},                  // 252
    {"ExitNoMessageGet", 1},                  // 253
    {"HistoryTextColor", 0},                  // 254
    {"HistoryReset", 0},                      // 255
    {"HistoryRecord", 0},                     // 256
    {"HistoryWindowSet", 0},                  // 257
    {"HistorySoundGroupSet", 0},              // 258
    {"HistorySoundIconSet", 0},               // 259
    {"HistorySoundNumberSet", 0},             // 260
    {"HistoryExitToNext", 0},                 // 261
    {"HistoryToVoiceContinue", 0},            // 262
    {"MIDIPlay", 1},                          // 263
    {"MIDIStop", 1},                          // 264
    {"SpriteCreate", 1},                      // 265
    {"SpriteCreateHide", 1},                  // 266
    {"SpriteShow", 1},                        // 267
    {"SpriteHide", 1},                        // 268
    {"SpriteMove", 1},                        // 269
    {"SpriteDelete", 1},                      // 270
    {"SpriteMotionWait", 0},                  // 271
    {"SpriteIs", 1},                          // 272
    {"MoviePlay", 0},                         // 273
    {"MovieVolumeSet", 1},                    // 274
    {"MovieVolumeGet", 1},                    // 275
    {"AreaSetHistoryMode", 0},                // 276
    {"AreaSetSkip", 0},                       // 277
    {"AreaSetAlreadySkip", 0},                // 278
    {"AreaSetAutoMode", 0},                   // 279
    {"AreaSetAutoModeExecute", 0},            // 280
    {"GraphicSwapAutoModeExecute", 0},        // 281
    {"GraphicSwapSkipModeExecute", 0},        // 282
    {"AreaSetWindowErase", 0},                // 283
    {"AreaSetHistoryNext", 0},                // 284
    {"AreaSetHistoryPrev", 0},                // 285
    {"AreaSetHistoryPageNext", 0},            // 286
    {"AreaSetHistoryPagePrev", 0},            // 287
    {"AreaSetHistoryPageSize", 0},            // 288
    {"AreaSetHistoryLast", 0},                // 289
    {"AreaSetHistoryHead", 0},                // 290
    {"AreaSetHistoryExit", 0},                // 291
    {"AreaSetHistoryMouseR", 0},              // 292
    {"AreaSetHistoryIndicate", 0},            // 293
    {"AreaSetHistoryScrollBarH", 0},          // 294
    {"AreaSetHistoryScrollBarV", 0},          // 295
    {"AreaSetSkipCheck", 0},                  // 296
    {"AreaSetAlreadySkipCheck", 0},           // 297
    {"AreaSetMouseLeftScript", 0},            // 298
    {"AreaSetIndicate", 0},                   // 299
    {"AreaSetMouseAreaScript", 0},            // 300
    {"AreaSetKeyInScript", 0},                // 301
    {"KeySetScript", 0},                      // 302
    {"AreaSetDelete", 0},                     // 303
    {"SystemKeySetDecide", 0},                // 304
    {"SystemKeySetSelectPrev", 0},            // 305
    {"SystemKeySetSelectNext", 0},            // 306
    {"SystemKeySetWindowErase", 0},           // 307
    {"SystemKeySetAutoMode", 0},              // 308
    {"SystemKeySetHistoryMode", 0},           // 309
    {"SystemKeySetKeyInSkip", 0},             // 310
    {"SystemKeySetSkip", 0},                  // 311
    {"IconSetAutoMode", 0},                   // 312
    {"IconSetAlreadySkip", 0},                // 313
    {"IconSetSkip", 0},                       // 314
    {"IconSetAlready", 0},                    // 315
    {"SubMenuScript", 0},                     // 316
    {"SubMenuEnableMode", 0},                 // 317
    {"DefaultFontSet", 0},                    // 318
    {"DefaultTextWindowGroup", 0},            // 319
    {"DefaultFontEffect", 0},                 // 320
    {"DefaultTextShadowColor", 0},            // 321
    {"DefaultTextBorderColor", 0},            // 322
    {"DefaultKeyinSoundStopSet", 0},          // 323
    {"DefaultKeyinSoundStopGet", 0},          // 324
    {"AlreadyNoWaitModeSet", 0},              // 325
    {"AlreadyNoWaitModeGet", 0},              // 326
    {"SaveDataDisplaySetToFont", 0},          // 327
    {"SaveDataDisplaySetToGraphic", 0},       // 328
    {"SaveDataDisplaySetToDate", 0},          // 329
    {"SaveDataDisplaySetToComment1", 0},      // 330
    {"SaveDataDisplaySetToComment2", 0},      // 331
    {"SaveDataDisplaySetToComment1Font", 0},  // 332
    {"SaveDataDisplaySetToComment2Font", 0},  // 333
    {"Confirmation", 0},                      // 334
    {"NowScriptStateGet", 0},                 // 335
    {"SystemDataWrite", 0},                   // 336
    {"AlreadyDataWrite", 0},                  // 337
    {"CursorShow", 1},                        // 338
    {"CursorHide", 1},                        // 339
    {"CursorLoad", 1},                        // 340
    {"CursorAutoHide", 1},                    // 341
    {"Index", 1},                             // 342
    {"FileExtract", 0},                       // 343
    {"FileExtractDialog", 0},                 // 344
    {"FileExistCheck", 0},                    // 345
    {"FileExistCheckFromQXC", 0},             // 346
    {"WindowIconChange", 1},                  // 347
    {"InputDialog", 0},                       // 348
    {"InputDialogGetText", 0},                // 349
    {"DebugModeCheck", 1},                    // 350
    {"WindowAutoRegionMode", 1},              // 351
    {"WindowSizeXGet", 1},                    // 352
    {"WindowSizeYGet", 1},                    // 353
    {"WindowSizeSet", 1},                     // 354
    {"WindowSizeVariableSet", 1},             // 355
    {"Execute", 0},                           // 356
    {"ExclusiveCheck", 0},                    // 357
    {"Execute", 0},                           // 358
    {"GamePart_PlayMusic", 0},                // 359
};

}  // namespace

// Returns a fresh table by value, so each caller owns an independent copy: a handler bound in one
// table does not appear in another. Only the names, flags and row order are common to all of them.
CommandTable MakeCommandTable() {
  CommandTable table;
  // Row i of the list becomes entry i of the table, which is what makes a row number found in one
  // table valid in the next. Inserting a line in the middle of the list shifts every later command
  // by one: a line added before "RGB" would move it from 100 to 101.
  for (int32_t i = 0; i < kCommandCount; ++i) {
    table.entries[i].name = kRows[i].name;
    // Null marks a command that nobody has bound yet. BindCommandList relies on this to tell a
    // first binding from a second one.
    table.entries[i].handler = nullptr;
    table.entries[i].flag = kRows[i].flag;
  }
  // The extra entry after the last command, so the table needs room for kCommandCount + 1 entries.
  // Its index is the value FindCommandIndex returns for an unknown name, so using that result as
  // an index reaches an entry with a null handler and flag 0 instead of running past the end.
  table.entries[kCommandCount] = CommandTableEntry{"", nullptr, 0};
  return table;
}

// The table of the process. It is returned by reference, so handlers bound through one call are
// seen by all later callers.
CommandTable& ScriptCommandTable() {
  // Built on the first call. The language makes this initialisation happen once even when threads
  // race to it, but that covers only the building, not later changes to the entries.
  static CommandTable table = MakeCommandTable();
  return table;
}

// Searches from row 0 and returns the first exact match, so of two rows with the same name only
// the lower one is ever found: "Execute" gives 356, although row 358 has the same name. A miss
// gives kCommandCount, not -1, so callers must compare with that value, as GetSpecialRows does.
// The search is linear, and a miss compares every row.
int32_t FindCommandIndex(const CommandTable& table, std::string_view name) {
  // Stops before the extra end entry, which is not a command and must not be returned as a match.
  for (int32_t i = 0; i < kCommandCount; ++i)
    if (name == table.entries[i].name) return i;
  return kCommandCount;
}

// Sets the handler on every row with this name and returns whether there was one; an unknown name
// leaves the table unchanged. Unlike BindCommandList it replaces an existing handler silently and
// records no problem, which leaves the caller to act on a false result. A null handler makes the
// command unbound again.
bool BindCommand(CommandTable& table, std::string_view name, ScriptCommandHandler handler) {
  bool found = false;
  // The loop goes on after a match because names can repeat: binding "Execute" must reach both row
  // 356 and row 358, or the second would keep a null handler.
  for (int32_t i = 0; i < kCommandCount; ++i) {
    if (name == table.entries[i].name) {
      table.entries[i].handler = handler;
      found = true;
    }
  }
  return found;
}

// Attaches a whole list of handlers and collects mistakes instead of stopping at them. A name
// without a row and a row that already has a handler are each logged and kept in the table's
// bindingProblems, so code that holds the table can check afterwards whether binding went well.
void BindCommandList(CommandTable& table, std::span<const CommandBinding> list) {
  // Captures the table by reference, so the problem is stored in the caller's table and stays
  // there after this call returns.
  auto report = [&](std::string problem) {
    // The text is passed as an argument and not as the format, so a percent sign in a command name
    // is printed as it is. Logging comes before the move on the next line, after which the string
    // no longer reliably holds its text.
    LogAlways("%s", problem.c_str());
    table.bindingProblems.push_back(std::move(problem));
  };
  // Each line is handled on its own, so one run reports all problems of the list. A name given
  // twice within the same list is noticed too, because the first line has already set the handler
  // when the second one is reached.
  for (const CommandBinding& line : list) {
    bool found = false;
    // Visits all rows for the same reason as BindCommand: one line of the list can serve several
    // rows with equal names.
    for (int32_t i = 0; i < kCommandCount; ++i) {
      // Must be a reference, since the handler is written through it; a copy would leave the table
      // unbound.
      CommandTableEntry& entry = table.entries[size_t(i)];
      if (line.name != entry.name) continue;
      found = true;
      // Has to be tested before the assignment below, which would otherwise make every first
      // binding look like a second one. Binding "AlreadyDataWrite" again reports: command
      // "AlreadyDataWrite" (row 337) is bound twice. The row number tells equal names apart: one
      // line for "Execute" fills rows 356 and 358 without a report, and a second line for it gives
      // two reports, one for each row.
      if (entry.handler) {
        std::string problem = "command \"";
        problem.append(line.name).append("\" (row ").append(std::to_string(i));
        problem.append(") is bound twice");
        report(std::move(problem));
      }
      // Done even after a report, so the last binding wins. The problem is recorded, but the
      // command still has a handler.
      entry.handler = line.handler;
    }
    // Reached when no row matched, typically because of a misspelling or a difference in case:
    // "alreadydatawrite" would be reported as no command, since the row is "AlreadyDataWrite". The
    // handler of that line is then attached nowhere.
    if (!found) {
      std::string problem = "\"";
      problem.append(line.name).append("\" is no command");
      report(std::move(problem));
    }
  }
}

// Gives the row numbers of five commands, looked up by name once and then kept, so that they
// follow the list when rows are inserted or moved. They are valid for any table made by
// MakeCommandTable.
const SpecialRows& GetSpecialRows() {
  // The function object is called on the spot, and its result initialises the static, so the
  // searches run only on the first call.
  static const SpecialRows rows = [] {
    // A private table without handlers is enough, as only names are compared. It also makes the
    // result independent of whether ScriptCommandTable has been built or bound yet. It is
    // destroyed when the initialisation ends, and only the row numbers remain.
    const CommandTable table = MakeCommandTable();
    auto row = [&](const char* name) {
      int32_t i = FindCommandIndex(table, name);
      // A miss comes back as kCommandCount. Passing it on would make the end entry look like one
      // of the five commands.
      if (i >= kCommandCount) {
        std::fprintf(stderr, "quox: the command table has no row \"%s\"\n", name);
        // A missing name here is a mistake in the fixed list and not in a script, so the process
        // ends at the first call, after naming the row on the error stream, instead of running
        // with a wrong row number.
        std::abort();
      }
      return i;
    };
    // The values are assigned by position, so their order must match the order in which
    // SpecialRows declares its fields; swapping two names would compile and mix up the commands.
    // With the present list the numbers are 0, 1, 2, 3 and 4. Braces evaluate from left to right,
    // so the first missing name is the one reported.
    return SpecialRows{row("StrOut"), row("StrOutNW"), row("StrOutNWC"), row("NameOut"), row("=")};
  }();
  return rows;
}

// Fills one table from several command groups, each of which binds its own names. It is meant to
// run once per table: on a second run the "AlreadyDataWrite" row already has its handler and is
// reported as bound twice.
void BindScriptCoreCommands(CommandTable& table) {
  BindFlowCommands(table);
  // Goes through BindCommandList, so a clash with a handler bound by the call before it is
  // recorded in bindingProblems, and the handler bound here replaces the earlier one.
  BindAlreadyReadCommands(table);
  BindExpressionCommands(table);
  // A row that none of these calls names keeps the null handler it got in MakeCommandTable, so a
  // lookup can succeed for a command that has no handler. Finding a row is therefore not proof
  // that it can be called.
  BindMiscScriptCommands(table);
}

}  // namespace quox
