// The quox program. For now it reads the settings and the persistent system file of the
// game in the current directory, checks that System.cn can be written, and exits.
#include <cstdio>

#include "core/system_data.h"
#include "platform/msgbox.h"
#include "platform/text.h"

int main(int, char**) {
  quox::SystemData& data = quox::GetSystemData();
  data.SetDefaults(nullptr);
  data.LoadDefaultIni();
  data.LoadSystemFile();
  if (!data.TestSystemFileWritable() && !data.FileWriteFalseContinue) {
    quox::MessageBox(nullptr,
                     quox::Cp932Literal("フォルダが存在しないか権限が足りない為書き込み出来ませんでした。\n"
                                        "書き込み権限を持ったユーザーにて実行してください。"),
                     "SystemFile Write Error", quox::MB_ICONSTOP | quox::MB_OK);
    return 0;
  }
  return 0;
}
