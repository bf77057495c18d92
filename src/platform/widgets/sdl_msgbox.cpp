/*
 * Turns a message box request into one blocking SDL box and its answer. The masked bits of the
 * type pick the buttons and the icon, and the CP932 title and text become UTF-8. SDL hands back
 * the id of the pressed button, which goes to the caller unchanged, so the button table holds the
 * caller's own ID values.
 */
#include "platform/widgets/sdl_msgbox.h"

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace quox {

namespace {

struct ButtonSpec {
  int id;
  const char* text;  // UTF-8
};

// List order is screen order, left to right, and the first entry answers Enter. An unlisted type
// gets a lone OK.
std::vector<ButtonSpec> ButtonsFor(uint32_t type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "キャンセル"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, "中止"}, {IDRETRY, "再試行"}, {IDIGNORE, "無視"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "はい"}, {IDNO, "いいえ"}, {IDCANCEL, "キャンセル"}};
    case MB_YESNO:
      return {{IDYES, "はい"}, {IDNO, "いいえ"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "再試行"}, {IDCANCEL, "キャンセル"}};
    default:
      return {{IDOK, "OK"}};
  }
}

uint32_t IconFlags(uint32_t type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP:
      return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION:
      return SDL_MESSAGEBOX_WARNING;
    default:
      return SDL_MESSAGEBOX_INFORMATION;
  }
}

}  // namespace

int ShowSdlMessageBox(const MessageBoxRequest& r, void* owner) {
  std::string title = Cp932ToUtf8(r.title);
  std::string text = Cp932ToUtf8(r.text);
  std::vector<ButtonSpec> specs = ButtonsFor(r.type);
  const int safe = SafeDefaultAnswer(r.type);
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < specs.size(); ++i) {
    uint32_t flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;  // Enter: the first button
    if (specs[i].id == safe) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back(SDL_MessageBoxButtonData{flags, specs[i].id, specs[i].text});
  }
  // SDL gets bare pointers here, so title, text and buttons must live until the call returns.
  SDL_MessageBoxData data{};
  data.flags = IconFlags(r.type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = static_cast<SDL_Window*>(owner);
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  // The button ids are positive, so a value still negative afterwards means no button was pressed.
  int answer = -1;
  if (SDL_ShowMessageBox(&data, &answer) != 0) return -1;
  // Closing the box without a button gives the safe answer.
  return answer < 0 ? safe : answer;
}

}  // namespace quox
