// The byte loop: runs of text, C0 controls between them, and the line-feed
// throttle that decides where a run ends.
#include <gtest/gtest.h>

#include <string>

#include "common/term_fixture.h"
#include "input/command.h"
#include "screen/screen.h"

namespace {

// Feeds raw bytes to the terminal and checks the text, cursor and line-feed counters that result.
// Every test resets the terminal first, because screen and counters are globals that feed changes
// and the checks read afterwards. Rows and columns count from 0, and negative rows reach into the
// history.
struct ScreenCase {
  const char* name;
  std::string bytes;
  std::string row0, row1;
  int row, col;
};

TEST(ByteLoop, ControlsBetweenText) {
  // LF, VT and FF keep the column: in "ab\ncd" the c lands at column 2, so row 1 starts with two
  // blanks. The NUL case passes its length, since a bare literal would end at the zero byte.
  const ScreenCase cases[] = {
      {"sequence splits runs", "abc\033[mdef", "abcdef", "", 0, 6},
      {"NUL is skipped", std::string("ab\0cd", 5), "abcd", "", 0, 4},
      {"BS", "ab\bc", "ac", "", 0, 2},
      {"BEL has no effect on text", "a\ab", "ab", "", 0, 2},
      {"ENQ and other C0 bytes ignored", "a\005\001\037b", "ab", "", 0, 2},
      {"VT moves down, column kept", "a\vb", "a", " b", 1, 2},
      {"FF moves down, column kept", "a\fb", "a", " b", 1, 2},
      {"LF keeps the column", "ab\ncd", "ab", "  cd", 1, 4},
      {"CR LF", "ab\r\ncd", "ab", "cd", 1, 2},
      {"HT inside a run", "a\tb", "a       b", "", 0, 9},
      {"DEL travels in the run and is dropped", "a\177b", "ab", "", 0, 2},
      {"high bytes are characters", "\xe9\xff", "\xe9\xff", "", 0, 2},
      {"ESC at the very end is dropped", "ab\033", "ab", "", 0, 2},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    feed(c.bytes);
    EXPECT_EQ(row_text(0), c.row0);
    EXPECT_EQ(row_text(1), c.row1);
    EXPECT_EQ(screen.row, c.row);
    EXPECT_EQ(screen.col, c.col);
  }
}

TEST(ByteLoop, ShiftOutSelectsG1ShiftInG0) {
  reset_terminal();
  feed("\033)0q\016q\017q");
  const uint32_t* rend = screen_rend_row(0);
  EXPECT_FALSE(rend[0] & REND_FONT_GRAPHICS);
  EXPECT_TRUE(rend[1] & REND_FONT_GRAPHICS);
  EXPECT_FALSE(rend[2] & REND_FONT_GRAPHICS);
  EXPECT_EQ(row_text(0), "qqq");
}

// A burst of line feeds on 24 rows: runs end after 23, 46, 69, 92 and then every
// 115 line feeds, wherever the 4096-byte blocks of the feed end.
TEST(ByteLoop, LineFeedThrottle) {
  // refresh_screens starts at 1 and grows by one per cut up to 5; the next cut comes after 23
  // times its value. With 5000 line feeds the first four cuts use 230, and 4770 % 115 leaves 55
  // counted.
  struct Case {
    int line_feeds;
    int refresh_screens, lines_since_refresh;
  } cases[] = {
      {22, 1, 22},
      {23, 2, 0},
      {23 + 45, 2, 45},
      {23 + 46, 3, 0},
      {23 + 46 + 69 + 92, 5, 0},
      {23 + 46 + 69 + 92 + 115 + 114, 5, 114},
      {5000, 5, (5000 - 230) % 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_feeds);
    reset_terminal();
    feed(std::string(static_cast<size_t>(c.line_feeds), '\n') + "x");
    EXPECT_EQ(refresh_screens, c.refresh_screens);
    EXPECT_EQ(lines_since_refresh, c.lines_since_refresh);
    EXPECT_EQ(row_text(c.line_feeds < 23 ? c.line_feeds : 23), "x");
  }
}

// Runs cut by the throttle or by a block boundary lose no text.
TEST(ByteLoop, ThrottledRunsKeepEveryLine) {
  reset_terminal(80, 24, 100);
  std::string bytes;
  for (int i = 1; i <= 3000; i++) bytes += std::to_string(i) + "\r\n";
  feed(bytes);
  // The last CR LF leaves the cursor on an empty row 23, so row 22 holds 3000 and row 0 holds 3000
  // - 22 = 2978.
  EXPECT_EQ(row_text(0), "2978");
  EXPECT_EQ(row_text(22), "3000");
  EXPECT_EQ(row_text(23), "");
  EXPECT_EQ(row_text(-1), "2977");
  EXPECT_EQ(row_text(-100), "2878");
  EXPECT_EQ(win_state.history_lines, 100);
}

// With one row and no history each line feed scrolls the only row away, so just the last word
// remains.
TEST(ByteLoop, OneRowScreenStillWrites) {
  reset_terminal(10, 1, 0);
  feed("one\r\ntwo\r\nthree");
  EXPECT_EQ(row_text(0), "three");
}

}  // namespace
