// The save-file dialog played through the widget dialog model: the initial name, a
// folder that must exist, the question before replacing a file, and the native path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/text.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/msgbox.h"
#include "platform/widgets/widget_dialog.h"
#include "platform/widgets/widgets.h"
#include "platform/window/input.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

constexpr int kNameField = 1152;

// Plays the dialog: the initial text is checked, each name is typed over the field and
// confirmed with Enter, until the dialog ends.
intptr_t Play(SaveFileRequest& request, const std::vector<std::string>& names, std::string* shown) {
  SetDialogRunner([&](WindowHandle, const DialogTemplate& t, DialogProc proc, LPARAM p) {
    DialogState d(t, std::move(proc));
    d.Init(p);
    if (shown) *shown = d.GetItemText(kNameField);
    for (const std::string& n : names) {
      if (d.Ended()) break;
      d.SetItemText(kNameField, n);
      d.KeyDown(VK_RETURN, false, false, false);
    }
    if (!d.Ended()) d.KeyDown(VK_ESCAPE, false, false, false);
    return d.Result();
  });
  const bool ok = RunWidgetSaveFileDialog(request);
  SetDialogRunner(nullptr);
  return ok;
}

TEST(SaveFileDialog, TheFolderMustExistAndReplacingAsksFirst) {
  test::ScopedTempDir dir;
  RecordingMessageBoxes boxes;
  mkdir("out", 0755);
  std::ofstream("out/there.bmp") << "x";
  SaveFileRequest r;
  r.initialName = "bonus.bmp";
  r.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  std::string shown;
  // A name in a missing folder is refused with a box; then a new file in "out" is taken.
  EXPECT_TRUE(Play(r, {"missing\\a.bmp", "out\\new.bmp"}, &shown));
  EXPECT_EQ(shown, "bonus.bmp");
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(r.chosenPath, dir.path() + "/out/new.bmp");

  // An existing file: No keeps the dialog open, Yes takes it.
  boxes.QueueAnswer(IDNO);
  boxes.QueueAnswer(IDYES);
  EXPECT_TRUE(Play(r, {"out/there.bmp", "out/there.bmp"}, nullptr));
  EXPECT_EQ(boxes.Count(), 3u);
  EXPECT_EQ(boxes.Boxes()[1].type & 0xF, uint32_t(MB_YESNO));
  EXPECT_EQ(r.chosenPath, dir.path() + "/out/there.bmp");

  // Cancel, and a folder's own name, give nothing.
  r.chosenPath.clear();
  EXPECT_FALSE(Play(r, {}, nullptr));
  EXPECT_FALSE(Play(r, {"out"}, nullptr));
  EXPECT_TRUE(r.chosenPath.empty());
}

}  // namespace
}  // namespace quox
