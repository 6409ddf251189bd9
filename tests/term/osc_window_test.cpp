// The interpreter's window effects without a display: colour, focus and raise
// commands reach the window procedures, which change nothing while there is no
// display, and every bell the model rings is counted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "term/term.h"
#include "xwin/xwin.h"

namespace {

// Drives colour, focus and bell commands with no display open, partly through feed() and partly by
// calling the window procedures directly. Palette snapshots show that nothing was recoloured, and
// differences in xw_bell_calls show how many bells a sequence rang.
TEST(OscWithoutDisplay, ColourFocusAndRaiseChangeNothing) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"foreground colour", "\033]6;30;red\007"},
      {"background colour", "\033]6;40;#0000ff\007"},
      {"colour name that cannot be had", "\033]6;30;no-such-colour\007"},
      {"colour without a name", "\033]6;40\007"},
      {"focus and raise", "\033]5;\007"},
      {"focus and raise with text", "\033]5;anything\007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    unsigned long before[NCOLORS];
    std::memcpy(before, palette_pixels, sizeof before);
    unsigned long bells = xw_bell_calls;
    // The trailing "ok" proves the interpreter is back to printing text after the command.
    feed(c.bytes + "ok");
    EXPECT_EQ(std::memcmp(before, palette_pixels, sizeof before), 0);
    EXPECT_EQ(xw_bell_calls, bells);
    EXPECT_EQ(row_text(0), "ok");
    EXPECT_EQ(take_replies(), "");
  }
}

TEST(OscWithoutDisplay, WindowProceduresRefuseWithoutDisplay) {
  reset_terminal();
  unsigned long before[NCOLORS];
  std::memcpy(before, palette_pixels, sizeof before);
  // COLOR_FG and COLOR_BG are valid slots refused for want of a display; -1 and NCOLORS lie just
  // outside the palette at either end.
  for (int index : {COLOR_FG, COLOR_BG, -1, NCOLORS})
    EXPECT_FALSE(xw_set_palette_color(index, "red")) << index;
  xw_focus_and_raise();
  EXPECT_EQ(std::memcmp(before, palette_pixels, sizeof before), 0);
}

TEST(BellCounter, CountsTheBellsTheModelRings) {
  struct Case {
    const char* name;
    std::string bytes;
    unsigned flags;  // option bits set after the reset
    unsigned long bells;
  } cases[] = {
      {"BEL", "\007", 0, 1},
      {"two BELs among text", "a\007b\007c", 0, 2},
      {"BEL that ends a title", "\033]2;title\007", 0, 0},
      {"BEL that ends a failing colour", "\033]6;30;no-such-colour\007", 0, 0},
      {"failing colour, then a BEL", "\033]6;30;no-such-colour\007\007", 0, 1},
      {"visual bell flashes instead", "\007\007", OPT_VISUAL_BELL, 0},
      {"map alert still rings", "\007", OPT_MAP_ALERT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    // The bits go in after the reset, which must also drop those of the row before: the map alert
    // row expects one bell although the previous row turned the visual bell on.
    opt_flags |= c.flags;
    // The counter is a running total, so each row measures the increase from here.
    unsigned long before = xw_bell_calls;
    feed(c.bytes);
    EXPECT_EQ(xw_bell_calls - before, c.bells);
  }
  // Drops the option bit left by the last row, so tests that run later in the same process do not
  // inherit it.
  reset_terminal();
}

}  // namespace
