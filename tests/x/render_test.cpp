// Drawing the screen into the text window: how many runs a refresh draws in a
// terminal started inside the test, and what reaches the pixels of the real
// terminal: colours, the cursor with and without focus, and repainted exposures;
// 256-colour and direct colours, control strings and ST-ended titles, and the
// cursor styles.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "term/term.h"
#include "x_session.h"

namespace {

// Cells of the default 7x14 font behind the default 5-pixel border.
inline constexpr int CELL_W = 7, CELL_H = 14, BORDER = 5;
inline constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000;

void feed(const std::string& bytes) {
  interpret_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

class InProcessRefresh : public XServerTest {};

TEST_F(InProcessRefresh, DrawsOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string before, change;
    int focus_before, focus_after;
    unsigned long runs;
  } cases[] = {
      {"the same text again", {}, "hello", "\rhello", 0, 0, 0},
      {"spaces with another foreground",
       {},
       "\033[?25l",
       "\033[31m" + std::string(80, ' '),
       0,
       0,
       0},
      {"spaces with another background",
       {},
       "\033[?25l",
       "\033[41m" + std::string(10, ' '),
       0,
       0,
       1},
      {"250 cells of one rendition", {"-g", "200x24"}, "\033[?25l", std::string(250, 'x'), 0, 0, 2},
      {"the cursor moves", {}, "ab", "\b", 0, 0, 2},
      // Only the cursor cell, in its new shape.  (In the last column, since
      // the marker that forces the redraw carries the bold bit: a hollow
      // cursor in mid-row also redraws the next cell, as after an overstrike.)
      {"the focus goes", {}, std::string(79, 'a'), "", 1, 0, 1},
      {"the focus comes", {}, "ab", "", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_in_process(server_.display(), c.options, [&] {
      win_state.focus = static_cast<int16_t>(c.focus_before);
      feed(c.before);
      screen_refresh(8);
      refresh_draw_calls = 0;
      win_state.focus = static_cast<int16_t>(c.focus_after);
      feed(c.change);
      screen_refresh(8);
      EXPECT_EQ(refresh_draw_calls, c.runs);
    });
  }
}

// A window over the terminal changes how much a refresh draws: nothing while
// the terminal is hidden, and what was missed once it shows again.
TEST_F(InProcessRefresh, FollowsTheVisibility) {
  run_in_process(server_.display(), {}, [] {
    dispatch_pending_events();
    screen_refresh(refresh_mode);
    struct Step {
      const char* what;
      int cover_width;  // of a window at the top-left corner of the screen; 0: none
      int mode;
      bool draws;
    } steps[] = {
        {"hidden", 1024, 0, false},
        {"half hidden", 300, 4, true},  // what was missed, and the exposed part
        {"in full view", 0, 8, true},   // the part that was still covered
        {"still in full view", 0, 8, false},
    };
    Window cover = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      if (cover != 0) XDestroyWindow(dpy, cover);
      cover = 0;
      if (s.cover_width != 0) {
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        cover = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0,
                              static_cast<unsigned>(s.cover_width), 768, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
        XMapRaised(dpy, cover);
      }
      dispatch_pending_events();
      EXPECT_EQ(refresh_mode, s.mode);
      if (s.cover_width == 1024) feed("written while hidden");
      refresh_draw_calls = 0;
      screen_refresh(refresh_mode);
      EXPECT_EQ(refresh_draw_calls > 0, s.draws) << refresh_draw_calls;
    }
  });
}

// The colours found in a run of cells of the text window.
std::set<uint32_t> cell_colours(Display* d, Window text, int row, int col, int count) {
  Pixels p =
      grab_pixels(d, text, BORDER + col * CELL_W, BORDER + row * CELL_H, count * CELL_W, CELL_H);
  return std::set<uint32_t>(p.rgb.begin(), p.rgb.end());
}

std::string describe(const std::set<uint32_t>& colours) {
  std::string s;
  char hex[16];
  for (uint32_t c : colours) {
    snprintf(hex, sizeof hex, "%06X ", c);
    s += hex;
  }
  return s;
}

class TextWindow : public XSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    park_pointer();  // so that the focus stays where it is set
    XSetInputFocus(x_->get(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x_->get(), False);
  }
  // Starts the terminal and finds its text window.
  void start(const std::vector<std::string>& options, const std::string& script,
             const std::string& epilogue = "") {
    ASSERT_TRUE(term_.start(server_.display(), options, script, true, {}, epilogue))
        << term_.process().wait(0).err;
    text_ = find_text_window(x_->get(), term_.window());
    ASSERT_NE(text_, 0u);
  }
  void TearDown() override {
    if (term_.window() != 0) {
      ProcessResult r = term_.finish();
      EXPECT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
  }

  RunningTerminal term_;
  Window text_ = 0;
};

TEST_F(TextWindow, RenditionsReachThePixels) {
  // A bold colour equal to the foreground, as without a theme: bold text in
  // the default colour then takes colour 8 (the default theme sets its own).
  start({"--colorBD", "Black"},
        "printf '\\033[41m    \\033[0m\\r\\n\\033[1;31mMMMM\\033[0m\\r\\n"
        "\\033[7mRV\\033[0m\\r\\n\\033[4;32mUU\\033[0m\\r\\n\\033[1mBB\\033[0m\\r\\n'");
  struct Case {
    const char* what;
    int row, col, count;
    std::set<uint32_t> colours;
  } cases[] = {
      {"SGR 41: Red3 background", 0, 0, 4, {0xCD0000}},
      {"SGR 1;31: bright red text", 1, 0, 4, {0xFFFFFF, 0xFF0000}},
      {"SGR 7: reverse video", 2, 0, 2, {0x000000, 0xFFFFFF}},
      {"SGR 4;32: underlined Green3", 3, 0, 2, {0xFFFFFF, 0x00CD00}},
      {"SGR 1: bold default text turns to color8", 4, 0, 2, {0xFFFFFF, 0x404040}},
  };
  wait_until([&] {
    for (const Case& c : cases)
      if (cell_colours(d(), text_, c.row, c.col, c.count) != c.colours) return false;
    return true;
  });
  for (const Case& c : cases)
    EXPECT_EQ(cell_colours(d(), text_, c.row, c.col, c.count), c.colours)
        << c.what << ": " << describe(cell_colours(d(), text_, c.row, c.col, c.count));
  save_screenshot(server_.display(), term_.window(), "renditions");
}

// The line-drawing set draws "q" and "_" with the font's glyphs 0x12 and 0x7F,
// the UK set "#" with 0x1E; the plain set draws the bytes themselves.
TEST_F(TextWindow, CharacterSetsPickTheirGlyphs) {
  start({}, "printf '\\033[?25l\\033(0q_#\\033(B\\033)A\\016#\\017q_#'");
  const std::string glyphs = "\x12\x7f#\x1eq_#";
  Pixels expected = reference_text(d(), "7x14", glyphs, 0x000000, 0xFFFFFF, false, CELL_W, CELL_H);
  const int width = static_cast<int>(glyphs.size()) * CELL_W;
  auto shown = [&] { return grab_pixels(d(), text_, BORDER, BORDER, width, CELL_H); };
  EXPECT_TRUE(wait_until([&] { return shown() == expected; }))
      << count_differences(shown(), expected) << " pixels differ";
}

// Bold text in the default foreground takes colorBD and is overstruck one
// pixel to the right; in a colour it keeps that colour, drawn once.
TEST_F(TextWindow, BoldTextInTheDefaultColour) {
  start({"--colorBD", "Red"}, "printf '\\033[1mBold\\033[0m\\r\\n\\033[1;34mBold\\033[0m'");
  struct Case {
    int row;
    uint32_t colour;
    bool overstrike;
  } cases[] = {{0, 0xFF0000, true}, {1, 0x0000FF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Pixels expected =
        reference_text(d(), "7x14", "Bold", c.colour, 0xFFFFFF, c.overstrike, CELL_W, CELL_H);
    auto shown = [&] {
      return grab_pixels(d(), text_, BORDER, BORDER + c.row * CELL_H, 4 * CELL_W, CELL_H);
    };
    EXPECT_TRUE(wait_until([&] { return shown() == expected; }))
        << count_differences(shown(), expected) << " pixels differ";
  }
}

// Touches a file in the terminal's directory at the end of a scope.
struct TouchAtEnd {
  std::string path;
  ~TouchAtEnd() {
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  }
};

// A shell loop that waits, bounded, for a file in HOME.
// The overstrike of a full-width glyph (the line-drawing "q") reaches one
// pixel into the next cell; when the text is redrawn without it, that pixel
// goes too.
TEST_F(TextWindow, AnOverstrikeThatSpilledIsCleanedUp) {
  start({"--colorBD", "Red"}, "printf '\\033[?25lx'",
        "printf '\\r\\033(0\\033[1mqq'\n" + shell_wait_for("plain") + "printf '\\r\\033[0mqq'\n" +
            shell_wait_for("done"));
  TouchAtEnd done{term_.dir().file("done")};
  // Once the x shows, the first refresh is over and later ones only draw
  // what the child changes.
  ASSERT_TRUE(wait_until([&] { return cell_colours(d(), text_, 0, 0, 1).size() == 2; }));
  struct Phase {
    const char* what;
    const char* next;  // the file that lets the child write the phase
    uint32_t colour;
    bool overstrike;
  } phases[] = {{"bold", "stop", 0xFF0000, true}, {"plain again", "plain", 0x000000, false}};
  for (const Phase& p : phases) {
    SCOPED_TRACE(p.what);
    { TouchAtEnd next{term_.dir().file(p.next)}; }
    // Three cells: the two glyphs and the blank after them.
    Pixels expected =
        reference_text(d(), "7x14", "\x12\x12 ", p.colour, 0xFFFFFF, p.overstrike, CELL_W, CELL_H);
    if (p.overstrike) {
      std::set<uint32_t> third;
      for (int y = 0; y < CELL_H; y++) third.insert(expected.at(2 * CELL_W, y));
      ASSERT_EQ(third.size(), 2u) << "this font's overstrike does not spill";
    }
    auto shown = [&] { return grab_pixels(d(), text_, BORDER, BORDER, 3 * CELL_W, CELL_H); };
    EXPECT_TRUE(wait_until([&] { return shown() == expected; }))
        << count_differences(shown(), expected) << " pixels differ";
  }
}

TEST_F(TextWindow, TheCursorShowsTheFocus) {
  start({"--cursor-color", "Blue", "--cursor-text-color", "Yellow"}, "printf 'AB\\b'");
  const std::set<uint32_t> hollow = {0x0000FF, 0x000000, 0xFFFFFF};
  const std::set<uint32_t> block = {0x0000FF, 0xFFFF00};
  struct Step {
    const char* what;
    bool focus;
    std::set<uint32_t> colours;
  } steps[] = {
      {"without focus: a hollow box", false, hollow},
      {"with focus: a block in the cursor colours", true, block},
      {"the focus gone again", false, hollow},
  };
  for (const Step& s : steps) {
    XSetInputFocus(d(), s.focus ? term_.window() : PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d(), False);
    wait_until([&] { return cell_colours(d(), text_, 0, 1, 1) == s.colours; });
    EXPECT_EQ(cell_colours(d(), text_, 0, 1, 1), s.colours)
        << s.what << ": " << describe(cell_colours(d(), text_, 0, 1, 1));
    // The box is the outline of the cell.
    Pixels cell = grab_pixels(d(), text_, BORDER + CELL_W, BORDER, CELL_W, CELL_H);
    if (!s.focus && !cell.rgb.empty()) {
      EXPECT_EQ(cell.at(0, 0), 0x0000FFu) << s.what;
      EXPECT_EQ(cell.at(CELL_W - 1, CELL_H - 1), 0x0000FFu) << s.what;
    }
    EXPECT_EQ(cell_colours(d(), text_, 0, 0, 1), (std::set<uint32_t>{0xFFFFFF, 0x000000}))
        << s.what << ": the cell before the cursor";
  }
}

// Keeps a stopped process from staying stopped when a check fails.
struct Continue {
  pid_t pid;
  ~Continue() { kill(pid, SIGCONT); }
};

TEST_F(TextWindow, ExposedAreasAreRepaintedAsTheyWere) {
  start({},
        "for i in 1 2 3 4 5 6; do printf '\\033[4%dm cell %d \\033[0m text on row %d "
        "\\033[1;3%dmbright\\033[0m\\r\\n' $i $i $i $i; done");
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d(), text_, &a));
  ASSERT_TRUE(wait_until([&] {
    return cell_colours(d(), text_, 5, 0, 1) == std::set<uint32_t>{0x00CDCD};
  })) << "the text never appeared";
  Pixels before;
  ASSERT_TRUE(wait_until([&] {
    Pixels now = grab_pixels(d(), text_, 0, 0, a.width, a.height);
    bool stable = now == before;
    before = now;
    return stable;
  }));

  // Parts of cells, in window coordinates: a window over the text and then
  // gone, and an area cleared by the server.
  struct Damage {
    const char* what;
    bool cover;
    int x, y, width, height;
  } damages[] = {
      {"a window over it", true, 20, 8, 100, 40},
      {"a cleared area", false, 61, 33, 45, 30},
  };
  for (const Damage& dmg : damages) {
    SCOPED_TRACE(dmg.what);
    {
      // Stopped, the terminal cannot repaint: the damage must show first.
      kill(term_.process().pid(), SIGSTOP);
      Continue later{term_.process().pid()};
      if (dmg.cover) {
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        attrs.background_pixel = 0x00FF00;
        int x, y;
        Window child;
        XTranslateCoordinates(d(), text_, x_->root(), dmg.x, dmg.y, &x, &y, &child);
        Window cover =
            XCreateWindow(d(), x_->root(), x, y, static_cast<unsigned>(dmg.width),
                          static_cast<unsigned>(dmg.height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(d(), cover);
        XSync(d(), False);
        XUnmapWindow(d(), cover);
        XDestroyWindow(d(), cover);
      } else {
        XClearArea(d(), text_, dmg.x, dmg.y, static_cast<unsigned>(dmg.width),
                   static_cast<unsigned>(dmg.height), True);
      }
      XSync(d(), False);
      EXPECT_GT(count_differences(grab_pixels(d(), text_, 0, 0, a.width, a.height), before), 0)
          << "the damage did not show";
    }
    wait_until([&] { return grab_pixels(d(), text_, 0, 0, a.width, a.height) == before; });
    EXPECT_EQ(count_differences(grab_pixels(d(), text_, 0, 0, a.width, a.height), before), 0)
        << "pixels differ after the repaint";
  }
}

// The pixels of a run of cells of the text window.
Pixels grab_cells(Display* d, Window text, int row, int col, int count) {
  return grab_pixels(d, text, BORDER + col * CELL_W, BORDER + row * CELL_H, count * CELL_W, CELL_H);
}

// Today's programs' sequences with the default theme.
// Each letter in the theme's colour for it, drawn once (no bold overstrike),
// with no underline and not reversed: exactly the plain glyph.
TEST_F(TextWindow, ColoursBeyondTheSixteenUseTheThemesPalette) {
  start({},
        "printf '\\033[?25l\\033[38;5;1mA \\033[38;5;4mB \\033[38;5;7mC \\033[38;2;1;4;7mD "
        "\\033[38;5;46mE\\033[0m\\n'");
  struct Case {
    const char* what;
    char letter;
    uint32_t colour;
  } cases[] = {
      {"38;5;1: color1 Red3", 'A', 0xCD0000},
      {"38;5;4: color4 Blue3", 'B', 0x0000CD},
      {"38;5;7: the theme's color7 Grey75", 'C', 0xBFBFBF},
      {"38;2;1;4;7: near black", 'D', BLACK},
      {"38;5;46: the cube's green", 'E', 0x00FF00},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Pixels expected = reference_text(d(), "7x14", std::string(1, c.letter) + " ", c.colour, WHITE,
                                     false, CELL_W, CELL_H);
    const int col = static_cast<int>(2 * i);
    EXPECT_TRUE(wait_until([&] { return grab_cells(d(), text_, 0, col, 2) == expected; }))
        << count_differences(grab_cells(d(), text_, 0, col, 2), expected) << " pixels differ";
  }
  save_screenshot(server_.display(), term_.window(), "colours_beyond_16");
}

TEST_F(TextWindow, ControlStringsAndStEndedTitlesLeaveNoText) {
  start({}, "printf '\\033[?25l\\033P$q\"p\\033\\\\\\033_app\\033\\\\\\033]0;t\\033\\\\'; echo x");
  Pixels expected =
      reference_text(d(), "7x14", "x" + std::string(15, ' '), BLACK, WHITE, false, CELL_W, CELL_H);
  EXPECT_TRUE(wait_until([&] { return grab_cells(d(), text_, 0, 0, 16) == expected; }))
      << count_differences(grab_cells(d(), text_, 0, 0, 16), expected) << " pixels differ";
  Pixels blank =
      reference_text(d(), "7x14", std::string(16, ' '), BLACK, WHITE, false, CELL_W, CELL_H);
  EXPECT_EQ(grab_cells(d(), text_, 1, 0, 16), blank) << "the line after x";
  auto title = [&] {
    char* name = nullptr;
    bool set = XFetchName(d(), term_.window(), &name) && name && std::strcmp(name, "t") == 0;
    if (name) XFree(name);
    return set;
  };
  EXPECT_TRUE(wait_until(title)) << "the title is t";
}

// The cursor on a blank cell: with the focus a block, an underline or a bar
// (in the text colour, the default theme naming no cursor colour), without
// it the hollow box whatever the style; a full reset brings the block back.
TEST_F(TextWindow, CursorStylesDrawTheirShapes) {
  start({}, "printf 'ab\\033[2 q'",
        "printf '\\033[4 q'\n" + shell_wait_for("bar") + "printf '\\033[6 q'\n" +
            shell_wait_for("reset") + "printf '\\033c'\n" + shell_wait_for("done"));
  TouchAtEnd done{term_.dir().file("done")};
  auto shape = [](auto inked) {
    Pixels p;
    p.width = CELL_W;
    p.height = CELL_H;
    for (int y = 0; y < CELL_H; y++)
      for (int x = 0; x < CELL_W; x++) p.rgb.push_back(inked(x, y) ? BLACK : WHITE);
    return p;
  };
  const Pixels block = shape([](int, int) { return true; });
  const Pixels underline = shape([](int, int y) { return y >= CELL_H - 2; });
  const Pixels bar = shape([](int x, int) { return x < 2; });
  const Pixels hollow =
      shape([](int x, int y) { return x == 0 || y == 0 || x == CELL_W - 1 || y == CELL_H - 1; });
  struct Step {
    const char* what;
    const char* file;  // touched first: lets the child write the step
    bool focus;
    int col;
    const Pixels& cell;
    const char* screenshot;
  } steps[] = {
      {"2: block", nullptr, true, 2, block, "cursor_block"},
      {"4: underline", "stop", true, 2, underline, "cursor_underline"},
      {"6: bar", "bar", true, 2, bar, "cursor_bar"},
      {"the bar without the focus: the hollow box", nullptr, false, 2, hollow, nullptr},
      {"the focus back: the bar", nullptr, true, 2, bar, nullptr},
      {"a full reset: the block", "reset", true, 0, block, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.file != nullptr) TouchAtEnd next{term_.dir().file(s.file)};
    XSetInputFocus(d(), s.focus ? term_.window() : PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d(), False);
    EXPECT_TRUE(wait_until([&] { return grab_cells(d(), text_, 0, s.col, 1) == s.cell; }))
        << count_differences(grab_cells(d(), text_, 0, s.col, 1), s.cell) << " pixels differ";
    if (s.screenshot != nullptr) save_screenshot(server_.display(), term_.window(), s.screenshot);
  }
}

}  // namespace
