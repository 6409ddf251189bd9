// The scrollbar under a real X server: its bevels, arrows and anchor in their
// shades, focus and floating forms drawn inside the test, and the terminal
// binary's scrollbar driven with the pointer and placed by the options.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include "scrollbar/scrollbar.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/main.h"
#include "screen/screen.h"
#include "term/term.h"
#include "x_session.h"
#include "xwin/xwin.h"

namespace {

// Geometry of a window as its parent sees it.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

// A window of 0 or a failed request gives the default Geometry, all zeros and not viewable, so
// polling callers see a mismatch and go on waiting. IsViewable also requires the window's
// ancestors to be mapped.
Geometry geometry_of(Display* d, Window w) {
  Geometry g;
  XWindowAttributes a;
  if (w == 0 || !XGetWindowAttributes(d, w, &a)) return g;
  return {a.x, a.y, a.width, a.height, a.map_state == IsViewable};
}

// The mapped children of a top-level window other than its text window.
std::vector<Window> side_windows(Display* d, Window top) {
  // A failed query gives an empty list, the same answer as a terminal without a scrollbar. A
  // hidden scrollbar is left out too, because its window is not viewable. The array from
  // XQueryTree belongs to the caller and is released with XFree.
  std::vector<Window> found;
  Window text = find_text_window(d, top);
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, top, &root, &up, &children, &count)) return found;
  for (unsigned i = 0; i < count; i++)
    if (children[i] != text && geometry_of(d, children[i]).viewable) found.push_back(children[i]);
  if (children != nullptr) XFree(children);
  return found;
}

// ---- drawn inside the test ----

class ScrollbarInProcess : public XServerTest {};

// 0xRRGGBB of a palette entry.
uint32_t rgb_of_entry(int entry) {
  // XQueryColor fills in 16-bit channels for the given pixel. The shift keeps the high byte of
  // each, so 0xFFFF becomes 0xFF and the result compares directly with a grabbed pixel.
  XColor c;
  c.pixel = palette_pixels[entry];
  XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
  return static_cast<uint32_t>((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
}

// The carriage return puts every line at column 0. After 200 lines, 100 lines of scrollback and a
// 24-row screen are both full, which the anchor formulas below depend on.
void feed_lines(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += "line " + std::to_string(i) + "\r\n";
  interpret_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

Pixels scrollbar_pixels() {
  // Drawing requests are still queued on the client side at this point. The sync makes the server
  // carry them out before the picture is read.
  XSync(dpy, False);
  Geometry g = geometry_of(dpy, scrollbar.window);
  return grab_pixels(dpy, scrollbar.window, 0, 0, g.width, g.height);
}

// One expected pixel, in window coordinates. The colour is given as a palette index and looked up
// at comparison time, so the tests need no fixed RGB values.
struct Probe {
  const char* what;
  int x, y;
  int entry;  // the palette entry the pixel must show
};

void expect_probes(const Pixels& p, const std::vector<Probe>& probes, const std::string& when) {
  // The assertion leaves this function after a failed grab, which gives one clear failure instead
  // of reads from an empty picture.
  ASSERT_GT(p.width, 0) << when;
  for (const Probe& probe : probes)
    EXPECT_EQ(p.at(probe.x, probe.y), rgb_of_entry(probe.entry))
        << probe.what << " at " << probe.x << "," << probe.y << " " << when;
}

// Points that only one line of each arrow covers: the lit and the shaded side.
std::vector<Probe> arrow_probes(int up_state, int down_state, int light, int dark, int flat) {
  // A positive state is a raised arrow, a negative one a pressed arrow with light and dark
  // swapped, and zero paints both lines in the flat colour. The down arrow hangs from the trough's
  // bottom, so its points move with the window height.
  const int tb = scrollbar.trough_bottom;
  auto lit = [&](int state) { return state > 0 ? light : state < 0 ? dark : flat; };
  auto shaded = [&](int state) { return state > 0 ? dark : state < 0 ? light : flat; };
  return {{"up arrow, lit left edge", 6, 2, lit(up_state)},
          {"up arrow, shaded base", 7, 11, shaded(up_state)},
          {"down arrow, lit top edge", 5, tb + 1, lit(down_state)},
          {"down arrow, shaded tip", 7, tb + 10, shaded(down_state)}};
}

TEST_F(ScrollbarInProcess, BevelsArrowsAndAnchorInTheirShades) {
  run_in_process(server_.display(), {"-L", "100"}, [display = server_.display()] {
    feed_lines(200);
    ASSERT_EQ(scrollbar_draw(1), 1);
    const int top = scrollbar.anchor_top, bottom = scrollbar.anchor_bottom;
    const int tt = scrollbar.trough_top, tb = scrollbar.trough_bottom;
    ASSERT_EQ(bottom, tb);
    // At the live screen all 100 scrollback lines lie above the view, out of 123 in total. In a
    // trough 320 pixels long that puts the anchor 100 * 320 / 123 = 260 pixels down, and its
    // remaining 60 pixels reach the trough's bottom.
    ASSERT_EQ(top, tt + 100 * (tb - tt) / 123);
    const int light = COLOR_TOP_SHADOW, dark = COLOR_BOTTOM_SHADOW, fill = COLOR_SCROLLBAR;
    // Halfway between the trough's top and the anchor, so the points on this row see bare trough
    // and its side bevels.
    const int mid = (tt + top) / 2;
    std::vector<Probe> probes = {
        {"sunken trough, top", 7, 0, dark},
        {"sunken trough, left", 1, mid, dark},
        {"sunken trough, right", 13, mid, light},
        {"sunken trough, bottom", 7, tb + 12, light},
        {"trough", 7, mid, fill},
        {"anchor, top edge", 7, top + 1, light},
        {"anchor, left edge", 3, top + 10, light},
        {"anchor, right edge", 11, top + 10, dark},
        {"anchor, bottom edge", 7, bottom - 2, dark},
        {"anchor", 7, top + 10, fill},
    };
    std::vector<Probe> arrows = arrow_probes(1, 1, light, dark, fill);
    probes.insert(probes.end(), arrows.begin(), arrows.end());
    expect_probes(scrollbar_pixels(), probes, "after the first draw");
    save_screenshot(display, scrollbar.window, "scrollbar-raised");

    // With position, focus and state unchanged, the same call reports 0. The cases that follow
    // rely on this: a return of 1 means that something was redrawn.
    EXPECT_EQ(scrollbar_draw(1), 0) << "nothing moved";

    // Setting the state directly stands in for a button press. Only the held arrow swaps its
    // shades while the other stays raised, and the idle case comes last to show that both are
    // raised again.
    struct HeldCase {
      int16_t state;
      int up, down;
    } held[] = {{SB_UP_HELD, -1, 1}, {SB_DOWN_HELD, 1, -1}, {SB_IDLE, 1, 1}};
    for (const HeldCase& h : held) {
      scrollbar.state = h.state;
      EXPECT_EQ(scrollbar_draw(0), 1);
      expect_probes(scrollbar_pixels(), arrow_probes(h.up, h.down, light, dark, fill),
                    "in state " + std::to_string(h.state));
      if (h.state == SB_UP_HELD) save_screenshot(display, scrollbar.window, "scrollbar-pressed");
    }
    // These calls bypass scrollbar_draw and paint over the raised arrows left by the idle case. In
    // state 0 both sides of an arrow take the fill colour, so it no longer stands out from the
    // trough.
    draw_up_arrow(scrollbar_shadow, scrollbar_shadow, 0);
    draw_down_arrow(scrollbar_shadow, tb + 1, 0);
    expect_probes(scrollbar_pixels(), arrow_probes(0, 0, light, dark, fill), "flat");
  });
}

TEST_F(ScrollbarInProcess, FocusChangesRedrawInTheirColoursWithoutAMove) {
  run_in_process(server_.display(), {"-L", "100", "--unfocused-scrollbar-color", "Grey40"}, [] {
    feed_lines(200);
    // An offset of 40 lifts the anchor off the trough's bottom. The draw that follows settles its
    // position, so the later draws have no move to report and must react to the focus alone.
    win_state.view_offset = 40;
    scrollbar_draw(1);
    const int top = scrollbar.anchor_top, tt = scrollbar.trough_top;
    struct Case {
      int focus;
      int fill, light, dark;
    } cases[] = {
        {1, COLOR_SCROLLBAR, COLOR_TOP_SHADOW, COLOR_BOTTOM_SHADOW},
        {0, COLOR_UNFOCUSED_SCROLLBAR, COLOR_UNFOCUSED_TOP_SHADOW, COLOR_UNFOCUSED_BOTTOM_SHADOW},
        {1, COLOR_SCROLLBAR, COLOR_TOP_SHADOW, COLOR_BOTTOM_SHADOW},
    };
    // The focused colours are checked a second time after the unfocused ones, which shows that the
    // change works in both directions.
    for (const Case& c : cases) {
      win_state.focus = static_cast<int16_t>(c.focus);
      EXPECT_EQ(scrollbar_draw(1), 1) << "focus " << c.focus;
      EXPECT_EQ(scrollbar.anchor_top, top);
      expect_probes(scrollbar_pixels(),
                    {{"trough", 7, (tt + top) / 2, c.fill},
                     {"sunken trough, left", 1, (tt + top) / 2, c.dark},
                     {"anchor, top edge", 7, top, c.light},
                     {"anchor", 7, top + 10, c.fill},
                     {"up arrow, shaded base", 7, 11, c.dark}},
                    "focus " + std::to_string(c.focus));
    }
  });
}

// A floating anchor sits on the terminal's background, with no trough bevel;
// the strips it leaves are cleared back to that background, and a change of
// focus keeps it.
TEST_F(ScrollbarInProcess, FloatingScrollbarHasNoTrough) {
  run_in_process(server_.display(), {"-L", "100", "--scrollbar-floating"}, [] {
    ASSERT_EQ(geometry_of(dpy, scrollbar.window).width, 10);
    feed_lines(200);
    ASSERT_EQ(scrollbar_draw(1), 1);
    const int tt = scrollbar.trough_top;
    const int live_top = scrollbar.anchor_top;
    // Bare trough above the anchor while the view is at the live screen. Column 5 is the middle of
    // the 10-pixel window, and columns 0 and 9 are where a trough bevel would show.
    const int mid = (tt + live_top) / 2;
    expect_probes(scrollbar_pixels(),
                  {{"trough", 5, mid, COLOR_BG},
                   {"left edge of the trough", 0, mid, COLOR_BG},
                   {"right edge of the trough", 9, mid, COLOR_BG},
                   {"anchor", 5, live_top + 10, COLOR_SCROLLBAR}},
                  "at the live screen");

    // An offset of 100 is the whole scrollback, so the anchor's top meets the trough's top. In a
    // trough of 320 pixels the anchor moves from 260..320 to about 0..60, which uncovers the point
    // probed at its old place.
    win_state.view_offset = 100;
    ASSERT_EQ(scrollbar_draw(1), 1);
    ASSERT_EQ(scrollbar.anchor_top, tt);
    expect_probes(scrollbar_pixels(),
                  {{"where the anchor was", 5, live_top + 10, COLOR_BG},
                   {"anchor", 5, tt + 10, COLOR_SCROLLBAR}},
                  "scrolled back");

    for (int focus : {1, 0}) {
      win_state.focus = static_cast<int16_t>(focus);
      ASSERT_EQ(scrollbar_draw(0), 1);
      // The probed row must be clear of the anchor, now at the top. With a 320-pixel trough, mid +
      // 40 is about 170 pixels down, well below the anchor's end near 60.
      expect_probes(scrollbar_pixels(), {{"trough", 5, mid + 40, COLOR_BG}},
                    "focus " + std::to_string(focus));
    }
  });
}

// Over a transparent background the floating scrollbar's window keeps the
// background it was given, through the first draw and focus changes.
TEST_F(ScrollbarInProcess, TransparentFloatingScrollbarKeepsItsWindowBackground) {
  // A desktop background to be transparent over (without one the terminal
  // switches transparency off); this connection keeps its pixmap alive.
  XConnection desktop(server_.display());
  ASSERT_NE(desktop.get(), nullptr);
  Pixmap root_pixmap = XCreatePixmap(desktop.get(), desktop.root(), 8, 8,
                                     DefaultDepth(desktop.get(), DefaultScreen(desktop.get())));
  // Xlib takes property data of format 32 as an array of long, even where long has 64 bits, so the
  // id is copied into one before its address is passed.
  long id = static_cast<long>(root_pixmap);
  XChangeProperty(desktop.get(), desktop.root(), XInternAtom(desktop.get(), "_XROOTPMAP_ID", False),
                  XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
  // The terminal code uses another connection. Without this sync it could look for the property
  // before the server has received it.
  XSync(desktop.get(), False);
  run_in_process(server_.display(), {"-L", "100", "--scrollbar-floating", "--trans"}, [] {
    XColor red;
    ASSERT_TRUE(XParseColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), "red", &red));
    ASSERT_TRUE(XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &red));
    // Red serves as a marker: any other background painted by the drawing code would replace it.
    // Setting a window's background does not repaint it, hence the clear that follows.
    XSetWindowBackground(dpy, scrollbar.window, red.pixel);
    XClearWindow(dpy, scrollbar.window);
    feed_lines(200);
    for (int focus : {0, 1, 0}) {
      win_state.focus = static_cast<int16_t>(focus);
      scrollbar_draw(1);
      // Switching between 0 and 100 sends the anchor from one end of the trough to the other, so
      // each round uncovers the strip it has just left.
      win_state.view_offset = static_cast<int16_t>(win_state.view_offset == 0 ? 100 : 0);
      scrollbar_draw(1);
      Pixels p = scrollbar_pixels();
      ASSERT_GT(p.width, 0);
      // The end opposite the anchor: near the top when the view is at the live screen, near the
      // bottom when it is scrolled back.
      int free_y =
          win_state.view_offset == 0 ? scrollbar.trough_top + 10 : scrollbar.trough_bottom - 10;
      EXPECT_EQ(p.at(5, free_y), 0xFF0000u) << "focus " << focus;
    }
  });
}

// ---- the terminal binary ----

// 100 lines of scrollback, all in use after 200 lines of output: 123 lines
// for the anchor to stand for.
inline constexpr int HISTORY = 100;
inline constexpr int TOTAL_LINES = 123;

// The terminal's windows go away when it ends: a failed request then only
// makes the reading fail, instead of ending the test with Xlib's default.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class ScrollbarOfTheBinary : public XSessionTest {
 protected:
  void SetUp() override {
    previous_handler_ = XSetErrorHandler(ignore_x_error);
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
  }
  void TearDown() override {
    if (started_) {
      ProcessResult r = term_.finish();
      EXPECT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    x_.reset();
    XSetErrorHandler(previous_handler_);
  }

  // Starts the terminal with a child that prints 200 lines, and finds the
  // scrollbar; false when it did not come up.
  bool start(const std::vector<std::string>& options, const std::string& script = "seq 200") {
    started_ = attach(term_, options, script);
    return started_;
  }
  // Starts a terminal of the test's own and finds its scrollbar.
  bool attach(RunningTerminal& term, const std::vector<std::string>& options,
              const std::string& script) {
    if (!term.start(server_.display(), options, script)) return false;
    top_ = term.window();
    wait_until([&] { return !side_windows(x_->get(), top_).empty(); });
    std::vector<Window> side = side_windows(x_->get(), top_);
    if (side.size() != 1) return false;
    bar_ = side[0];
    Geometry g = geometry_of(x_->get(), bar_);
    trough_top_ = 13;
    trough_bottom_ = g.height - 13;
    return true;
  }

  void pointer(const std::vector<std::string>& actions) {
    // xdotool runs the chained actions in order, so a button action added here takes place after
    // the pointer has arrived. The actions must begin with the x and y that complete mousemove.
    std::vector<std::string> argv = {"xdotool", "mousemove", "--window", std::to_string(bar_)};
    argv.insert(argv.end(), actions.begin(), actions.end());
    run_tool(argv, {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  }
  // Leaves the button down, so a matching release must follow. Column 7 is the middle of the
  // 14-pixel scrollbar.
  void press_at(int y, int button) {
    pointer({"7", std::to_string(y), "mousedown", std::to_string(button)});
  }
  void release(int button) {
    run_tool({"xdotool", "mouseup", std::to_string(button)}, {{"DISPLAY", server_.display()}},
             X_WAIT_MS);
  }
  void click_at(int y, int button) {
    pointer({"7", std::to_string(y), "click", std::to_string(button)});
  }

  // Where the anchor stands for a view: its top from the view offset.
  int anchor_top_for(int view_offset) const {
    // Integer division rounds down, as the comparison is exact. With a trough from 13 to 333, view
    // 0 gives 13 + 100 * 320 / 123 = 273, view 1 gives 270 and view 100 gives 13.
    return trough_top_ + (HISTORY - view_offset) * (trough_bottom_ - trough_top_) / TOTAL_LINES;
  }
  // The anchor's top and bottom read from its bevel in the middle column.
  std::pair<int, int> anchor() const {
    Geometry g = geometry_of(x_->get(), bar_);
    Pixels p = grab_pixels(x_->get(), bar_, 0, 0, g.width, g.height);
    if (p.width == 0) return {-1, -1};
    // The shades come from the sunken trough's own edges, light on the right and dark on the left,
    // so no palette is needed. This requires the trough bevel, which a floating scrollbar lacks.
    uint32_t light = p.at(g.width - 1, g.height / 2), dark = p.at(0, g.height / 2);
    int top = -1, bottom = -1;
    // The range leaves out the arrows, whose lines in column 7 have the same shades: the up
    // arrow's base is at row 11 and the down arrow begins below trough_bottom_. The first light
    // row is the top, and the row after the last dark one is the bottom. Either stays -1 if not
    // found.
    for (int y = trough_top_; y <= trough_bottom_; y++) {
      if (top < 0 && p.at(7, y) == light) top = y;
      if (p.at(7, y) == dark) bottom = y + 1;
    }
    return {top, bottom};
  }
  bool anchor_top_becomes(int y) {
    return wait_until([&] { return anchor().first == y; });
  }
  uint32_t pixel(int x, int y) const {
    Pixels p = grab_pixels(x_->get(), bar_, x, y, 1, 1);
    return p.width == 1 ? p.at(0, 0) : 0xFFFFFFFFu;  // no colour of 24 bits
  }

  XErrorHandler previous_handler_ = nullptr;
  RunningTerminal term_;
  bool started_ = false;
  Window top_ = 0, bar_ = 0;
  int trough_top_ = 0, trough_bottom_ = 0;
};

TEST_F(ScrollbarOfTheBinary, UpArrowScrollsBackAndRepeatsWhileHeld) {
  ASSERT_TRUE(start({"-L", "100"}));
  // This also waits for the child's output, since the anchor has this place once the scrollback is
  // full.
  ASSERT_TRUE(anchor_top_becomes(anchor_top_for(0))) << anchor().first;

  click_at(5, 1);
  EXPECT_TRUE(anchor_top_becomes(anchor_top_for(1))) << "a click scrolls one line";

  // Both shades are taken from the raised arrow, so the pressed one can be recognised by their
  // exchange without knowing the colours.
  uint32_t lit_raised = pixel(6, 2), shaded_raised = pixel(7, 11);
  press_at(5, 1);
  EXPECT_TRUE(anchor_top_becomes(trough_top_)) << "held, it scrolls to the top: " << anchor().first;
  EXPECT_EQ(pixel(6, 2), shaded_raised) << "the held arrow is drawn pressed";
  EXPECT_EQ(pixel(7, 11), lit_raised) << "the held arrow is drawn pressed";
  save_screenshot(server_.display(), top_, "scrollbar-up-held");
  release(1);
  EXPECT_TRUE(wait_until([&] { return pixel(6, 2) == lit_raised; })) << "raised after release";

  press_at(trough_bottom_ + 5, 1);
  EXPECT_TRUE(anchor_top_becomes(anchor_top_for(0))) << "the down arrow scrolls back to the end";
  release(1);
}

TEST_F(ScrollbarOfTheBinary, PagingInTheTroughMovesByAScreenLessOneLine) {
  ASSERT_TRUE(start({"-L", "100"}));
  ASSERT_TRUE(anchor_top_becomes(anchor_top_for(0)));
  struct Step {
    const char* what;
    int y;  // above or below the anchor
    int button;
    int view_after;
  };
  // A page is 24 rows less one, so the views go 23, 46, 69 and back. The steps end at 23 because
  // at view 0 the anchor fills the trough's lower end, and a click there would land on it.
  const Step steps[] = {
      {"button 3 above the anchor", trough_top_ + 3, 3, 23},
      {"again", trough_top_ + 3, 3, 46},
      {"button 1 above the anchor", trough_top_ + 3, 1, 69},
      {"button 3 below the anchor", trough_bottom_ - 3, 3, 46},
      {"button 1 below the anchor", trough_bottom_ - 3, 1, 23},
  };
  for (const Step& s : steps) {
    click_at(s.y, s.button);
    EXPECT_TRUE(anchor_top_becomes(anchor_top_for(s.view_after)))
        << s.what << ": anchor at " << anchor().first;
  }
}

TEST_F(ScrollbarOfTheBinary, MiddleButtonDragKeepsTheAnchorCentreUnderThePointer) {
  ASSERT_TRUE(start({"-L", "100"}));
  ASSERT_TRUE(anchor_top_becomes(anchor_top_for(0)));
  auto centre_near = [&](int y) {
    return wait_until([&] {
      auto [top, bottom] = anchor();
      // The view moves in whole lines, and one line is about 2.6 pixels in a 320-pixel trough, so
      // the centre can miss the pointer by a little. Both ends are -1 after a failed grab, which
      // the first test rejects.
      return top >= 0 && std::abs((top + bottom) / 2 - y) <= 3;
    });
  };
  const int jump = trough_top_ + 80;
  press_at(jump, 2);
  EXPECT_TRUE(centre_near(jump)) << "the anchor jumps to the pointer: " << anchor().first;
  // The targets keep at least half an anchor, about 30 pixels, away from both ends of the trough.
  // Closer in, the anchor would stop at the end and its centre could not reach the pointer.
  for (int y : {trough_top_ + 200, trough_top_ + 120, trough_top_ + 60}) {
    pointer({"7", std::to_string(y)});
    EXPECT_TRUE(centre_near(y)) << "dragged to " << y << ": " << anchor().first;
  }
  release(2);
}

TEST_F(ScrollbarOfTheBinary, OptionsPlaceOrRemoveTheScrollbar) {
  struct Case {
    std::vector<std::string> options;
    int width;  // 0: no scrollbar
    bool right;
  };
  const Case cases[] = {
      {{}, 14, false},
      {{"--scrollbar-right"}, 14, true},
      {{"--scrollbar-floating"}, 10, false},
      {{"-L", "0"}, 0, false},
      {{"--scrollbar=off"}, 0, false},
      {{"--scrollbar", "off"}, 0, false},
  };
  for (const Case& c : cases) {
    std::string what = c.options.empty() ? "defaults" : c.options[0];
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), c.options, "true")) << what;
    Display* d = x_->get();
    Geometry top = geometry_of(d, term.window());
    Geometry text = geometry_of(d, find_text_window(d, term.window()));
    std::vector<Window> side = side_windows(d, term.window());
    if (c.width == 0) {
      EXPECT_TRUE(side.empty()) << what;
      EXPECT_EQ(text.x, 0) << what;
    } else {
      ASSERT_EQ(side.size(), 1u) << what;
      Geometry bar = geometry_of(d, side[0]);
      EXPECT_EQ(bar.width, c.width) << what;
      EXPECT_EQ(bar.height, top.height) << what;
      EXPECT_EQ(bar.x, c.right ? top.width - c.width : 0) << what;
      EXPECT_EQ(text.x, c.right ? 0 : c.width) << what;
    }
    EXPECT_EQ(text.width, top.width - c.width) << what;
    // With 7-pixel cells the text window is 570 pixels wide, and 570 - 10 = 560 = 80 * 7. The
    // remainder is zero for other whole cell widths too, so the check does not depend on the font.
    EXPECT_EQ((text.width - 10) % 80, 0) << what << ": 80 columns and the border";
    ProcessResult r = term.finish();
    EXPECT_TRUE(r.exited) << what << r.err;
    EXPECT_EQ(r.exit_status, 0) << what << r.err;
  }
}

// Where the anchor must stand, in exact arithmetic: its rows from its top
// up to (not including) its bottom, at least MIN_VISIBLE_ANCHOR of them.
std::pair<int, int> expected_anchor(int tt, int tb, int nrow, int history, int view) {
  const int64_t total = std::max<int64_t>(int64_t{nrow} - 1 + history, 1), span = tb - tt;
  int64_t top = tt + (int64_t{history} - view) * span / total;
  int64_t bottom = tt + (int64_t{nrow} - 1 + history - view) * span / total;
  if (bottom - top < MIN_VISIBLE_ANCHOR && MIN_VISIBLE_ANCHOR < span) {
    if (top + MIN_VISIBLE_ANCHOR > tb) top = tb - MIN_VISIBLE_ANCHOR;
    bottom = top + MIN_VISIBLE_ANCHOR;
  }
  return {static_cast<int>(top), static_cast<int>(bottom)};
}

// The view a pointer at y within the trough (less the grab) stands for.
int view_for_trough(int nrow, int history, int64_t y, int64_t length) {
  const int64_t lines = int64_t{nrow} - 1 + history;
  return static_cast<int>(
      std::clamp<int64_t>(lines * (length - y) / length + 1 - nrow, 0, history));
}

// The rows of the trough where the scrollbar shows anything but its plain
// fill: exactly the anchor's rows, with nothing left where it was before.
std::pair<int, int> marker_rows(Display* d, Window bar, int tt, int tb, std::string* stray) {
  Geometry g = geometry_of(d, bar);
  Pixels p = grab_pixels(d, bar, 0, 0, g.width, g.height);
  if (p.width < 12) return {-1, -1};
  const uint32_t fill = p.at(7, 8);  // inside the up arrow
  int first = -1, last = -1;
  stray->clear();
  for (int y = tt; y <= tb; y++) {
    bool marked = false;
    for (int x = 2; x < 12; x++) marked = marked || p.at(x, y) != fill;
    if (!marked) continue;
    if (first < 0) first = y;
    if (last >= 0 && y != last + 1) *stray += " " + std::to_string(y);
    last = y;
  }
  return {first, last + 1};
}

// Scrollbacks many times the trough's height, filled by seq, in windows of a
// few heights: at the live screen, a page back, at the top, halfway and by a
// drag, the anchor's pixel rows are the ones its formula gives.
TEST_F(ScrollbarOfTheBinary, LargeScrollbacksDrawTheAnchorOnItsRows) {
  struct Case {
    int save_lines, rows;
  };
  const Case cases[] = {{1000, 24}, {1000, 50}, {5000, 10}, {5000, 24}, {32767, 24}, {32767, 50}};
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.save_lines) + " lines, " + std::to_string(c.rows) + " rows";
    RunningTerminal term;
    ASSERT_TRUE(attach(term,
                       {"-L", std::to_string(c.save_lines), "-g", "80x" + std::to_string(c.rows)},
                       "seq 100000"))
        << what;
    const int tt = trough_top_, tb = trough_bottom_, span = tb - tt, h = c.save_lines;
    std::pair<int, int> shown;
    std::string stray;
    auto shows_view = [&](int view, const std::string& where) {
      std::pair<int, int> want = expected_anchor(tt, tb, c.rows, h, view);
      bool ok = wait_until([&] {
        shown = marker_rows(x_->get(), bar_, tt, tb, &stray);
        return shown == want && stray.empty();
      });
      EXPECT_TRUE(ok) << what << ", " << where << " (view " << view << "): rows " << shown.first
                      << "-" << shown.second << " instead of " << want.first << "-" << want.second
                      << (stray.empty() ? "" : ", stray rows" + stray);
      return want;
    };

    std::pair<int, int> a = shows_view(0, "live screen");
    if (c.save_lines == 32767 && c.rows == 24)
      save_screenshot(server_.display(), top_, "scrollbar-32767-live");
    click_at(a.first - 3, 3);
    int view = c.rows - 1;
    a = shows_view(view, "a page back");
    // The middle button puts the anchor's centre on the pointer.
    click_at(tt, 2);
    view = h;
    a = shows_view(view, "at the top");
    int y = tt + span / 2;
    click_at(y, 2);
    view = view_for_trough(c.rows, h, y - tt - (a.second - a.first) / 2, span);
    a = shows_view(view, "halfway");
    // A drag taken one row into the anchor, down in steps and back up.
    press_at(a.first + 1, 1);
    for (int to : {a.first + 1 + span / 5, tb - 2, tt + span / 3}) {
      pointer({"7", std::to_string(to)});
      view = view_for_trough(c.rows, h, to - tt - 1, span);
      shows_view(view, "dragged to " + std::to_string(to));
    }
    release(1);
    if (c.save_lines == 32767 && c.rows == 24)
      save_screenshot(server_.display(), top_, "scrollbar-32767-dragged");
    ProcessResult r = term.finish();
    EXPECT_TRUE(r.exited) << what << r.err;
    EXPECT_EQ(r.exit_status, 0) << what << r.err;
  }
}

// Private mode 30 hides and shows the scrollbar: the window shrinks and grows
// by the scrollbar's width, and the column count stays.
TEST_F(ScrollbarOfTheBinary, PrivateMode30ResizesTheWindowAndKeepsTheColumns) {
  // The script needs this path before the terminal starts. It runs in the background, where a
  // shell without job control takes input from /dev/null, so stty reads /dev/tty. Each size is
  // written to a .part file and then renamed, so the test cannot read half a result. A stage gives
  // up waiting after 400 sleeps of 0.05 seconds, about 20 seconds.
  const std::string dir = term_.dir().path();
  // Each stage waits for its go-ahead file (or the end of the test).
  const std::string script =
      "stage() { i=0; while [ ! -e " + dir + "/$1 ] && [ ! -e " + dir +
      "/stop ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; }\n"
      "( stage off; printf '\\033[?30l'; sleep 0.2; stty size < /dev/tty > " +
      dir + "/size-off.part; mv " + dir + "/size-off.part " + dir +
      "/size-off; stage on; printf '\\033[?30h'; sleep 0.2; stty size < /dev/tty > " + dir +
      "/size-on.part; mv " + dir + "/size-on.part " + dir + "/size-on ) &";
  ASSERT_TRUE(start({}, script));
  Display* d = x_->get();
  const int width = geometry_of(d, top_).width;
  // The file's existence is the signal, so it is created empty.
  auto go = [&](const char* stage) {
    if (FILE* f = std::fopen((dir + "/" + stage).c_str(), "w")) std::fclose(f);
  };

  go("off");
  EXPECT_TRUE(wait_until([&] { return geometry_of(d, top_).width == width - 14; }))
      << geometry_of(d, top_).width;
  // bar_ was found before the hiding and is used again after the showing, so the test also
  // requires the same window to be unmapped and mapped again.
  EXPECT_FALSE(geometry_of(d, bar_).viewable);
  EXPECT_EQ(geometry_of(d, find_text_window(d, top_)).x, 0);
  // The resize seen from outside does not mean that the child has reported yet. The wait for the
  // newline comes first, so the comparison reads a finished file.
  ASSERT_TRUE(wait_for_file_text(dir + "/size-off", "\n", X_WAIT_MS));
  EXPECT_EQ(read_file(dir + "/size-off"), "24 80\n");

  go("on");
  EXPECT_TRUE(wait_until([&] { return geometry_of(d, top_).width == width; }))
      << geometry_of(d, top_).width;
  EXPECT_TRUE(geometry_of(d, bar_).viewable);
  EXPECT_EQ(geometry_of(d, find_text_window(d, top_)).x, 14);
  ASSERT_TRUE(wait_for_file_text(dir + "/size-on", "\n", X_WAIT_MS));
  EXPECT_EQ(read_file(dir + "/size-on"), "24 80\n");
}

}  // namespace
