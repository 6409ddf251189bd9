// What the screen model asks of the selection: highlights dropped when the
// selected text is written over or scrolled out, and moved when it scrolls.
#include <gtest/gtest.h>

#include <cstring>

#include "core/main.h"
#include "screen/screen.h"
#include "screen_helpers.h"
#include "support/mem.h"

namespace {

// A made selection from first to last (pivot at first), highlighted.
void select_range(SelPos first, SelPos last, int origin = 0) {
  // The selection is built by hand, without pointer events. The highlight covers whole rows, not
  // just first to last, so a test can look at column 0 of a selected row.
  selection.state = SEL_DONE;
  selection.origin_screen = static_cast<int16_t>(origin);
  selection.first = selection.pivot = first;
  selection.last = last;
  for (int r = first.row; r <= last.row; r++)
    for (int c = 0; c < win_state.ncol; c++) screen_rend_row(r)[c] |= REND_SELECTED;
}

// The range runs from row 2, column 3 to row 4, column 5, and its last cell counts as inside: a
// cursor at 4, 5 drops the selection, one at 4, 6 does not. A selection belonging to the other
// screen is left alone.
TEST(Selection, CursorOverlap) {
  struct Case {
    const char* name;
    Pos cursor;
    bool backwards;
    int origin;
    bool resets;
  } cases[] = {
      {"row strictly inside", {3, 0}, false, 0, true},
      {"pivot row before pivot", {2, 2}, false, 0, false},
      {"on the pivot", {2, 3}, false, 0, true},
      {"on the last cell", {4, 5}, false, 0, true},
      {"after the last cell", {4, 6}, false, 0, false},
      {"row above", {1, 0}, false, 0, false},
      {"row below", {5, 0}, false, 0, false},
      {"backwards, inside", {3, 9}, true, 0, true},
      {"backwards, before", {2, 2}, true, 0, false},
      {"made on the other screen", {3, 0}, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 6, 0);
    select_range({2, 3}, {4, 5}, c.origin);
    // A backwards selection has its pivot at the later end, so the overlap check must not take the
    // pivot for the start.
    if (c.backwards) std::swap(selection.pivot, selection.last);
    screen.row = static_cast<int16_t>(c.cursor.row);
    screen.col = static_cast<int16_t>(c.cursor.col);
    sel_check_overlap();
    EXPECT_EQ(selection.state == SEL_NONE, c.resets);
    EXPECT_EQ((rend_at(3, 0) & REND_SELECTED) == 0, c.resets);
  }
}

// A positive count scrolls up. Row 1 moved by 2 becomes row -1, which exists only with scrollback;
// without it the selection is dropped. Moved down by 5 it would be row 6, below the last row 5,
// and is dropped as well. Otherwise the highlight has to travel with the cells.
TEST(Selection, ScrollingMovesOrDropsIt) {
  struct Case {
    const char* name;
    int save_lines;
    int scroll;
    bool resets;
    int first_row;
  } cases[] = {
      {"moves into the scrollback", 5, 2, false, -1},
      {"moves down", 5, -1, false, 2},
      {"leaves without scrollback", 0, 2, true, 0},
      {"leaves at the bottom", 5, -5, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 6, c.save_lines);
    select_range({1, 0}, {1, 4});
    screen.row = 5;
    scroll_rows(0, 5, c.scroll, 0);
    EXPECT_EQ(selection.state == SEL_NONE, c.resets);
    if (!c.resets) {
      EXPECT_EQ(selection.first.row, c.first_row);
      EXPECT_EQ(selection.last.row, c.first_row);
      EXPECT_TRUE(rend_at(c.first_row, 0) & REND_SELECTED);
    }
  }
}

TEST(Selection, ResetClearsHighlightOfTheShownBuffer) {
  reset_terminal(10, 4, 5);
  put("a\r\nb\r\nc\r\nd\r\ne");
  select_range({-1, 0}, {2, 3});
  sel_reset();
  EXPECT_EQ(selection.state, SEL_NONE);
  for (int r = -1; r < 4; r++)
    for (int c = 0; c < 10; c++) EXPECT_EQ(rend_at(r, c) & REND_SELECTED, 0u);

  // On the alternate screen only the screen rows are cleared.
  select_range({-1, 0}, {0, 3});
  screen_select(1);
  select_range({0, 0}, {0, 3}, 1);
  sel_reset();
  EXPECT_EQ(rend_at(0, 0) & REND_SELECTED, 0u);
  EXPECT_TRUE(rend_at(-1, 0) & REND_SELECTED);
}

TEST(Selection, LostFreesTheText) {
  reset_terminal(10, 4, 0);
  // sel_lost releases this buffer, so it has to come from mem_alloc and not from a literal or the
  // stack.
  selection.data = static_cast<unsigned char*>(mem_alloc(4));
  std::memcpy(selection.data, "abc", 4);
  selection.length = 3;
  select_range({0, 0}, {0, 3});
  sel_lost();
  EXPECT_EQ(selection.data, nullptr);
  EXPECT_EQ(selection.length, 0u);
  EXPECT_EQ(selection.state, SEL_NONE);
  EXPECT_EQ(rend_at(0, 0) & REND_SELECTED, 0u);
}

}  // namespace
