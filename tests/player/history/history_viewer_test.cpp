// The history viewer on the headless window, run on an engine thread: 30-px fake glyphs,
// a history window (layer 30) whose text rectangle (20, 50)-(620, 350) is 300 px high,
// rows with a margin of 30, the text window 10 in the default group. Records are written
// into the ring directly; each record's font slot is its index, so a sprite tells its row.
#include "player/history/history_viewer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../player_test_util.h"
#include "display/image/graphic.h"
#include "display/scene/render_lock.h"
#include "display/scene/sprite.h"
#include "platform/widgets/msgbox.h"
#include "player/wait/selecter.h"
#include "sound/engine/sound_lock.h"
#include "sound/sound_test_util.h"
#include "support/fake_glyph_renderer.h"
#include "support/temp_dir.h"

namespace quox {
namespace {

using test::Args;
using test::PlayerFixture;
using test::WaitUntil;

// Layer numbers shared by the tests. kText and kName serve as text windows of the default group,
// and kWindow is the history window. kTop is the top of the history window's text rectangle, so an
// expected sprite y is kTop plus the heights of the rows above it.
constexpr int32_t kText = 10, kName = 11, kWindow = 30;
constexpr int32_t kTop = 50;

// A text sprite of a view layer: the row it belongs to (its font slot), where, and shown.
struct Seen {
  int32_t row;
  int32_t x, y;
  bool drawable;
};

// Builds one recorded character. x and y are offsets inside the layer's text rectangle, not screen
// positions: x 30 on layer 10, whose rectangle starts at 10, is drawn at 40.
HistoryItem Char(uint32_t layer, int32_t row, int32_t x, int32_t y) {
  HistoryItem item;
  item.graphic = layer;
  item.kind = uint32_t(kSpriteText);
  item.x = x;
  item.y = y;
  item.character = 'A';
  item.fontValue = uint32_t(row);
  item.colour = 0x123456;
  return item;
}

class HistoryViewerTest : public PlayerFixture {
 protected:
  // The base SetUp runs first because ctx(), sd() and AddLayer depend on it. The context gets only
  // a raw pointer to the ring, which the fixture owns. The history window starts hidden, so a test
  // can see the view show it and hide it again.
  void SetUp() override {
    PlayerFixture::SetUp();
    ring_ = std::make_unique<HistoryRing>();
    ctx().history = ring_.get();
    sd().WindowSize[0] = 640;
    sd().WindowSize[1] = 480;
    sd().DefaultTextWindowGroupCount = 1;
    sd().DefaultTextWindowGroup[0] = kText;
    Layer* text = AddLayer(kText);
    SetRect(text, 10, 400, 630, 470);
    ctx().SetTextWindowLayer(kText);
    Layer* window = AddLayer(kWindow, false);
    SetRect(window, 20, kTop, 620, 350);
    ctx().historyWindowSet = 1;
    ctx().historyWindowLayerNumber = kWindow;
  }
  static void SetRect(Layer* layer, int32_t l, int32_t t, int32_t r, int32_t b) {
    layer->textRect[0] = l;
    layer->textRect[1] = t;
    layer->textRect[2] = r;
    layer->textRect[3] = b;
  }

  // Fills the slot at the write position and advances it without wrapping, so a test must stay
  // within the ring's slots. After ResetHistory the first record is row 0 again.
  void AddRecord(std::vector<HistoryItem> items, std::string voice = "") {
    HistorySlot& slot = ring_->slots[ctx().historyWritePosition];
    slot.items = std::move(items);
    slot.voice = std::move(voice);
    ++ctx().historyWritePosition;
  }
  // Records 0 .. n-1 of one 30-px line each on the text window.
  void AddRecords(int32_t n) {
    // The row number comes from the current record count, not from i, so rows stay numbered
    // correctly when records already exist.
    for (int32_t i = 0; i < n; ++i) AddRecord({Char(kText, HistoryRecordCount(ctx()), 0, 0)});
  }

  std::vector<Seen> TextOn(int32_t number) {
    // The view runs on another thread and rebuilds these sprites, so they are copied out under the
    // render lock and no sprite pointer leaves this method.
    RenderLockGuard lock(RenderLock());
    std::vector<Seen> seen;
    Layer* layer = layers_.FindLayer(number);
    for (int32_t i = 0; layer && i < layer->spriteCount; ++i) {
      const Sprite* s = layer->sprites[size_t(i)].get();
      if (s && s->kind == kSpriteText) seen.push_back({s->fontSlot, s->x, s->y, s->drawable != 0});
    }
    return seen;
  }
  // The rows with a sprite on the layer, shown or not.
  std::vector<int32_t> Rows(int32_t number, bool shownOnly = true) {
    // A row may own several sprites. The set folds them into one entry and sorts them, which lets
    // TopRow take the front as the lowest row.
    std::set<int32_t> rows;
    for (const Seen& s : TextOn(number))
      if (s.drawable || !shownOnly) rows.insert(s.row);
    return {rows.begin(), rows.end()};
  }

  // Starts the view on the engine thread and returns once it is waiting for input. A failed ASSERT
  // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
  // well.
  void Open() {
    RunAsync([this] { RunHistoryMode(ctx()); });
    ASSERT_TRUE(WaitHooked());
    ASSERT_FALSE(done_);
  }
  // An input that makes the view act and wait again.
  void Then(const std::function<void()>& input) {
    // The count is read before the input is sent. Read afterwards, it could already include the
    // redraw being waited for, and the wait would never succeed. done_ also ends the wait, so an
    // input that closes the view by mistake shows up in the caller's own check.
    const int before = redraws_;
    input();
    ASSERT_TRUE(WaitUntil([&] { return done_ || (redraws_ > before && Hooked()); }));
  }
  void Close() {
    // (5, 5) lies on no area or voice row that these tests set up, so the click counts as one on
    // the whole screen and ends the view.
    Click(5, 5);
    Join();
    ASSERT_TRUE(done_);
  }
  void Wheel(int notches) { Send(WM_MOUSEWHEEL, MakeWheelWParam(notches, 0), 0); }
  // The lowest row shown on the history window.
  int32_t TopRow() {
    std::vector<int32_t> rows = Rows(kWindow);
    // -1 stands for no shown row, which cannot be confused with row 0.
    return rows.empty() ? -1 : rows.front();
  }

  // 30-px glyphs and the margin of 30 make a one-line row 60 px high, the unit behind most
  // expected positions below.
  test::FakeGlyphRenderer glyphs_{30, 30};
  std::unique_ptr<HistoryRing> ring_;
};

TEST_F(HistoryViewerTest, OpeningTop) {
  struct Case {
    const char* what;
    int32_t records;
    int32_t fixedRows;
    bool tallNewest;
    bool window;
    std::vector<int32_t> rows;
  } cases[] = {
      {"ten records of 60 px: four fit, five would be exactly 300",
       10,
       0,
       false,
       true,
       {6, 7, 8, 9}},
      {"fixed rows of 80", 10, 80, false, true, {7, 8, 9}},
      {"a newest row of 400 px shows alone", 10, 0, true, true, {9}},
      {"three records from the first", 3, 0, false, true, {0, 1, 2}},
      {"an empty ring: one empty row", 0, 0, false, true, {}},
      {"without a history window: the newest record", 10, 0, false, false, {9}},
  };
  // In each windowed case the opening view counts back from the newest row while the total stays
  // under 300 px. Rows of 60 give 4 x 60 = 240, since a fifth would reach exactly 300. Rows of 80
  // give 3 x 80 = 240, since a fourth would make 320.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHistory(ctx());
    sd().HistoryFixedRows = c.fixedRows;
    ctx().historyWindowSet = c.window ? 1 : 0;
    // The tall record takes the last place, so only nine plain ones are written here, rows 0 to 8,
    // and the tall one becomes row 9.
    AddRecords(c.records - (c.tallNewest ? 1 : 0));
    // Lines at 0 and 340: 370 px of text and the margin.
    if (c.tallNewest) AddRecord({Char(kText, 9, 0, 0), Char(kText, 9, 0, 340)});
    ASSERT_NO_FATAL_FAILURE(Open());
    const int32_t view = c.window ? kWindow : kText;
    EXPECT_EQ(Rows(view, false), c.rows);
    if (c.records == 10 && c.window && !c.tallNewest && !c.fixedRows) {
      // Rows of 60 from the rectangle's top, each character at its recorded x.
      std::vector<Seen> seen = TextOn(kWindow);
      ASSERT_EQ(seen.size(), 4u);
      EXPECT_EQ(seen.front().y, kTop);
      EXPECT_EQ(seen.back().y, kTop + 180);
      EXPECT_EQ(seen.back().x, 20);
    }
    if (!c.window) {
      // In text window mode the record is drawn from the top of layer 10's own rectangle, which is
      // 400.
      EXPECT_EQ(TextOn(kText).front().y, 400);
    }
    ASSERT_NO_FATAL_FAILURE(Close());
  }

  // No history window and no record: nothing at all.
  ResetHistory(ctx());
  ctx().historyWindowSet = 0;
  sd().SaveEnableMode = 1;
  // Called directly on the test's thread: with nothing to show it must return at once, without
  // waiting for input and without touching SaveEnableMode. If it did wait, the test would hang
  // here.
  RunHistoryMode(ctx());
  EXPECT_FALSE(Hooked());
  EXPECT_EQ(sd().SaveEnableMode.load(), 1);
}

TEST_F(HistoryViewerTest, TheLastRowStartingInsideIsClipped) {
  // A 10 x 10 glyph beside the character in row 4: it fits where the character does not.
  GraphicFontImage.Release();
  // GraphicFontImage is shared beyond this test, so it is released before being filled and again
  // at the end. Character 0 is made of the single 10 x 10 cell.
  GraphicFontImage.Create(10, 10, 32);
  GraphicFontImage.type = 1;
  GraphicCell cell;
  cell.width = cell.height = 10;
  GraphicFontImage.cells.push_back(cell);
  GraphicFontImage.characterStarts.push_back(0);
  GraphicFontImage.characterLengths.push_back(1);
  // Rows become 30 + 40 = 70 px. On opening, four take 280 and a fifth would need 350, so rows 6
  // to 9 show. From the first row, a fifth row does start inside the rectangle, which is the case
  // under test.
  sd().HistoryRowsMargin = 40;
  Run("AreaSetHistoryHead", Args{kWindow, 600, 0, 639, 20});
  for (bool completeOnly : {false, true}) {
    SCOPED_TRACE(completeOnly ? "complete rows only" : "sprite by sprite");
    ResetHistory(ctx());
    sd().HistoryStringVisibleCompleteOnly = completeOnly;
    for (int32_t i = 0; i < 10; ++i) {
      std::vector<HistoryItem> items{Char(kText, i, 0, 0)};
      HistoryItem glyph;
      glyph.graphic = kText;
      glyph.kind = uint32_t(kSpriteGraphicGlyph);
      glyph.x = 30;
      items.push_back(glyph);
      AddRecord(items);
    }
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Rows(kWindow, false), (std::vector<int32_t>{6, 7, 8, 9}));
    ASSERT_NO_FATAL_FAILURE(Then([this] { Click(610, 10); }));
    // Rows of 70: row 4 starts at 280 and its character ends at 310; row 5 would start at 350.
    EXPECT_EQ(Rows(kWindow, false), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Row 4 has sprites in both modes, but its character is not drawn, so it is missing from the
    // shown rows.
    EXPECT_EQ(Rows(kWindow), (std::vector<int32_t>{0, 1, 2, 3}));
    size_t glyphsShown = 0;
    {
      RenderLockGuard lock(RenderLock());
      Layer* window = layers_.FindLayer(kWindow);
      for (int32_t i = 0; i < window->spriteCount; ++i) {
        const Sprite* s = window->sprites[size_t(i)].get();
        if (s && s->kind == kSpriteGraphicGlyph && s->drawable) ++glyphsShown;
      }
    }
    // Row 4's small glyph ends at 290, inside the 300 px, so it is drawn when sprites are judged
    // one by one. With complete rows only, it is hidden along with the character that overruns.
    EXPECT_EQ(glyphsShown, completeOnly ? 4u : 5u);
    ASSERT_NO_FATAL_FAILURE(Close());
  }
  GraphicFontImage.Release();
}

TEST(HistoryVoiceIcon, PositionByType) {
  SystemData sd;
  sd.SetDefaults(nullptr);
  sd.HistoryRowsMargin = 30;
  // The extent is the row's text, 200 wide and 30 high, and the icon is 24 square. In the expected
  // points, x 200 is the right edge of the text, 180 and 120 are the last two arguments, and -24
  // is one icon width to the left. A y of 3 centres the icon, (30 - 24) / 2, and 6 aligns it with
  // the bottom.
  const int32_t extent[4] = {0, 0, 200, 30};
  const Point expected[] = {{0, 0},   {0, 3},   {0, 11},  {200, 0}, {200, 3}, {200, 6},
                            {180, 0}, {120, 6}, {-24, 0}, {-24, 3}, {-24, 6}, {0, 0}};
  for (int32_t type = 0; type < 12; ++type) {
    sd.HistorySoundIconPositionType = type;
    Sprite icon;
    icon.width = icon.height = 24;
    CalcHistoryVoiceIconPosition(icon, sd, extent, 60, 180, 120);
    EXPECT_EQ(icon.x, expected[type].x) << "type " << type;
    EXPECT_EQ(icon.y, expected[type].y) << "type " << type;
  }
  // The configured offset is added to the type's own position: type 9 gives (-24, 3), and (5, -7)
  // moves it to (-19, -4).
  sd.HistorySoundIconPositionType = 9;
  sd.HistorySoundIconPositionSet[0] = 5;
  sd.HistorySoundIconPositionSet[1] = -7;
  Sprite icon;
  icon.width = icon.height = 24;
  CalcHistoryVoiceIconPosition(icon, sd, extent, 60, 180, 120);
  EXPECT_EQ(icon.x, -19);
  EXPECT_EQ(icon.y, -4);
}

// A knob centre already inside the band of its top row stays where it is, so a drag does not make
// the knob jump. Outside the band it moves to the band's low end: for top 5 the band is 244 to
// 273, so 250 stays and 274 becomes 244. The first and last tops always pin the knob to 120 and
// 380.
TEST(HistoryScrollBar, KnobFollowsTheTopRowAndDragsMoveIt) {
  // Bar 100..400, knob 40 high: centres 120..380, range 260, nine rows of band.
  struct Case {
    int32_t top, from, centre;
  } cases[] = {
      {0, 250, 120}, {9, 250, 380}, {5, 250, 250}, {5, 244, 244},
      {5, 273, 273}, {6, 250, 273}, {5, 274, 244},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HistoryKnobCentre(c.from, c.top, 9, 100, 400, 40), c.centre)
        << "top " << c.top << " from " << c.from;
  // The pointer is held to the range of centres before the row is worked out: 390 becomes 380 and
  // gives the last top, 50 becomes 120 and gives 0. The current top, passed as 3, does not affect
  // these results.
  struct Drag {
    int32_t y, top, centre;
  } drags[] = {{250, 5, 250}, {390, 9, 380}, {50, 0, 120}};
  for (const Drag& d : drags) {
    int32_t centre = 0;
    EXPECT_EQ(HistoryDragTop(d.y, 3, 9, 100, 400, 40, centre), d.top) << "y " << d.y;
    EXPECT_EQ(centre, d.centre) << "y " << d.y;
  }
  // No rows to scroll, or a knob taller than its bar: the knob sits at the top, top stays.
  EXPECT_EQ(HistoryKnobCentre(300, 0, 0, 100, 400, 40), 120);
  // A 400-px knob on a 300-px bar has no range to move in. Its centre is the bar's top plus half
  // the knob, 100 + 200 = 300, whatever the row.
  EXPECT_EQ(HistoryKnobCentre(300, 3, 9, 100, 400, 400), 300);
  int32_t centre = 0;
  // With nothing to scroll, the drag hands back the top it was given, and still sets the centre.
  EXPECT_EQ(HistoryDragTop(250, 3, 0, 100, 400, 40, centre), 3);
  EXPECT_EQ(centre, 120);
  EXPECT_EQ(HistoryDragTop(250, 3, 9, 100, 400, 400, centre), 3);
  EXPECT_EQ(centre, 300);
}

TEST_F(HistoryViewerTest, TheKnobAndTheVoiceIconOnTheView) {
  // Layer 40's picture: cell 0 a 24 x 24 icon, cell 1 a 20 x 40 knob.
  Layer* pictures = AddLayer(40, false);
  // The two cells lie side by side: x 0 to 24 is the icon, x 24 to 44 the knob.
  pictures->image.Create(44, 40, 32);
  pictures->image.type = 1;
  for (GraphicCell cell : {GraphicCell{0, 0, 24, 24}, GraphicCell{24, 0, 20, 40}}) {
    // The start is taken before the cell is pushed, so the size is the index of the cell about to
    // be added and each character maps to exactly one cell.
    pictures->image.characterStarts.push_back(int32_t(pictures->image.cells.size()));
    pictures->image.characterLengths.push_back(1);
    pictures->image.cells.push_back(cell);
  }
  // Only row 9 gets a voice, so at most one icon can be on the view and a search by width is
  // unambiguous.
  AddRecords(9);
  AddRecord({Char(kText, 9, 0, 0)}, "v.wav");
  Run("HistorySoundIconSet", Args{40, 0, -1});
  Run("AreaSetHistoryScrollBarV", Args{kWindow, 600, 100, 639, 400, 40, 610, 0, 1, -1, -1});
  // Tells icon from knob by width, 24 or 20, among the sprites drawn from layer 40's picture. The
  // caller must hold the render lock for the call and for as long as it uses the returned pointer.
  auto find = [&](int32_t width) -> Sprite* {
    Layer* window = layers_.FindLayer(kWindow);
    for (int32_t i = 0; i < window->spriteCount; ++i) {
      Sprite* s = window->sprites[size_t(i)].get();
      if (s && s->source == &pictures->image && s->width == width) return s;
    }
    return nullptr;
  };

  ASSERT_NO_FATAL_FAILURE(Open());
  {
    RenderLockGuard lock(RenderLock());
    // Type 9: its own width left of row 9 (at 180), centred in the row's 30 px of text.
    Sprite* icon = find(24);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->x, 20 - 24);
    EXPECT_EQ(icon->y, kTop + 180 + 3);
    EXPECT_TRUE(icon->drawable);
    // Top 6 of 0..9: the band 273..302 of the bar's 260 px range; the knob centres at 273.
    Sprite* knob = find(20);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->y, 273 - 20);
  }
  // The voice area takes in the icon: a click on it replays (no sound here) and stays.
  ASSERT_NO_FATAL_FAILURE(Then([this] { Click(-2, 240); }));
  // The icon covers x -4 to 20 and y 233 to 257, left of the text rectangle. If it were not part
  // of the voice area, a click at (-2, 240) would count as one on the whole screen and close the
  // view.
  EXPECT_FALSE(done_);

  // A drag to y 250 scrolls to row 5 and holds the knob there.
  ASSERT_NO_FATAL_FAILURE(Then([this] {
    Send(WM_MOUSEMOVE, 0, MakeLParam(610, 250));
    Click(610, 250);
  }));
  EXPECT_EQ(TopRow(), 5);
  {
    RenderLockGuard lock(RenderLock());
    EXPECT_EQ(find(20)->y, 250 - 20);
    // With row 5 on top, row 9 is the fifth row and starts 4 x 60 = 240 below the top. Its text
    // ends at 270, still inside the rectangle, and the icon follows it.
    EXPECT_EQ(find(24)->y, kTop + 240 + 3);
  }
  ASSERT_NO_FATAL_FAILURE(Close());
  RenderLockGuard lock(RenderLock());
  // Closing must take the view's own sprites off the history window, the icon and knob included.
  EXPECT_EQ(find(24), nullptr);
  EXPECT_EQ(find(20), nullptr);
}

TEST_F(HistoryViewerTest, MovesAndLimits) {
  AddRecords(10);
  ctx().historyPageSize = 2;
  // Areas of the history window along its right edge.
  const char* names[] = {"AreaSetHistoryPrev",     "AreaSetHistoryNext", "AreaSetHistoryPagePrev",
                         "AreaSetHistoryPageNext", "AreaSetHistoryHead", "AreaSetHistoryLast"};
  // Area i covers y 20 * i to 20 * i + 9, and area(i) clicks at 20 * i + 5, in its middle. The
  // index follows the order of names: even numbers go back, odd ones forward.
  for (int32_t i = 0; i < 6; ++i) Run(names[i], Args{kWindow, 600, 20 * i, 639, 20 * i + 9});
  auto area = [this](int32_t i) { return [this, i] { Click(610, 20 * i + 5); }; };

  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(TopRow(), 6);
  struct Step {
    const char* what;
    std::function<void()> input;
    int32_t top;
  } steps[] = {
      {"Left", [this] { Key(VK_LEFT); }, 5},
      {"Left held", [this] { Key(VK_LEFT, true); }, 4},
      {"Page Up", [this] { Key(VK_PRIOR); }, 2},
      {"wheel up", [this] { Wheel(1); }, 1},
      {"wheel down", [this] { Wheel(-1); }, 2},
      {"Down", [this] { Key(VK_DOWN); }, 3},
      {"Right", [this] { Key(VK_RIGHT); }, 4},
      {"Page Down", [this] { Key(VK_NEXT); }, 6},
      {"Up", [this] { Key(VK_UP); }, 5},
      {"next area", area(1), 6},
      {"previous page area", area(2), 4},
      {"next page area", area(3), 6},
      {"head area", area(4), 0},
      {"previous area at the top: stays", [this] { Key(VK_UP); }, 0},
      {"last area", area(5), 9},
      {"Down past the newest: stays", [this] { Key(VK_DOWN); }, 9},
  };
  // The steps form one chain, so each expected top depends on the one before it. Then waits for a
  // redraw, so a move stopped at a limit must still redraw and go on waiting. Scrolling may pass
  // the opening top of 6: the last row allowed on top is the newest, 9.
  for (const Step& s : steps) {
    ASSERT_NO_FATAL_FAILURE(Then(s.input));
    EXPECT_FALSE(done_) << s.what;
    EXPECT_EQ(TopRow(), s.top) << s.what;
  }
  // At the newest row the forward areas are off: the click falls to the whole screen.
  area(1)();
  Join();
  EXPECT_TRUE(done_);

  // The mirror case at row 0: previous, previous page and head are off, so a click on them closes
  // the view. Each pass reopens it and goes to the head first, because it opens at row 6, where
  // these areas still work.
  for (int32_t disabled : {0, 2, 4}) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Then(area(4)));
    area(disabled)();
    Join();
    EXPECT_TRUE(done_) << names[disabled] << " at the first row";
  }

  // Without a history window (the areas' layer shown all the same): the forward areas stay
  // off; Down, the wheel and Page Down move one record each way.
  ctx().historyWindowSet = 0;
  // Without a history window the view does not show this layer itself, so the test makes it
  // visible for its areas to take clicks.
  layers_.FindLayer(kWindow)->SetVisible(1);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_PRIOR); }));
  EXPECT_EQ(Rows(kText), std::vector<int32_t>{8});
  // The wheel goes from 8 to 7 and Page Down back to 8. A page move here is one record, although
  // the page size is 2.
  ASSERT_NO_FATAL_FAILURE(Then([this] { Wheel(1); }));
  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_NEXT); }));
  EXPECT_EQ(Rows(kText), std::vector<int32_t>{8});
  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_DOWN); }));
  EXPECT_EQ(Rows(kText), std::vector<int32_t>{9});
  ASSERT_NO_FATAL_FAILURE(Then(area(0)));
  EXPECT_EQ(Rows(kText), std::vector<int32_t>{8});
  area(1)();
  Join();
  EXPECT_TRUE(done_) << "the next area is off without a history window";
  layers_.FindLayer(kWindow)->SetVisible(0);

  // With HistoryExitToNext, one step past the newest closes the view.
  ctx().historyWindowSet = 1;
  sd().HistoryExitToNext = 1;
  ASSERT_NO_FATAL_FAILURE(Open());
  // Three steps go from the opening top 6 to 9 and must leave the view open. Only the fourth,
  // taken from the newest row, closes it.
  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_DOWN); }));
  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_DOWN); }));
  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_DOWN); }));
  EXPECT_FALSE(done_);
  EXPECT_EQ(TopRow(), 9);
  Key(VK_DOWN);
  Join();
  EXPECT_TRUE(done_);
}

TEST_F(HistoryViewerTest, ExitsRestoreTheTextWindowsExactly) {
  // Group 10, 11 and 10 again; 11 hidden. Layer 10: text, a picture sprite and a line feed.
  Layer* name = AddLayer(kName, false);
  SetRect(name, 0, 0, 100, 30);
  // Layer 10 is listed twice on purpose: handling it again must not replace its saved contents
  // with the already emptied layer.
  sd().DefaultTextWindowGroupCount = 3;
  sd().DefaultTextWindowGroup[1] = kName;
  sd().DefaultTextWindowGroup[2] = kText;
  Layer* text = layers_.FindLayer(kText);
  Graphic picture;
  picture.Create(4, 4, 32);
  picture.cells.push_back(GraphicCell{0, 0, 4, 4});
  picture.characterStarts.push_back(0);
  picture.characterLengths.push_back(1);
  AddRecords(3);
  // Goes with the popupMenu checks: the pointer must be null while the view is open and the marker
  // again after every exit.
  sd().PopmenuDisableHistoryMode = 1;

  struct Exit {
    const char* what;
    std::function<void()> act;
  } exits[] = {
      {"click", [this] { Click(5, 5); }},
      {"right button", [this] { Send(WM_RBUTTONDOWN, 0, MakeLParam(5, 5)); }},
      {"message 2", [this] { window_.CancelHooks(); }},
      {"load request",
       [this] {
         // The flag by itself sends the window nothing. It is set first, so that the view finds it
         // when the mouse move arrives.
         sd().LoadRequestFlag = 1;
         Send(WM_MOUSEMOVE, 0, MakeLParam(7, 7));
       }},
  };
  for (const Exit& e : exits) {
    SCOPED_TRACE(e.what);
    text->ClearSprites();
    text->ResetTextCursor();
    text->AddTextChar("x", 0, 0xFFFFFF, 0, kNoColour, kNoColour);
    auto sprite = std::make_unique<Sprite>();
    sprite->SetGraphic(&picture, 0, 3, 3, 0, 1);
    // The kind sets this sprite apart from the text: the view shows a copy of it and takes the
    // characters and the line feed away.
    sprite->kind = kSpriteScript;
    text->AddSprite(sprite);
    text->AddLineFeedSprite();
    text->AddTextChar("y", 0, 0xFFFFFF, 0, kNoColour, kNoColour);
    // Values other than zero, so that a restore which merely reset the layer would be caught.
    text->pageFull = 1;
    text->recordedInHistory = 1;
    name->AddTextChar("n", 0, 0xFFFFFF, 0, kNoColour, kNoColour);
    const int32_t cursor[2] = {text->textCursor[0], text->textCursor[1]};
    const int32_t lastOutput[2] = {text->lastOutput[0], text->lastOutput[1]};
    // Raw pointers are kept for comparison after the exit. The very same sprite objects must come
    // back in the same order; equal copies would fail.
    std::vector<Sprite*> before;
    for (int32_t i = 0; i < text->spriteCount; ++i)
      before.push_back(text->sprites[size_t(i)].get());
    Sprite* nameSprite = name->sprites[0].get();
    int marker = 0;
    window_.popupMenu = &marker;
    sd().SaveEnableMode = 1;

    ASSERT_NO_FATAL_FAILURE(Open());
    {
      RenderLockGuard lock(RenderLock());
      EXPECT_EQ(sd().SaveEnableMode.load(), 0);
      EXPECT_EQ(window_.popupMenu.load(), nullptr);
      EXPECT_FALSE(text->visible);
      EXPECT_TRUE(layers_.FindLayer(kWindow)->visible);
      // Only a copy of the picture stays on the text window.
      ASSERT_EQ(text->spriteCount, 1);
      EXPECT_NE(text->sprites[0].get(), before[1]);
      EXPECT_EQ(text->sprites[0]->source, &picture);
      EXPECT_EQ(name->spriteCount, 0);
    }
    e.act();
    Join();
    ASSERT_TRUE(done_);
    sd().LoadRequestFlag = 0;
    RenderLockGuard lock(RenderLock());
    ASSERT_EQ(text->spriteCount, int32_t(before.size()));
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(text->sprites[i].get(), before[i]) << i;
    EXPECT_TRUE(text->visible);
    EXPECT_EQ(text->textCursor[0], cursor[0]);
    EXPECT_EQ(text->textCursor[1], cursor[1]);
    EXPECT_EQ(text->lastOutput[0], lastOutput[0]);
    EXPECT_EQ(text->lastOutput[1], lastOutput[1]);
    EXPECT_EQ(text->pageFull, 1);
    EXPECT_EQ(text->recordedInHistory, 1);
    ASSERT_EQ(name->spriteCount, 1);
    EXPECT_EQ(name->sprites[0].get(), nameSprite);
    // The name window was hidden before the view opened, so restoring must bring back each layer's
    // own visibility and not simply show the whole group.
    EXPECT_FALSE(name->visible);
    EXPECT_FALSE(layers_.FindLayer(kWindow)->visible);
    EXPECT_EQ(sd().SaveEnableMode.load(), 1);
    EXPECT_EQ(window_.popupMenu.load(), &marker);
    // The text window is cleared at the start of each round but the name window is not, so it is
    // emptied here to keep its count at one.
    name->ClearSprites();
  }
  // The marker was local to the loop, so the window must not keep its address.
  window_.popupMenu = nullptr;
  // The picture is a local of this test, and the sprite drawn from it must be gone before it is
  // destroyed.
  text->ClearSprites();
}

TEST_F(HistoryViewerTest, TextWindowModeShowsTheLayersARecordUses) {
  Layer* name = AddLayer(kName);
  SetRect(name, 0, 300, 200, 330);
  Layer* other = AddLayer(12);
  sd().DefaultTextWindowGroupCount = 2;
  sd().DefaultTextWindowGroup[1] = kName;
  // Without a history window the view shows one record at a time on the text windows themselves,
  // beginning with the newest, record 1.
  ctx().historyWindowSet = 0;
  // Record 0 names a layer outside the group; record 1 has a name and text.
  AddRecord({Char(12, 0, 0, 0), Char(kText, 0, 30, 0)});
  AddRecord({Char(kName, 1, 0, 0), Char(kText, 1, 0, 0)});

  ASSERT_NO_FATAL_FAILURE(Open());
  {
    RenderLockGuard lock(RenderLock());
    EXPECT_TRUE(name->visible);
    EXPECT_TRUE(layers_.FindLayer(kText)->visible);
  }
  ASSERT_EQ(TextOn(kName).size(), 1u);
  EXPECT_EQ(TextOn(kName)[0].y, 300);
  ASSERT_EQ(TextOn(kText).size(), 1u);
  EXPECT_EQ(TextOn(kText)[0].row, 1);

  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_LEFT); }));
  {
    RenderLockGuard lock(RenderLock());
    // Record 0 has nothing for the name window, so that layer is hidden while the record is shown.
    // Its visibility comes back on closing.
    EXPECT_FALSE(name->visible);
    EXPECT_TRUE(layers_.FindLayer(kText)->visible);
    // The character on layer 12 is left out because that layer is not in the default group.
    EXPECT_EQ(other->spriteCount, 0);
  }
  EXPECT_TRUE(TextOn(kName).empty());
  ASSERT_EQ(TextOn(kText).size(), 1u);
  EXPECT_EQ(TextOn(kText)[0].row, 0);
  EXPECT_EQ(TextOn(kText)[0].x, 40);
  ASSERT_NO_FATAL_FAILURE(Close());
  RenderLockGuard lock(RenderLock());
  EXPECT_TRUE(name->visible);
}

TEST_F(HistoryViewerTest, ReplaysVoicesOnThePullDevice) {
  test::ScopedPullDevice device;
  ASSERT_TRUE(device.opened());
  test::ScopedTempDir dir;
  for (const char* file : {"a.wav", "b.wav", "c.wav"}) {
    // Each file is filled with the first letter of its name, so a pulled sample tells which voice
    // is playing: 'a' is 0x61, and a 16-bit sample of it reads 0x6161.
    const std::vector<uint8_t> wav = test::ConstantWav(uint8_t(file[0]), 44100 * 4);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  }
  SoundManager manager;
  // The manager is a local object, so the context's pointer is cleared at the end, before the
  // manager is destroyed.
  ctx().soundManager = &manager;
  for (int32_t i = 0; i < 6; ++i)
    AddRecord({Char(kText, i, 0, 0)}, i == 2 ? "a.wav\tb.wav" : i == 5 ? "c.wav" : "");
  // Replays now use sound number 50, which is how playing() finds them.
  Run("HistorySoundNumberSet", Args{50});
  auto entries = [&] {
    SoundLockGuard lock;
    return manager.entries.size();
  };
  // Gives the entry's file names only while it is playing. A missing entry and a stopped one both
  // read as an empty string.
  auto playing = [&](int32_t number) -> std::string {
    SoundLockGuard lock;
    SoundEntry* e = manager.Find(number);
    return e && e->GetState() == 1 ? e->GetFileNames() : "";
  };

  // Rows 2..5 from the top of the rectangle (20, 50): row 2's text at y 50..80.
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Then([this] { Click(25, 55); }));
  // The two names joined by a tab make up one replay, so there is a single entry.
  EXPECT_EQ(playing(50), "a.wav\tb.wav");
  EXPECT_EQ(entries(), 1u);
  std::vector<int16_t> pcm = test::PullFrames(64);
  EXPECT_EQ(uint16_t(pcm[10]), 0x6161);

  // Row 5 (y 230): row 2's entry fades out over 100 ms and goes on the tick after.
  ASSERT_NO_FATAL_FAILURE(Then([this] { Click(25, 235); }));
  EXPECT_EQ(playing(50), "c.wav");
  // The new voice takes number 50 at once, while the old one still exists for its fade-out, hence
  // two entries.
  ASSERT_EQ(entries(), 2u);
  manager.Tick(100);
  manager.Tick(100);
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(playing(50), "c.wav");
  ASSERT_NO_FATAL_FAILURE(Close());
  EXPECT_EQ(entries(), 0u) << "exit stops and deletes the replay";

  // Replay sound off: sound number -1.
  manager.ClearAll();
  Run("HistorySoundNumberSet");
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Then([this] { Click(25, 235); }));
  // The click still replays the voice, now under number -1, and closing the view removes that
  // entry too.
  EXPECT_EQ(playing(-1), "c.wav");
  ASSERT_NO_FATAL_FAILURE(Close());
  EXPECT_EQ(entries(), 0u);
  ctx().soundManager = nullptr;
}

TEST_F(HistoryViewerTest, AFullViewLayerLeavesRowsOutAndSaysSoOnce) {
  RecordingMessageBoxes boxes;
  AddRecords(4);
  Layer* window = layers_.FindLayer(kWindow);
  // Leaves room for two more sprites. The four rows need 240 px and would all fit the rectangle,
  // so only the sprite limit can keep rows 2 and 3 out.
  for (int32_t i = 0; i < kLayerSpriteLimit - 2; ++i) {
    auto s = std::make_unique<Sprite>();
    window->AddSprite(s);
  }
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(Rows(kWindow, false), (std::vector<int32_t>{0, 1}));
  // With row 1 on top, three rows again need sprites and only two fit. The limit is met a second
  // time, yet the count of message boxes must stay at one.
  ASSERT_NO_FATAL_FAILURE(Then([this] { Key(VK_DOWN); }));
  ASSERT_NO_FATAL_FAILURE(Close());
  EXPECT_EQ(boxes.Count(), 1u);
  window->ClearSprites();
}

TEST_F(HistoryViewerTest, TheCommandRunsTheHostsViewer) {
  // Goes through the script command instead of calling RunHistoryMode, and the fixture's counter
  // shows that the host's viewer was asked for exactly once.
  Run("HistoryMode");
  EXPECT_EQ(historyViews_.load(), 1);
}

}  // namespace
}  // namespace quox
