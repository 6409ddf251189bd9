// The window procedures behind the operating-system commands, on a real
// display: a colour name becomes palette colour 0 or 1 and the text context's
// colours, a name that cannot be had changes nothing, and command 5 gives the
// top-level window the focus and raises it above another client's window.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>

#include <cstdint>

#include "core/main.h"
#include "term/term.h"
#include "x_session.h"
#include "xwin/xwin.h"

namespace {

class WindowProcedures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()) << "Xvfb could not be started"; }
  XvfbServer server_;
};

uint32_t rgb_of(unsigned long pixel) {
  XColor c;
  c.pixel = pixel;
  XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
  return static_cast<uint32_t>((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
}

// The text context's foreground and background pixels.
void gc_colours(unsigned long* fg, unsigned long* bg) {
  XGCValues v;
  XGetGCValues(dpy, win_state.gc, GCForeground | GCBackground, &v);
  *fg = v.foreground;
  *bg = v.background;
}

TEST_F(WindowProcedures, ColourCommandsSetThePaletteAndTheTextContext) {
  run_in_process(server_.display(), {}, [] {
    struct Case {
      const char* text;  // of command 6
      int index;
      bool changes;
      uint32_t rgb;  // the entry's colour afterwards, when it changes
    } cases[] = {
        {"30;red", COLOR_FG, true, 0xff0000},
        {"40;#203040", COLOR_BG, true, 0x203040},
        {"30;no-such-colour", COLOR_FG, false, 0},
        {"40;no-such-colour", COLOR_BG, false, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      unsigned long before = palette_pixels[c.index];
      run_osc_command(6, c.text);
      XSync(dpy, False);
      if (c.changes)
        EXPECT_EQ(rgb_of(palette_pixels[c.index]), c.rgb);
      else
        EXPECT_EQ(palette_pixels[c.index], before);
      unsigned long fg = 0, bg = 0;
      gc_colours(&fg, &bg);
      EXPECT_EQ(fg, palette_pixels[COLOR_FG]);
      EXPECT_EQ(bg, palette_pixels[COLOR_BG]);
    }
    EXPECT_FALSE(xw_set_palette_color(NCOLORS, "red"));
    EXPECT_EQ(in_process_stderr(), "");
  });
}

TEST_F(WindowProcedures, FocusCommandFocusesAndRaisesTheTopLevelWindow) {
  run_in_process(server_.display(), {}, [] {
    Window root = DefaultRootWindow(dpy);
    Window other = XCreateSimpleWindow(dpy, root, 0, 0, 200, 200, 0, 0, 0);
    XMapRaised(dpy, other);
    XSync(dpy, False);
    XSetInputFocus(dpy, other, RevertToNone, CurrentTime);
    XSync(dpy, False);

    run_osc_command(5, "");
    XSync(dpy, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_EQ(focus, win_state.parent_window);
    EXPECT_EQ(revert, RevertToParent);
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(dpy, root, &root_back, &parent, &children, &count));
    ASSERT_GT(count, 0u);
    EXPECT_EQ(children[count - 1], win_state.parent_window);  // the top of the stack
    XFree(children);
    XDestroyWindow(dpy, other);
  });
}

}  // namespace
