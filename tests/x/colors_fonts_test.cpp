// Colours and fonts of a terminal started inside the test: colour aliases and
// fall-backs, the bevel shades, COLORFGBG and the default rendition, and font
// switching along the size scale with the window following the cell size,
// and the window procedures behind the colour and focus commands.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/main.h"
#include "term/term.h"
#include "x_session.h"
#include "xwin/xwin.h"

namespace {

class InProcess : public XServerTest {};

// The 8-bit colour of a pixel, 0xRRGGBB.
uint32_t rgb_of(unsigned long pixel) {
  XColor c;
  c.pixel = pixel;
  XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
  return static_cast<uint32_t>((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
}

std::string name_of(int entry) { return color_names[entry] ? color_names[entry] : "(none)"; }

TEST_F(InProcess, ColourNamesResolveOrFallBack) {
  struct Case {
    std::vector<std::string> options;
    int entry;
    const char* name;     // the entry's name afterwards; nullptr: none
    int same_pixel_as;    // the entry whose pixel it shares
    const char* message;  // a warning it gives, or ""
  } cases[] = {
      {{"--cursor-color", "3"}, COLOR_CURSOR, "Yellow3", 5, ""},
      {{"--colorBD", "12"}, COLOR_BOLD, "Blue", 14, ""},
      {{"--color3", "Orange", "-c", "3"}, COLOR_CURSOR, "Orange", 5, ""},
      {{"--colorUL", "17"},
       COLOR_UNDERLINE,
       nullptr,
       COLOR_FG,
       "Orvex:  warning:  Unable to resolve \"17\" as a color name.  Falling back on \"(nil)\".\n"},
      {{"-c", "no-such-colour"},
       COLOR_CURSOR,
       nullptr,
       COLOR_BG,
       "Unable to resolve \"no-such-colour\" as a color name.  Falling back on \"(nil)\"."},
      {{"-f", "no-such-colour"},
       COLOR_FG,
       "Black",
       2,
       "Unable to resolve \"no-such-colour\" as a color name.  Falling back on \"Black\"."},
      // Reverse video swaps the defaults as well: the background falls back
      // on the foreground's default.
      {{"-r", "-f", "no-such-colour"},
       COLOR_BG,
       "Black",
       2,
       "Unable to resolve \"no-such-colour\" as a color name.  Falling back on \"Black\"."},
      {{"--cursor-text-color", "Green"}, COLOR_CURSOR_TEXT, "Green", 12, ""},
      {{}, COLOR_POINTER, nullptr, COLOR_FG, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    run_in_process(server_.display(), c.options, [&] {
      if (c.name == nullptr)
        EXPECT_EQ(color_names[c.entry], nullptr) << name_of(c.entry);
      else
        EXPECT_EQ(name_of(c.entry), c.name);
      EXPECT_EQ(palette_pixels[c.entry], palette_pixels[c.same_pixel_as]);
      std::string err = in_process_stderr();
      if (*c.message)
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
      else
        EXPECT_EQ(err, "");
    });
  }
}

TEST_F(InProcess, BevelShadesFollowTheScrollbarColour) {
  struct Case {
    std::vector<std::string> options;
    uint32_t top, bottom, unfocused_top, unfocused_bottom;
  } cases[] = {
      // 0xB2B2 halves to 0x5959 and grows by 7/5 to 0xFA2C; the unnamed
      // unfocused colour is pixel 0, black, whose top shade is white/5*7/5.
      {{}, 0xFAFAFA, 0x595959, 0x474747, 0x000000},
      {{"-S", "#B6DBB6DBB6DB"}, 0xFFFFFF, 0x5B5B5B, 0x474747, 0x000000},
      {{"-S", "black", "--unfocused-scrollbar-color", "#B2B2B2"},
       0x474747,
       0x000000,
       0xFAFAFA,
       0x595959},
      {{"-S", "#402000"}, 0x594747, 0x201000, 0x474747, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    run_in_process(server_.display(), c.options, [&] {
      EXPECT_EQ(rgb_of(palette_pixels[COLOR_TOP_SHADOW]), c.top);
      EXPECT_EQ(rgb_of(palette_pixels[COLOR_BOTTOM_SHADOW]), c.bottom);
      EXPECT_EQ(rgb_of(palette_pixels[COLOR_UNFOCUSED_TOP_SHADOW]), c.unfocused_top);
      EXPECT_EQ(rgb_of(palette_pixels[COLOR_UNFOCUSED_BOTTOM_SHADOW]), c.unfocused_bottom);
    });
  }
}

TEST_F(InProcess, DefaultColoursArePublished) {
  struct Case {
    std::vector<std::string> options;
    const char* colorfgbg;
    uint32_t rend;
  } cases[] = {
      {{}, "0;default;15", 0x10200},
      {{"-r"}, "15;default;0", 0x20000},
      {{"--colorBD", "Red"}, "0;default;15", 0x10000},
      {{"-f", "#123456"}, "default;default;15", 0x10000},
      {{"-b", "#123456"}, "0;default", 0x10200},
      {{"-f", "Red3", "-b", "Cyan3"}, "1;default;6", 0x80300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    run_in_process(server_.display(), c.options, [&] {
      const char* value = std::getenv("COLORFGBG");
      EXPECT_STREQ(value, c.colorfgbg);
      EXPECT_EQ(default_fgbg_rend, c.rend) << std::hex << default_fgbg_rend;
    });
  }
}

// With every free cell of an 8-bit colour map taken by another client, only
// colours the map already holds read-only can be shared: the others fall
// back, with their messages, and the terminal still starts.
TEST_F(InProcess, AFullColourMapFallsBack) {
  XvfbServer eight_bit;
  ASSERT_TRUE(eight_bit.start(8)) << "no 8-bit Xvfb";
  XConnection hog(eight_bit.display());
  ASSERT_NE(hog.get(), nullptr);
  Colormap cmap = DefaultColormap(hog.get(), DefaultScreen(hog.get()));
  unsigned long planes[1], pixel;
  while (XAllocColorCells(hog.get(), cmap, False, planes, 0, &pixel, 1)) {
  }
  XSync(hog.get(), False);
  run_in_process(eight_bit.display(), {}, [] {
    std::string err = in_process_stderr();
    for (const char* line : {
             "Orvex:  warning:  Unable to allocate \"Red3\" in the color map.  Falling back on "
             "\"Red3\".\n"
             "Orvex:  warning:  Unable to allocate \"Red3\" in the color map.\n",
             "Orvex:  warning:  Unable to allocate \"#B2B2B2\" in the color map.  Falling back on "
             "\"#B2B2B2\".\n"
             "Orvex:  warning:  Unable to allocate \"#B2B2B2\" in the color map.\n",
             // Half of white and the grey above black are not to be had.
             "Orvex:  Unable to allocate \"bottomShadowColor\" in the color map.\n",
             "Orvex:  Unable to allocate \"unfocusedtopShadowColor\" in the color map.\n",
         })
      EXPECT_NE(err.find(line), std::string::npos) << line << " not in\n" << err;
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    // What could not be had takes the background (the scrollbar, so its top
    // shade is white); a shade that could not be had takes its substitute.
    EXPECT_EQ(palette_pixels[3], palette_pixels[COLOR_BG]);
    EXPECT_EQ(palette_pixels[COLOR_SCROLLBAR], palette_pixels[COLOR_BG]);
    EXPECT_EQ(palette_pixels[COLOR_TOP_SHADOW], palette_pixels[COLOR_BG]);
    EXPECT_EQ(palette_pixels[COLOR_BOTTOM_SHADOW], palette_pixels[2]);
    EXPECT_EQ(palette_pixels[COLOR_UNFOCUSED_TOP_SHADOW], palette_pixels[17]);
    EXPECT_NE(palette_pixels[COLOR_FG], palette_pixels[COLOR_BG]);
  });
}

// The window's size and its size increments.
struct WindowSize {
  int width, height, width_inc, height_inc;
};

WindowSize top_level_size() {
  XSync(dpy, False);
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(dpy, win_state.parent_window, &root, &x, &y, &w, &h, &border, &depth);
  XSizeHints hints = {};
  long supplied;
  XGetWMNormalHints(dpy, win_state.parent_window, &hints, &supplied);
  return {static_cast<int>(w), static_cast<int>(h), hints.width_inc, hints.height_inc};
}

TEST_F(InProcess, FontSwitchingWalksTheSizeScale) {
  struct Case {
    std::vector<const char*> texts;
    const char* font;   // the name in the selected slot
    int width, height;  // the cell
    int resizes;        // window size changes the terminal caused
  } cases[] = {
      {{"#+"}, "8x13", 8, 13, 1},
      {{"#+", "#+", "#+"}, "9x15", 9, 15, 2},
      {{"#-"}, "6x13", 6, 13, 1},
      {{"#-", "#-", "#-"}, "6x10", 6, 10, 2},
      {{"#+2"}, "9x15", 9, 15, 1},
      {{"#-9"}, "6x10", 6, 10, 1},
      {{"#3"}, "8x13", 8, 13, 1},
      {{"#3", "#"}, "7x14", 7, 14, 2},
      {{"#7"}, "7x14", 7, 14, 0},
      {{"#x"}, "7x14", 7, 14, 0},
      {{"#-", ""}, "7x14", 7, 14, 2},
      {{"6x10", "#+"}, "6x13", 6, 13, 2},  // a slot's name selects that slot
      {{"10x20"}, "10x20", 10, 20, 1},     // a new main font
      {{"10x20", "#+", ""}, "10x20", 10, 20, 3},
      {{"no-such-font"}, "7x14", 7, 14, 0},
      // The same cell size: only the drawing font changes.
      {{"#-", "fixed"}, "fixed", 6, 13, 1},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* t : c.texts) trace += std::string("\"") + t + "\" ";
    SCOPED_TRACE(trace);
    run_in_process(server_.display(), {}, [&] {
      const int base_width = top_level_size().width - 80 * 7;
      const int base_height = top_level_size().height - 24 * 14;
      for (const char* t : c.texts) switch_font(0, t);
      static const int slot_of_position[NFONTS] = {1, 2, 0, 3, 4};
      EXPECT_STREQ(font_names[slot_of_position[font_index]], c.font);
      EXPECT_EQ(win_state.font_width, c.width);
      EXPECT_EQ(win_state.font_height, c.height);
      EXPECT_EQ(configure_skip, c.resizes);
      WindowSize size = top_level_size();
      EXPECT_EQ(size.width, base_width + 80 * c.width);
      EXPECT_EQ(size.height, base_height + 24 * c.height);
      EXPECT_EQ(size.width_inc, c.width);
      EXPECT_EQ(size.height_inc, c.height);
      EXPECT_EQ(in_process_stderr(), "");
    });
  }
}

TEST_F(InProcess, AnUnloadableSlotFallsBackToFixed) {
  struct Case {
    std::vector<std::string> options;
    std::vector<const char*> texts;
    int slot;  // the slot that failed
  } cases[] = {
      {{"-F", "no-such-font"}, {}, 0},
      {{"--font3", "no-such-font"}, {"#3"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    run_in_process(server_.display(), c.options, [&] {
      for (const char* t : c.texts) switch_font(0, t);
      EXPECT_STREQ(font_names[c.slot], "fixed");
      EXPECT_EQ(win_state.font_width, 6);
      EXPECT_EQ(win_state.font_height, 13);
      EXPECT_EQ(in_process_stderr(), "Orvex:  can't load font \"no-such-font\"\n");
    });
  }
}

TEST_F(InProcess, TheBoldFontIsUsedOnlyWhenItFillsTheCell) {
  struct Case {
    std::vector<std::string> options;
    std::vector<const char*> texts;  // font switches after startup
    const char* font;                // the normal font in use
    bool bold_used;
  } cases[] = {
      {{"-F", "7x14", "--bold-font", "7x14bold"}, {}, "7x14", true},
      {{"-F", "7x14", "--bold-font", "8x13bold"}, {}, "7x14", false},  // wider
      {{"-F", "7x14", "--bold-font", "7x13bold"}, {}, "7x14", false},  // lower
      {{"-F", "7x14", "--bold-font", "no-such-font"}, {}, "7x14", false},
      // A bold font alone becomes the normal font.
      {{"--bold-font", "7x14bold"}, {}, "7x14bold", false},
      // The choice is made again whenever the cell changes.
      {{"-F", "7x14", "--bold-font", "7x14bold"}, {"#+"}, "8x13", false},
      {{"-F", "7x14", "--bold-font", "7x14bold"}, {"#+", ""}, "7x14", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + ::testing::PrintToString(c.texts));
    run_in_process(server_.display(), c.options, [&] {
      for (const char* t : c.texts) switch_font(0, t);
      static const int slot_of_position[NFONTS] = {1, 2, 0, 3, 4};
      EXPECT_STREQ(font_names[slot_of_position[font_index]], c.font);
      EXPECT_EQ(win_state.bold_font != nullptr, c.bold_used);
      EXPECT_EQ(in_process_stderr(), "");
    });
  }
}

// The text context's foreground and background pixels.
void gc_colours(unsigned long* fg, unsigned long* bg) {
  XGCValues v;
  XGetGCValues(dpy, win_state.gc, GCForeground | GCBackground, &v);
  *fg = v.foreground;
  *bg = v.background;
}

TEST_F(InProcess, ColourCommandsSetThePaletteAndTheTextContext) {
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

TEST_F(InProcess, FocusCommandFocusesAndRaisesTheTopLevelWindow) {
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
