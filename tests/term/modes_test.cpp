// DEC private modes and ANSI modes: set, reset, save, restore, toggle.
#include <gtest/gtest.h>

#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

// Sends mode sequences as raw bytes through feed() and then reads the terminal's global state:
// private_modes, opt_flags and the current screen's cursor and flags. The table tests run each row
// from reset_terminal(), so a row is judged by its own bytes plus the power-on defaults. That
// reset matters because the state is shared: a toggle such as ?1t would give the opposite result
// if an earlier row had left its bit set. The other tests send several sequences in a row and
// check the state between them.
TEST(Modes, PrivateModeBits) {
  struct Case {
    const char* bytes;
    // A bit named in neither mask goes unchecked, so a row makes claims only about the modes it
    // lists.
    uint32_t set, clear;  // bits expected set and clear afterwards
  } cases[] = {
      {"\033[?1h", MODE_APP_CURSOR, 0},
      {"\033[?1h\033[?1l", 0, MODE_APP_CURSOR},
      {"\033[?25;7l", 0, MODE_VISIBLE_CURSOR | MODE_AUTOWRAP},
      {"\033[?9h", MODE_MOUSE_X10, MODE_MOUSE_X11},
      {"\033[?9h\033[?1000h", MODE_MOUSE_X11, MODE_MOUSE_X10},
      {"\033[?1000h\033[?9h", MODE_MOUSE_X10, MODE_MOUSE_X11},
      {"\033[?3h", MODE_132, 0},
      {"\033[?40;3h", MODE_132 | MODE_ALLOW_132, 0},
      {"\033[?30l", 0, MODE_SCROLLBAR},
      {"\033[?10h", MODE_MENUBAR, 0},
      {"\033[?66l\033[?67h\033[?35l", MODE_BACKSPACE, MODE_APP_KEYPAD | MODE_SHIFT_KEYS},
      {"\033[?1t", MODE_APP_CURSOR, 0},
      {"\033[?1t\033[?1t", 0, MODE_APP_CURSOR},
      {"\033[>1h", 0, MODE_APP_CURSOR},
      {"\033[=1h\033[<1h", 0, MODE_APP_CURSOR},
      {"\033[1h", 0, MODE_APP_CURSOR},
      {"\033[?1s", 0, MODE_APP_CURSOR},
      // The four tracking modes hold one at a time; the newer modes save,
      // restore, reset and toggle as the others do.
      {"\033[?1002h", MODE_MOUSE_BUTTON_EVENT,
       MODE_MOUSE_X10 | MODE_MOUSE_X11 | MODE_MOUSE_ANY_EVENT},
      {"\033[?1000h\033[?1002h", MODE_MOUSE_BUTTON_EVENT, MODE_MOUSE_X11},
      {"\033[?1002h\033[?1003h", MODE_MOUSE_ANY_EVENT, MODE_MOUSE_BUTTON_EVENT},
      {"\033[?1003h\033[?9h", MODE_MOUSE_X10, MODE_MOUSE_ANY_EVENT},
      {"\033[?1003h\033[?1000h", MODE_MOUSE_X11, MODE_MOUSE_ANY_EVENT},
      {"\033[?1002h\033[?1002l", 0, MODE_MOUSE_TRACKING},
      {"\033[?1006h\033[?1004h", MODE_MOUSE_SGR | MODE_FOCUS_EVENTS, MODE_MOUSE_TRACKING},
      {"\033[?1006;1004h\033[?1004;1006l", 0, MODE_MOUSE_SGR | MODE_FOCUS_EVENTS},
      // The SGR form and focus reports stand beside any tracking mode.
      {"\033[?1006;1003;1004h\033[?9h", MODE_MOUSE_SGR | MODE_FOCUS_EVENTS | MODE_MOUSE_X10,
       MODE_MOUSE_ANY_EVENT},
      {"\033[?1002;1003;1004;1006t", MODE_MOUSE_ANY_EVENT | MODE_FOCUS_EVENTS | MODE_MOUSE_SGR,
       MODE_MOUSE_BUTTON_EVENT},
      {"\033[?1006t\033[?1006t", 0, MODE_MOUSE_SGR},
      {"\033[?1003;1006s\033[?1003;1006h\033[?1003;1006r", 0,
       MODE_MOUSE_ANY_EVENT | MODE_MOUSE_SGR},
      {"\033[?1002;1004h\033[?1002;1004s\033[?1002;1004l\033[?1002;1004r",
       MODE_MOUSE_BUTTON_EVENT | MODE_FOCUS_EVENTS, 0},
      {"\033[?1004s", 0, MODE_FOCUS_EVENTS},
      {"\033[>1002h\033[1006h", 0, MODE_MOUSE_BUTTON_EVENT | MODE_MOUSE_SGR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    reset_terminal();
    feed(c.bytes);
    // Comparing with the whole mask demands every listed bit: after ?40;3h, MODE_132 without
    // MODE_ALLOW_132 would fail.
    EXPECT_EQ(private_modes & c.set, c.set);
    EXPECT_EQ(private_modes & c.clear, 0u);
  }
}

TEST(Modes, UnknownPrivateModeChangesNothing) {
  reset_terminal();
  // The last parameter is 2^32 - 1, which does not fit a signed 32-bit int, so extreme numbers
  // must be ignored like merely unknown ones.
  feed("abc\033[?1099h\033[?2005h\033[?4294967295h");
  EXPECT_EQ(private_modes, MODE_DEFAULTS);
  EXPECT_EQ(saved_private_modes, MODE_DEFAULTS);
  EXPECT_EQ(active_screen, 0);
  EXPECT_EQ(row_text(0), "abc");
}

TEST(Modes, AlternateScreen) {
  reset_terminal();
  feed("main\033[?47h");
  EXPECT_EQ(active_screen, 1);
  EXPECT_TRUE(private_modes & MODE_ALT_SCREEN);
  // Homing first puts the text at the start of row 0, whatever cursor position the switch left.
  feed("\033[Halt");
  EXPECT_EQ(row_text(0), "alt");
  feed("\033[?47l");
  EXPECT_EQ(active_screen, 0);
  EXPECT_EQ(row_text(0), "main");
  // The four letters of "main" left the cursor at column 4; writing "alt" on the other screen must
  // not have moved it.
  EXPECT_EQ(screen.col, 4);
}

// 1010-1012 toggle their option whichever final ends the sequence.
TEST(Modes, HomeOptionToggles) {
  struct Case {
    const char* bytes;
    uint32_t toggled;
  } cases[] = {
      {"\033[?1010h", OPT_HOME_ON_ECHO},
      {"\033[?1010h\033[?1010h", 0},
      {"\033[?1011l", OPT_HOME_ON_REFRESH},
      {"\033[?1012s", OPT_HOME_ON_INPUT},
      {"\033[?1010;1011;1012r", OPT_HOME_ON_ECHO | OPT_HOME_ON_REFRESH | OPT_HOME_ON_INPUT},
      {"\033[?1012t\033[?1012h", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    reset_terminal();
    uint32_t before = opt_flags;
    feed(c.bytes);
    // XOR leaves exactly the bits that changed, so the defaults need not be known and a stray
    // change to another option fails too. Two toggles of 1010 cancel out to 0.
    EXPECT_EQ(opt_flags ^ before, c.toggled);
  }
}

TEST(Modes, SaveRestoreCursorVisibility) {
  struct Case {
    const char* bytes;
    bool visible;
  } cases[] = {
      {"\033[?25l", false},
      {"\033[?25s\033[?25l\033[?25r", true},
      // Saving only adds set bits: the later save does not record the cleared bit.
      {"\033[?25l\033[?25s\033[?25h\033[?25r", true},
      {"\033[?25t", false},
      {"\033[?25l\033[?25t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    reset_terminal();
    feed(c.bytes);
    EXPECT_EQ((private_modes & MODE_VISIBLE_CURSOR) != 0, c.visible);
    // Visibility is held in both private_modes and the screen's flags; set, reset, restore and
    // toggle must keep the two in step.
    EXPECT_EQ((screen.flags & SF_CURSOR_VISIBLE) != 0, c.visible);
  }
}

TEST(Modes, RestoreClearsWhatWasNeverSaved) {
  reset_terminal();
  // After a reset the saved modes equal the defaults, where application cursor is off, so the
  // restore copies that cleared bit over the one just set.
  feed("\033[?1h\033[?1r");
  EXPECT_FALSE(private_modes & MODE_APP_CURSOR);
}

TEST(Modes, ScreenModeActions) {
  reset_terminal();
  // Rows count from 0 in screen.row: the region 3;7 starts at row 2, and 5;5 first puts the cursor
  // on row 4, so the homing is visible.
  feed("\033[3;7r\033[5;5H\033[?6h");
  EXPECT_TRUE(screen.flags & SF_ORIGIN_MODE);
  EXPECT_EQ(screen.row, 2);  // origin mode homes to the region top
  feed("\033[?6l\033[?7l");
  EXPECT_FALSE(screen.flags & SF_ORIGIN_MODE);
  EXPECT_FALSE(screen.flags & SF_AUTOWRAP);
  feed("\033[?5h");
  EXPECT_EQ(reverse_video_mode, 1);
  feed("\033[?5l");
  EXPECT_EQ(reverse_video_mode, 0);
}

}  // namespace
