/*
 * Exercises the selecter's item list, hit testing, key and mouse decisions, focus movement and
 * blocking wait against a fake window. The first fixture hooks a selecter into the local window
 * and sends messages on the test thread, so the outcome can be read from decided and focused as
 * soon as a message returns. The second fixture calls the blocking wait, on another thread where
 * input must arrive during it, and lets time pass on a fake clock. A hook is a raw pointer held by
 * the window, so a selecter has to be unhooked before it is destroyed. A decision also stands once
 * made, which is why several tests switch to a fresh selecter halfway through.
 */
#include "player/wait/selecter.h"

#include <gtest/gtest.h>

#include "../player_test_util.h"
#include "display/scene/sprite.h"
#include "player/modes/modes.h"

namespace quox {
namespace {

using test::PlayerFixture;

// Bit 30 of a key message's lParam says that the key was already down, which is how Windows marks
// an auto-repeat.
constexpr LPARAM kRepeat = LPARAM(1) << 30;

// A selecter installed straight into the local window: messages go through its
// WindowProc, and the hook decides without anybody blocking.
class SelecterTest : public PlayerFixture {
 protected:
  // The selecter is built after the base set-up because it is given the window and the script
  // context.
  void SetUp() override {
    PlayerFixture::SetUp();
    sel_ = std::make_unique<classSelecter>(&window_, &ctx());
  }
  // Unhooks before the reset, because the window was given the raw pointer. Several tests never
  // install sel_ or have already removed it, so the removal also runs for a selecter that is not
  // hooked.
  void TearDown() override {
    window_.RemoveMessageHook(sel_.get());
    sel_.reset();
    PlayerFixture::TearDown();
  }
  // A failed ASSERT leaves just this helper, not the calling test.
  void Install() { ASSERT_TRUE(window_.AddMessageHook(sel_.get())); }
  // Returns the new item so that the test can set further fields on it; the selecter keeps it in
  // its list.
  SelectItem* Area(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) {
    SelectItem* it = sel_->AddItem(id);
    SelectItemSetArea(*it, l, t, r, b);
    return it;
  }
  // -99 means no decision. It is kept apart from -1, which the blocking wait returns when it is
  // cancelled or has no items.
  int32_t DecidedId() const { return sel_->decided ? sel_->decided->id : -99; }
  int32_t FocusedId() const { return sel_->focused ? sel_->focused->id : -99; }

  std::unique_ptr<classSelecter> sel_;
};

// Ids go in as 5, 3, 5, 4 and must be listed as 3, 4, 5, 5, with the second 5 behind the first.
TEST_F(SelecterTest, ItemsKeepAscendingIdsAndEqualIdsTheirOrder) {
  SelectItem* a = sel_->AddItem(5);
  sel_->AddItem(3);
  SelectItem* c = sel_->AddItem(5);
  sel_->AddItem(4);
  std::vector<int32_t> ids;
  for (SelectItem* it = sel_->First(); it; it = it->next) ids.push_back(it->id);
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 4, 5, 5}));
  EXPECT_EQ(sel_->FindItem(5), a);
  EXPECT_EQ(sel_->Last(), c);
  // With two items of id 5, the removal takes the first, so the later one is found afterwards.
  EXPECT_TRUE(sel_->RemoveItem(5));
  EXPECT_EQ(sel_->FindItem(5), c);
  // Checks the backward link too: the remaining 5 must point back to 4 and not to the removed
  // item.
  EXPECT_EQ(sel_->Last()->previous->id, 4);
}

TEST_F(SelecterTest, HitTestTakesTheLastAreaUnlessAnEarlierDecidesOnHover) {
  SelectItem* under = Area(1, 0, 0, 100, 100);
  SelectItem* over = Area(2, 50, 50, 150, 150);
  SelectItem* disabled = Area(3, 50, 50, 150, 150);
  // It has the same rectangle as the item before it and comes last, so it would win the hit test
  // if disabled items counted.
  disabled->disabled = 1;
  EXPECT_EQ(sel_->HitTest(60, 60), over);  // the disabled one neither hits nor hides
  EXPECT_EQ(sel_->HitTest(100, 100), over);
  EXPECT_EQ(sel_->HitTest(10, 10), under);
  EXPECT_EQ(sel_->HitTest(151, 10), nullptr);
  // Point (60, 60) lies in both enabled areas. The later one won above; the flag now gives the
  // earlier one precedence.
  under->decideOnHover = 1;
  EXPECT_EQ(sel_->HitTest(60, 60), under);
}

// The layer is at (10, 20) and the sprite at (5, 6) within it, so the area's corner on the screen
// is (15, 26). Column 14 therefore misses, and moving the sprite to x 100 moves the left edge to
// 110.
TEST_F(SelecterTest, AnAreaFollowsItsLookSprite) {
  Layer* layer = AddLayer(20, true, 10, 20);
  auto sprite = std::make_unique<Sprite>();
  sprite->x = 5;
  sprite->y = 6;
  sprite->width = 30;
  sprite->height = 40;
  // The raw pointer is taken first, because the owning pointer is then handed to AddSprite.
  Sprite* raw = sprite.get();
  ASSERT_TRUE(layer->AddSprite(sprite));
  // The four -1 values give no rectangle of their own; the area comes from the look sprite set on
  // the next line.
  SelectItem* it = Area(1, -1, -1, -1, -1);
  it->normalLook = raw;
  EXPECT_EQ(sel_->HitTest(15, 26), it);
  EXPECT_EQ(sel_->HitTest(14, 26), nullptr);
  raw->x = 100;  // moved: the next test follows it
  EXPECT_EQ(sel_->HitTest(15, 26), nullptr);
  EXPECT_EQ(sel_->HitTest(110, 26), it);
}

TEST_F(SelecterTest, MouseItemsByButtonWheelAndRectangle) {
  struct Case {
    int32_t code;
    uint32_t msg;
    WPARAM wParam;
    bool match;
  } cases[] = {
      {kMouseLeft, WM_LBUTTONDOWN, 0, true},
      {kMouseLeft, WM_RBUTTONDOWN, 0, false},
      {kMouseRight, WM_RBUTTONDOWN, 0, true},
      {kMouseMiddle, WM_MBUTTONDOWN, 0, true},
      {kMouseWheelAway, WM_MOUSEWHEEL, MakeWheelWParam(1, 0), true},
      {kMouseWheelAway, WM_MOUSEWHEEL, MakeWheelWParam(-1, 0), false},
      {kMouseWheelTowards, WM_MOUSEWHEEL, MakeWheelWParam(-1, 0), true},
      {kMouseWheelTowards, WM_MOUSEWHEEL, MakeWheelWParam(1, 0), false},
  };
  // Each case has its own selecter, so an item from an earlier row cannot match. FindMouseItem is
  // called directly, without a hook.
  for (const Case& c : cases) {
    classSelecter s(&window_, &ctx());
    SelectItemSetMouseButton(*s.AddItem(7), c.code);  // all-zero rectangle: anywhere
    EXPECT_EQ(s.FindMouseItem(c.msg, 500, 500, c.wParam) != nullptr, c.match)
        << c.code << " " << c.msg;
  }
  classSelecter s(&window_, &ctx());
  SelectItem* inBox = s.AddItem(1);
  SelectItemSetMouseButton(*inBox, kMouseLeft);
  // The right and bottom edges belong to the rectangle: (20, 20) matches and (21, 20) does not.
  inBox->rect = Rect{10, 10, 20, 20};
  EXPECT_EQ(s.FindMouseItem(WM_LBUTTONDOWN, 20, 20, 0), inBox);
  EXPECT_EQ(s.FindMouseItem(WM_LBUTTONDOWN, 21, 20, 0), nullptr);
  // A held item matches while the window's button is held, whatever the message.
  inBox->held = 1;
  // Message 0 is no button message, so the match below can come only from the button state set
  // here.
  window_.leftInput.Press(false);
  EXPECT_EQ(s.FindMouseItem(0, 15, 15, 0), inBox);
}

TEST_F(SelecterTest, ALeftClickOnAnAreaBeatsTheWholeScreenButton) {
  Install();
  // This item covers the whole screen and has the lower id, so the click at (20, 20) fits both
  // items and the area has to be preferred.
  SelectItemSetMouseButton(*sel_->AddItem(1), kMouseLeft);
  SelectItem* area = Area(2, 10, 10, 50, 50);
  area->decideSound = 44;
  Click(20, 20);
  EXPECT_EQ(DecidedId(), 2);
  EXPECT_EQ(sel_->decidingMessage[0], WM_LBUTTONDOWN);
  EXPECT_EQ(played_, (std::vector<int32_t>{44}));
  // The first decision wins: later messages change nothing until the next wait.
  Click(100, 100);
  EXPECT_EQ(DecidedId(), 2);
}

TEST_F(SelecterTest, KeyTable) {
  // Item 1 is an area with the focus in each row, so a plain decide key gives 1. The setup then
  // adds an item or changes the keys, and the last column is the id expected after one message.
  struct Case {
    const char* what;
    std::function<void(classSelecter&)> setup;
    uint32_t msg;
    int vk;
    LPARAM lParam;
    int32_t decided;  // -99: none
  } cases[] = {
      {"decide key", [](classSelecter&) {}, WM_KEYDOWN, VK_RETURN, 0, 1},
      {"decide key repeat", [](classSelecter&) {}, WM_KEYDOWN, VK_RETURN, kRepeat, -99},
      {"own decide keys", [](classSelecter& s) { AssignKeySet(s.decideKeys, {'Z'}); }, WM_KEYDOWN,
       VK_RETURN, 0, -99},
      {"key item", [](classSelecter& s) { SelectItemSetKey(*s.AddItem(5), 'A'); }, WM_KEYDOWN, 'A',
       0, 5},
      {"key item repeat", [](classSelecter& s) { SelectItemSetKey(*s.AddItem(5), 'A'); },
       WM_KEYDOWN, 'A', kRepeat, -99},
      {"held key item repeat",
       [](classSelecter& s) { SelectItemSetKeyHold(*s.AddItem(5), 'A', 1); }, WM_KEYDOWN, 'A',
       kRepeat, 5},
      {"F10 as a system key", [](classSelecter& s) { SelectItemSetKey(*s.AddItem(5), VK_F10); },
       WM_SYSKEYDOWN, VK_F10, 0, 5},
      {"not decidable key item",
       [](classSelecter& s) {
         SelectItemSetKey(*s.AddItem(5), 'A');
         s.FindItem(5)->notDecidable = 1;
       },
       WM_KEYDOWN, 'A', 0, -99},
      {"empty sequence",
       [](classSelecter& s) {
         // A sequence with no keys in it is completed by whatever key arrives, here Q.
         int32_t none[kSequenceLength] = {};
         SelectItemSetKeySequence(*s.AddItem(6), none);
       },
       WM_KEYDOWN, 'Q', 0, 6},
      {"message item", [](classSelecter& s) { SelectItemSetMessage(*s.AddItem(8), 0x8064); },
       0x8064, 0, 0, 8},
  };
  for (const Case& c : cases) {
    classSelecter s(&window_, &ctx());
    SelectItem* area = s.AddItem(1);
    SelectItemSetArea(*area, 0, 0, 10, 10);
    // The decide key acts on the focused item, so without this the first row would have nothing to
    // decide.
    s.focused = area;
    c.setup(s);
    ASSERT_TRUE(window_.AddMessageHook(&s));
    Send(c.msg, WPARAM(c.vk), c.lParam);
    // The selecter dies at the end of this pass, so the window must let go of it first. It also
    // keeps the next row's message from reaching two selecters.
    window_.RemoveMessageHook(&s);
    EXPECT_EQ(s.decided ? s.decided->id : -99, c.decided) << c.what;
  }
}

TEST_F(SelecterTest, SequencesCombosAndNumPadArrows) {
  Install();
  const int32_t typed[kSequenceLength] = {'A', 'B', 'C'};
  SelectItemSetKeySequence(*sel_->AddItem(3), typed);
  SelectItem* target = Area(1, 0, 0, 10, 10);
  SelectItem* combo = sel_->AddItem(4);
  // The list is ordered 1, 3, 4, so from this item one step back is the sequence and two steps
  // back is the area that needs the focus.
  combo->kind = kItemCombo;
  combo->keySequence[0] = 'S';
  combo->keySequence[1] = VK_CONTROL;
  combo->relativeIndex = -2;  // two back, past the sequence, the area must have the focus
  sel_->focused = target;

  Key('S');  // Ctrl not held
  EXPECT_EQ(DecidedId(), -99);
  // The S typed before does not spoil the sequence: the keys typed are S, A, B, C, and the newest
  // three are compared.
  Key('A');
  Key('B');
  Key('B', true);  // a repeat is not typed
  EXPECT_EQ(DecidedId(), -99);
  Key('C');  // "A B C" typed, the newest last
  EXPECT_EQ(DecidedId(), 3);
  // Marks Ctrl as held without sending the key to a hook, so the S sent later meets the combo's
  // second key.
  ApplyKeyStateOfMessage(WM_KEYDOWN, VK_CONTROL, 0);

  // Held Ctrl with S while the area is focused.
  classSelecter s(&window_, &ctx());
  SelectItem* t = s.AddItem(1);
  SelectItemSetArea(*t, 0, 0, 10, 10);
  SelectItem* c = s.AddItem(2);
  c->kind = kItemCombo2;
  c->keySequence[0] = 'S';
  c->keySequence[1] = VK_CONTROL;
  c->relativeIndex = -5;  // runs off the list's front: no match
  s.focused = t;
  // The first selecter has already decided and is taken out, so that the next keys go to the new
  // one.
  window_.RemoveMessageHook(sel_.get());
  ASSERT_TRUE(window_.AddMessageHook(&s));
  Key('S');
  EXPECT_EQ(s.decided, nullptr);
  // One step back from item 2 is item 1, which has the focus, so the same key press now decides.
  c->relativeIndex = -1;
  Key('S');
  EXPECT_EQ(s.decided, c);
  window_.RemoveMessageHook(&s);

  // With NumberToCorsolArrow, NumPad8 moves up like the Up key; NumPad5 stays itself.
  sd().NumberToCorsolArrow = 1;
  classSelecter n(&window_, &ctx());
  SelectItem* first = n.AddItem(1);
  SelectItemSetArea(*first, 0, 0, 10, 10);
  SelectItem* second = n.AddItem(2);
  SelectItemSetArea(*second, 0, 20, 10, 30);
  // Up is the one key assigned for moving back, so a move on NumPad8 shows that it was translated
  // to Up first.
  AssignKeySet(n.prevKeys, {VK_UP});
  n.focused = second;
  ASSERT_TRUE(window_.AddMessageHook(&n));
  Key(VK_NUMPAD5);
  EXPECT_EQ(n.focused, second);
  Key(VK_NUMPAD8);
  EXPECT_EQ(n.focused, first);
  window_.RemoveMessageHook(&n);
}

TEST_F(SelecterTest, LinearNavigationStopsAtTheEndsAndKeyOverDecides) {
  Install();
  SelectItem* a = Area(1, 0, 0, 10, 10);
  SelectItem* skipped = Area(2, 0, 20, 10, 30);
  // Arrow keys step over this item, so Down goes from 1 straight to 3 and Up from 3 straight back
  // to 1.
  skipped->noKeyboardNavigation = 1;
  SelectItem* c = Area(3, 0, 40, 10, 50);
  sel_->focused = a;
  Key(VK_UP);
  EXPECT_EQ(sel_->focused, a);  // no wrap-around
  Key(VK_DOWN);
  EXPECT_EQ(sel_->focused, c);
  Key(VK_DOWN);
  EXPECT_EQ(sel_->focused, c);
  EXPECT_EQ(DecidedId(), -99);
  // Moving onto a key-over item decides it at once.
  a->keyOverPrevious = 1;
  // With this set, the decision made by moving the focus also stops the window's drawing, as
  // checked below.
  sel_->stopDrawingOnKeyOver = 1;
  Key(VK_UP);
  EXPECT_EQ(DecidedId(), 1);
  EXPECT_EQ(window_.drawingStopped.load(), 1);
}

// The lowest score wins: half the squared distance along the pressed direction plus the whole
// squared distance across it. For Up, the item straight above scores 800 and beats the slanting
// one at 1100, although that one is nearer. An item on the same centre would score 0 and always
// win, so it has to be left out.
TEST_F(SelecterTest, SpatialNavigationScoresAlongHalfAndAcrossWhole) {
  Install();
  sel_->navigationMode = kNavigateSpatial;
  SelectItem* centre = Area(1, 90, 90, 110, 110);      // (100, 100)
  SelectItem* above = Area(2, 90, 50, 110, 70);        // (100, 60): 0.5 * 40^2 = 800
  SelectItem* aslant = Area(3, 120, 70, 140, 90);      // (130, 80): 0.5 * 20^2 + 30^2 = 1100
  SelectItem* left = Area(4, 10, 90, 30, 110);         // (20, 100)
  SelectItem* sameCentre = Area(5, 95, 95, 105, 105);  // score 0: passed over
  (void)sameCentre;
  sel_->focused = centre;
  Key(VK_UP);
  EXPECT_EQ(sel_->focused, above);
  sel_->focused = centre;
  // With the best candidate disabled, the next lowest score is taken.
  above->disabled = 1;
  Key(VK_UP);
  EXPECT_EQ(sel_->focused, aslant);
  sel_->focused = centre;
  // For Left the axes change roles: 80 along and 0 across give 0.5 * 80^2 = 3200.
  Key(VK_LEFT);
  EXPECT_EQ(sel_->focused, left);
  Key(VK_LEFT);  // nothing further left
  EXPECT_EQ(sel_->focused, left);
}

TEST_F(SelecterTest, NeighbourLinksAndTabGroups) {
  Install();
  sel_->navigationMode = kNavigateNeighbours;
  SelectItem* a = Area(1, 0, 0, 10, 10);
  SelectItem* off = Area(2, 20, 0, 30, 10);
  SelectItem* c = Area(3, 40, 0, 50, 10);
  off->disabled = 1;
  a->right = off;
  // A disabled neighbour is passed through by its own link in the same direction, so one press of
  // Right goes from a over it to c.
  off->right = c;
  Key(VK_RIGHT);  // nothing focused: starts at the first eligible item
  EXPECT_EQ(sel_->focused, c);
  Key(VK_RIGHT);  // the chain ends
  EXPECT_EQ(sel_->focused, c);

  // Tab jumps to the first item after the next group head.
  classSelecter t(&window_, &ctx());
  t.tabEnabled = 1;
  SelectItem* items[4];
  for (int i = 0; i < 4; ++i) {
    items[i] = t.AddItem(i);
    SelectItemSetArea(*items[i], 0, i * 20, 10, i * 20 + 10);
  }
  // Heads at 0 and 2 form two groups. From item 1 the next head is 2, so Tab lands on 3; from 3 no
  // head follows, so the search restarts, meets head 0 and lands on 1.
  items[0]->keyOverPrevious = 1;  // group heads
  items[2]->keyOverPrevious = 1;
  t.focused = items[1];
  window_.RemoveMessageHook(sel_.get());
  ASSERT_TRUE(window_.AddMessageHook(&t));
  Key(VK_TAB);
  EXPECT_EQ(t.focused, items[3]);
  Key(VK_TAB);  // past the last head: from the first item again
  EXPECT_EQ(t.focused, items[1]);
  window_.RemoveMessageHook(&t);
}

TEST_F(SelecterTest, LooksFollowTheFocusAndQueueFocusSounds) {
  Layer* layer = AddLayer(20);
  Sprite* s[3];
  for (auto& p : s) {
    auto sprite = std::make_unique<Sprite>();
    p = sprite.get();
    layer->AddSprite(sprite);
  }
  SelectItem* a = Area(1, 0, 0, 10, 10);
  a->normalLook = s[0];
  a->focusedLook = s[1];
  a->focusSound = 12;
  // It shares id 1 with the area and is added later, so it stands directly behind it in the list,
  // which is what ties it to that area.
  SelectItem* companion = sel_->AddItem(1);
  companion->kind = kItemCompanion;
  companion->focusedLook = s[2];
  sel_->focused = a;
  sel_->ApplyFocusLooks();
  EXPECT_EQ(s[0]->drawable, 0);
  EXPECT_EQ(s[1]->drawable, 1);
  EXPECT_EQ(s[2]->drawable, 1);  // the companion follows the item before it
  EXPECT_EQ(a->lookState, kLookFocused);
  EXPECT_EQ(played_, (std::vector<int32_t>{12}));
  // Without the focus the normal look comes back. The companion has no normal look, so it simply
  // disappears.
  sel_->focused = nullptr;
  sel_->ApplyFocusLooks();
  EXPECT_EQ(s[0]->drawable, 1);
  EXPECT_EQ(s[1]->drawable, 0);
  EXPECT_EQ(s[2]->drawable, 0);
  EXPECT_EQ(a->lookState, kLookNormal);
}

TEST_F(SelecterTest, PointerMovesFocusHoverIndicatorsAndDecideOnHover) {
  Install();
  Layer* layer = AddLayer(20);
  Sprite* looks[3];
  for (auto& p : looks) {
    auto sprite = std::make_unique<Sprite>();
    p = sprite.get();
    layer->AddSprite(sprite);
  }
  SelectItem* a = Area(1, 0, 0, 10, 10);
  SelectItem* hover = sel_->AddItem(2);
  SelectItemSetArea(*hover, 30, 0, 40, 10);
  hover->kind = kItemHover;
  hover->normalLook = looks[0];
  hover->focusedLook = looks[1];
  hover->disabledLook = looks[2];  // the outside look
  hover->focusSound = 5;
  SelectItem* grab = Area(3, 60, 0, 70, 10);
  grab->decideOnHover = 1;
  sd().SelectIsCenterIndicateOn = 0;

  Send(WM_MOUSEMOVE, 0, MakeLParam(5, 5));
  // Moving the pointer over an area focuses it without deciding it.
  EXPECT_EQ(sel_->focused, a);
  // Leaving every area keeps the focus unless the selecter drops it off areas.
  Send(WM_MOUSEMOVE, 0, MakeLParam(20, 20));
  EXPECT_EQ(sel_->focused, a);
  // The flag takes effect at the next pointer move, not when it is set.
  sel_->loseFocusOffAreas = 1;
  Send(WM_MOUSEMOVE, 0, MakeLParam(21, 20));
  EXPECT_EQ(sel_->focused, nullptr);

  // A hover indicator never takes the focus; it shows its inside look and plays its sound.
  Send(WM_MOUSEMOVE, 0, MakeLParam(35, 5));
  EXPECT_EQ(sel_->focused, nullptr);
  EXPECT_EQ(hover->lookState, kLookFocused);
  EXPECT_EQ(looks[1]->drawable, 1);
  EXPECT_EQ(looks[2]->drawable, 0);
  Send(WM_MOUSEMOVE, 0, MakeLParam(50, 5));
  EXPECT_EQ(hover->lookState, kLookNormal);
  // Outside the area two looks are drawn together, the normal one and the outside one; inside, the
  // focused look is drawn and the outside one hidden.
  EXPECT_EQ(looks[0]->drawable, 1);
  EXPECT_EQ(looks[2]->drawable, 1);
  EXPECT_EQ(DecidedId(), -99);

  Send(WM_MOUSEMOVE, 0, MakeLParam(65, 5));
  // Reaching this area is enough to decide it; no button message was sent.
  EXPECT_EQ(DecidedId(), 3);
}

TEST_F(SelecterTest, ModeFlagsShowTheirIcons) {
  // Layer 30 supplies the image cell for the icons, while their sprites are put on layer 31.
  Layer* base = AddLayer(30, false);
  ASSERT_TRUE(base->image.Create(4, 4, 32));
  ASSERT_TRUE(base->image.SetSingleCell(0, 0, 4, 4, 0, 0, 0, 0));
  AddLayer(31);
  for (int slot : {kIconAutoMode, kIconAlreadySkip, kIconSkip})
    SetModeIcon(slot, ModeIconDef{31, slot * 10, 0, 30, 0});
  ApplySkipAutoModes(ctx(), true, false, true);
  EXPECT_TRUE(IsModeIconShown(ctx(), kIconAutoMode));
  EXPECT_FALSE(IsModeIconShown(ctx(), kIconAlreadySkip));
  EXPECT_TRUE(IsModeIconShown(ctx(), kIconSkip));
  // Auto goes off, read-skip comes on and skip stays. Layer 31 must then hold two sprites: the old
  // auto icon is gone and the skip icon was not added twice.
  ApplySkipAutoModes(ctx(), false, true, true);
  EXPECT_FALSE(IsModeIconShown(ctx(), kIconAutoMode));
  EXPECT_TRUE(IsModeIconShown(ctx(), kIconAlreadySkip));
  EXPECT_EQ(layers_.FindLayer(31)->SpritesHeld(), 2);
}

// ---- the blocking wait, from another thread ----

class SelecterWaitTest : public PlayerFixture {
 protected:
  // Waits that run out do so on the fake clock: each slice advances it.
  void SetUp() override {
    PlayerFixture::SetUp();
    player_.WaitEvent = [this](Event& e, uint32_t ms) -> uint32_t {
      // A short real wait lets another thread's decision in; the slice passes on the fake
      // clock.
      if (e.Wait(std::min<uint32_t>(ms, 2)) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
      // The clock moves only when the event was not set in the short real wait, so a wait that is
      // woken costs no fake time for that slice.
      clock_.Advance(ms);
      return WAIT_TIMEOUT;
    };
  }
  // Declared before the scope object that points to it, so it is destroyed after it.
  FakeTimeSource clock_;
  ScopedTimeSource clockScope_{&clock_};
};

TEST_F(SelecterWaitTest, ATimeOutGivesTheFocusedIdAnd258) {
  classSelecter s(&window_, &ctx());
  SelectItemSetArea(*s.AddItem(4), 0, 0, 10, 10);
  s.focused = s.FindItem(4);
  const uint32_t before = clock_.Now();
  // A time-out returns the focused item's id although nothing was decided, so a caller has to read
  // waitResult to tell it from a decision.
  EXPECT_EQ(s.Wait(1000), 4);
  EXPECT_EQ(s.waitResult, kWaitTimedOut);
  // The slices must add up to exactly the time asked for, without overshooting on the last one.
  EXPECT_EQ(clock_.Now() - before, 1000u);
  EXPECT_EQ(s.Wait(0), 4);
  EXPECT_EQ(s.waitResult, kWaitTimedOut);
  EXPECT_FALSE(Hooked());
}

TEST_F(SelecterWaitTest, AnEmptyListReturnsAtOnceWithoutAHook) {
  classSelecter s(&window_, &ctx());
  // Called on the test thread, where no one could send a message, so the test would hang if an
  // empty list blocked.
  EXPECT_EQ(s.WaitInfinite(), -1);
  EXPECT_EQ(s.waitResult, kWaitWoken);
}

TEST_F(SelecterWaitTest, ADecisionWakesTheWaitOnce) {
  classSelecter s(&window_, &ctx());
  SelectItemSetArea(*s.AddItem(1), 0, 0, 10, 10);
  SelectItemSetArea(*s.AddItem(2), 20, 0, 30, 10);
  std::atomic<int32_t> result{-99};
  RunAsync([&] { result = s.WaitInfinite(); });
  // The click must not be sent before the hook is in place, or the waiting selecter would never
  // see it.
  ASSERT_TRUE(WaitHooked());
  Click(25, 5);
  Click(5, 5);  // too late: the first decision stands
  // The waiting thread writes the result, so it has to finish before the checks read it.
  Join();
  EXPECT_EQ(result.load(), 2);
  EXPECT_EQ(s.waitResult, kWaitWoken);
  EXPECT_EQ(s.cancelled.load(), 0);
  EXPECT_FALSE(Hooked());
}

TEST_F(SelecterWaitTest, AbortsCancelAndADestroyedWindowCancels) {
  // Each way of aborting must give -1 and set cancelled. The rows that set just a flag send no
  // message, so the wait itself has to notice the flag.
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"message 2", [this] { window_.CancelHooks(); }},
      {"restart flag",
       [this] {
         sd().RestartFlag = 1;
         Send(WM_MOUSEMOVE, 0, MakeLParam(1, 1));
       }},
      {"window destroyed", [this] { window_.classWindow::WindowProc(nullptr, WM_DESTROY, 0, 0); }},
      // A request alone, with no message to the hook, ends the wait too.
      {"exit flag alone", [] { sd().ExitFlag = 1; }},
      {"quit flag alone", [] { sd().QuitFlag = 1; }},
      {"load flag alone", [] { sd().LoadRequestFlag = 1; }},
      {"restart flag alone", [] { sd().RestartFlag = 1; }},
  };
  auto clearFlags = [] {
    sd().ExitFlag = sd().QuitFlag = sd().LoadRequestFlag = sd().RestartFlag = 0;
  };
  for (const Case& c : cases) {
    // An earlier case may have marked the window destroyed or left a request pending, and either
    // would end this wait before its own action.
    window_.destroyed = 0;
    clearFlags();
    classSelecter s(&window_, &ctx());
    SelectItemSetArea(*s.AddItem(1), 0, 0, 10, 10);
    // A focused item is present on purpose: a time-out would return its id 1, while a cancel must
    // return -1.
    s.focused = s.FindItem(1);
    std::atomic<int32_t> result{-99};
    RunAsync([&] { result = s.WaitInfinite(); });
    ASSERT_TRUE(WaitHooked()) << c.what;
    c.act();
    Join();
    EXPECT_EQ(result.load(), -1) << c.what;
    EXPECT_EQ(s.cancelled.load(), 1) << c.what;
  }
  // The flags are shared state reached through sd(), so they are cleared for whatever runs next.
  window_.destroyed = 0;
  clearFlags();
}

TEST_F(SelecterWaitTest, AHookThatFindsNoSlotCancelsInsteadOfBlocking) {
  std::vector<std::unique_ptr<classSelecter>> fillers;
  // Takes up all the hook slots, so the selecter under test cannot be installed. No message could
  // then reach it, and blocking would last for ever.
  for (int i = 0; i < kHookSlotCount; ++i) {
    fillers.push_back(std::make_unique<classSelecter>(&window_, &ctx()));
    ASSERT_TRUE(window_.AddMessageHook(fillers.back().get()));
  }
  classSelecter s(&window_, &ctx());
  SelectItemSetArea(*s.AddItem(1), 0, 0, 10, 10);
  EXPECT_EQ(s.WaitInfinite(), -1);
  EXPECT_EQ(s.cancelled.load(), 1);
  // The fillers are destroyed when the test ends, so the window has to drop its pointers to them
  // first.
  for (auto& f : fillers) window_.RemoveMessageHook(f.get());
}

TEST_F(SelecterWaitTest, AHeldItemDecidesAtTheStart) {
  classSelecter s(&window_, &ctx());
  SelectItem* held = s.AddItem(3);
  SelectItemSetMouseButton(*held, kMouseLeft);
  held->held = 1;
  held->decideSound = 9;
  // The button is already down before the wait starts and no message follows, so the item must be
  // decided from the button state alone. Its decide sound is still played.
  window_.leftInput.Press(false);
  EXPECT_EQ(s.WaitInfinite(), 3);
  EXPECT_EQ(s.decided, held);
  EXPECT_EQ(played_, (std::vector<int32_t>{9}));
}

}  // namespace
}  // namespace quox
