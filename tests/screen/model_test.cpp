// The screen model's lifecycle: sizing and resizing, the alternate screen,
// cursor saving, renditions and character sets, full reset.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/main.h"
#include "screen/screen.h"
#include "screen_helpers.h"
#include "xwin/xwin.h"

namespace {

using Rows = std::vector<std::string>;

// Writes lines "L0", "L1", ... one per row, the cursor staying on the last.
void write_lines(int count) {
  // The line break goes before a line, not after it, so the last line does not scroll the screen
  // once more. On 6 rows, 9 lines leave L3 to L8 in view and push L0 to L2 out at the top.
  for (int i = 0; i < count; i++) put((i ? "\r\n" : "") + std::string("L") + std::to_string(i));
}

void resize(int cols, int rows) {
  win_state.ncol = static_cast<int16_t>(cols);
  win_state.nrow = static_cast<int16_t>(rows);
  screen_fit_size();
}

// Each case starts on 6 rows. Shrinking to 3 after 9 lines finds 3 lines of history and moves 3
// more up, leaving L6 to L8 in view. After 7 lines there is 1 line of history, one row moves up,
// and L2 to L4 stay. Growing takes lines back: 16 lines leave 10 in history, 9 rows fetch 3 of
// them, and L6 is the newest of the other 7. When history runs out, blank rows fill the bottom.
TEST(Resize, Rows) {
  struct Case {
    const char* name;
    int save_lines, lines, new_rows;
    Rows rows;
    int cursor_row, history;
    std::string newest_scrollback;
  } cases[] = {
      {"shrink with scrollback", 10, 9, 3, {"L6", "L7", "L8"}, 2, 6, "L5"},
      {"shrink with short history", 10, 7, 3, {"L2", "L3", "L4"}, 2, 2, "L1"},
      {"shrink without scrollback", 0, 6, 3, {"L0", "L1", "L2"}, 2, 0, ""},
      {"grow with ten lines of history",
       20,
       16,
       9,
       {"L7", "L8", "L9", "L10", "L11", "L12", "L13", "L14", "L15"},
       8,
       7,
       "L6"},
      {"grow without history", 10, 3, 9, {"L0", "L1", "L2", "", "", "", "", "", ""}, 2, 0, ""},
      {"grow beyond history",
       10,
       8,
       12,
       {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "", "", "", ""},
       7,
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 6, c.save_lines);
    write_lines(c.lines);
    resize(10, c.new_rows);
    EXPECT_EQ(screen_lines(), c.rows);
    EXPECT_EQ(screen.row, c.cursor_row);
    EXPECT_EQ(win_state.history_lines, c.history);
    if (c.history > 0) {
      EXPECT_EQ(row_text(-1), c.newest_scrollback);
    }
    for (int r = 0; r < c.new_rows; r++) {
      if (c.rows[r].empty()) {
        EXPECT_EQ(row_length(r), 0) << "row " << r;
      }
    }
    EXPECT_EQ(screen.region_bottom, c.new_rows - 1);
    // Every row of both screens and of the drawn image has the new size.
    screen_select(1);
    // The alternate screen is written on its new last row, and the drawn image is read there in
    // the last column. Buffers still sized for 6 rows would be indexed past their end in the cases
    // that grow to 9 or 12.
    screen.row = static_cast<int16_t>(c.new_rows - 1);
    put("alt");
    screen_select(0);
    EXPECT_EQ(shown_text[c.new_rows - 1][9], ' ');
  }
}

// On 3 rows of 10 cells the 13 characters wrap after the 9, and that wrap scrolls the first line
// into the history. A resize cuts or pads rows but does not join them: at 5 columns row 1 keeps
// 01234, at 15 it keeps its ten digits, and abc stays on row 2.
TEST(Resize, Columns) {
  struct Case {
    const char* name;
    int new_cols;
    Rows rows;
    std::vector<int> lengths;
  } cases[] = {
      {"narrow", 5, {"01234", "abc"}, {5, 3}},
      {"widen", 15, {"0123456789", "abc"}, {15, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 3, 5);
    put("scrolled\r\n\r\n0123456789abc");
    // The resize has to start from a wrapped row, where a marker stands in place of the length.
    // Afterwards the row is expected to report the new width, 5 or 15, as its length.
    ASSERT_EQ(row_length(1), LINE_WRAPPED);
    resize(c.new_cols, 3);
    EXPECT_EQ(row_text(1), c.rows[0]);
    EXPECT_EQ(row_text(2), c.rows[1]);
    EXPECT_EQ(row_length(1), c.lengths[0]);
    EXPECT_EQ(row_length(2), c.lengths[1]);
    EXPECT_EQ(row_text(-1), std::string("scrolled").substr(0, c.new_cols));
    EXPECT_EQ(row_length(-1), std::min(8, c.new_cols));
    // The loop has work only in the widened case, for columns 10 to 14. New cells need the default
    // rendition in both screens and the drawn image, rather than whatever the allocation
    // contained.
    for (int col = 10; col < c.new_cols; col++) {
      EXPECT_EQ(char_at(1, col), ' ');
      EXPECT_EQ(rend_at(1, col), REND_DEFAULT);
      EXPECT_EQ(swap_screen.rend[0][col], REND_DEFAULT);
      EXPECT_EQ(shown_rend[0][col], REND_DEFAULT);
    }
  }
}

TEST(Resize, ColumnLimitIsClamped) {
  reset_terminal(250, 4, 0);
  EXPECT_EQ(win_state.ncol, COLUMN_LIMIT);
  put(std::string(COLUMN_LIMIT, 'a') + "b");
  EXPECT_EQ(row_length(0), LINE_WRAPPED);
  EXPECT_EQ(row_text(1), "b");

  reset_terminal(80, 4, 0);
  resize(INT16_MAX, 4);
  EXPECT_EQ(win_state.ncol, COLUMN_LIMIT);
  // Filling the row exactly must leave the plain length COLUMN_LIMIT, so that a full row can still
  // be told apart from a wrapped one.
  put(std::string(COLUMN_LIMIT, 'c'));
  EXPECT_EQ(row_length(0), COLUMN_LIMIT);
}

TEST(Resize, InvalidSizesTakeDefaults) {
  reset_terminal(0, -3, -7);
  EXPECT_EQ(win_state.ncol, 80);
  EXPECT_EQ(win_state.nrow, 24);
  EXPECT_EQ(win_state.save_lines, 0);
  put("x");
  EXPECT_EQ(row_text(0), "x");
}

TEST(Resize, HugeScrollbackStaysIndexable) {
  reset_terminal(10, 24, INT16_MAX);
  EXPECT_LE(win_state.save_lines + win_state.nrow, INT16_MAX);
  // These 32867 line feeds exceed the whole buffer, so the scrollback fills up and the oldest
  // lines drop out. The text lands in column 0 of the bottom row, as nothing has moved the cursor
  // sideways.
  std::string run(INT16_MAX + 100, '\n');
  run += "end";
  put(run);
  EXPECT_EQ(win_state.history_lines, win_state.save_lines);
  EXPECT_EQ(row_text(23), "end");
  // The buffer is full: the screen cannot grow without leaving the index range.
  resize(10, 30);
  EXPECT_LE(win_state.save_lines + win_state.nrow, INT16_MAX);
  EXPECT_EQ(row_text(win_state.nrow - 1), "end");
}

// The 16-bit bound on scrollback plus rows takes lines from the scrollback,
// never rows from the window, and gives them back when the window shrinks.
TEST(Resize, TheRowsInViewComeBeforeTheScrollback) {
  // Scrollback plus rows must stay within 32767. Growing to 100 rows leaves 32667 lines from a
  // request of 32767, and 1000 rows leave 31767 from a request of 32000. The last case needs 1100
  // in total and keeps its 1000.
  struct Case {
    int save_lines, new_rows, kept_save_lines;
  } cases[] = {
      {INT16_MAX, 100, INT16_MAX - 100},
      {32000, 1000, INT16_MAX - 1000},
      {1000, 100, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save_lines);
    reset_terminal(10, 24, c.save_lines);
    // Read after the reset, because a request of 32767 is already lowered there to fit beside the
    // 24 rows.
    int capacity = win_state.save_lines;
    resize(10, c.new_rows);
    EXPECT_EQ(win_state.nrow, c.new_rows);
    EXPECT_EQ(win_state.save_lines, c.kept_save_lines);
    EXPECT_EQ(screen.region_bottom, c.new_rows - 1);
    feed("\033[" + std::to_string(c.new_rows) + "Hbottom");
    EXPECT_EQ(row_text(c.new_rows - 1), "bottom");
    resize(10, 24);
    EXPECT_EQ(win_state.save_lines, capacity);
  }

  // A full buffer: lines come back onto the taller screen and return to the
  // scrollback when it shrinks again, none lost either way.
  reset_terminal(10, 24, INT16_MAX);
  // The buffer has room for this many lines, so 100 more drop L0 to L99 and make L100 the oldest.
  // At 100 rows, 76 lines return to the screen and the scrollback limit falls by 76, which keeps
  // L100. Back at 24 rows, the same 76 move up again.
  const int full = win_state.save_lines + 24, lines = full + 100;
  write_lines(lines);
  ASSERT_EQ(win_state.history_lines, full - 24);
  resize(10, 100);
  EXPECT_EQ(win_state.history_lines, win_state.save_lines);
  EXPECT_EQ(row_text(-win_state.history_lines), "L100");
  EXPECT_EQ(row_text(0), "L" + std::to_string(lines - 100));
  EXPECT_EQ(row_text(99), "L" + std::to_string(lines - 1));
  EXPECT_EQ(screen.row, 99);
  resize(10, 24);
  EXPECT_EQ(win_state.history_lines, full - 24);
  EXPECT_EQ(row_text(-win_state.history_lines), "L100");
  EXPECT_EQ(row_text(-1), "L" + std::to_string(lines - 25));
  EXPECT_EQ(row_text(0), "L" + std::to_string(lines - 24));
  EXPECT_EQ(screen.row, 23);
}

TEST(Resize, TabStopsReturnToEveryEighthColumn) {
  reset_terminal(80, 24, 0);
  // The stops are changed before the resize, with the cursor at column 3 for the second call. A
  // stop left there would fail, as 3 is no multiple of 8. The loop also covers the new columns 80
  // to 99.
  set_tab_stop(-1);
  screen.col = 3;
  set_tab_stop(1);
  resize(100, 24);
  for (int col = 0; col < 100; col++) EXPECT_EQ(tab_stops[col] != 0, col % 8 == 0) << col;
}

TEST(Resize, CursorsStayOnTheSmallerScreen) {
  reset_terminal(10, 6, 0);
  // Both screens have their cursor in the last cell. The inactive one must be clamped from 5, 9 to
  // 2, 4 as well, or switching to it would bring back a cursor outside the buffer.
  screen.row = 5;
  screen.col = 9;
  screen_select(1);
  screen.row = 5;
  screen.col = 9;
  screen_select(0);
  resize(5, 3);
  EXPECT_EQ(cursor(), (Pos{2, 4}));
  screen_select(1);
  EXPECT_EQ(cursor(), (Pos{2, 4}));
  put("x");
  EXPECT_EQ(row_text(2), "    x");
}

TEST(Resize, ReleaseLeavesTheModelReusable) {
  reset_terminal(10, 4, 5);
  put("a\r\nb\r\nc\r\nd\r\ne");
  screen_release();
  EXPECT_EQ(alloc_nrow, -1);
  EXPECT_EQ(alloc_ncol, -1);
  EXPECT_EQ(screen.text, nullptr);
  EXPECT_EQ(swap_screen.text, nullptr);
  EXPECT_EQ(shown_text, nullptr);
  EXPECT_EQ(tab_stops, nullptr);
  EXPECT_EQ(screen_select(1), 0);  // only records the number
  EXPECT_EQ(active_screen, 1);
  screen_release();
  reset_terminal(12, 3, 2);
  put("again");
  EXPECT_EQ(row_text(0), "again");
}

// screen_select returns the number of the screen active before the call, so selecting 1 twice
// gives 0 and then 1. Text, cursor position, character set and insert mode come back with their
// screen. A hidden cursor does not: the flags of both screens are expected to have it visible
// again after a switch.
TEST(AlternateScreen, SwitchingKeepsEachScreen) {
  reset_terminal(10, 4, 5);
  put("primary");
  charset_select(1);
  set_insert_mode(1);
  set_cursor_visible(0);
  EXPECT_EQ(screen_select(1), 0);
  EXPECT_EQ(row_text(0), "");
  EXPECT_EQ(cursor(), (Pos{0, 0}));
  EXPECT_EQ(screen.flags, SF_DEFAULTS);
  put("alt");
  set_cursor_visible(0);
  EXPECT_EQ(screen_select(1), 1);
  EXPECT_EQ(screen_select(0), 1);
  EXPECT_EQ(row_text(0), "primary");
  EXPECT_EQ(cursor(), (Pos{0, 7}));
  EXPECT_EQ(screen.charset, 1);
  EXPECT_EQ(screen.flags, SF_DEFAULTS | SF_INSERT_MODE);
  EXPECT_EQ(swap_screen.flags, SF_DEFAULTS);
  screen_select(1);
  EXPECT_EQ(row_text(0), "alt");
}

TEST(AlternateScreen, SelectResetsTheView) {
  reset_terminal(10, 4, 5);
  win_state.history_lines = 3;
  win_state.view_offset = 2;
  screen_select(0);
  EXPECT_EQ(win_state.view_offset, 0);
}

uint32_t fg(uint32_t i) { return i << REND_FG_SHIFT; }
uint32_t bg(uint32_t i) { return i << REND_BG_SHIFT; }

TEST(Rendition, BrightAndNormalColours) {
  // attribute 0 means rendition_set_color(index, which); otherwise rendition_set(on, attribute).
  struct Case {
    // A bright colour has an index 8 above its normal one. With a default foreground of 2, bold
    // turns the default into 10. Turning bold off maps 10 back to the default, whereas 11 falls to
    // 3, a colour of its own. Blink does the same for the background, where 9 becomes 17. Index 11
    // is stored as 3 without bold, and 39 and 49 bring back the defaults.
    const char* name;
    int depth;
    uint32_t fgbg, start;
    int on;
    uint32_t attribute;
    int index;
    uint32_t which, expect;
  } cases[] = {
      {"bold, foreground not a normal colour", 24, REND_DEFAULT, REND_DEFAULT, 1, REND_BOLD, 0, 0,
       REND_DEFAULT | REND_BOLD},
      {"bold brightens the default", 24, fg(2) | bg(1), REND_DEFAULT, 1, REND_BOLD, 0, 0,
       REND_BOLD | fg(10) | bg(1)},
      {"bold off returns to the default", 24, fg(2) | bg(1), REND_BOLD | fg(10) | bg(1), 0,
       REND_BOLD, 0, 0, REND_DEFAULT},
      {"bold off keeps a chosen colour", 24, fg(2) | bg(1), REND_BOLD | fg(11) | bg(1), 0,
       REND_BOLD, 0, 0, fg(3) | bg(1)},
      {"bold brightens a colour", 24, REND_DEFAULT, fg(3) | bg(1), 1, REND_BOLD, 0, 0,
       REND_BOLD | fg(11) | bg(1)},
      {"colour while bold", 24, REND_DEFAULT, REND_BOLD | bg(1), 1, 0, 3, REND_BOLD,
       REND_BOLD | fg(11) | bg(1)},
      {"bright colour while bold changes nothing", 24, REND_DEFAULT, REND_BOLD | fg(5) | bg(1), 1,
       0, 11, REND_BOLD, REND_BOLD | fg(5) | bg(1)},
      {"bright colour without bold is normal", 24, REND_DEFAULT, REND_DEFAULT, 1, 0, 11, REND_BOLD,
       fg(3) | bg(1)},
      {"default foreground", 24, REND_DEFAULT, REND_BOLD | fg(11) | bg(1), 1, 0, 39, REND_BOLD,
       REND_BOLD | bg(1)},
      {"blink brightens the default", 24, fg(0) | bg(9), REND_DEFAULT, 1, REND_BLINK, 0, 0,
       REND_BLINK | bg(17)},
      {"blink off returns to the default", 24, fg(0) | bg(9), REND_BLINK | bg(17), 0, REND_BLINK, 0,
       0, bg(1)},
      {"default background", 24, REND_DEFAULT, bg(5), 1, 0, 49, REND_BLINK, bg(1)},
      {"mono foreground", 1, REND_DEFAULT, REND_DEFAULT, 1, 0, 5, REND_BOLD, REND_DEFAULT},
      {"mono background", 2, REND_DEFAULT, REND_DEFAULT, 1, 0, 5, REND_BLINK, bg(1)},
      {"mono bold", 2, fg(2) | bg(1), REND_DEFAULT, 1, REND_BOLD, 0, 0, REND_DEFAULT | REND_BOLD},
      {"no display yet counts as colour", 0, REND_DEFAULT, REND_DEFAULT, 1, 0, 5, REND_BOLD,
       fg(5) | bg(1)},
      {"index beyond the colours ignored", 24, REND_DEFAULT, REND_DEFAULT, 1, 0, 40, REND_BOLD,
       REND_DEFAULT},
      {"negative index ignored", 24, REND_DEFAULT, REND_DEFAULT, 1, 0, INT_MIN, REND_BLINK,
       REND_DEFAULT},
  };
  // The cases overwrite this global, so it is put back after the loop for tests that run later.
  int saved_depth = display_depth;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 4, 0);
    display_depth = c.depth;
    default_fgbg_rend = c.fgbg;
    current_rend = c.start;
    if (c.attribute == 0)
      rendition_set_color(c.index, c.which);
    else
      rendition_set(c.on, c.attribute);
    EXPECT_EQ(current_rend, c.expect);
  }
  display_depth = saved_depth;
}

TEST(Rendition, ReverseFollowsReverseVideoMode) {
  reset_terminal(10, 4, 0);
  // Reverse video mode flips the sense of the bit: turning the mode on clears it from the current
  // rendition, and from then on switching the attribute off sets it.
  rendition_set(1, REND_REVERSE);
  EXPECT_EQ(current_rend, REND_DEFAULT | REND_REVERSE);
  set_reverse_video(1);
  EXPECT_EQ(current_rend, REND_DEFAULT);  // stored cells are inverted already
  rendition_set(1, REND_REVERSE);
  EXPECT_EQ(current_rend, REND_DEFAULT);
  rendition_set(0, REND_REVERSE);
  EXPECT_EQ(current_rend, REND_DEFAULT | REND_REVERSE);
  rendition_set(1, REND_UNDERLINE);
  rendition_set(0, REND_ALL);
  EXPECT_EQ(current_rend, REND_DEFAULT | REND_REVERSE);
}

TEST(Rendition, CharacterSets) {
  struct Case {
    const char* name;
    int slot;
    unsigned char final;
    int select;
    uint32_t font;
  } cases[] = {
      {"line drawing", 0, '0', 0, REND_FONT_GRAPHICS},
      {"uk", 0, 'A', 0, REND_FONT_UK},
      {"plain", 0, 'B', 0, 0},
      {"other slot not active", 1, '0', 0, 0},
      {"other slot selected", 1, '0', 1, REND_FONT_GRAPHICS},
      {"slot out of range ignored", 4, '0', 0, 0},
      {"select out of range ignored", 0, 'A', -1, REND_FONT_UK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 4, 0);
    charset_designate(c.slot, c.final);
    // Selecting -1 leaves slot 0 in use, so the UK font still shows. Slot 4 is one past the last
    // slot, and designating it must change nothing.
    charset_select(c.select);
    EXPECT_EQ(current_rend & (REND_FONT_GRAPHICS | REND_FONT_UK), c.font);
    EXPECT_GE(screen.charset, 0);
    EXPECT_LT(screen.charset, 4);
  }
}

TEST(Rendition, AllOffKeepsTheDesignatedCharacterSet) {
  reset_terminal(10, 4, 0);
  charset_designate(0, '0');
  rendition_set(1, REND_BOLD);
  rendition_set(0, REND_ALL);
  EXPECT_EQ(current_rend, REND_DEFAULT | REND_FONT_GRAPHICS);
}

TEST(SavedCursor, RestoresPositionRenditionAndCharset) {
  reset_terminal(80, 24, 0);
  charset_designate(1, 'A');
  charset_select(1);
  current_rend = REND_DEFAULT | REND_BOLD | REND_FONT_UK;
  screen.row = 20;
  screen.col = 70;
  cursor_save();
  // The designation in slot 1 is overwritten too, so the restore has to bring back the A there and
  // not just the number of the selected slot.
  charset_designate(1, 'B');
  charset_select(0);
  current_rend = REND_DEFAULT;
  screen.row = screen.col = 0;
  cursor_restore();
  EXPECT_EQ(cursor(), (Pos{20, 70}));
  EXPECT_EQ(screen.charset, 1);
  EXPECT_EQ(charset_designations[1], 'A');
  EXPECT_EQ(current_rend, REND_DEFAULT | REND_BOLD | REND_FONT_UK);

  // The same save can be restored a second time. Row 20 and column 70 lie outside 40 by 10 cells
  // and are clamped to 9 and 39.
  resize(40, 10);
  cursor_restore();
  EXPECT_EQ(cursor(), (Pos{9, 39}));
}

TEST(FullReset, PowerOnState) {
  reset_terminal(10, 4, 5);
  screen_select(1);
  put("alt");
  screen_select(0);
  put("a\r\nb\r\nc\r\nd\r\ne");
  charset_designate(2, '0');
  set_scroll_region(1, 2);
  set_reverse_video(1);
  rendition_set(1, REND_UNDERLINE);
  set_insert_mode(1);
  screen_full_reset();
  EXPECT_EQ(win_state.history_lines, 0);
  // The length is given explicitly, so the comparison does not depend on a NUL following the four
  // slots.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(charset_designations), 4), "BBBB");
  EXPECT_EQ(reverse_video_mode, 0);
  EXPECT_EQ(current_rend, REND_DEFAULT);
  EXPECT_EQ(active_screen, 0);
  EXPECT_EQ(screen_lines(), Rows(4, ""));
  EXPECT_EQ(cursor(), (Pos{0, 0}));
  EXPECT_EQ(screen.flags, SF_DEFAULTS);
  EXPECT_EQ(screen.region_top, 0);
  EXPECT_EQ(screen.region_bottom, 3);
  EXPECT_EQ(saved_cursor.row, 0);
  EXPECT_EQ(rend_at(0, 0), REND_DEFAULT);
  screen_select(1);
  EXPECT_EQ(screen_lines(), Rows(4, ""));
}

}  // namespace
