// Key waits: the pause at the end of a page or wherever a script waits for a click. The
// player can also open the history, hide the text window, toggle skip, read-skip and auto
// mode, hold the skip key, or start the sub-menu script or a script area. Skip modes do
// not wait; auto mode ends the wait after a time that grows with the text shown.
#pragma once
#include "script/script_context.h"

namespace quox {

// Key-wait function mask bits.
constexpr uint32_t kKeyWaitHistory = 0x1;
constexpr uint32_t kKeyWaitWindowErase = 0x2;
constexpr uint32_t kKeyWaitSubMenu = 0x4;
constexpr uint32_t kKeyWaitScriptAreas = 0x8;
constexpr uint32_t kKeyWaitAuto = 0x10;
constexpr uint32_t kKeyWaitSkip = 0x20;
constexpr uint32_t kKeyWaitReadSkip = 0x40;
constexpr uint32_t kKeyWaitWindowEraseKeys = 0x80;
constexpr uint32_t kKeyWaitHistoryWheel = 0x100;
constexpr uint32_t kKeyWaitHistoryKeys = 0x200;

// Engine thread.
void KeyWaitCore(ScriptContext& ctx);
// As KeyWaitCore, but without auto mode it only waits while a voice (a sound that fades on
// skip) is playing.
void KeyVoiceWaitCore(ScriptContext& ctx);

}  // namespace quox
