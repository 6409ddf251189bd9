// The menubar of the terminal binary under a real X server and window
// manager: its row above the text, its boxes, names, title and arrow buttons,
// menus and submenus opened and chosen with the pointer, the arrow buttons,
// dragging the window by the bar, private mode 10 and the menu dump.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

// The default font's cell, border and scrollbar; the bar is a cell and 6
// pixels high.
inline constexpr int CELL_W = 7, CELL_H = 14, BORDER = 5, SCROLLBAR_W = 14;
inline constexpr int BAR_H = CELL_H + 6;
inline constexpr int ITEM_H = CELL_H + 4, SEPARATOR_H = 6;
inline constexpr uint32_t BAR_BG = 0xB2B2B2, MENU_TEXT = 0xFFFFFF;
inline constexpr int SCREEN_W = 1024, SCREEN_H = 768;

// File at column 0, Edit at 6, Long at 12 and Wide at 18.  Long is taller
// and Wide wider than what fits below or beside a window at the screen's
// bottom right corner.
std::string test_menu(bool show) {
  std::string text =
      "[menu:test]\n"
      "[title:Bar %n %v %%]\n"
      "/File/*\n"
      "{Hello}{F1}  hi\n"
      "{-}\n"
      "{Label}\n"
      "./Sub/*\n"
      "{Deep}  deep\n"
      "{Deeper one}  deeper\n"
      "../\n"
      "{Title}  ^@\\E]2;Menu title\\a\n"
      "/\n"
      "/Edit/*\n"
      "{Copy}  copy\n"
      "/\n"
      "/Long/*\n";
  for (int i = 0; i < 30; i++) text += "{Line " + std::to_string(i) + "}  l\n";
  text += "/\n/Wide/*\n{" + std::string(60, 'w') + "}  w\n./N/*\n{n}  n\n../\n/\n";
  text += "<l>left\n";
  if (show) text += "[show]\n";
  return text + "[done]\n";
}

// Pixel widths and heights of the test menus' windows.
inline constexpr int FILE_W = (7 + 6) * CELL_W + 4;  // "Hello" and "F1"
inline constexpr int FILE_H = 3 * ITEM_H + SEPARATOR_H + ITEM_H + 8;
inline constexpr int SUB_W = (10 + 6) * CELL_W + 4;  // "Deeper one"
inline constexpr int LONG_H = 30 * ITEM_H + 8;
inline constexpr int WIDE_W = (60 + 6) * CELL_W + 4;
inline constexpr int N_W = (1 + 6) * CELL_W + 4;  // Wide's submenu

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect& o) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

class MenubarOfTheBinary : public XSessionTest {
 protected:
  void SetUp() override {
    previous_handler_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    ASSERT_TRUE(wm_.start(server_.display(), d(), wm_home_)) << "openbox did not start";
  }
  void TearDown() override {
    if (term_ != nullptr) {
      ProcessResult r = term_->finish();
      EXPECT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    x_.reset();
    XSetErrorHandler(previous_handler_);
  }

  // Starts the terminal with the menu file and a child that reads what the
  // terminal sends into got and writes the files say0, say1 ... to the
  // terminal as they appear.
  bool start(const std::string& menu, const std::vector<std::string>& options = {}) {
    term_ = std::make_unique<RunningTerminal>();
    std::ofstream(term_->dir().file("test.menu")) << menu;
    std::vector<std::string> args = {"-M", term_->dir().file("test.menu")};
    args.insert(args.end(), options.begin(), options.end());
    const std::string script =
        "stty raw -echo\n"
        "cat </dev/tty >\"$HOME/got\" &\n"
        "(n=0; while [ ! -e \"$HOME/stop\" ]; do\n"
        "  if [ -e \"$HOME/say$n\" ]; then cat \"$HOME/say$n\"; n=$((n+1)); else sleep 0.05; fi\n"
        "done) &\n";
    if (!term_->start(server_.display(), args, script)) return false;
    top_ = term_->window();
    if (!wait_until([&] { return viewable(top_); })) return false;
    // The window manager's own pop-ups are no menus of the terminal.
    others_.clear();
    std::vector<Window> before = menu_windows();
    others_.insert(before.begin(), before.end());
    text_ = find_text_window(d(), top_);
    bar_ = find_bar();
    return text_ != 0;
  }
  // The child writes bytes to the terminal.
  void say(const std::string& bytes) {
    std::string name = term_->dir().file("say" + std::to_string(said_++));
    std::ofstream(name + ".part") << bytes;
    std::rename((name + ".part").c_str(), name.c_str());
  }
  std::string got() { return read_file(term_->dir().file("got")); }
  bool child_got(const std::string& bytes) {
    return wait_until([&] { return got() == bytes; });
  }

  bool viewable(Window w) {
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(d(), w, &a) && a.map_state == IsViewable;
  }
  Rect geometry(Window w) {
    XWindowAttributes a;
    if (w == 0 || !XGetWindowAttributes(d(), w, &a)) return {};
    return {a.x, a.y, a.width, a.height};
  }
  // Where a window stands on the screen.
  Rect on_screen(Window w) {
    Rect r = geometry(w);
    Window child;
    XTranslateCoordinates(d(), w, x_->root(), 0, 0, &r.x, &r.y, &child);
    return r;
  }
  // The menubar: the mapped child of the top-level window at its top, one
  // bar high, beside the scrollbar.
  Window find_bar() {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d(), top_, &root, &up, &children, &count)) return 0;
    for (unsigned i = 0; i < count; i++) {
      Rect g = geometry(children[i]);
      if (children[i] != text_ && g.y == 0 && g.x == SCROLLBAR_W && g.height == BAR_H)
        found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  // The mapped override-redirect windows on the root: the open menus.
  std::vector<Window> menu_windows() {
    std::vector<Window> found;
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d(), x_->root(), &root, &up, &children, &count)) return found;
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d(), children[i], &a) && a.map_state == IsViewable &&
          a.override_redirect && children[i] != top_ && !others_.count(children[i]))
        found.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  bool menus_open(size_t n) {
    return wait_until([&] { return menu_windows().size() == n; }) ||
           (ADD_FAILURE() << menu_windows().size() << " menus open, not " << n, false);
  }
  // The newest open menu (the root's children are stacked bottom first).
  Rect newest_menu() {
    std::vector<Window> menus = menu_windows();
    return menus.empty() ? Rect{} : on_screen(menus.back());
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_tool(argv, {{"DISPLAY", server_.display()}}, X_WAIT_MS);
    XSync(d(), False);
  }
  void press_on_bar(int x, int y = BAR_H / 2) {
    xdotool({"mousemove", "--window", std::to_string(bar_), std::to_string(x), std::to_string(y),
             "mousedown", "1"});
  }
  void click_on_bar(int x, int y = BAR_H / 2) {
    xdotool({"mousemove", "--window", std::to_string(bar_), std::to_string(x), std::to_string(y),
             "click", "1"});
  }
  // Moves the pointer to a screen position in two steps, as a hand does.
  void move_to(int x, int y) {
    xdotool({"mousemove", std::to_string(x - 1), std::to_string(y - 1)});
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    usleep(100 * 1000);
  }
  void release() { xdotool({"mouseup", "1"}); }
  std::string title() {
    char* name = nullptr;
    std::string text;
    if (XFetchName(d(), top_, &name) && name != nullptr) text = name;
    if (name != nullptr) XFree(name);
    return text;
  }
  Pixels bar_pixels(int x, int y, int width, int height) {
    XSync(d(), False);
    return grab_pixels(d(), bar_, x, y, width, height);
  }
  uint32_t bar_pixel(int x, int y) {
    Pixels p = bar_pixels(x, y, 1, 1);
    return p.width == 1 ? p.at(0, 0) : 0xFFFFFFFFu;
  }
  // Text as the bar draws it: baseline one pixel below the cell, in the menu
  // text colour on the bar's background.
  bool bar_shows_text(int x, const std::string& text) {
    Pixels expected = reference_text(d(), "7x14", text, MENU_TEXT, BAR_BG, false, CELL_W, CELL_H);
    return wait_until([&] {
      return bar_pixels(x, text_top(), static_cast<int>(text.size()) * CELL_W, CELL_H) == expected;
    });
  }
  int text_top() {
    XFontStruct* font = XLoadQueryFont(d(), "7x14");
    int ascent = font != nullptr ? font->ascent : 0;
    if (font != nullptr) XFreeFont(d(), font);
    return CELL_H + 1 - ascent;
  }

  XErrorHandler previous_handler_ = nullptr;
  TempDir wm_home_;
  WindowManager wm_;
  std::unique_ptr<RunningTerminal> term_;
  Window top_ = 0, text_ = 0, bar_ = 0;
  int said_ = 0;
  std::set<Window> others_;
};

TEST_F(MenubarOfTheBinary, AMenuFileEndingInShowPutsTheBarAboveTheText) {
  struct Case {
    bool show;
    int height;  // of the top-level window
    int text_y;  // the text window's place in it
  } cases[] = {
      {true, 24 * CELL_H + 2 * BORDER + BAR_H, BAR_H},
      {false, 24 * CELL_H + 2 * BORDER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show ? "[show]" : "no [show]");
    ASSERT_TRUE(start(test_menu(c.show))) << term_->process().wait(0).err;
    EXPECT_TRUE(wait_until([&] { return geometry(top_).height == c.height; })) << geometry(top_);
    EXPECT_EQ(geometry(text_).y, c.text_y);
    EXPECT_EQ(bar_ != 0, c.show);
    XSizeHints hints;
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(d(), top_, &hints, &supplied));
    EXPECT_EQ(hints.base_height, 2 * BORDER + (c.show ? BAR_H : 0));
    if (c.show) {
      EXPECT_EQ(geometry(bar_), (Rect{SCROLLBAR_W, 0, 80 * CELL_W + 2 * BORDER, BAR_H}));
      save_screenshot(server_.display(), top_, "menubar");
    }
    ProcessResult r = term_->finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    term_.reset();
  }
}

TEST_F(MenubarOfTheBinary, PrivateMode10ShowsAndHidesTheBar) {
  ASSERT_TRUE(start(test_menu(false))) << term_->process().wait(0).err;
  const int without = 24 * CELL_H + 2 * BORDER;
  ASSERT_TRUE(wait_until([&] { return geometry(top_).height == without; })) << geometry(top_);
  say("\033[?10h");
  EXPECT_TRUE(wait_until([&] { return geometry(top_).height == without + BAR_H; }))
      << geometry(top_);
  EXPECT_TRUE(wait_until([&] { return geometry(text_).y == BAR_H; }));
  bar_ = find_bar();
  EXPECT_TRUE(viewable(bar_));
  say("\033[?10l");
  EXPECT_TRUE(wait_until([&] { return geometry(top_).height == without; })) << geometry(top_);
  EXPECT_EQ(geometry(text_).y, 0);
  EXPECT_FALSE(viewable(bar_));
}

TEST_F(MenubarOfTheBinary, BoxesNamesTitleAndArrowsStandWhereTheBarPutsThem) {
  ASSERT_TRUE(start(test_menu(true))) << term_->process().wait(0).err;
  ASSERT_TRUE(bar_shows_text(CELL_W, "File"));
  EXPECT_TRUE(bar_shows_text(7 * CELL_W, "Edit"));
  EXPECT_TRUE(bar_shows_text(13 * CELL_W, "Long"));
  EXPECT_TRUE(bar_shows_text(19 * CELL_W, "Wide"));
  // The title centred between the last menu (ending at column 24) and the
  // arrows in the last five columns.
  const std::string title = "Bar Orvex 0.8.8 0.8.8 %";
  const int t = static_cast<int>(title.size()), f = 75 - 2 - (24 + t);
  EXPECT_TRUE(bar_shows_text(24 * CELL_W + ((f + 2) * CELL_W) / 2, title));

  const uint32_t light = bar_pixel(0, 0), dark = bar_pixel(80 * CELL_W + 2 * BORDER - 1, BAR_H - 1);
  EXPECT_NE(light, dark);
  EXPECT_NE(light, BAR_BG);
  EXPECT_NE(dark, BAR_BG);
  const int ax = 75 * CELL_W, ay = (CELL_H - (CELL_W - 6)) / 2;
  struct Probe {
    const char* what;
    int x, y;
    uint32_t rgb;
  } probes[] = {
      {"File box, lit top", 20, 0, light},
      {"File box, shaded right edge", 6 * CELL_W - 1, 10, dark},
      {"Edit box, lit left edge", 6 * CELL_W, 10, light},
      {"Wide box, shaded right edge", 24 * CELL_W - 1, 10, dark},
      {"the rest of the bar, lit left edge", 24 * CELL_W, 10, light},
      {"the rest of the bar, shaded bottom", 300, BAR_H - 1, dark},
      {"left arrow, shaded right side", ax + CELL_W, ay + 3, dark},
      {"up arrow, shaded base", ax + 8 + 3, ay + CELL_W, dark},
      {"down arrow, lit top", ax + 17 + 3, ay, light},
      {"right arrow, lit left side", ax + 26, ay + 3, light},
      {"between the up and the down arrow", ax + 16, ay + 3, BAR_BG},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(bar_pixel(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(MenubarOfTheBinary, ANarrowBarCutsTheNameThatPassesItsEdgeAndHasNoArrows) {
  // Wide, at column 18 of 22, keeps 2 characters.
  ASSERT_TRUE(start(test_menu(true), {"-g", "22x5"})) << term_->process().wait(0).err;
  ASSERT_TRUE(bar_shows_text(19 * CELL_W, "Wi"));
  const int end = 22 * CELL_W + 2 * BORDER;
  EXPECT_EQ(bar_pixel(end - 1, BAR_H - 1), bar_pixel(6 * CELL_W - 1, BAR_H - 1))
      << "the cut box does not reach the bar's end";
  // Right of the cut name only the bar's background: no more of it, no arrow.
  Pixels rest = bar_pixels(21 * CELL_W, 2, end - 2 - 21 * CELL_W, BAR_H - 4);
  ASSERT_GT(rest.width, 0);
  EXPECT_EQ(std::count(rest.rgb.begin(), rest.rgb.end(), BAR_BG),
            static_cast<long>(rest.rgb.size()));
}

TEST_F(MenubarOfTheBinary, TheBarTakesTheUnfocusedColoursWhenTheyAreNamed) {
  struct Case {
    std::vector<std::string> options;
    uint32_t unfocused;  // the bar's background without the focus
  } cases[] = {
      {{"--unfocused-scrollbar-color", "#606060"}, 0x606060},
      {{}, BAR_BG},  // no unfocused colour: the bar keeps its look
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unfocused == BAR_BG ? "unnamed" : "named");
    ASSERT_TRUE(start(test_menu(true), c.options)) << term_->process().wait(0).err;
    ASSERT_TRUE(bar_shows_text(CELL_W, "File"));
    const int x = 26 * CELL_W, y = BAR_H / 2;  // inside the empty part
    XSetInputFocus(d(), top_, RevertToParent, CurrentTime);
    EXPECT_TRUE(wait_until([&] { return bar_pixel(x, y) == BAR_BG; })) << bar_pixel(x, y);
    const uint32_t light = bar_pixel(0, 0);
    // Another client's window takes the focus (the window manager gives a
    // focus left to the root back to the terminal).
    Window other = XCreateSimpleWindow(d(), x_->root(), 700, 500, 50, 50, 0, 0, 0);
    XMapWindow(d(), other);
    ASSERT_TRUE(wait_until([&] { return viewable(other); }));
    XSetInputFocus(d(), other, RevertToParent, CurrentTime);
    EXPECT_TRUE(wait_until([&] { return bar_pixel(x, y) == c.unfocused; })) << bar_pixel(x, y);
    EXPECT_EQ(bar_pixel(0, 0) != light, c.unfocused != BAR_BG) << "the bevel's light edge";
    XDestroyWindow(d(), other);
    XSetInputFocus(d(), top_, RevertToParent, CurrentTime);
    EXPECT_TRUE(wait_until([&] { return bar_pixel(x, y) == BAR_BG; })) << bar_pixel(x, y);
    ProcessResult r = term_->finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    term_.reset();
  }
}

TEST_F(MenubarOfTheBinary, APressOpensTheMenuInsideTheScreen) {
  struct Case {
    const char* what;
    bool in_corner;            // the window at the screen's bottom right corner
    int column;                // of the menu in the bar
    int width, height;         // of its window
    bool at_right, at_bottom;  // moved in from the screen's edge
  } cases[] = {
      {"File below its box", false, 0, FILE_W, FILE_H, false, false},
      {"Wide at the right edge", true, 18, WIDE_W, 0, true, false},
      {"Long at the bottom edge", true, 12, 0, LONG_H, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(test_menu(true))) << term_->process().wait(0).err;
    ASSERT_NE(bar_, 0u);
    if (c.in_corner) {
      const Rect top = on_screen(top_);
      XMoveWindow(d(), top_, SCREEN_W - top.width, SCREEN_H - top.height);
      ASSERT_TRUE(wait_until([&] { return on_screen(top_).y > SCREEN_H - top.height - 40; }))
          << on_screen(top_);
    }
    ASSERT_TRUE(bar_shows_text((c.column + 1) * CELL_W, c.column == 0    ? "File"
                                                        : c.column == 12 ? "Long"
                                                                         : "Wide"));
    const Rect text = on_screen(text_);
    press_on_bar(c.column * CELL_W + 10);
    ASSERT_TRUE(menus_open(1));
    Rect menu = newest_menu();
    if (c.width != 0) {
      EXPECT_EQ(menu.width, c.width);
    }
    if (c.height != 0) {
      EXPECT_EQ(menu.height, c.height);
    }
    EXPECT_EQ(menu.x, c.at_right ? SCREEN_W - menu.width : text.x + c.column * CELL_W) << menu;
    EXPECT_EQ(menu.y, c.at_bottom ? SCREEN_H - menu.height : text.y + 1) << menu;
    EXPECT_LE(menu.x + menu.width, SCREEN_W);
    EXPECT_LE(menu.y + menu.height, SCREEN_H);
    if (c.column == 0) save_screenshot(server_.display(), x_->root(), "menubar-menu");
    if (c.at_bottom) {
      // Long, moved up, covers the bar's row: the bar's cells beside it
      // still open their menus.
      const Rect bar = on_screen(bar_);
      move_to(bar.x + 6 * CELL_W + 10, bar.y + BAR_H / 2);
      EXPECT_TRUE(wait_until([&] { return newest_menu().x == text.x + 6 * CELL_W; }))
          << newest_menu();
      usleep(300 * 1000);
      EXPECT_EQ(menu_windows().size(), 1u);
      EXPECT_TRUE(bar_shows_text(13 * CELL_W, "Long"));
    }
    // Released on the bar: closed, nothing chosen.
    release();
    EXPECT_TRUE(menus_open(0));
    ProcessResult r = term_->finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    term_.reset();
  }
}

TEST_F(MenubarOfTheBinary, TheOpenMenuDrawsItsItemsLabelSeparatorAndSubmenuMark) {
  ASSERT_TRUE(start(test_menu(true))) << term_->process().wait(0).err;
  ASSERT_TRUE(bar_shows_text(CELL_W, "File"));
  const uint32_t light = bar_pixel(0, 0), dark = bar_pixel(80 * CELL_W + 2 * BORDER - 1, BAR_H - 1);
  press_on_bar(10);
  ASSERT_TRUE(menus_open(1));
  const Window menu = menu_windows().back();
  const Rect at = on_screen(menu);
  // Hello under the pointer: its box is sunken.
  move_to(at.x + 20, at.y + ITEM_H / 2);
  const int ascent = CELL_H + 1 - text_top();
  auto shows = [&](int x, int baseline, const std::string& text, uint32_t fg) {
    Pixels expected = reference_text(d(), "7x14", text, fg, BAR_BG, false, CELL_W, CELL_H);
    return wait_until([&] {
      return grab_pixels(d(), menu, x, baseline - ascent, static_cast<int>(text.size()) * CELL_W,
                         CELL_H) == expected;
    });
  };
  EXPECT_TRUE(shows(CELL_W + 2, ITEM_H, "Hello", MENU_TEXT));
  EXPECT_TRUE(shows(FILE_W - (2 * CELL_W + CELL_W + 2), ITEM_H, "F1", MENU_TEXT));
  const int label_y = ITEM_H + SEPARATOR_H, sub_y = label_y + ITEM_H;
  EXPECT_TRUE(shows(CELL_W + 2, label_y + ITEM_H, "Label", dark)) << "a label is greyed";
  EXPECT_TRUE(shows(CELL_W + 2, sub_y + ITEM_H, "Sub", MENU_TEXT));
  const int s = (CELL_H + 4) / 2, mark_x = FILE_W - 4 - (3 * s) / 2, mark_y = sub_y + s / 2 + 4;
  struct Probe {
    const char* what;
    int x, y;
    uint32_t rgb;
  } probes[] = {
      {"raised window, lit top", 30, 0, light},
      {"raised window, shaded bottom", 30, FILE_H - 1, dark},
      {"sunken Hello, shaded top", 30, 2, dark},
      {"sunken Hello, lit bottom", 30, 2 + CELL_H + 8 - 1, light},
      {"etched separator, dark above", 30, ITEM_H + 7 - 1, dark},
      {"etched separator, light below", 30, ITEM_H + 7, light},
      {"sunken submenu mark, shaded left side", mark_x, mark_y + s / 2, dark},
  };
  for (const Probe& p : probes) {
    Pixels one = grab_pixels(d(), menu, p.x, p.y, 1, 1);
    EXPECT_EQ(one.width == 1 ? one.at(0, 0) : 0xFFFFFFFFu, p.rgb)
        << p.what << " at " << p.x << "," << p.y;
  }
  save_screenshot(server_.display(), x_->root(), "menubar-items");
  // Released on the bar: closed, nothing chosen.
  move_to(at.x + 10, at.y - 10);
  release();
  EXPECT_TRUE(menus_open(0));
  usleep(300 * 1000);
  EXPECT_EQ(got(), "");
}

TEST_F(MenubarOfTheBinary, ChosenItemsSendTheirBytesOrChangeTheTerminal) {
  ASSERT_TRUE(start(test_menu(true))) << term_->process().wait(0).err;
  ASSERT_TRUE(bar_shows_text(CELL_W, "File"));
  const Rect text = on_screen(text_);
  const int menu_x = text.x, menu_y = text.y + 1;
  auto item_y = [&](int index, int separators) {
    return menu_y + index * ITEM_H + separators * SEPARATOR_H + ITEM_H / 2;
  };

  // Hello, the first item of File.
  press_on_bar(10);
  ASSERT_TRUE(menus_open(1));
  move_to(menu_x + 20, item_y(0, 0));
  release();
  EXPECT_TRUE(child_got("hi")) << got();
  EXPECT_TRUE(menus_open(0));

  // Sub opens from the right half of its item, at File's middle and at the
  // item's height; Deeper one is its second item.
  press_on_bar(10);
  ASSERT_TRUE(menus_open(1));
  move_to(menu_x + 20, item_y(2, 1));
  EXPECT_EQ(menu_windows().size(), 1u) << "the left half opened the submenu";
  move_to(menu_x + FILE_W / 2 + 10, item_y(2, 1));
  ASSERT_TRUE(menus_open(2));
  Rect sub = newest_menu();
  EXPECT_EQ(sub,
            (Rect{menu_x + FILE_W / 2, menu_y + 2 * ITEM_H + SEPARATOR_H, SUB_W, 2 * ITEM_H + 8}));
  move_to(sub.x + 30, sub.y + ITEM_H + ITEM_H / 2);
  save_screenshot(server_.display(), x_->root(), "menubar-submenu");
  release();
  EXPECT_TRUE(child_got("hideeper")) << got();
  EXPECT_TRUE(menus_open(0));

  // Released outside every menu, or on a label: closed without an action.
  press_on_bar(10);
  ASSERT_TRUE(menus_open(1));
  move_to(menu_x + 20, item_y(0, 0));
  move_to(900, 700);
  release();
  EXPECT_TRUE(menus_open(0));
  press_on_bar(10);
  ASSERT_TRUE(menus_open(1));
  move_to(menu_x + 20, item_y(1, 1));
  release();
  EXPECT_TRUE(menus_open(0));

  // Edit's Copy: only its bytes follow.
  press_on_bar(6 * CELL_W + 10);
  ASSERT_TRUE(menus_open(1));
  move_to(menu_x + 6 * CELL_W + 20, item_y(0, 0));
  release();
  EXPECT_TRUE(child_got("hideepercopy")) << got();

  // N, narrower than half of Wide, ends at Wide's right edge; it stays open
  // while the pointer is on the right half of its item, left of it.
  press_on_bar(18 * CELL_W + 10);
  ASSERT_TRUE(menus_open(1));
  const Rect wide = newest_menu();
  move_to(wide.x + WIDE_W / 2 + 10, item_y(1, 0));
  ASSERT_TRUE(menus_open(2));
  EXPECT_EQ(newest_menu(), (Rect{wide.x + WIDE_W - N_W, wide.y + ITEM_H, N_W, ITEM_H + 8}));
  move_to(wide.x + WIDE_W / 2 + 20, item_y(1, 0));
  usleep(200 * 1000);
  EXPECT_EQ(menu_windows().size(), 2u);
  move_to(wide.x + WIDE_W - N_W / 2, item_y(1, 0));
  release();
  EXPECT_TRUE(child_got("hideepercopyn")) << got();

  // Title feeds ESC ] 2 ; ... BEL to the terminal itself.
  press_on_bar(10);
  ASSERT_TRUE(menus_open(1));
  move_to(menu_x + 20, item_y(3, 1));
  release();
  EXPECT_TRUE(wait_until([&] { return title() == "Menu title"; })) << title();
  EXPECT_EQ(got(), "hideepercopyn");
}

TEST_F(MenubarOfTheBinary, ArrowButtonsSendCursorKeysOrTheBarsOwnStrings) {
  ASSERT_TRUE(start(test_menu(true))) << term_->process().wait(0).err;
  ASSERT_TRUE(bar_shows_text(CELL_W, "File"));
  std::string expected;
  const char* sent[4] = {"left", "\033[A", "\033[B", "\033[C"};
  for (int i = 0; i < 4; i++) {
    click_on_bar(75 * CELL_W + (5 * i * CELL_W) / 4 + 3);
    expected += sent[i];
    EXPECT_TRUE(child_got(expected)) << i << ": " << got();
  }
  EXPECT_TRUE(menus_open(0));
}

TEST_F(MenubarOfTheBinary, DraggingTheBarMovesTheWindowWithMenubarMove) {
  struct Case {
    std::vector<std::string> options;
    bool moves;
  } cases[] = {
      {{"-V"}, true},
      {{}, false},
      {{"-x"}, true},  // a window without a frame is moved by its bar
      {{"-x", "--menubar-move", "false"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    ASSERT_TRUE(start(test_menu(true), c.options)) << term_->process().wait(0).err;
    ASSERT_TRUE(bar_shows_text(CELL_W, "File"));
    const Rect before = on_screen(top_);
    const Rect bar = on_screen(bar_);
    // Between the last menu and the title.
    const int x = bar.x + 26 * CELL_W, y = bar.y + BAR_H / 2;
    move_to(x, y);
    xdotool({"mousedown", "1"});
    move_to(x + 20, y + 10);
    move_to(x + 40, y + 30);
    release();
    auto moved = [&] {
      Rect now = on_screen(top_);
      return now.x - before.x == (c.moves ? 40 : 0) && now.y - before.y == (c.moves ? 30 : 0);
    };
    EXPECT_TRUE(wait_until(moved)) << on_screen(top_) << " from " << before;
    usleep(200 * 1000);
    EXPECT_TRUE(moved()) << on_screen(top_) << " from " << before;
    EXPECT_EQ(got(), "");
    ProcessResult r = term_->finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    term_.reset();
  }
}

TEST_F(MenubarOfTheBinary, Osc10DumpWritesTheMenusAndNamesTheWindowButNeverFollowsALink) {
  ASSERT_TRUE(start(test_menu(true))) << term_->process().wait(0).err;
  const std::string dump = "/tmp/Orvex-" + std::to_string(term_->process().pid());
  unlink(dump.c_str());

  say("\033]10;[dump]\007");
  ASSERT_TRUE(wait_until([&] { return title() == dump; })) << title();
  std::string text = read_file(dump);
  EXPECT_EQ(
      text.rfind("# Orvex (Orvex 0.8.8)  Pid: " + std::to_string(term_->process().pid()) + "\n", 0),
      0u)
      << text;
  for (const char* line : {"\n[menu:test]\n[title:Bar %n %v %%]\n", "\n<l>left\n",
                           "\n/File/*\n{Hello}{F1}\thi\n{-}\n{Label}\n./Sub/*\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
  struct stat info;
  ASSERT_EQ(lstat(dump.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  unlink(dump.c_str());

  // A link planted at the name: the dump is not written through it and the
  // title stays.
  const std::string target = term_->dir().file("target");
  ASSERT_EQ(symlink(target.c_str(), dump.c_str()), 0);
  // Hiding the bar afterwards tells when the dump has been tried.
  say("\033]2;before\007\033]10;[dump]\007\033[?10l");
  EXPECT_TRUE(wait_until([&] { return !viewable(bar_); }));
  EXPECT_EQ(title(), "before");
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "the dump followed the link";
  ASSERT_EQ(lstat(dump.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  unlink(dump.c_str());
}

}  // namespace
