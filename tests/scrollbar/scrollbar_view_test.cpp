// The anchor's geometry for a view, and what presses, releases and drags on
// the scrollbar do to the view and to the child, driven without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "term/term.h"

namespace {

// A trough of 246 pixels: 123 lines (23 + 100 of history) map to 2 pixels each.
inline constexpr int TOP = 13;
// Both edges still count as trough: a press at y 13 acts on the trough, and one at 12 on the up
// arrow.
inline constexpr int BOTTOM = 259;

// The top is 13 plus two pixels for each line above the view: view 50 has 100 - 50 = 50 lines
// above it, so the anchor is 113 to 159. At view 3 it is 207 to 253; a minimum of 60 would end at
// 267, past 259, so it is pushed up to 199 to 259. Only a drag then asks for the live screen. One
// row without history makes zero lines to divide by and must still give a valid anchor.
TEST(AnchorRange, FollowsTheViewAndKeepsItsMinimumSize) {
  struct Case {
    const char* what;
    int nrow, history, view;
    unsigned min;
    bool dragging;
    int top, bottom;
    bool to_live;
  };
  const Case cases[] = {
      {"no history: the anchor fills the trough", 24, 0, 0, 0, false, TOP, BOTTOM, false},
      {"live screen: the bottom 23/123", 24, 100, 0, 0, false, BOTTOM - 46, BOTTOM, false},
      {"fully back: the top 23/123", 24, 100, 100, 0, false, TOP, TOP + 46, false},
      {"halfway", 24, 100, 50, 0, false, TOP + 100, TOP + 146, false},
      {"a minimum grows the anchor downwards", 24, 100, 100, 60, false, TOP, TOP + 60, false},
      {"and upwards from the trough's end", 24, 100, 0, 60, false, BOTTOM - 60, BOTTOM, false},
      {"a drag pushed against the end goes live", 24, 100, 0, 60, true, BOTTOM - 60, BOTTOM, true},
      {"near the end it is pushed up as well", 24, 100, 3, 60, true, BOTTOM - 60, BOTTOM, true},
      {"keys near the end keep their view", 24, 100, 3, 60, false, BOTTOM - 60, BOTTOM, false},
      {"a minimum already met changes nothing", 24, 100, 100, 40, true, TOP, TOP + 46, false},
      {"a minimum of the whole trough is ignored", 24, 100, 100, 246, true, TOP, TOP + 46, false},
      {"one row and no history", 1, 0, 0, 0, false, TOP, TOP + MIN_VISIBLE_ANCHOR, false},
  };
  for (const Case& c : cases) {
    AnchorRange a = scrollbar_anchor_range(TOP, BOTTOM, c.nrow, c.history, c.view,
                                           static_cast<uint16_t>(c.min), c.dragging);
    EXPECT_EQ(a.top, c.top) << c.what;
    EXPECT_EQ(a.bottom, c.bottom) << c.what;
    EXPECT_EQ(a.to_live, c.to_live) << c.what;
  }
}

// Scrollbacks many times the trough's height: the proportional anchor is a
// pixel or less, and stays visible at its smallest size without moving the
// view.  A trough of 320 pixels, 24 rows.
TEST(AnchorRange, LargeScrollbacksKeepAVisibleAnchorInItsPlace) {
  // Divisions round down. With 5000 lines at view 0 the top is 320 * 5000 / 5023 = 318, plus 13 is
  // 331, which leaves two pixels to the end at 333. The smallest size then moves the top up to 329
  // instead of letting the bottom leave the trough.
  struct Case {
    int history, view;
    unsigned min;
    int top, bottom;
  };
  const Case cases[] = {
      {1000, 0, 0, 325, 333},     // 320000 / 1023 = 312: eight pixels
      {1000, 1000, 0, 13, 20},    // 7360 / 1023 = 7
      {5000, 0, 0, 329, 333},     // 331-333 grown upwards from the end
      {5000, 2500, 0, 172, 176},  // 172-173 grown downwards
      {5000, 5000, 0, 13, 17},    // 13-14
      {32767, 0, 0, 329, 333},
      {32767, 1, 0, 329, 333},
      {32767, 16000, 0, 176, 180},  // 5365440 / 32790 = 163: no pixel of its own
      {32767, 32767, 0, 13, 17},
      {32767, 100, 12, 321, 333},  // a larger minimum wins, and keys keep the view
  };
  for (const Case& c : cases) {
    AnchorRange a =
        scrollbar_anchor_range(13, 333, 24, c.history, c.view, static_cast<uint16_t>(c.min), false);
    EXPECT_EQ(a.top, c.top) << c.history << " lines, view " << c.view;
    EXPECT_EQ(a.bottom, c.bottom) << c.history << " lines, view " << c.view;
    EXPECT_FALSE(a.to_live) << c.history << " lines, view " << c.view;
  }
}

// For every trough height and scrollback size the anchor stays inside the
// trough, keeps its smallest size, and moves up as the view goes back.
TEST(AnchorRange, StaysInTheTroughForEverySize) {
  std::vector<int> histories;
  // Every size up to 64 is tried, then steps of 397 keep the run short. The steps would miss
  // 32767, the largest 16-bit value, so it is added afterwards.
  for (int history = 0; history < 32767; history += history < 64 ? 1 : 397)
    histories.push_back(history);
  histories.push_back(32767);
  for (int bottom : {14, 16, 17, 18, 40, 333, 1000, 32000}) {
    // A trough no taller than the smallest anchor cannot keep that size, so there the test asks
    // only that the anchor is not inverted. The first bottoms in the list lie around this limit.
    const int smallest = bottom - 13 > MIN_VISIBLE_ANCHOR ? MIN_VISIBLE_ANCHOR : 0;
    for (int history : histories) {
      int last_top = bottom;
      for (int view = 0; view <= history; view += history < 64 ? 1 : 113) {
        AnchorRange a = scrollbar_anchor_range(13, bottom, 24, history, view, 0, false);
        std::string what =
            std::to_string(bottom) + " " + std::to_string(history) + " " + std::to_string(view);
        ASSERT_GE(a.top, 13) << what;
        ASSERT_LE(a.bottom, bottom) << what;
        ASSERT_GE(a.bottom - a.top, smallest) << what;
        // Equal tops are allowed: with long histories many neighbouring views share one pixel.
        // Going back may not move the anchor down, though.
        ASSERT_LE(a.top, last_top) << what;
        last_top = a.top;
      }
    }
  }
  // The extreme sizes: 32766 lines times 31987 pixels is more than a billion, far beyond what a
  // 16-bit step of the calculation could hold.
  AnchorRange a = scrollbar_anchor_range(13, 32000, 32767, 32767, 32767, 0, false);
  EXPECT_EQ(a.top, 13);
  EXPECT_GT(a.bottom, 13);
  EXPECT_LE(a.bottom, 32000);
}

// A 24-row terminal with 100 lines of history and a shown scrollbar.
class ScrollbarModel : public testing::Test {
 protected:
  // 200 lines on 24 rows overfill the history, so it stops at its limit of 100. The assertion
  // matters because the expected positions in these tests count on 23 + 100 lines.
  void SetUp() override {
    reset_terminal(80, 24, 100);
    std::string lines;
    for (int i = 0; i < 200; i++) lines += "line " + std::to_string(i) + "\r\n";
    feed(lines);
    ASSERT_EQ(win_state.history_lines, 100);
    take_replies();
    scrollbar.state = SB_IDLE;
    scrollbar.trough_top = TOP;
    scrollbar.trough_bottom = BOTTOM;
    min_anchor_size = 0;
    scrollbar_grab_offset = 0;
  }
  void TearDown() override {
    // These are globals, so a scrollbar left shown or a minimum left set would leak into later
    // tests.
    scrollbar = Scrollbar{SB_HIDDEN, 0, 0, 0, 0, 0};
    min_anchor_size = 0;
    scrollbar_grab_offset = 0;
  }
  // Drawing works out the anchor for the new view, so anchor_top and anchor_bottom are current
  // before a test presses or compares. During a drag it may also change the view itself.
  void view_at(int offset) {
    win_state.view_offset = static_cast<int16_t>(offset);
    scrollbar_draw(1);
  }
};

TEST_F(ScrollbarModel, DrawingRecomputesTheAnchorAndMinimumMovesTheViewToTheLiveScreen) {
  struct Case {
    int32_t min_option;
    int view, view_after, top, bottom;
  };
  const Case cases[] = {
      {0, 3, 3, BOTTOM - 52, BOTTOM - 6},
      {60, 3, 0, BOTTOM - 60, BOTTOM},
      {60, 100, 100, TOP, TOP + 60},
      {0x10000 + 60, 3, 0, BOTTOM - 60, BOTTOM},  // only the low 16 bits count
      {0x10000, 3, 3, BOTTOM - 52, BOTTOM - 6},
  };
  // Drawing moves the view only in a real drag, which takes this state together with a grab offset
  // other than 0. The part below clears the offset first and then the state, to show that the view
  // then stays.
  scrollbar.state = SB_DRAGGING;
  scrollbar_grab_offset = 5;
  for (const Case& c : cases) {
    min_anchor_size = c.min_option;
    view_at(c.view);
    EXPECT_EQ(win_state.view_offset, c.view_after) << c.min_option << " at " << c.view;
    EXPECT_EQ(scrollbar.anchor_top, c.top) << c.min_option << " at " << c.view;
    EXPECT_EQ(scrollbar.anchor_bottom, c.bottom) << c.min_option << " at " << c.view;
  }
  scrollbar_grab_offset = 0;
  min_anchor_size = 60;
  view_at(3);
  EXPECT_EQ(win_state.view_offset, 3) << "after the drag's release, the view stays";
  scrollbar.state = SB_IDLE;
  view_at(4);
  EXPECT_EQ(win_state.view_offset, 4) << "scrolled by keys, the view stays";
  min_anchor_size = 0;
  view_at(3);
  scrollbar.state = SB_HIDDEN;
  // View 7 would put the top at 13 + 93 * 2 = 199. It must stay at 207, the value computed for
  // view 3, since a hidden scrollbar draws nothing and returns 0.
  win_state.view_offset = 7;
  EXPECT_EQ(scrollbar_draw(1), 0);
  EXPECT_EQ(scrollbar.anchor_top, BOTTOM - 52) << "a hidden scrollbar computes nothing";
}

// A report other than 0 sends keys to the child and leaves the view alone. Otherwise button 3
// pages by 23 lines, one less than the rows. Button 1 on the anchor remembers the distance from
// its top, 230 - 213 = 17; on the top edge itself it is 1, because 0 means that nothing is held.
// Button 2 takes the middle: at y 36 the anchor becomes 13 to 59, which is view 100.
TEST_F(ScrollbarModel, PressesPageHoldDragOrReport) {
  const unsigned X11 = MODE_MOUSE_X11, X10 = MODE_MOUSE_X10;
  struct Case {
    const char* what;
    int view;  // before the press; the anchor is computed for it
    int y;
    unsigned button, report;
    std::string sent;
    int view_after;
    int16_t state;
    int grab;
  };
  // At view 0 the anchor is 213-259, at view 100 it is 13-59.
  const Case cases[] = {
      {"reported: up arrow", 0, 5, Button1, X11, "\033[A", 0, SB_IDLE, 0},
      {"reported: down arrow", 0, 265, Button3, X10, "\033[B", 0, SB_IDLE, 0},
      {"reported: button 1 in the trough", 0, 100, Button1, X11, "\033[6~", 0, SB_IDLE, 0},
      {"reported: button 2 in the trough", 0, 100, Button2, X11, "\f", 0, SB_IDLE, 0},
      {"reported: button 3 in the trough", 0, 100, Button3, X11, "\033[5~", 0, SB_IDLE, 0},
      {"reported: button 4 sends nothing", 0, 100, Button4, X11, "", 0, SB_IDLE, 0},
      {"up arrow scrolls a line and holds", 0, 5, Button1, 0, "", 1, SB_UP_HELD, 0},
      {"up arrow at the top does not hold", 100, 12, Button2, 0, "", 100, SB_IDLE, 0},
      {"down arrow scrolls a line and holds", 5, 265, Button1, 0, "", 4, SB_DOWN_HELD, 0},
      {"down arrow on the live screen", 0, 260, Button1, 0, "", 0, SB_IDLE, 0},
      {"button 3 above the anchor pages back", 0, 100, Button3, 0, "", 23, SB_IDLE, 0},
      {"button 3 below the anchor pages on", 100, 200, Button3, 0, "", 77, SB_IDLE, 0},
      {"button 3 on the anchor drags", 0, 230, Button3, 0, "", 0, SB_DRAGGING, 0},
      {"button 1 above the anchor pages back", 0, 13, Button1, 0, "", 23, SB_IDLE, 1},
      {"button 1 on the anchor drags where taken", 0, 230, Button1, 0, "", 0, SB_DRAGGING, 17},
      {"button 1 on the anchor's top edge", 0, 213, Button1, 0, "", 0, SB_DRAGGING, 1},
      {"button 2 centres the anchor on the pointer", 0, 36, Button2, 0, "", 100, SB_DRAGGING, 23},
      {"button 2 on the anchor stays", 0, 236, Button2, 0, "", 0, SB_DRAGGING, 23},
      {"button 4 in the trough does nothing", 50, 100, Button4, 0, "", 50, SB_IDLE, 0},
  };
  for (const Case& c : cases) {
    view_at(c.view);
    scrollbar.state = SB_DRAGGING;  // a press starts from idle, whatever came before
    scrollbar_grab_offset = 0;
    arrow_repeat_countdown = 0;
    XButtonEvent ev{};
    ev.y = c.y;
    ev.button = c.button;
    scrollbar_button_press(&ev, c.report);
    EXPECT_EQ(take_replies(), c.sent) << c.what;
    EXPECT_EQ(win_state.view_offset, c.view_after) << c.what;
    EXPECT_EQ(scrollbar.state, c.state) << c.what;
    EXPECT_EQ(scrollbar_grab_offset, c.grab) << c.what;
    bool on_arrow = c.y < TOP || c.y > BOTTOM;
    // An unreported press on an arrow starts the countdown at 40 even when there is no line left
    // to scroll and the arrow is not held.
    EXPECT_EQ(arrow_repeat_countdown, on_arrow && c.report == 0 ? 40 : 0) << c.what;
  }
}

// After a drag's release the state stays SB_DRAGGING, and it is the cleared grab offset that tells
// drawing the anchor is no longer held.
TEST_F(ScrollbarModel, ReleaseEndsAHeldArrowButNotADrag) {
  const int16_t states[][2] = {{SB_UP_HELD, SB_IDLE},
                               {SB_DOWN_HELD, SB_IDLE},
                               {SB_DRAGGING, SB_DRAGGING},
                               {SB_IDLE, SB_IDLE}};
  for (const auto& s : states) {
    scrollbar.state = s[0];
    scrollbar_grab_offset = 9;
    scrollbar_button_release();
    EXPECT_EQ(scrollbar.state, s[1]) << s[0];
    EXPECT_EQ(scrollbar_grab_offset, 0) << s[0];
  }
}

TEST_F(ScrollbarModel, DraggingKeepsTheAnchorWhereThePointerHoldsIt) {
  view_at(0);
  XButtonEvent press{};
  press.y = 36;
  press.button = Button2;
  scrollbar_button_press(&press, 0);
  // The middle of the anchor is 36 plus two pixels for each line, so these even positions are met
  // exactly; an odd one would be rounded.
  for (int y : {136, 200, 236, 80, 36}) {
    XMotionEvent motion{};
    motion.y = y;
    scrollbar_motion(&motion);
    EXPECT_EQ((scrollbar.anchor_top + scrollbar.anchor_bottom) / 2, y);
    EXPECT_EQ(refresh_screens, 0) << "the next input byte refreshes";
  }
  XMotionEvent beyond{};
  // Far below the trough the view stops at the live screen and the anchor at the trough's end.
  beyond.y = 1000;
  scrollbar_motion(&beyond);
  EXPECT_EQ(win_state.view_offset, 0);
  EXPECT_EQ(scrollbar.anchor_bottom, BOTTOM);

  // The grab offset from the press is still set, so the state alone must stop this motion;
  // followed, y 36 would bring the view back to 100.
  scrollbar.state = SB_IDLE;
  XMotionEvent idle{};
  idle.y = 36;
  scrollbar_motion(&idle);
  EXPECT_EQ(win_state.view_offset, 0) << "motion without a drag is ignored";
}

}  // namespace
