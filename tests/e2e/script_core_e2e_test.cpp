// A compiled game of two scripts runs headless through the real loader, interpreter and run
// loop, driven by the game main's start loop; the Already.dat it leaves is checked byte for
// byte.
#include <gtest/gtest.h>

#include <set>

#include "app/game_main.h"
#include "display/window/game_window.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "script/already_read.h"
#include "script/run_loop.h"
#include "support/script_harness.h"

namespace quox {
namespace {

using test::QxsBuilder;
using test::ScriptHarness;

std::vector<uint8_t> Marks(size_t size, const std::set<int32_t>& executed) {
  std::vector<uint8_t> v(size, 0);
  for (int32_t i : executed) v[size_t(i)] = 1;
  return v;
}

TEST(ScriptCoreEndToEnd, ComputesBranchesCallsRestartsAndExits) {
  ScriptHarness h;
  std::set<int32_t> subRan, startRan;

  // sub.qxs: entry computes Flag[3] = Flag[1] * 2 and returns.
  QxsBuilder sub;
  sub.Expr(sub.GlobalFlag(2), {sub.IntConst(7)});  // before the label: never runs
  subRan.insert(sub.Here());
  sub.Label("entry");
  subRan.insert(sub.Here());
  sub.Word(sub.Flag(3));
  subRan.insert(sub.Here());
  sub.Command("=", {sub.Flag(1), sub.Token("*"), sub.IntConst(2)});
  subRan.insert(sub.Here());
  sub.Command("Return", {});
  sub.Expr(sub.GlobalFlag(3), {sub.IntConst(1)});  // after the return: never runs
  h.AddScript("sub.qxs", sub);

  // start.qxs
  QxsBuilder b;
  auto ran = [&] { startRan.insert(b.Here()); };
  ran();
  b.Word(b.Flag(1));
  ran();
  b.Command("=", {b.IntConst(2), b.Token("+"), b.IntConst(3), b.Token("*"), b.IntConst(4)});
  ran();
  b.Word(b.Flag(2));
  ran();
  b.Command("=", {b.Flag(1), b.Token("="), b.IntConst(14)});
  ran();
  b.Command("If", {b.Flag(2)});
  ran();
  uint32_t open = b.OpenBrace();
  ran();
  b.Command("ScriptCall", {b.StrConst("sub.qxs"), b.Token("entry")});
  ran();
  b.CloseBrace(open);
  ran();
  uint32_t elseOpen = b.ElseBrace(open);  // the "else" word runs, its block does not
  b.Expr(b.GlobalFlag(1), {b.IntConst(99)});
  b.CloseBrace(elseOpen);
  ran();
  b.Word(b.GlobalFlag(5));
  ran();
  b.Command("=", {b.GlobalFlag(5), b.Token("+"), b.IntConst(1)});
  ran();
  b.Word(b.Flag(4));
  ran();
  b.Command("=", {b.GlobalFlag(5), b.Token("<"), b.IntConst(2)});
  ran();
  b.Command("If", {b.Flag(4)});
  ran();
  uint32_t again = b.OpenBrace();
  ran();
  b.Command("Restart", {b.IntConst(1)});  // first start only
  ran();
  b.CloseBrace(again);  // second start: If jumps to this "}"
  ran();
  b.Command("ScriptExit", {b.IntConst(1)});
  h.AddScript("start.qxs", b);

  // The program's own start loop, on a game window that never opens.
  classMainWindow window;
  RunStartLoop(h.ctx(), window);
  window.context = nullptr;
  EXPECT_EQ(h.boxes().Count(), 0u) << (h.boxes().Count() ? h.boxes().TextUtf8(0) : "");

  ScriptContext& ctx = h.ctx();
  EXPECT_EQ(ctx.Flag[1], 14);
  EXPECT_EQ(ctx.Flag[2], 1);
  EXPECT_EQ(ctx.Flag[3], 28);
  EXPECT_EQ(ctx.Flag[4], 0);
  EXPECT_EQ(h.system().GlobalFlag[1], 0);
  EXPECT_EQ(h.system().GlobalFlag[2], 0);
  EXPECT_EQ(h.system().GlobalFlag[3], 0);
  EXPECT_EQ(h.system().GlobalFlag[5], 2);
  EXPECT_EQ(h.system().ExitFlag, 1);

  // Already.dat: start.qxs first (loaded first), then sub.qxs; one byte per code word, 1
  // where an instruction began and ran.
  const size_t startSize = b.tables().code.size(), subSize = sub.tables().code.size();
  ByteWriter w;
  w.Bytes("QXALREADY01", 12);
  w.U32(2);
  w.U32(0);
  const uint32_t startName = uint32_t(w.size());
  w.Bytes("start.qxs", 10);
  const uint32_t startData = uint32_t(w.size());
  w.Bytes(Marks(startSize, startRan));
  const uint32_t subName = uint32_t(w.size());
  w.Bytes("sub.qxs", 8);
  const uint32_t subData = uint32_t(w.size());
  w.Bytes(Marks(subSize, subRan));
  w.PatchU32(16, uint32_t(w.size()));
  for (uint32_t v :
       {startName, 10u, uint32_t(startSize), startData, subName, 8u, uint32_t(subSize), subData})
    w.U32(v);

  std::vector<uint8_t> file;
  ASSERT_TRUE(ReadDiskFile("Already.dat", file));
  EXPECT_EQ(file, w.bytes()) << test::DisassembleQxs(b.Build());
}

}  // namespace
}  // namespace quox
