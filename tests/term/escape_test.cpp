// ESC and CSI sequences: bytes in, screen text, cursor, modes and replies out.
#include <gtest/gtest.h>

#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

// The first rows of the screen joined by '|', trailing empty rows dropped.
std::string top_rows(int count) {
  // The bar goes in front of each row but the first, so empty rows above the text still count: "",
  // "top", "", "" gives "|top||", and dropping the bars at the end leaves "|top". A screen text
  // that itself ends in '|' would lose it too, so no expected text may end that way.
  std::string s;
  for (int r = 0; r < count; r++) s += (r ? "|" : "") + row_text(r);
  while (!s.empty() && s.back() == '|') s.pop_back();
  return s;
}

// Row and column count from 0 while the sequences count from 1: CUP 5;10 must give row 4, col 9.
struct Case {
  const char* name;
  std::string bytes;
  std::string rows;  // top_rows(4)
  int row, col;
};

// The reset before each case makes the cases independent of their order. The checks are EXPECT and
// not ASSERT, so one wrong case does not hide those after it, and the trace puts the case's name
// into the failure.
void run_cases(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The expected values count on 24 rows of 80 columns: CUP 99;999 has to stop at 23, 79.
    reset_terminal();
    feed(c.bytes);
    EXPECT_EQ(top_rows(4), c.rows);
    EXPECT_EQ(screen.row, c.row);
    EXPECT_EQ(screen.col, c.col);
  }
}

// Relative and one-axis moves start away from home, so the axis that must stay put is checked as
// well: CHA 5 from row 9 gives 9, 4. With origin mode on, rows count from the region top and stop
// at its bottom: region 3;7 is rows 2 to 6, so row 20 would be 2 + 19 = 21 and becomes 6.
TEST(Escape, CursorMotion) {
  // Tab stops lie 8 columns apart. Two tabs from column 0 reach 16, the X fills that cell and the
  // cursor ends at 17; one stop back from column 19 is 16 as well.
  const Case cases[] = {
      {"CUP row and column", "\033[5;10H", "", 4, 9},
      {"CUP without parameters homes", "\033[9;9H\033[H", "", 0, 0},
      {"CUP with empty parameters homes", "\033[9;9H\033[;H", "", 0, 0},
      {"CUP 0;0 homes", "\033[9;9H\033[0;0H", "", 0, 0},
      {"CUP one parameter: row, first column", "\033[9;9H\033[5H", "", 4, 0},
      {"CUP clamps to the screen", "\033[99;999H", "", 23, 79},
      {"HVP is CUP", "\033[3;4f", "", 2, 3},
      {"origin mode: 0;0 is the region top", "\033[3;7r\033[?6h\033[0;0H", "", 2, 0},
      {"origin mode: rows stop at the region bottom", "\033[3;7r\033[?6h\033[20;5H", "", 6, 4},
      {"CHA without parameter", "\033[10;10H\033[G", "", 9, 0},
      {"CHA 1", "\033[10;10H\033[1G", "", 9, 0},
      {"CHA 5", "\033[10;10H\033[5G", "", 9, 4},
      {"HPA is CHA", "\033[10;10H\033[5`", "", 9, 4},
      {"VPA without parameter", "\033[10;10H\033[d", "", 0, 9},
      {"VPA 5", "\033[10;10H\033[5d", "", 4, 9},
      {"CUU", "\033[10;10H\033[3A", "", 6, 9},
      {"VPR is CUU", "\033[10;10H\033[3e", "", 6, 9},
      {"CUD", "\033[10;10H\033[3B", "", 12, 9},
      {"CUF", "\033[10;10H\033[3C", "", 9, 12},
      {"HPR is CUF", "\033[10;10H\033[3a", "", 9, 12},
      {"CUB", "\033[10;10H\033[3D", "", 9, 6},
      {"CUB 0 moves one", "\033[10;10H\033[0D", "", 9, 8},
      {"CNL", "\033[10;10H\033[2E", "", 11, 0},
      {"CPL", "\033[10;10H\033[2F", "", 7, 0},
      {"CUU stops at the region top", "\033[5;10r\033[8;1H\033[9A", "", 4, 0},
      {"CHT", "\033[2IX", "                X", 0, 17},
      {"CBT", "\033[1;20H\033[ZX", "                X", 0, 17},
      {"ESC 7 / ESC 8", "\033[3;4H\0337\033[10;10H\0338", "", 2, 3},
      {"IND", "\033[5;1H\033D", "", 5, 0},
      {"RI", "\033[5;1H\033M", "", 3, 0},
      {"RI at the top scrolls down", "top\033[1;1H\033M", "|top", 0, 0},
      {"NEL", "ab\033Ec", "ab|c", 1, 1},
  };
  // std::size takes the count from the array itself, so a case can be added without changing a
  // number.
  run_cases(cases, std::size(cases));
}

// Erasing includes the cursor's own cell: ED 1 at row 1, column 0 removes "ab" and the c, leaving
// "| d|ef", and ED 0 at row 1, column 1 removes the d and all below it. The erasing cases leave
// the cursor where it was.
TEST(Escape, EditingAndTabs) {
  // A tab followed by X shows where the stops are. With the stop at column 8 cleared, the X lands
  // at 16; with no stops left the tab does not move and the X lands at 0. With autowrap off, 79
  // a's fill columns 0 to 78, b takes column 79 and c replaces it there.
  const Case cases[] = {
      {"ICH", "abcdef\033[1;2H\033[2@", "a  bcdef", 0, 1},
      {"DCH", "abcdef\033[1;2H\033[2P", "adef", 0, 1},
      {"ECH", "abcdef\033[1;2H\033[2X", "a  def", 0, 1},
      {"EL 0", "abcdef\033[1;3H\033[K", "ab", 0, 2},
      {"EL 1", "abcdef\033[1;3H\033[1K", "   def", 0, 2},
      {"EL 2", "abcdef\033[1;3H\033[2K", "", 0, 2},
      {"ED 0", "ab\r\ncd\r\nef\033[2;2H\033[J", "ab|c", 1, 1},
      {"ED 1", "ab\r\ncd\r\nef\033[2;1H\033[1J", "| d|ef", 1, 0},
      {"ED 2", "ab\r\ncd\033[2J", "", 1, 2},
      {"IL", "a\r\nb\r\nc\033[1;1H\033[L", "|a|b|c", 0, 0},
      {"DL", "a\r\nb\r\nc\033[1;1H\033[M", "b|c", 0, 0},
      {"HTS adds a stop", "\033[1;3H\033H\r\tX", "  X", 0, 3},
      {"TBC 3 clears all stops", "\033[3g\tX", "X", 0, 1},
      {"TBC 0 clears the stop at the cursor", "\033[1;9H\033[g\r\tX", "                X", 0, 17},
      {"CTC 5 clears all stops", "\033[5W\tX", "X", 0, 1},
      {"CTC 0 sets a stop", "\033[1;3H\033[W\r\tX", "  X", 0, 3},
      {"CTC 2 clears the stop at the cursor", "\033[1;9H\033[2W\r\tX", "                X", 0, 17},
      {"DECALN fills with E", "\033[3;3H\033#8",
       std::string(80, 'E') + "|" + std::string(80, 'E') + "|" + std::string(80, 'E') + "|" +
           std::string(80, 'E'),
       2, 2},
      {"ESC # 3 consumes one byte", "ab\033#3cd", "abcd", 0, 4},
      {"ESC @ skips one byte", "a\033@xb", "ab", 0, 2},
      {"unknown ESC byte is consumed", "a\033Qb", "ab", 0, 2},
      {"RIS", "abc\033[5;5H\033c", "", 0, 0},
      {"insert mode", "abc\033[1;1H\033[4hX", "Xabc", 0, 1},
      {"insert mode off", "abc\033[1;1H\033[4h\033[4lX", "Xbc", 0, 1},
      {"private 4 is not insert mode", "abc\033[1;1H\033[?4hX", "Xbc", 0, 1},
      {"autowrap off overwrites the last cell", "\033[?7l" + std::string(79, 'a') + "bc",
       std::string(79, 'a') + "c", 0, 79},
  };
  run_cases(cases, std::size(cases));
}

// Control bytes and ESC inside a CSI sequence, intermediates and separators.
TEST(Escape, ControlBytesInsideSequences) {
  // The letter after the control byte tells whether the sequence survived. BS among digits moves
  // the cursor from 3 to 2 and J still clears with its 2. CR ends the sequence, so the X is
  // printed: an X still inside it would be ECH and erase cells instead. After a separator the CR
  // is swallowed too, and the X follows "abc" at column 3. The literal with \x80 is split because
  // c is a hex digit and would otherwise join the escape.
  const Case cases[] = {
      {"BS after digits runs, then the sequence", "ab\r\ncde\033[2\bJ", "", 1, 2},
      {"CR after a separator is lost", "abc\033[1;\rX", "abcX", 0, 4},
      {"CR right after CSI is executed", "abc\033[\rX", "Xbc", 0, 1},
      {"LF right after CSI is executed", "abc\033[\nX", "abc|   X", 1, 4},
      {"CR after digits is executed", "abc\033[12\rX", "Xbc", 0, 1},
      {"other control lands as a character", "ab\033[\001c", "ab\001c", 0, 4},
      {"ESC abandons the sequence and starts another", "ab\033[3\033[5Gx", "ab  x", 0, 5},
      {"ESC after a separator", "ab\033[3;\033[5Gx", "ab  x", 0, 5},
      {"an intermediate byte makes another sequence, unknown here", "\033[5 ;7H", "", 0, 0},
      {"unknown final is ignored", "ab\033[5yc", "abc", 0, 3},
      {"final above 0x7E is ignored",
       "ab\033[5\x80"
       "c",
       "abc", 0, 3},
      {"CSI c gives no reply and no text", "ab\033[cc", "abc", 0, 3},
  };
  run_cases(cases, std::size(cases));
}

// A full row leaves a wrap pending: operations that cancel it make the next
// character overwrite the last column, the others let it wrap.
TEST(Escape, PendingWrapAfterAFullRow) {
  // Exactly 80 characters fill the row without wrapping yet; the cursor stays at column 79 and the
  // wrap is owed to the next character.
  const std::string full(80, 'a'), overwritten = std::string(79, 'a') + "x";
  struct WrapCase {
    const char* name;
    // Option bits that must be on while the bytes are read.
    uint32_t options;
    std::string bytes;
    bool wraps;
  } cases[] = {
      {"unknown erase-in-line mode cancels it", 0, "\033[3K", false},
      {"a region off the screen cancels it", 0, "\033[30;40r", false},
      {"reverse video mode cancels it", 0, "\033[?5h", false},
      {"a bell keeps it", 0, "\a", true},
      {"a visual bell keeps it", OPT_VISUAL_BELL, "\a", true},
      {"a cursor report keeps it", 0, "\033[6n", true},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    // This has to come after the reset and before the feed, so that the option is on when the bell
    // arrives.
    opt_flags |= c.options;
    feed(full + c.bytes + "x");
    // The x shows which way it went. Wrapped, it stands at row 1, column 0 with the cursor at 1,
    // 1. Cancelled, it replaces the last a and the cursor stays at 0, 79.
    EXPECT_EQ(row_text(0), c.wraps ? full : overwritten);
    EXPECT_EQ(row_text(1), c.wraps ? "x" : "");
    EXPECT_EQ(screen.row, c.wraps ? 1 : 0);
    EXPECT_EQ(screen.col, c.wraps ? 1 : 79);
  }
}

// A parser that called itself for the ESC inside an unfinished sequence would go 300000 calls deep
// here and run out of stack.
TEST(Escape, ChainOfInterruptedSequencesKeepsTheStackFlat) {
  reset_terminal();
  std::string bytes;
  for (int i = 0; i < 300000; i++) bytes += "\033[";
  // Only the last sequence is complete. The text at row 1, column 2 shows that it was obeyed and
  // that nothing of the abandoned ones was printed on that row.
  feed(bytes + "\033[2;3Hok");
  EXPECT_EQ(row_text(1), "  ok");
}

TEST(Escape, ScrollRegion) {
  // Both edges count from 0 and belong to the region, so 2;5 gives 1 and 4. The top must lie above
  // the bottom: 5;5 and 5;2 leave the full 0 to 23. A bottom past the screen is cut to 23. After a
  // reset the region is already full, so the pair "2;5" and then an empty r is the case that shows
  // a narrowed region growing back.
  struct RegionCase {
    const char* bytes;
    int top, bottom;
  } cases[] = {
      // The ? marker and an intermediate make it another sequence; other
      // markers leave it a scroll region.
      {"\033[2;5r", 1, 4},  {"\033[5;5r", 0, 23},       {"\033[r", 0, 23},
      {"\033[5;2r", 0, 23}, {"\033[;5r", 0, 4},         {"\033[2;99r", 1, 23},
      {"\033[3r", 0, 23},   {"\033[2;5r\033[r", 0, 23}, {"\033[?2;5r", 0, 23},
      {"\033[>2;5r", 1, 4}, {"\033[2;5$r", 0, 23},  // with an intermediate, another sequence
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    reset_terminal();
    feed(std::string("\033[9;9H") + c.bytes);
    EXPECT_EQ(screen.region_top, c.top);
    EXPECT_EQ(screen.region_bottom, c.bottom);
  }
  // A valid region also homes the cursor. It is first moved to 8, 8, so 0, 0 can only come from
  // the region sequence.
  reset_terminal();
  feed("\033[9;9H\033[2;5r");
  EXPECT_EQ(screen.row, 0);
  EXPECT_EQ(screen.col, 0);
}

// Nothing here may crash or overflow; the cursor stays on the screen.
TEST(Escape, HugeParameters) {
  // Numbers wrap to signed 32 bits. 4000000000 becomes -294967296, which CUP limits to row 0;
  // 4294967295 becomes -1, so CUF goes from column 9 to 8; 4294967296 becomes 0, so ED acts as ED
  // 0 and leaves "a". 2147483648 becomes INT32_MIN, and moving up by it means moving down, to row
  // 23. Counts larger than the row or screen must be limited before any cells are moved.
  const Case cases[] = {
      {"IL huge", "a\033[99999999L", "", 0, 1},
      {"DL huge does nothing", "a\033[1;1H\033[99999999M", "a", 0, 0},
      {"CUP with a wrapped row", "\033[4000000000;9H", "", 0, 8},
      {"CUP past every limit", "\033[99999999999999999999;99999999999H", "", 23, 79},
      {"CUU of INT32_MIN", "\033[10;1H\033[2147483648A", "", 23, 0},
      {"CUB of INT32_MIN", "\033[1;10H\033[2147483648D", "", 0, 79},
      {"CUF wrapped to -1 moves left", "\033[1;10H\033[4294967295C", "", 0, 8},
      {"CHA of INT32_MIN", "\033[1;10H\033[2147483648G", "", 0, 0},
      {"VPA of INT32_MIN", "\033[5;10H\033[2147483648d", "", 0, 9},
      {"ICH huge", "abc\033[1;1H\033[99999999@", "", 0, 0},
      {"DCH huge", "abc\033[1;1H\033[99999999P", "", 0, 0},
      {"ECH huge", "abc\033[1;1H\033[99999999X", "", 0, 0},
      {"CHT huge stops at the last stop", "\033[99999999I", "", 0, 72},
      {"CBT huge", "\033[1;50H\033[99999999Z", "", 0, 0},
      {"region from INT32_MIN", "\033[2147483648;5r", "", 0, 0},
      {"region 0;huge", "\033[0;4294967295r", "", 0, 0},
      {"ED of a value wrapping to 0", "ab\033[1;2H\033[4294967296J", "a", 0, 1},
      {"more than 32 parameters", "\033[" + std::string(200, ';') + "5;6H", "", 0, 0},
  };
  run_cases(cases, std::size(cases));
}

TEST(Escape, ParametersBeyondThe32ndAreDropped) {
  reset_terminal();
  // The 31 zeros fill all places but one. The 31 takes the 32nd and sets red, index 3; the 32
  // would be the 33rd and must not turn it green, index 4. As renditions the zeros only reset, so
  // they cannot disturb the colour that follows them.
  std::string zeros;
  for (int i = 0; i < 31; i++) zeros += "0;";
  feed("\033[" + zeros + "31;32m");
  // The count is that of the last sequence read, so it has to be checked before anything else is
  // fed.
  EXPECT_EQ(csi_nargs, 32);
  EXPECT_EQ((current_rend & REND_FG_MASK) >> REND_FG_SHIFT, 3u);
}

TEST(Escape, Renditions) {
  // Index 0 is the default foreground and 1 the default background; the eight normal colours start
  // at 2, so 31 gives 3. Bold adds 8 to a normal foreground, 3 to 11, whichever of the two comes
  // first, and 22 takes it away again. Blink does the same to the background: 5;41 gives 11.
  struct SgrCase {
    const char* bytes;
    uint32_t fg, bg, attributes;
  } cases[] = {
      {"\033[31m", 3, 1, 0},
      {"\033[1;31m", 11, 1, REND_BOLD},
      {"\033[31;1m", 11, 1, REND_BOLD},
      {"\033[1;31;22m", 3, 1, 0},
      {"\033[41m", 0, 3, 0},
      {"\033[5;41m", 0, 11, REND_BLINK},
      {"\033[31;39m", 0, 1, 0},
      {"\033[41;49m", 0, 1, 0},
      {"\033[4m", 0, 1, REND_UNDERLINE},
      {"\033[4;24m", 0, 1, 0},
      {"\033[7m", 0, 1, REND_REVERSE},
      {"\033[7;27m", 0, 1, 0},
      {"\033[1;4;5;7;31;42;0m", 0, 1, 0},
      {"\033[31;42m\033[m", 0, 1, 0},
      {"\033[2;3;8;50;109m", 0, 1, 0},
      // With a private marker it is no rendition (xterm's key-mode queries).
      {"\033[>4;2m", 0, 1, 0},
      {"\033[?4m", 0, 1, 0},
      {"\033[<1m", 0, 1, 0},
      {"\033[=7m", 0, 1, 0},
      {"\033[4m\033[?0m", 0, 1, REND_UNDERLINE},
  };
  // The rendition word also holds the colours, so the attributes are masked out and compared for
  // equality: an attribute set by mistake fails as surely as a missing one.
  const uint32_t attribute_bits = REND_BOLD | REND_BLINK | REND_UNDERLINE | REND_REVERSE;
  for (const SgrCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    reset_terminal();
    feed(c.bytes);
    EXPECT_EQ((current_rend & REND_FG_MASK) >> REND_FG_SHIFT, c.fg);
    EXPECT_EQ((current_rend & REND_BG_MASK) >> REND_BG_SHIFT, c.bg);
    EXPECT_EQ(current_rend & attribute_bits, c.attributes);
  }
}

TEST(Escape, Replies) {
  // Origin mode changes where CUP goes but not what the report counts from. In region 5;10, CUP
  // 2;3 lands on screen row 6, and the reply is 6;3. Several queries in one feed must be answered
  // in the order they came.
  struct ReplyCase {
    const char* name;
    std::string bytes;
    std::string reply;
  } cases[] = {
      {"ESC Z identifies", "\033Z", "\033[?1;2c"},
      {"CSI c is silent", "\033[c", ""},
      {"CSI > c is silent", "\033[>c", ""},
      {"CSI 0 c is silent", "\033[0c", ""},
      {"status", "\033[5n", "\033[0n"},
      {"cursor report at home", "\033[6n", "\033[1;1R"},
      {"cursor report", "\033[3;7H\033[6n", "\033[3;7R"},
      {"cursor report is screen-relative in origin mode", "\033[5;10r\033[?6h\033[2;3H\033[6n",
       "\033[6;3R"},
      {"title queries do not reply", "\033[8n\033[9n", ""},
      {"other DSR values do nothing", "\033[7n\033[4294967295n", ""},
      {"graphics query, with no line end", "\033GQ", "\033G0"},
      {"two replies in order", "\033[5n\033Z", "\033[0n\033[?1;2c"},
      {"every reply at once", "\033[5;9H\033[6n\033Z\033[5n\033GQ",
       "\033[5;9R\033[?1;2c\033[0n\033G0"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    feed(c.bytes);
    std::string reply = take_replies();
    EXPECT_EQ(reply, c.reply);
    // A reply arrives as typed input: no control byte but ESC may be in it.
    for (unsigned char byte : reply) {
      // The byte is unsigned, so values from 0x80 up pass the comparison instead of turning
      // negative. The cast prints a failing byte as a number.
      EXPECT_TRUE(byte == 0x1B || byte >= 0x20) << static_cast<int>(byte);
    }
  }
}

TEST(Escape, TransparencyTitleQueryStaysBounded) {
  reset_terminal();
  opt_flags |= OPT_TRANS;
  // The query must take exactly its own bytes even with the transparency option on: "ok" starts at
  // column 0, with nothing before it and nothing lost.
  feed("\033[9nok");
  EXPECT_EQ(row_text(0), "ok");
}

TEST(Escape, GraphicsQueryDiscardsUpToColon) {
  reset_terminal();
  // Everything up to the colon is dropped, the ESC [ 5 n in the middle too, so that status request
  // must not be answered.
  feed("\033Gab\033[5nc:def");
  EXPECT_EQ(row_text(0), "def");
  EXPECT_EQ(take_replies(), "");
  // The query's own answer, echoed back, hides nothing that follows it.
  reset_terminal();
  // After ESC G the digit 0 or 1 ends the sequence at once. Waiting for a colon here would swallow
  // the typed text.
  feed("\033G0$ typed\033G1 more");
  EXPECT_EQ(row_text(0), "$ typed more");
  EXPECT_EQ(take_replies(), "");
}

TEST(Escape, CharacterSets) {
  reset_terminal();
  // The same letter is written six times so that only the font bits of the cells differ. ESC (
  // changes the set in use at once, while ESC * 0 only loads G2, which takes effect with ESC n. G3
  // was never loaded, so ESC o gives plain text again.
  feed("q\033(0q\033(Aq\033(Bq\033*0\033nq\033oq");
  const uint32_t* rend = screen_rend_row(0);
  // Both bits are compared together, so a cell that kept the old font beside the new one fails.
  const uint32_t fonts = REND_FONT_GRAPHICS | REND_FONT_UK;
  EXPECT_EQ(rend[0] & fonts, 0u);
  EXPECT_EQ(rend[1] & fonts, REND_FONT_GRAPHICS);
  EXPECT_EQ(rend[2] & fonts, REND_FONT_UK);
  EXPECT_EQ(rend[3] & fonts, 0u);
  EXPECT_EQ(rend[4] & fonts, REND_FONT_GRAPHICS);  // G2 after ESC n
  EXPECT_EQ(rend[5] & fonts, 0u);                  // G3 after ESC o
}

TEST(Escape, KeypadModes) {
  reset_terminal();
  // The bit is seen clear first, so the second check passes only if ESC = set it.
  feed("\033>");
  EXPECT_FALSE(private_modes & MODE_APP_KEYPAD);
  feed("\033=");
  EXPECT_TRUE(private_modes & MODE_APP_KEYPAD);
}

}  // namespace
