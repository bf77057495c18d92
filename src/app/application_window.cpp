#include "app/application_window.h"

#include "core/system_data.h"
#include "display/window/game_window.h"
#include "platform/media/media_module.h"
#include "platform/window/ui.h"
#include "script/already_read.h"

namespace quox {

LRESULT ApplicationWindowProcedure::HandleMessage(WindowHandle window, uint32_t message,
                                                  WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_APP_CREATEWINDOW:
      if (lParam) reinterpret_cast<classWindow*>(lParam)->Create();
      return 0;
    case WM_APP_DESTROYWINDOW:
      if (lParam) reinterpret_cast<classWindow*>(lParam)->Destroy();
      return 0;
    case WM_APP_MOVIEOPEN:
    case WM_APP_MOVIECLOSE:
      // The engine thread makes and releases its movie player itself; nothing to do here.
      return 0;
    case WM_APP_LOADMEDIAMODULE:
      StartMediaModuleLoad();
      return 0;
    case WM_APP_SAVESYSTEMFILE:
      return GetSystemData().SaveSystemFile() ? 1 : 0;
    case WM_APP_SAVEALREADYREAD:
      return WriteAlreadyReadFile(GlobalAlreadyReadStore()) ? 1 : 0;
    case WM_DESTROY:
      // Posted by the engine thread when the game main has ended. The files are written
      // by the shutdown, once every thread that changes them has stopped.
      GetSystemData().QuitFlag = 1;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

WindowHandle CreateApplicationWindow() {
  static ApplicationWindowProcedure procedure;
  return CreateMessageWindow(&procedure);
}

}  // namespace quox
