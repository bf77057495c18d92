// Story text through the interpreter on a fixed-cell fake font (24 x 24 cells, the text
// window's rectangle (10, 5)-(586, 78)): the line-head rule, the escapes read back with
// "StrIn", the order of the page-full key wait and page feed, outputs over several
// layers, centring, typing with its waits, a sub-menu's output inside the key wait, and
// the history ring filled by the page feed.
#include "player/text/text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "display/image/graphic.h"
#include "display/scene/layer_manager.h"
#include "display/window/display_host.h"
#include "display/window/game_window.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "player/history/history.h"
#include "player/player_commands.h"
#include "sound/commands/sound_commands.h"
#include "sound/sound_test_util.h"
#include "support/fake_glyph_renderer.h"
#include "support/script_harness.h"

namespace quox {
namespace {

std::vector<uint8_t> Cp932Bytes(std::string_view utf8) {
  const std::string s = Cp932Literal(utf8);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Where a sprite is and what it shows (text as UTF-8).
struct Placed {
  int32_t kind;
  std::string text;
  int32_t x, y;
  bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << "{" << p.kind << " '" << p.text << "' " << p.x << "," << p.y << "}";
}

// A sheet of n glyphs of 24 x 24.
void MakeGlyphSheet(Graphic& sheet, int32_t n) {
  sheet.Release();
  sheet.Create(24 * n, 24, 32);
  sheet.type = 1;
  for (int32_t i = 0; i < n; ++i) {
    GraphicCell c;
    c.x = 24 * i;
    c.width = c.height = 24;
    sheet.cells.push_back(c);
    sheet.characterStarts.push_back(i);
    sheet.characterLengths.push_back(1);
  }
}

struct StoryFixture : ::testing::Test {
  StoryFixture() : layers(&h.system()) {
    BindPlayerCommands(h.table());
    SystemData& sd = h.system();
    sd.TextSpeed = 0;
    sd.DefaultTextWindowGroupCount = 1;
    sd.DefaultTextWindowGroup[0] = 10;
    ScriptContext& c = h.ctx();
    c.layerList = &layers;
    c.history = &ring;
    c.host.ResetHistory = [](ScriptContext& x) { return ResetHistory(x); };
    c.host.FindLayer = [this](ScriptContext&, uint32_t n) { return layers.FindLayer(int32_t(n)); };
    text = layers.CreateLayer(10);
    SetRect(text, 10, 5, 586, 78);
    c.SetTextWindowLayer(10);
  }
  ~StoryFixture() override {
    h.ctx().layerList = nullptr;
    h.ctx().history = nullptr;
  }

  static void SetRect(Layer* l, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    l->textRect[0] = left;
    l->textRect[1] = top;
    l->textRect[2] = right;
    l->textRect[3] = bottom;
    l->ResetTextCursor();
  }
  void Run(std::string_view utf8Script) {
    h.AddScript("start.qxs", Cp932Bytes(utf8Script));
    h.Run("start.qxs");
  }
  std::vector<Placed> Sprites(const Layer* l) {
    std::vector<Placed> out;
    for (int32_t i = 0; i < l->spriteCount; ++i) {
      const Sprite& s = *l->sprites[size_t(i)];
      out.push_back({s.kind, Cp932ToUtf8(s.character), s.x, s.y});
    }
    return out;
  }
  std::string StrIn(int32_t layer) {
    ScriptArg a;
    int32_t n = layer;
    a.kind = ArgKind::Integer;
    a.cell = IntCell::AtWord(&n);
    const CommandTable& t = h.table();
    auto v = t.entries[size_t(FindCommandIndex(t, "StrIn"))].handler(h.ctx(), 1, &a);
    return v ? Cp932ToUtf8(v->string) : "<none>";
  }

  test::ScriptHarness h;
  LayerManager layers;
  HistoryRing ring;
  test::FakeGlyphRenderer renderer;
  Layer* text = nullptr;
};

const char kLine[] = "ああああああああああああああああああああああ";  // 22 characters

TEST_F(StoryFixture, LineHeadRule) {
  const std::string defaults = h.system().LineHeadManageCharacter;
  const struct {
    const char* tail;
    const char* list;              // the line-head list; null: the default
    std::vector<Placed> expected;  // the sprites after the 22 + 1 of the first line
  } cases[] = {
      // A hung full stop beyond the wrap point; the next character starts the new line.
      {"い。う", nullptr, {{3, "。", 562, 5}, {3, "う", 10, 29}}},
      // Two characters of the list: neither hangs.
      {"い。」", nullptr, {{3, "。", 10, 29}, {3, "」", 34, 29}}},
      // The default list holds the full-width space, so a full stop before one stays.
      {"い。　う", nullptr, {{3, "。", 10, 29}, {3, "　", 34, 29}, {3, "う", 58, 29}}},
      // With a list without it, full-width spaces after a hung character are dropped.
      {"い。　　う", "。」", {{3, "。", 562, 5}, {3, "う", 10, 29}}},
      // At the end of the text the full stop hangs too.
      {"い。", nullptr, {{3, "。", 562, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    h.system().LineHeadManageCharacter = c.list ? Cp932Literal(c.list) : defaults;
    text->ClearText();
    Run(std::string("StrOut(\"") + kLine + c.tail + "\")\n");
    std::vector<Placed> got = Sprites(text);
    ASSERT_EQ(got.size(), 23 + c.expected.size()) << ::testing::PrintToString(got);
    EXPECT_EQ(got[22], (Placed{3, "い", 538, 5}));
    EXPECT_EQ(std::vector<Placed>(got.begin() + 23, got.end()), c.expected);
  }
}

TEST_F(StoryFixture, EscapesAndTheirReadBack) {
  MakeGlyphSheet(GraphicFontImage, 4);
  MakeGlyphSheet(OriginalFontImage, 2);
  const struct {
    const char* text;
    const char* readBack;
  } cases[] = {
      {"@gf(3)x@gf(-1)y@gf( 0x2)", "@g(3)xy@g(2)"},
      {"@of(0)@of()z", "@o(0)@o(0)z"},   // an empty number is 0
      {"@rx@my@g@ofq", "@rx@my@g@ofq"},  // heads without "(" are text
      {"ァm(9)", "ァm(9)"},              // ァ's trail byte is "@"
      {"a@m(2)bc", "abc"},               // no break: nothing shown itself
      {"a@r(1)b", "ab"},                 // ruby without a comma draws nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    text->ClearText();
    Run(std::string("StrOut(\"") + c.text + "\")\n");
    EXPECT_EQ(StrIn(10), c.readBack);
  }
  // An escape ends before a line break; a lone lead byte before the end is one byte.
  text->ClearText();
  EXPECT_EQ(OutputTextChar(text, "@gf(1\nb", 0, h.ctx()), 5u);
  EXPECT_EQ(OutputTextChar(text, "@of(1", 0, h.ctx()), 5u);  // unclosed: the rest
  EXPECT_EQ(OutputTextChar(text, "a\x82", 1, h.ctx()), 1u);
  EXPECT_EQ(OutputTextChar(nullptr, "abc", 1, h.ctx()), 2u);
  EXPECT_EQ(OutputTextChar(text, "abc", 3, h.ctx()), 0u);
  GraphicFontImage.Release();
  OriginalFontImage.Release();
  EXPECT_EQ(StrIn(77), "");
}

TEST_F(StoryFixture, RubyIsCentredOverItsBaseAndNoBreakWrapsEarly) {
  Run("StrOut(\"あい@r(2,かな)う\")\n");
  // The ruby (48 wide, 24 high) centred over the two characters before it; the text goes
  // on after the base.
  EXPECT_EQ(Sprites(text), (std::vector<Placed>{{3, "あ", 10, 5},
                                                {3, "い", 34, 5},
                                                {3, "か", 10, -19},
                                                {3, "な", 34, -19},
                                                {3, "う", 58, 5}}));
  // Four characters that would pass the right edge start a new line first.
  text->ClearText();
  Run(std::string("StrOut(\"") + "ああああああああああああああああああああ" + "@m(4)いいいい\")\n");
  std::vector<Placed> got = Sprites(text);
  ASSERT_EQ(got.size(), 20u + 1u + 4u);
  EXPECT_EQ(got[20].kind, kSpriteLineFeed);
  EXPECT_EQ(got[21], (Placed{3, "い", 10, 29}));
  // Without a text rectangle it always asks for a new line.
  Layer* plain = layers.CreateLayer(20);
  Run("StrOut(20, \"a@m(1)b\")\n");
  const std::vector<Placed> got2 = Sprites(plain);
  ASSERT_GE(got2.size(), 2u);
  EXPECT_EQ(got2[1], (Placed{kSpriteLineFeed, "", 0, 24}));
}

TEST_F(StoryFixture, PageFeedRecordsOnceAndClearsTheText) {
  Layer* other = layers.CreateLayer(20);
  // A page that "HistoryRecord" already recorded is not recorded again by "PF", which
  // without arguments clears the text of every layer.
  Run("StrOut(\"あ\")\nLF()\nStrOut(20, \"b\")\nHistoryRecord(10)\nPF()\n");
  EXPECT_EQ(HistoryRecordCount(h.ctx()), 1);
  EXPECT_EQ(ring.slots[0].items.size(), 2u);  // the character and the line feed
  EXPECT_EQ(text->spriteCount, 0);
  EXPECT_EQ(other->spriteCount, 0);
  EXPECT_EQ(text->recordedInHistory, 0);
  // With arguments only the named layers that exist are cleared.
  Run("StrOut(\"い\")\nStrOut(20, \"c\")\nPF(20, 99)\n");
  EXPECT_EQ(HistoryRecordCount(h.ctx()), 2);
  EXPECT_EQ(Sprites(text), (std::vector<Placed>{{3, "い", 10, 5}}));
  EXPECT_EQ(other->spriteCount, 0);
}

TEST_F(StoryFixture, WindowTitleIsKeptForTheSaves) {
  Run("WindowNameSet(\"夕暮れ\")\nWindowNameSet()\n");
  EXPECT_EQ(Cp932ToUtf8(h.system().WindowTitle), "夕暮れ");
}

// A window two cells high: each character fills a line and the second fills the page.
struct PageFixture : StoryFixture {
  PageFixture() {
    SetRect(text, 0, 0, 48, 48);
    window = std::make_unique<classWindow>();
    DisplayHost host;
    host.window = window.get();
    host.Redraw = [this] {
      log.push_back("redraw");
      return true;
    };
    host.WaitFrame = [this] {
      log.push_back("frame");
      return true;
    };
    display = std::make_unique<ScopedDisplayHost>(std::move(host));
    Bind("KeyWait", [](ScriptContext& c, int32_t, const ScriptArg*) -> std::optional<ScriptValue> {
      Current()->log.push_back(std::string("KeyWait stopped=") +
                               char('0' + GetDisplayHost().window->drawingStopped.load()) +
                               " voice=" + c.pendingVoice);
      if (Current()->onKeyWait) Current()->onKeyWait(c);
      return std::nullopt;
    });
    const CommandTable& t = h.table();
    realPF = t.entries[size_t(FindCommandIndex(t, "PF"))].handler;
    Bind("PF",
         [](ScriptContext& c, int32_t argc, const ScriptArg* args) -> std::optional<ScriptValue> {
           std::string line = "PF";
           for (int32_t i = 0; i < argc; ++i) line += " " + std::to_string(args[i].Int());
           Current()->log.push_back(line);
           return Current()->realPF(c, argc, args);
         });
    current = this;
  }
  ~PageFixture() override { current = nullptr; }
  static PageFixture* Current() { return current; }
  void Bind(const char* name, ScriptCommandHandler handler) {
    h.table().entries[size_t(FindCommandIndex(h.table(), name))].handler = handler;
  }

  static inline PageFixture* current = nullptr;
  std::unique_ptr<classWindow> window;
  std::unique_ptr<ScopedDisplayHost> display;
  std::vector<std::string> log;
  std::function<void(ScriptContext&)> onKeyWait;
  ScriptCommandHandler realPF = nullptr;
};

TEST_F(PageFixture, FullPageWaitsFeedsAndGoesOnAtTheTop) {
  h.ctx().pendingVoice = "v1.ogg";
  Run("StrOut(\"あい\")\n");
  EXPECT_EQ(log, (std::vector<std::string>{"redraw", "frame", "KeyWait stopped=0 voice=v1.ogg",
                                           "PF 10", "redraw", "redraw", "frame"}));
  // The page went into the history; the voice stays pending for the new page.
  ASSERT_EQ(HistoryRecordCount(h.ctx()), 1);
  ASSERT_EQ(ring.slots[0].items.size(), 1u);
  EXPECT_EQ(ring.slots[0].items[0].character, 0xA082);  // あ
  EXPECT_EQ(ring.slots[0].voice, "v1.ogg");
  EXPECT_EQ(h.ctx().pendingVoice, "v1.ogg");
  EXPECT_EQ(Sprites(text), (std::vector<Placed>{{3, "い", 0, 0}}));
  EXPECT_EQ(window->drawingStopped.load(), 0);
}

// Voices that scripts play join the page they belong to: two on one page are recorded
// together, and a voice kept across a full page's feed belongs to both pages.
TEST_F(PageFixture, VoicesPlayedByTheScriptJoinTheirPages) {
  test::ScopedPullDevice device;
  for (const char* name : {"a.ogg", "b.ogg"}) {
    const std::vector<uint8_t> ogg =
        test::BuildOgg(test::SineSamples(4410, 2, 44100, 440.0), 2, 44100);
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(ogg.data(), 1, ogg.size(), f);
    std::fclose(f);
  }
  SoundManager manager;
  h.ctx().soundManager = &manager;
  BindSoundCommands(h.table());
  Run("SoundGroupSet(1, 0, 9)\nHistorySoundGroupSet(1)\nSoundPlay(1, \"a.ogg\")\n"
      "SoundPlay(2, \"b.ogg\")\nStrOut(\"あ\")\nPF()\n");
  ASSERT_EQ(HistoryRecordCount(h.ctx()), 1);
  EXPECT_EQ(ring.slots[0].voice, "a.ogg\tb.ogg");
  EXPECT_EQ(h.ctx().pendingVoice, "");

  Run("SoundPlay(1, \"a.ogg\")\nStrOut(\"いう\")\nPF()\n");
  ASSERT_EQ(HistoryRecordCount(h.ctx()), 3);
  EXPECT_EQ(ring.slots[1].voice, "a.ogg");
  EXPECT_EQ(ring.slots[2].voice, "a.ogg");
  h.ctx().soundManager = nullptr;
}

TEST_F(PageFixture, DrawingStoppedByAnotherCommandStaysStopped) {
  window->drawingStopped = 1;
  Run("StrOut(\"あい\")\n");
  EXPECT_EQ(log, (std::vector<std::string>{"redraw", "frame", "KeyWait stopped=0 voice=", "PF 10",
                                           "redraw", "redraw"}));
  EXPECT_EQ(window->drawingStopped.load(), 1);
}

TEST_F(PageFixture, SubMenuOutputInsideTheKeyWaitLeavesTheOuterOutputIntact) {
  SetRect(text, 0, 0, 48, 72);  // three lines: the page is full after two characters
  Layer* menu = layers.CreateLayer(30);
  h.AddScript("sub.qxs", Cp932Bytes("StrOut(30, \"xyz\")\nReturn()\n"));
  int pushed = 0;
  onKeyWait = [&pushed](ScriptContext& c) {
    // As the key wait does for the sub-menu: it arms its instruction to run again and
    // pushes the script, which runs next.
    if (ScriptRecord* r = ExecutingRecord(c)) r->next = r->pc;
    LoadScriptByName(c, "sub.qxs")->inSubMenu = 1;
    ++pushed;
  };
  Run("StrOut(\"あいうえ\")\n");
  EXPECT_EQ(pushed, 1);
  EXPECT_EQ(Sprites(menu), (std::vector<Placed>{{3, "x", 0, 0}, {3, "y", 12, 0}, {3, "z", 24, 0}}));
  EXPECT_EQ(Sprites(text), (std::vector<Placed>{{3, "う", 0, 0}, {3, "え", 0, 24}}));
  // The outer output still knew that it held the drawing, and gave it back.
  EXPECT_EQ(window->drawingStopped.load(), 0);
  EXPECT_EQ(log.back(), "frame");

  // The text ends on the step of the page feed: the output does not start over after
  // the sub-menu.
  text->ClearText();
  menu->ClearText();
  pushed = 0;
  Run("StrOut(\"あいう\")\n");
  EXPECT_EQ(pushed, 1);
  EXPECT_EQ(Sprites(text), (std::vector<Placed>{{3, "う", 0, 0}}));
  EXPECT_EQ(menu->spriteCount, 3);
}

TEST_F(PageFixture, OutputsOverSeveralLayers) {
  Layer* a = layers.CreateLayer(21);
  Layer* b = layers.CreateLayer(22);
  // An empty first text and a missing graphic: the others still type, one per step,
  // and drawing is held once and released at the end.
  Run("StrOut(21, \"\", 99, \"zz\", 22, \"abc\", 21)\n");
  EXPECT_EQ(Sprites(a), std::vector<Placed>{});
  EXPECT_EQ(Sprites(b), (std::vector<Placed>{{3, "a", 0, 0}, {3, "b", 12, 0}, {3, "c", 24, 0}}));
  EXPECT_EQ(log, (std::vector<std::string>{"frame"}));
  EXPECT_EQ(window->drawingStopped.load(), 0);
}

// Advances the fake time; the first wait sees a wheel turn.
class WheelClock : public FakeTimeSource {
 public:
  explicit WheelClock(classWindow& w) : window_(w) {}
  void Sleep(uint32_t ms) override {
    FakeTimeSource::Sleep(ms);
    if (++sleeps == 1) window_.wheel += 120;
  }
  int sleeps = 0;

 private:
  classWindow& window_;
};

TEST_F(PageFixture, TypingWaitsPerCharacterAndAWheelTurnActsAsAClick) {
  SetRect(text, 10, 5, 586, 78);
  SystemData& sd = h.system();
  sd.TextSpeed = 30;
  sd.AutoModeCharactorWait = 7;
  sd.AutoModeWaitSum = 0;
  sd.TextAlreadyColor = 0x0000FF;
  const uint32_t before = h.clock().Now();
  Run("StrOut(\"abc\")\n");
  EXPECT_EQ(h.clock().Now() - before, 90u);
  EXPECT_EQ(log, (std::vector<std::string>{"redraw", "redraw", "redraw"}));
  EXPECT_EQ(sd.AutoModeWaitSum, 21);
  EXPECT_EQ(text->sprites[0]->colour, 0x00FFFFFFu);  // not read before: the layer's colour

  // The same instruction again is already read. A wheel turn during the first wait counts
  // as a click, which makes the rest appear at once.
  text->ClearText();
  log.clear();
  h.ctx().host.IsSkipping = [](ScriptContext&) {
    return GetDisplayHost().window->decideInput.Pending();
  };
  window->decideInput.held = 1;
  WheelClock clock(*window);
  ScopedTimeSource scope(&clock);
  Run("StrOut(\"abc\")\n");
  EXPECT_EQ(clock.sleeps, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"redraw"}));
  EXPECT_EQ(window->decideInput.count.load(), 1);
  EXPECT_EQ(window->decideInput.held.load(), 1);
  ASSERT_EQ(text->spriteCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text->sprites[size_t(i)]->colour, 0x0000FFu);
  EXPECT_EQ(text->textColour, 0x00FFFFFFu);
}

TEST_F(StoryFixture, CentredFormsAndTheName) {
  Layer* name = layers.CreateLayer(12);
  SetRect(name, 0, 0, 200, 30);
  h.ctx().SetNameWindowLayer(12);
  // 30 full-width characters are 720 wide: the start lies left of the cursor.
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "あ";
  h.system().TextSpeed = 45;
  Run("StrOutNWC(\"" + wide + "\")\nNameOut(\"ab\")\nStrOutNWC(55, \"x\")\n");
  EXPECT_EQ(text->sprites[0]->x, 10 + (586 - 10 - 720) / 2);
  EXPECT_EQ(Sprites(name), (std::vector<Placed>{{3, "a", 88, 0}, {3, "b", 100, 0}}));
  EXPECT_EQ(h.system().TextSpeed.load(), 45);
  ASSERT_EQ(h.boxes().Count(), 1u);
  EXPECT_EQ(h.boxes().TitleUtf8(0), "No Graphic Layer");
}

}  // namespace
}  // namespace quox
