// The scrollback of the terminal binary under a real X server: however large
// the scrollback option, the screen follows a larger window, and lines kept in
// the scrollback come back onto the taller screen.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

// The default font's cell and the default base size: the 5-pixel border on
// both sides, and the 14-pixel scrollbar beside the text.
inline constexpr int CELL_W = 7, CELL_H = 14, BORDER = 5;
inline constexpr int BASE_W = 2 * BORDER + 14, BASE_H = 2 * BORDER;

class ScrollbackOfTheBinary : public XSessionTest {
 protected:
};

int height_of(Display* d, Window w) {
  XWindowAttributes a;
  return w != 0 && XGetWindowAttributes(d, w, &a) ? a.height : 0;
}

// The bound on scrollback plus rows takes lines from the scrollback, never
// rows from the window: the child sees the larger size.
TEST_F(ScrollbackOfTheBinary, TheLargestScrollbacksStillFollowALargerWindow) {
  const int rows = 50;
  for (const char* lines : {"32767", "32000", "1000"}) {
    SCOPED_TRACE(lines);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), {"-L", lines}, "seq 1 100", true, {},
                           "stty size > \"$HOME/size\""))
        << term.process().wait(0).err;
    Window text = find_text_window(d(), term.window());
    ASSERT_NE(text, 0u);
    run_tool({"xdotool", "windowsize", std::to_string(term.window()),
              std::to_string(BASE_W + 80 * CELL_W), std::to_string(BASE_H + rows * CELL_H)},
             {{"DISPLAY", server_.display()}}, X_WAIT_MS);
    EXPECT_TRUE(wait_until([&] { return height_of(d(), text) >= rows * CELL_H; }))
        << height_of(d(), text);
    save_screenshot(server_.display(), term.window(), std::string("scrollback-") + lines);
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(term.dir().file("size")), std::to_string(rows) + " 80\n");
  }
}

}  // namespace
