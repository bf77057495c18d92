/*
 * Routes the two modal dialogs either to a replaceable runner or, while none is set, to the widget
 * layer. The runners are shared by all threads, so g_runnerLock guards each exchange and each
 * read.
 */
#include "platform/widgets/dialogs.h"

#include <mutex>

#include "platform/widgets/widgets.h"

namespace quox {

namespace {

std::mutex g_runnerLock;
DialogRunner g_dialogRunner;
SaveFileDialogRunner g_saveFileRunner;

}  // namespace

DialogRunner SetDialogRunner(DialogRunner runner) {
  std::lock_guard<std::mutex> g(g_runnerLock);
  DialogRunner previous = std::move(g_dialogRunner);
  g_dialogRunner = std::move(runner);
  return previous;
}

SaveFileDialogRunner SetSaveFileDialogRunner(SaveFileDialogRunner runner) {
  std::lock_guard<std::mutex> g(g_runnerLock);
  SaveFileDialogRunner previous = std::move(g_saveFileRunner);
  g_saveFileRunner = std::move(runner);
  return previous;
}

intptr_t DialogBoxParam(WindowHandle owner, const DialogTemplate& dialog, DialogProc procedure,
                        LPARAM initParam) {
  DialogRunner runner;
  {
    // The runner is copied and the lock released before it runs: a dialog stays open for long, and
    // its procedure may open another dialog or swap the runner, which would deadlock on a held
    // lock.
    std::lock_guard<std::mutex> g(g_runnerLock);
    runner = g_dialogRunner;
  }
  if (runner) return runner(owner, dialog, std::move(procedure), initParam);
  return RunWidgetDialog(owner, dialog, std::move(procedure), initParam);
}

bool GetSaveFileName(SaveFileRequest& request) {
  SaveFileDialogRunner runner;
  {
    std::lock_guard<std::mutex> g(g_runnerLock);
    runner = g_saveFileRunner;
  }
  if (runner) return runner(request);
  return RunWidgetSaveFileDialog(request);
}

}  // namespace quox
