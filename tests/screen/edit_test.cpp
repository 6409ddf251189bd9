// Editing operations driven directly: bytes and calls in, screen text,
// line lengths and cursor out.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "screen/screen.h"
#include "screen_helpers.h"

namespace {

// One row of the table for AddText. Rows and lengths are compared from row 0 down, and only as far
// as the case lists them, so a short list leaves the lower rows unchecked. A wrapped row is
// expected to hold LINE_WRAPPED as its length in place of a column count.
struct TextCase {
  const char* name;
  std::string input;
  bool autowrap;
  std::vector<std::string> rows;
  Pos cursor;
  bool wrap_pending;
  std::vector<int> lengths;
};

TEST(AddText, BytesToCellsLengthsAndCursor) {
  // The grid is 10 columns by 4 rows. Ten characters leave the cursor on column 9 with the wrap
  // pending; the eleventh goes to row 1 and turns the length of row 0 into LINE_WRAPPED. With
  // autowrap off, A and then B both land on column 9, so only B remains. The "del ignored" text is
  // split into two literals because \x7f followed directly by b would be read as one longer hex
  // escape.
  const TextCase cases[] = {
      {"plain", "abc", true, {"abc"}, {0, 3}, false, {3, 0}},
      {"exactly ncol", "0123456789", true, {"0123456789", ""}, {0, 9}, true, {10, 0}},
      {"wraps", "0123456789A", true, {"0123456789", "A"}, {1, 1}, false, {LINE_WRAPPED, 1}},
      {"autowrap off", "0123456789AB", false, {"012345678B", ""}, {0, 9}, false, {10, 0}},
      {"cr lf", "ab\r\ncd", true, {"ab", "cd"}, {1, 2}, false, {2, 2}},
      {"lf keeps column", "ab\ncd", true, {"ab", "  cd"}, {1, 4}, false, {2, 4}},
      {"del ignored",
       "a\x7f"
       "b",
       true,
       {"ab"},
       {0, 2},
       false,
       {2}},
      {"tab moves only", "a\tb", true, {"a       b"}, {0, 9}, false, {9}},
      {"cr keeps longer length", "abcdef\rxy", true, {"xycdef"}, {0, 2}, false, {6}},
      {"control byte is a character", "a\x01", true, {"a\x01"}, {0, 2}, false, {2}},
      {"lf cancels wrap", "0123456789\n", true, {"0123456789", ""}, {1, 9}, false, {10, 9}},
      {"cr cancels wrap", "0123456789\rX", true, {"X123456789", ""}, {0, 1}, false, {10, 0}},
      {"scrolls at bottom",
       "a\r\nb\r\nc\r\nd\r\ne",
       true,
       {"b", "c", "d", "e"},
       {3, 1},
       false,
       {1, 1, 1, 1}},
      {"high bytes written", "\xe9\xff", true, {"\xe9\xff"}, {0, 2}, false, {2}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 4, 0);
    // Must follow the reset and precede the text, since the mode decides what happens to a
    // character that arrives while the cursor is at the right margin.
    set_autowrap(c.autowrap);
    put(c.input);
    for (size_t r = 0; r < c.rows.size(); r++) EXPECT_EQ(row_text(static_cast<int>(r)), c.rows[r]);
    for (size_t r = 0; r < c.lengths.size(); r++)
      EXPECT_EQ(row_length(static_cast<int>(r)), c.lengths[r]) << "row " << r;
    EXPECT_EQ(cursor(), c.cursor);
    // The cursor position alone can't tell a full row from a cursor that merely stands on column
    // 9, so the flag is compared as well.
    EXPECT_EQ((screen.flags & SF_WRAP_PENDING) != 0, c.wrap_pending);
  }
}

TEST(AddText, CellsTakeCurrentRendition) {
  reset_terminal(10, 4, 0);
  current_rend = REND_DEFAULT | REND_UNDERLINE | (3u << REND_FG_SHIFT);
  put("ab");
  EXPECT_EQ(rend_at(0, 0), current_rend);
  EXPECT_EQ(rend_at(0, 1), current_rend);
  // The cell just after the text must keep the default, which shows that the rendition is applied
  // per written cell and not to the rest of the row.
  EXPECT_EQ(rend_at(0, 2), REND_DEFAULT);
}

TEST(AddText, InsertModeShiftsTheRow) {
  reset_terminal(10, 4, 0);
  // The carriage return puts the cursor back on column 0, so the two inserted characters push all
  // six existing ones right: 6 + 2 gives the length 8, and the cursor ends on column 2.
  put("abcdef\r");
  set_insert_mode(1);
  put("XY");
  EXPECT_EQ(row_text(0), "XYabcdef");
  EXPECT_EQ(row_length(0), 8);
  EXPECT_EQ(cursor(), (Pos{0, 2}));
}

// Five lines on three rows scroll twice. On the primary screen a and b move into the scrollback,
// where rows are addressed with negative numbers and -1 is the newest. On the alternate screen the
// same output leaves the history empty although five lines could be saved.
TEST(AddText, ScrolledLinesGoToScrollbackOnPrimaryOnly) {
  reset_terminal(10, 3, 5);
  put("a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(win_state.history_lines, 2);
  EXPECT_EQ(row_text(-2), "a");
  EXPECT_EQ(row_text(-1), "b");
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"c", "d", "e"}));

  reset_terminal(10, 3, 5);
  screen_select(1);
  put("a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(win_state.history_lines, 0);
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"c", "d", "e"}));
}

TEST(AddText, ZeroScrollbackKeepsNoLines) {
  reset_terminal(10, 3, 0);
  put("a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(win_state.history_lines, 0);
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"c", "d", "e"}));
}

// A run with many line feeds scrolls once in advance; the result must equal
// scrolling line by line, scrollback included.
struct PreScrollCase {
  const char* name;
  // With 10, the 50 line feeds scroll out more rows than can be kept, so the oldest ones have to
  // be dropped in the same way on both paths.
  int save_lines;
  bool alternate;
  // Row the cursor starts on. From row 23 every line feed scrolls; from row 5 the first 18 only
  // move the cursor down and the remaining 32 scroll, so the advance scroll has to allow for the
  // rows still free below.
  int start_row;
  bool with_wrapped_line;
};

TEST(AddText, PreScrollEqualsLineByLine) {
  const PreScrollCase cases[] = {
      {"primary, large scrollback", 100, false, 23, false},
      {"primary, small scrollback", 10, false, 23, false},
      {"primary, no scrollback", 0, false, 23, false},
      {"primary, cursor mid screen", 100, false, 5, false},
      {"primary, wrapped line inside", 100, false, 12, true},
      {"primary, small scrollback and wrap", 10, false, 20, true},
      {"alternate", 100, true, 23, false},
      {"alternate, cursor mid screen", 100, true, 3, true},
  };
  for (const PreScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (int i = 0; i < 50; i++) {
      std::string line = "line\t" + std::to_string(i);
      // The tab brings the number to column 8, so "30" plus 90 letters needs 100 columns and wraps
      // once at 80. The run then takes up one row more than its line feeds suggest, which an
      // advance scroll based on line feeds alone has to cope with.
      if (c.with_wrapped_line && i == 30) line += std::string(90, 'w');
      lines.push_back(line + "\r\n");
    }
    // No line feed follows, so this text stays on the row the last scroll opened and can be looked
    // for on row 23.
    lines.push_back("tail");

    // Both passes need the same starting state, including an empty scrollback and the same
    // numbered rows, or their results could not be compared.
    auto prepare = [&] {
      reset_terminal(80, 24, c.save_lines);
      if (c.alternate) screen_select(1);
      fill_numbered(c.start_row, 4);
    };

    prepare();
    std::string run;
    for (const std::string& l : lines) run += l;
    put(run);
    // Taken before the second prepare call, which resets the terminal and would wipe the result of
    // the first pass.
    std::vector<std::string> at_once = buffer_lines();
    Pos at_once_cursor = cursor();
    int at_once_history = win_state.history_lines;

    prepare();
    // Each call carries at most one line feed, so this pass can't scroll several lines ahead and
    // serves as the reference.
    for (const std::string& l : lines) put(l);
    EXPECT_EQ(buffer_lines(), at_once);
    EXPECT_EQ(cursor(), at_once_cursor);
    EXPECT_EQ(win_state.history_lines, at_once_history);
    // The two passes could agree on a wrong result; this ties them to a known one.
    EXPECT_EQ(row_text(23), "tail");
  }
}

// An overstated line count scrolls at most the whole buffer and keeps the
// cursor inside it.
TEST(AddText, HugeLineCountIsLimited) {
  for (int alternate = 0; alternate < 2; alternate++) {
    SCOPED_TRACE(alternate ? "alternate" : "primary");
    reset_terminal(10, 4, 3);
    screen_select(alternate);
    put("a");
    // The text is two bytes long, but INT_MAX is given as its number of lines.
    screen_add_text(reinterpret_cast<const unsigned char*>("\nb"), INT_MAX, 2);
    // The scroll in advance may carry the cursor up into the saved lines, and these have negative
    // row numbers. Three lines are saved here, so -3 is the lowest valid row on the primary
    // screen, while the alternate screen must stay at 0 or above.
    EXPECT_GE(screen.row, alternate ? 0 : -3);
    EXPECT_EQ(win_state.history_lines, alternate ? 0 : 3);
    // A line feed keeps the column, so b follows at column 1 after the earlier a.
    EXPECT_EQ(char_at(screen.row, 1), 'b');
  }
}

struct OverlapCase {
  const char* name;
  Pos start;
  std::string text;
  bool resets;
};

TEST(AddText, WritingOverTheSelectionDropsIt) {
  // The selection covers columns 0 to 5 of row 2. From row 1, column 8, the text "ab" fills
  // columns 8 and 9 and stops just short of it; the c of "abc" wraps to row 2, column 0, and so
  // hits it.
  const OverlapCase cases[] = {
      {"inside", {2, 3}, "x", true},
      {"before", {0, 0}, "ab", false},
      {"after", {3, 0}, "x", false},
      {"ends on last column before it", {1, 8}, "ab", false},
      {"wraps into it", {1, 8}, "abc", true},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 5, 0);
    selection.state = SEL_DONE;
    selection.origin_screen = 0;
    selection.first = selection.pivot = {2, 0};
    selection.last = {2, 5};
    // The selection is built by hand, so the cells need their mark too: the state and the
    // REND_SELECTED bits have to agree, and both are checked below.
    for (int col = 0; col <= 5; col++) screen_rend_row(2)[col] |= REND_SELECTED;
    screen.row = static_cast<int16_t>(c.start.row);
    screen.col = static_cast<int16_t>(c.start.col);
    put(c.text);
    EXPECT_EQ(selection.state == SEL_NONE, c.resets);
    // No case writes to column 5 of row 2, so its mark can go only if dropping the selection
    // clears the whole range and not just the overwritten cells.
    EXPECT_EQ((rend_at(2, 5) & REND_SELECTED) == 0, c.resets);
  }
}

// At column 0 the cursor goes back to the last column of the row above, except at the top left
// where it stays. With a wrap pending, the backspace uses itself up on the flag and the cursor
// remains on column 9.
TEST(CursorMotion, Backspace) {
  struct Case {
    const char* name;
    Pos start;
    bool pending;
    Pos expect;
  } cases[] = {
      {"reverse wrap", {3, 0}, false, {2, 9}},
      {"top left stays", {0, 0}, false, {0, 0}},
      {"one left", {0, 5}, false, {0, 4}},
      {"pending wrap only cleared", {1, 9}, true, {1, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 4, 0);
    set_autowrap(0);  // reverse wrap does not depend on autowrap
    screen.row = static_cast<int16_t>(c.start.row);
    screen.col = static_cast<int16_t>(c.start.col);
    if (c.pending) screen.flags |= SF_WRAP_PENDING;
    cursor_backspace();
    EXPECT_EQ(cursor(), c.expect);
    EXPECT_EQ(screen.flags & SF_WRAP_PENDING, 0u);
  }
}

// The sign of the count gives the direction. Stops lie 8 columns apart, so the last one on an 80
// column row is 72: a huge count from column 0 ends there, and from column 75 the cursor stays put
// and does not run on to the margin.
TEST(CursorMotion, Tabs) {
  struct Case {
    const char* name;
    int col;
    int count;
    int expect;
  } cases[] = {
      {"next stop", 0, 1, 8},
      {"from a stop", 8, 1, 16},
      {"three stops", 0, 3, 24},
      {"no stop left before the margin", 75, 1, 75},
      {"huge count stops at the last stop", 0, 99999999, 72},
      {"back one", 20, -1, 16},
      {"back huge", 20, INT_MIN, 0},
      {"back from column 0", 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(80, 24, 0);
    // Gives the row a length of 1, so that a tab which extended the row would show up in the last
    // check.
    put("x");
    screen.col = static_cast<int16_t>(c.col);
    cursor_tab(c.count);
    EXPECT_EQ(screen.col, c.expect);
    EXPECT_EQ(screen.row, 0);
    EXPECT_EQ(row_length(0), 1);  // a tab writes nothing
  }
}

TEST(CursorMotion, TabStopsSetAndCleared) {
  reset_terminal(80, 24, 0);
  // -1 clears the stops of the whole row, 1 sets one at the cursor column and 0 clears the one at
  // the cursor column. With no stop left to the right, a tab does not move the cursor.
  set_tab_stop(-1);
  cursor_tab(1);
  EXPECT_EQ(screen.col, 0);
  screen.col = 3;
  set_tab_stop(1);
  screen.col = 0;
  cursor_tab(1);
  EXPECT_EQ(screen.col, 3);
  // Relies on the tab above having left the cursor on column 3, the stop to be removed.
  set_tab_stop(0);
  screen.col = 0;
  cursor_tab(1);
  EXPECT_EQ(screen.col, 0);
}

// The region is rows 5 to 10, and the limit of a relative move depends on where it starts. Down 10
// from row 7 stops at 10, but down 5 from row 12, already below the region, reaches 17. Up 10 from
// row 12 stops at 5, while from row 3, above the region, it reaches 0. The INT_MAX and INT_MIN
// rows require that adding the start position or the region top does not overflow.
TEST(CursorMotion, GotoClampsAndHonoursMargins) {
  struct Case {
    const char* name;
    Pos start;
    bool origin;
    // A coordinate whose flag is missing from relative is absolute, so the row moves with column 0
    // also put the cursor on column 0.
    int row, col, relative;
    Pos expect;
  } cases[] = {
      {"absolute", {0, 0}, false, 3, 4, 0, {3, 4}},
      {"absolute clamped", {0, 0}, false, 100, 200, 0, {23, 79}},
      {"absolute negative", {9, 9}, false, -5, -5, 0, {0, 0}},
      {"down stops at region bottom", {7, 0}, false, 10, 0, GOTO_ROW_RELATIVE, {10, 0}},
      {"down below region", {12, 0}, false, 5, 0, GOTO_ROW_RELATIVE, {17, 0}},
      {"down huge below region", {12, 0}, false, 99999999, 0, GOTO_ROW_RELATIVE, {23, 0}},
      {"down INT_MAX in region", {7, 0}, false, INT_MAX, 0, GOTO_ROW_RELATIVE, {10, 0}},
      {"up stops at region top", {7, 0}, false, -10, 0, GOTO_ROW_RELATIVE, {5, 0}},
      {"up from below region stops at top", {12, 0}, false, -10, 0, GOTO_ROW_RELATIVE, {5, 0}},
      {"up INT_MIN", {20, 0}, false, INT_MIN, 0, GOTO_ROW_RELATIVE, {5, 0}},
      {"up above region", {3, 0}, false, -10, 0, GOTO_ROW_RELATIVE, {0, 0}},
      {"column INT_MAX", {0, 5}, false, 0, INT_MAX, GOTO_COL_RELATIVE, {0, 79}},
      {"column INT_MIN", {0, 5}, false, 0, INT_MIN, GOTO_COL_RELATIVE, {0, 0}},
      {"origin home", {0, 0}, true, 0, 0, 0, {5, 0}},
      {"origin limited to region", {0, 0}, true, 100, 0, 0, {10, 0}},
      {"origin INT_MAX", {0, 0}, true, INT_MAX, 0, 0, {10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(80, 24, 0);
    // Setting the region homes the cursor, so the start position has to be stored after this call.
    set_scroll_region(5, 10);
    // The flag is set directly because set_origin_mode would also move the cursor.
    if (c.origin) screen.flags |= SF_ORIGIN_MODE;
    screen.row = static_cast<int16_t>(c.start.row);
    screen.col = static_cast<int16_t>(c.start.col);
    screen.flags |= SF_WRAP_PENDING;
    cursor_goto(c.row, c.col, c.relative);
    EXPECT_EQ(cursor(), c.expect);
    EXPECT_EQ(screen.flags & SF_WRAP_PENDING, 0u);
  }
}

// A line feed on the bottom row of the region moves rows 5 to 10 up by one. r5 is lost and not
// saved, because the region does not begin at the top of the screen.
TEST(ScrollRegion, LineFeedInsideAndBelowTheRegion) {
  reset_terminal(10, 24, 10);
  fill_numbered();
  set_scroll_region(5, 10);
  screen.row = 10;
  put("\n");
  EXPECT_EQ(row_text(4), "r4");
  EXPECT_EQ(row_text(5), "r6");
  EXPECT_EQ(row_text(9), "r10");
  EXPECT_EQ(row_text(10), "");
  EXPECT_EQ(row_text(11), "r11");
  EXPECT_EQ(win_state.history_lines, 0);
  EXPECT_EQ(screen.row, 10);

  // Puts the cursor on row 20, below the region. Three of the five line feeds take it to row 23
  // and the other two do nothing: only the bottom margin of the region scrolls, not the last row
  // of the screen.
  fill_numbered(20, 0);
  put("\n\n\n\n\n");
  EXPECT_EQ(screen.row, 23);
  EXPECT_EQ(row_text(23), "r23");
  EXPECT_EQ(row_text(20), "r20");
  EXPECT_EQ(win_state.history_lines, 0);
}

// A region at the top of the screen feeds the scrollback and leaves the rows
// below it alone, also once the scrollback has been filled many times over.
TEST(ScrollRegion, TopRegionFeedsTheScrollbackAndKeepsTheRowsBelow) {
  reset_terminal(10, 6, 4);
  fill_numbered();
  set_scroll_region(0, 3);
  screen.row = 3;
  // Every line feed comes on row 3, the bottom of the region, so 30 lines pass through 4 rows. a26
  // to a29 stay on the screen and the 4 saved lines end up as a22 to a25.
  for (int i = 0; i < 30; i++) put("\r\na" + std::to_string(i));
  // The entries run from the oldest saved line to the last screen row, each as its text, a bar and
  // the row length. r4 and r5 below the region must survive all 30 scrolls.
  EXPECT_EQ(buffer_lines(), (std::vector<std::string>{"a22|3", "a23|3", "a24|3", "a25|3", "a26|3",
                                                      "a27|3", "a28|3", "a29|3", "r4|2", "r5|2"}));
  // The whole screen scrolls as one buffer again once the region is reset.
  set_scroll_region(0, 5);
  // Resetting the region homed the cursor, so it is moved to the last row to make both line feeds
  // scroll.
  screen.row = 5;
  put("\r\nb0\r\nb1");
  EXPECT_EQ(buffer_lines(), (std::vector<std::string>{"a24|3", "a25|3", "a26|3", "a27|3", "a28|3",
                                                      "a29|3", "r4|2", "r5|2", "b0|2", "b1|2"}));
  EXPECT_EQ(win_state.history_lines, 4);
}

// Limits outside the screen are clamped, and a region that is accepted homes the cursor. A region
// that is inverted or starts below the screen is ignored altogether: the limits and the cursor
// both stay as they were.
TEST(ScrollRegion, SetClampsAndHomes) {
  struct Case {
    const char* name;
    int top, bottom;
    bool origin;
    int expect_top, expect_bottom;
    Pos expect_cursor;
  } cases[] = {
      {"stored", 5, 10, false, 5, 10, {0, 0}},
      {"clamped", -5, 100, false, 0, 23, {0, 0}},
      {"huge", INT_MIN, INT_MAX, false, 0, 23, {0, 0}},
      {"inverted ignored", 10, 5, false, 0, 23, {7, 7}},
      {"top below screen ignored", 30, 40, false, 0, 23, {7, 7}},
      {"origin homes to region top", 5, 10, true, 5, 10, {5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(80, 24, 0);
    if (c.origin) screen.flags |= SF_ORIGIN_MODE;
    // Any position other than home will do; it makes homing and leaving the cursor alone tell
    // apart.
    screen.row = screen.col = 7;
    set_scroll_region(c.top, c.bottom);
    EXPECT_EQ(screen.region_top, c.expect_top);
    EXPECT_EQ(screen.region_bottom, c.expect_bottom);
    EXPECT_EQ(cursor(), c.expect_cursor);
  }
}

// Switching the mode homes the cursor in both directions, to the region top when it is turned on
// and to the top left of the screen when it is turned off.
TEST(ScrollRegion, OriginModeHomes) {
  reset_terminal(80, 24, 0);
  set_scroll_region(5, 10);
  screen.row = screen.col = 15;
  set_origin_mode(1);
  EXPECT_EQ(cursor(), (Pos{5, 0}));
  screen.row = screen.col = 15;
  set_origin_mode(0);
  EXPECT_EQ(cursor(), (Pos{0, 0}));
}

// The direction names say which way the text scrolls, not the cursor: INDEX_UP moves the cursor
// down, and scrolls the region up only from its bottom margin. The history grows only in the case
// where the region starts at row 0; with rows 2 to 4 the line pushed out is lost. Outside the
// region, the first and last screen rows stop the cursor without scrolling.
TEST(Index, ScrollsAtTheMargins) {
  struct Case {
    const char* name;
    int top, bottom, start, direction;
    std::vector<std::string> rows;
    int expect_row, history;
  } cases[] = {
      {"down inside", 0, 5, 2, INDEX_UP, {"r0", "r1", "r2", "r3", "r4", "r5"}, 3, 0},
      {"up at bottom feeds scrollback",
       0,
       5,
       5,
       INDEX_UP,
       {"r1", "r2", "r3", "r4", "r5", ""},
       5,
       1},
      {"up at region bottom", 2, 4, 4, INDEX_UP, {"r0", "r1", "r3", "r4", "", "r5"}, 4, 0},
      {"reverse at top", 0, 5, 0, INDEX_DOWN, {"", "r0", "r1", "r2", "r3", "r4"}, 0, 0},
      {"reverse at region top", 2, 4, 2, INDEX_DOWN, {"r0", "r1", "", "r2", "r3", "r5"}, 2, 0},
      {"reverse above stays on screen",
       2,
       4,
       0,
       INDEX_DOWN,
       {"r0", "r1", "r2", "r3", "r4", "r5"},
       0,
       0},
      {"down below region stays on screen",
       2,
       4,
       5,
       INDEX_UP,
       {"r0", "r1", "r2", "r3", "r4", "r5"},
       5,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 6, 10);
    fill_numbered();
    set_scroll_region(c.top, c.bottom);
    screen.row = static_cast<int16_t>(c.start);
    screen_index(c.direction);
    EXPECT_EQ(screen_lines(), c.rows);
    EXPECT_EQ(screen.row, c.expect_row);
    EXPECT_EQ(win_state.history_lines, c.history);
  }
}

// The cursor is on column 4, and that cell is erased in both directions. Erasing to the end cuts
// the length to 4 and also removes the wrap mark, because the row no longer continues on the next
// one. Erasing to the start leaves the end of the row alone, so the length or the mark stays.
TEST(Erase, InLine) {
  struct Case {
    const char* name;
    bool wrapped;
    int mode;
    std::string text;
    int length;
  } cases[] = {
      {"to end", false, 0, "0123", 4},
      {"to start", false, 1, "     56789", 10},
      {"whole", false, 2, "", 0},
      {"unknown mode", false, 3, "0123456789", 10},
      {"negative mode", false, -1, "0123456789", 10},
      {"to end of wrapped row", true, 0, "0123", 4},
      {"to start of wrapped row", true, 1, "     56789", LINE_WRAPPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 4, 0);
    // The eleventh character is there only to mark row 0 as wrapped.
    put(c.wrapped ? "0123456789x" : "0123456789");
    screen.row = 0;
    screen.col = 4;
    current_rend = REND_DEFAULT | REND_REVERSE | REND_UNDERLINE | (3u << REND_FG_SHIFT);
    erase_in_line(c.mode);
    EXPECT_EQ(row_text(0), c.text);
    EXPECT_EQ(row_length(0), c.length);
    if (c.mode == 0) {
      // Erased cells keep the current colour but neither reverse nor underline.
      EXPECT_EQ(rend_at(0, 9), REND_DEFAULT | (3u << REND_FG_SHIFT));
    }
  }
}

TEST(Erase, InDisplayRowsAndDrawnImage) {
  const uint32_t coloured = (3u << REND_FG_SHIFT) | (4u << REND_BG_SHIFT) | REND_BOLD;
  struct Case {
    const char* name;
    int mode;
    uint32_t rend;
    std::vector<std::string> rows;
    // Range of rows whose drawn image must be brought up to date. The cursor row is not part of it
    // for modes 0 and 1, and 0 to -1 is an empty range.
    int first_recorded, last_recorded;
    uint32_t recorded;
  } cases[] = {
      {"below", 0, REND_DEFAULT, {"r0", "r", "", ""}, 2, 3, REND_DEFAULT},
      {"above", 1, REND_DEFAULT, {"", " 1", "r2", "r3"}, 0, 0, REND_DEFAULT},
      {"all", 2, REND_DEFAULT, {"", "", "", ""}, 0, 3, REND_DEFAULT},
      {"all coloured",
       2,
       coloured,
       {"", "", "", ""},
       0,
       3,
       (3u << REND_FG_SHIFT) | (4u << REND_BG_SHIFT)},
      {"all underlined", 2, REND_DEFAULT | REND_UNDERLINE, {"", "", "", ""}, 0, 3, 0xFFFFFFFF},
      {"unknown mode", 3, REND_DEFAULT, {"r0", "r1", "r2", "r3"}, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 4, 0);
    // Leaves the cursor on row 1, at column 1 or, for mode 1, column 0. Erasing below then keeps
    // the r of "r1", and erasing above takes only that r and leaves " 1".
    fill_numbered(1, c.mode == 1 ? 0 : 1);
    for (int r = 0; r < 4; r++)
      for (int col = 0; col < 10; col++) {
        // Fills the drawn image with values the erase would not produce, so that a row left alone
        // can be told from one recorded as blank.
        shown_text[r][col] = 'x';
        shown_rend[r][col] = REND_BLINK;
      }
    current_rend = c.rend;
    erase_in_display(c.mode);
    EXPECT_EQ(screen_lines(), c.rows);
    for (int r = 0; r < 4; r++) {
      bool recorded = r >= c.first_recorded && r <= c.last_recorded;
      EXPECT_EQ(shown_text[r][5], recorded ? ' ' : 'x') << "row " << r;
      EXPECT_EQ(shown_rend[r][5], recorded ? c.recorded : REND_BLINK) << "row " << r;
      if (recorded) {
        // The cell itself keeps bold, whereas the drawn image in the coloured case is expected to
        // hold just the two colours.
        EXPECT_EQ(rend_at(r, 5), c.rend & ~(REND_REVERSE | REND_UNDERLINE)) << "row " << r;
      }
    }
  }
}

// The region is rows 2 to 5, so from row 3 there is room for 5 - 3 + 1 = 3 lines. The two
// operations treat a larger count differently: delete does nothing at all, while insert is cut
// down to 3 and blanks the rest of the region. Counts of zero or less and a cursor outside the
// region change nothing.
TEST(InsertDelete, Lines) {
  using Rows = std::vector<std::string>;
  const Rows unchanged = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
  struct Case {
    const char* name;
    int row, count, op;
    Rows rows;
  } cases[] = {
      {"delete one", 3, 1, OP_DELETE, {"r0", "r1", "r2", "r4", "r5", "", "r6", "r7"}},
      {"delete to the margin", 3, 3, OP_DELETE, {"r0", "r1", "r2", "", "", "", "r6", "r7"}},
      {"delete beyond the margin does nothing", 3, 4, OP_DELETE, unchanged},
      {"delete huge does nothing", 3, 99999999, OP_DELETE, unchanged},
      {"insert one", 3, 1, OP_INSERT, {"r0", "r1", "r2", "", "r3", "r4", "r6", "r7"}},
      {"insert beyond the margin fills it",
       3,
       10,
       OP_INSERT,
       {"r0", "r1", "r2", "", "", "", "r6", "r7"}},
      {"insert INT_MAX", 3, INT_MAX, OP_INSERT, {"r0", "r1", "r2", "", "", "", "r6", "r7"}},
      {"zero count", 3, 0, OP_INSERT, unchanged},
      {"negative count", 3, -5, OP_DELETE, unchanged},
      {"INT_MIN count", 3, INT_MIN, OP_INSERT, unchanged},
      {"cursor below region", 6, 1, OP_DELETE, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(10, 8, 5);
    fill_numbered();
    set_scroll_region(2, 5);
    screen.row = static_cast<int16_t>(c.row);
    // A background colour makes it visible that the blank rows take the current rendition and not
    // the default.
    current_rend = REND_DEFAULT | (5u << REND_BG_SHIFT);
    insert_delete_lines(c.count, c.op);
    EXPECT_EQ(screen_lines(), c.rows);
    EXPECT_EQ(screen.row, c.row);
    EXPECT_EQ(win_state.history_lines, 0);
    for (int r = 0; r < 8; r++) {
      if (c.rows[r].empty()) {
        EXPECT_EQ(rend_at(r, 0), current_rend) << "row " << r;
      }
    }
  }
}

// In the long row, 150 + 2 characters less 5 give 147. Deleting from a wrapped row leaves a plain
// length of 75, and the n on the next row is not pulled up. Inserting into a full row pushes the
// last characters off the margin. The count 4000000000 becomes -294967296 as an int, so that erase
// does nothing.
TEST(InsertDelete, Characters) {
  struct Case {
    const char* name;
    int ncol;
    std::string text;
    int col, count, op;
    std::string expect;
    int length;
  } cases[] = {
      {"delete from a long row", 200, std::string(150, 'x') + "yz", 10, 5, OP_DELETE,
       std::string(145, 'x') + "yz", 147},
      {"delete from a wrapped row", 80, std::string(80, 'w') + "n", 10, 5, OP_DELETE,
       std::string(75, 'w'), 75},
      {"delete in the middle", 10, "abcdef", 2, 2, OP_DELETE, "abef", 4},
      {"delete huge", 10, "abcdef", 2, 99999999, OP_DELETE, "ab", 2},
      {"delete past the text", 10, "abc", 5, 3, OP_DELETE, "abc", 3},
      {"insert", 10, "abcdef", 2, 3, OP_INSERT, "ab   cdef", 9},
      {"insert into a full row", 10, "0123456789", 2, 3, OP_INSERT, "01   23456", 10},
      {"insert INT_MAX", 10, "abcdef", 2, INT_MAX, OP_INSERT, "ab", 10},
      {"erase", 10, "abcdef", 2, 3, OP_ERASE, "ab   f", 6},
      {"erase huge", 10, "abcdef", 2, static_cast<int>(4000000000u), OP_ERASE, "abcdef", 6},
      {"negative count", 10, "abcdef", 2, -3, OP_DELETE, "abcdef", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(c.ncol, 4, 0);
    put(c.text);
    screen.row = 0;
    screen.col = static_cast<int16_t>(c.col);
    insert_delete_chars(c.count, c.op);
    EXPECT_EQ(row_text(0), c.expect);
    EXPECT_EQ(row_length(0), c.length);
    // Neither inserting, deleting nor erasing moves the cursor, even when the count is huge.
    EXPECT_EQ(cursor(), (Pos{0, c.col}));
  }
}

TEST(Modes, ReverseVideoAndVisualBell) {
  reset_terminal(10, 4, 2);
  put("ab");
  set_reverse_video(1);
  EXPECT_EQ(reverse_video_mode, 1);
  EXPECT_TRUE(current_rend & REND_REVERSE);
  EXPECT_EQ(rend_at(0, 0), REND_DEFAULT | REND_REVERSE);
  // A cell that was never written is flipped too, so the change covers the whole screen and not
  // just the text.
  EXPECT_EQ(rend_at(3, 9), REND_DEFAULT | REND_REVERSE);
  // Asking for the mode that is already on must not flip the cells a second time, which would undo
  // it.
  set_reverse_video(1);
  EXPECT_EQ(rend_at(0, 0), REND_DEFAULT | REND_REVERSE);

  opt_flags |= OPT_VISUAL_BELL;
  // The visual bell has to leave the mode, the cells and the current rendition as it found them,
  // so it is tried once with reverse video on and once with it off.
  screen_bell();
  EXPECT_EQ(reverse_video_mode, 1);
  EXPECT_EQ(rend_at(0, 0), REND_DEFAULT | REND_REVERSE);
  set_reverse_video(0);
  screen_bell();
  EXPECT_EQ(reverse_video_mode, 0);
  EXPECT_EQ(rend_at(0, 0), REND_DEFAULT);
  EXPECT_EQ(current_rend, REND_DEFAULT);
}

TEST(Modes, FillWithE) {
  reset_terminal(10, 3, 0);
  put("ab");
  screen.row = 1;
  screen_fill_e();
  EXPECT_EQ(screen_lines(), std::vector<std::string>(3, "EEEEEEEEEE"));
  // The fill writes the cells but leaves the row length at 0, so a length of 0 does not prove that
  // a row is blank.
  EXPECT_EQ(row_length(0), 0);
  EXPECT_EQ(cursor(), (Pos{1, 2}));
}

TEST(Modes, CursorPositionReport) {
  reset_terminal(80, 24, 0);
  // Empties the reply buffer, so that the next call returns only the report.
  take_replies();
  report_cursor_position();
  EXPECT_EQ(take_replies(), "\033[1;1R");
  set_scroll_region(5, 10);
  set_origin_mode(1);
  // In origin mode row 0 means region top 5, so the cursor is on row 5, column 10. The report
  // counts from 1 and from the top of the screen, giving 6 and 11, not a row relative to the
  // region.
  cursor_goto(0, 10, 0);
  report_cursor_position();
  EXPECT_EQ(take_replies(), "\033[6;11R");
}

// Direction 0 goes back and 1 goes forward. One call moves by at most the 24 screen rows, and the
// offset stays between 0 and the number of saved lines: from 20 with 30 saved, only 10 are left to
// go. A line count below 1 counts as 1. The result is the signed change of the offset.
TEST(View, PageLimits) {
  struct Case {
    const char* name;
    int history, offset, direction, lines, expect_offset, moved;
  } cases[] = {
      {"back a screenful at most", 30, 0, 0, 1000, 24, 24},
      {"back to the oldest line", 30, 20, 0, 1000, 30, 10},
      {"back with short history", 10, 0, 0, 1000, 10, 10},
      {"forward", 30, 10, 1, 5, 5, -5},
      {"forward to the live screen", 30, 3, 1, 1000, 0, -3},
      {"forward on the live screen", 30, 0, 1, 5, 0, 0},
      {"zero lines is one", 30, 0, 0, 0, 1, 1},
      {"INT_MIN lines is one", 30, 0, 0, INT_MIN, 1, 1},
      {"no history", 0, 0, 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(80, 24, 100);
    win_state.history_lines = static_cast<int16_t>(c.history);
    win_state.view_offset = static_cast<int16_t>(c.offset);
    EXPECT_EQ(view_page(c.direction, c.lines), c.moved);
    EXPECT_EQ(win_state.view_offset, c.expect_offset);
  }
}

TEST(View, FromTrough) {
  struct Case {
    const char* name;
    int y, length, expect_offset;
  } cases[] = {
      {"top shows the oldest line", 0, 100, 30},
      {"bottom shows the live screen", 100, 100, 0},
      {"middle", 50, 100, 3},
      {"no trough leaves the view", 10, 0, 7},
      {"negative length leaves the view", 10, -5, 7},
      {"far above", INT_MIN, INT_MAX, 30},
      {"far below", INT_MAX, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(80, 24, 100);
    win_state.history_lines = 30;
    win_state.view_offset = 7;
    // The return value is the change from the starting offset of 7, so it is negative when the
    // view moves towards the live screen.
    EXPECT_EQ(view_set_from_trough(c.y, c.length), c.expect_offset - 7);
    EXPECT_EQ(win_state.view_offset, c.expect_offset);
  }
}

// With the home options set, editing brings the view back to the live screen
// (even when the operation itself changes nothing); moving the view does not.
TEST(View, HomeOptionsBringTheViewBack) {
  struct Case {
    const char* name;
    uint32_t options;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*operation)();
    int expect_offset;
  } cases[] = {
      {"bell", OPT_HOME_ON_ECHO, [] { screen_bell(); }, 0},
      {"bell without the option", 0, [] { screen_bell(); }, 5},
      {"cursor report", OPT_HOME_ON_ECHO, [] { report_cursor_position(); }, 0},
      {"region off the screen", OPT_HOME_ON_ECHO, [] { set_scroll_region(30, 40); }, 0},
      {"reverse video unchanged", OPT_HOME_ON_ECHO, [] { set_reverse_video(0); }, 0},
      {"unknown erase-in-line mode", OPT_HOME_ON_ECHO, [] { erase_in_line(3); }, 0},
      {"unknown erase-in-display mode", OPT_HOME_ON_REFRESH, [] { erase_in_display(3); }, 0},
      {"erase-in-display follows the refresh option", OPT_HOME_ON_ECHO, [] { erase_in_display(3); },
       5},
      {"paging back", OPT_HOME_ON_ECHO, [] { view_page(0, 5); }, 10},
      {"trough", OPT_HOME_ON_ECHO, [] { view_set_from_trough(0, 100); }, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal(80, 24, 100);
    win_state.history_lines = 30;
    win_state.view_offset = 5;
    // Options are only added here. The second case expects no homing right after the first one has
    // set the option, so the loop depends on reset_terminal to clear opt_flags.
    opt_flags |= c.options;
    c.operation();
    EXPECT_EQ(win_state.view_offset, c.expect_offset);
  }
}

// Without the option, output leaves a view that was scrolled back at offset 5; the same output
// with the option set brings it to 0.
TEST(View, OutputReturnsToLiveScreenWhenAsked) {
  reset_terminal(80, 24, 100);
  win_state.history_lines = 30;
  win_state.view_offset = 5;
  put("a");
  EXPECT_EQ(win_state.view_offset, 5);
  opt_flags |= OPT_HOME_ON_ECHO;
  put("a");
  EXPECT_EQ(win_state.view_offset, 0);
}

}  // namespace
