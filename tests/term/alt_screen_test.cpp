// Modes 1047, 1048 and 1049: bytes in, the shown screen, the cursor and the
// scrollback out.  The shell's screen and cursor must come back as they were,
// and nothing of the alternate screen may reach the scrollback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

constexpr int COLS = 10, ROWS = 3, SAVE = 5;

struct Case {
  const char* label;
  std::string bytes;
  std::vector<std::string> rows;  // the shown screen, top first
  int row, col;                   // the cursor
  int screen;                     // active_screen
  int history;                    // lines kept in the scrollback
};

void check(const Case& c) {
  SCOPED_TRACE(c.label);
  reset_terminal(COLS, ROWS, SAVE);
  feed(c.bytes);
  for (int r = 0; r < ROWS; r++) EXPECT_EQ(row_text(r), c.rows[r]) << "row " << r;
  EXPECT_EQ(screen.row, c.row);
  EXPECT_EQ(screen.col, c.col);
  EXPECT_EQ(active_screen, c.screen);
  EXPECT_EQ((private_modes & MODE_ALT_SCREEN) != 0, c.screen == 1);
  EXPECT_EQ(win_state.history_lines, c.history);
}

const std::string SHELL = "sh1\r\nsh2";  // the shell's screen, cursor at 1,3
const std::string ENTER = "\033[?1049h", LEAVE = "\033[?1049l";

TEST(AltScreen, Mode1049) {
  const Case cases[] = {
      {"enter: cleared, cursor kept", SHELL + ENTER + "x", {"", "   x", ""}, 1, 4, 1, 0},
      {"leave: the shell's screen and cursor",
       SHELL + ENTER + "\033[Hprog\033[3;5Hend" + LEAVE,
       {"sh1", "sh2", ""},
       1,
       3,
       0,
       0},
      {"entered again: cleared again",
       SHELL + ENTER + "old" + LEAVE + ENTER,
       {"", "", ""},
       1,
       3,
       1,
       0},
      // The program's own ESC 7 must not move the shell's cursor.
      {"program saves its cursor",
       SHELL + ENTER + "\033[3;8H\0337\033[H" + LEAVE,
       {"sh1", "sh2", ""},
       1,
       3,
       0,
       0},
      {"set twice keeps the program's screen",
       SHELL + ENTER + "\033[Hprog" + ENTER,
       {"prog", "", ""},
       0,
       4,
       1,
       0},
      {"set twice, then leave",
       SHELL + ENTER + "\033[3;3H" + ENTER + LEAVE,
       {"sh1", "sh2", ""},
       1,
       3,
       0,
       0},
      {"reset twice does not jump back",
       SHELL + ENTER + LEAVE + "+" + LEAVE,
       {"sh1", "sh2+", ""},
       1,
       4,
       0,
       0},
      {"reset on the normal screen changes nothing", SHELL + LEAVE, {"sh1", "sh2", ""}, 1, 3, 0, 0},
      {"entered by 47, left by 1049: the ESC 7 cursor",
       "ab\0337\033[2;2H\033[?47h" + LEAVE,
       {"ab", "", ""},
       0,
       2,
       0,
       0},
      {"entered by 1049, left by 47: the screen back, no clearing",
       SHELL + ENTER + "x\033[?47l\033[?47h",
       {"", "   x", ""},
       1,
       4,
       1,
       0},
  };
  for (const Case& c : cases) check(c);
}

// A program's screens never reach the scrollback, however far it scrolls;
// the shell's own lines still do once it is back.
TEST(AltScreen, ScrollbackGetsNothingOfTheAlternateScreen) {
  std::string program;
  for (int i = 0; i < 12; i++) program += "alt" + std::to_string(i) + "\r\n";
  const Case cases[] = {
      {"1049", SHELL + ENTER + program + "\033M" + LEAVE, {"sh1", "sh2", ""}, 1, 3, 0, 0},
      {"1047", SHELL + "\033[?1047h" + program + "\033[?1047l", {"sh1", "sh2", ""}, 1, 3, 0, 0},
      {"47", SHELL + "\033[?47h" + program + "\033[?47l", {"sh1", "sh2", ""}, 1, 3, 0, 0},
      {"the shell scrolls after",
       SHELL + ENTER + program + LEAVE + "\r\nsh3\r\nsh4",
       {"sh2", "sh3", "sh4"},
       2,
       3,
       0,
       1},
  };
  for (const Case& c : cases) {
    check(c);
    for (int r = 1; r <= win_state.history_lines; r++)
      EXPECT_EQ(row_text(-r).find("alt"), std::string::npos) << c.label << " scrollback " << r;
  }
  EXPECT_EQ(row_text(-1), "sh1");
}

TEST(AltScreen, Mode1047ClearsOnLeaving) {
  const Case cases[] = {
      {"entry does not clear", "\033[?47hold\033[?47l\033[?1047h", {"old", "", ""}, 0, 3, 1, 0},
      {"leaving clears", "\033[?1047hold\033[?1047l\033[?47h", {"", "", ""}, 0, 3, 1, 0},
      {"leaving keeps the shell's screen",
       SHELL + "\033[?1047hx\033[?1047l",
       {"sh1", "sh2", ""},
       1,
       3,
       0,
       0},
      {"reset on the normal screen clears nothing",
       SHELL + "\033[?1047l",
       {"sh1", "sh2", ""},
       1,
       3,
       0,
       0},
  };
  for (const Case& c : cases) check(c);
}

TEST(AltScreen, Mode1048SavesAndRestoresTheCursor) {
  const Case cases[] = {
      {"set and reset", "ab\033[?1048h\033[3;5Hx\033[?1048l", {"ab", "", "    x"}, 0, 2, 0, 0},
      {"reset is ESC 8", "ab\0337\033[3;5H\033[?1048l", {"ab", "", ""}, 0, 2, 0, 0},
      {"toggle saves, then restores",
       "ab\033[?1048t\033[3;5H\033[?1048t",
       {"ab", "", ""},
       0,
       2,
       0,
       0},
  };
  for (const Case& c : cases) check(c);
  reset_terminal(COLS, ROWS, SAVE);
  feed("\033[?1048h");
  EXPECT_TRUE(private_modes & MODE_SAVE_CURSOR);
  feed("\033[?1048l");
  EXPECT_FALSE(private_modes & MODE_SAVE_CURSOR);
}

// The screen modes are saved, restored and toggled as every other mode:
// 47, 1047 and 1049 are one mode, the screen shown.
TEST(AltScreen, SaveRestoreAndToggle) {
  const Case cases[] = {
      {"toggle enters", SHELL + "\033[?1049t", {"", "", ""}, 1, 3, 1, 0},
      {"toggle twice: the shell back",
       SHELL + "\033[?1049t\033[Hx\033[?1049t",
       {"sh1", "sh2", ""},
       1,
       3,
       0,
       0},
      {"restore of a normal screen leaves",
       SHELL + "\033[?1049s" + ENTER + "x\033[?1049r",
       {"sh1", "sh2", ""},
       1,
       3,
       0,
       0},
      {"restore of the alternate screen enters",
       SHELL + ENTER + "\033[?1049s" + LEAVE + "\033[?1049r",
       {"", "", ""},
       1,
       3,
       1,
       0},
      {"saved as 47, restored as 1049",
       SHELL + "\033[?47h\033[?47s\033[?47l\033[?1049r",
       {"", "", ""},
       1,
       3,
       1,
       0},
      {"restore of a set 1048 saves",
       "ab\033[?1048h\033[?1048s\033[2;2H\033[?1048r\033[H\0338",
       {"ab", "", ""},
       1,
       1,
       0,
       0},
  };
  for (const Case& c : cases) check(c);
}

// A full reset leaves the normal screen, and the mode says so: the next
// toggle enters the alternate screen again.
TEST(AltScreen, FullResetLeavesTheNormalScreen) {
  const Case cases[] = {
      {"reset on the alternate screen", SHELL + ENTER + "prog\033c", {"", "", ""}, 0, 0, 0, 0},
      {"toggle after the reset", SHELL + ENTER + "\033c\033[?1049t", {"", "", ""}, 0, 0, 1, 0},
      {"reset after 1047", "\033[?1047hx\033cab\033[?47h\033[?47l", {"ab", "", ""}, 0, 2, 0, 0},
      {"1049 reset after the reset", "ab\033[?1049h\033cxy" + LEAVE, {"xy", "", ""}, 0, 2, 0, 0},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
