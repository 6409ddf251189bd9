// Pseudo-transparency in the real terminal under Xvfb: the desktop set with
// hsetroot (or a small tiled desktop pixmap of the test's own) shows through
// the blank cells, shaded and tinted, follows moves and desktop changes, and
// a desktop without a background pixmap gives the message.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/main.h"
#include "pixmap/pixmap.h"
#include "x_session.h"

namespace {

inline constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0xFF0000, BLUE = 0x0000FF;

std::string hex(uint32_t c) {
  char s[16];
  snprintf(s, sizeof s, "%06X", c);
  return s;
}

void touch(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

class Transparency : public ::testing::Test {
 protected:
  void SetUp() override {}
  // The server at the depth, the pointer out of the way; the test's own
  // connection stays open so that the server keeps the desktop's pixmap.
  void start_server(int depth = 24) {
    ASSERT_TRUE(server_.start(depth)) << "Xvfb could not be started";
    x_ = std::make_unique<XConnection>(server_.display());
    ASSERT_NE(x_->get(), nullptr);
    XWarpPointer(x_->get(), None, x_->root(), 0, 0, 0, 0, 1000, 700);
    XSync(x_->get(), False);
  }
  void hsetroot(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"hsetroot"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_tool(argv, {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  }
  void start(const std::vector<std::string>& options, const std::string& script = "",
             const std::string& epilogue = "") {
    ASSERT_TRUE(
        term_.start(server_.display(), options, "printf '\\033[?25l'" + script, true, {}, epilogue))
        << term_.process().wait(0).err;
    // Under a window manager the window is viewable only once it is framed.
    wait_until([&] { return (text_ = find_text_window(d(), term_.window())) != 0; });
    ASSERT_NE(text_, 0u);
  }
  void TearDown() override {
    if (term_.window() != 0) {
      touch(term_.dir().file("end"));
      ProcessResult r = term_.finish();
      EXPECT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
  }
  Display* d() { return x_->get(); }
  uint32_t pixel(int x, int y) {
    Pixels p = grab_pixels(d(), text_, x, y, 1, 1);
    return p.rgb.empty() ? 0xDEADBEEF : p.rgb[0];
  }
  bool pixel_becomes(int x, int y, uint32_t colour, int timeout_ms = X_WAIT_MS) {
    return wait_until([&] { return pixel(x, y) == colour; }, timeout_ms);
  }
  // The text window's origin on the screen.
  void origin(int* x, int* y) {
    Window child;
    XTranslateCoordinates(d(), text_, x_->root(), 0, 0, x, y, &child);
  }

  XvfbServer server_;
  std::unique_ptr<XConnection> x_;
  RunningTerminal term_;
  Window text_ = 0;
};

// Blank cells show the desktop's colour, shaded and tinted.
TEST_F(Transparency, TheDesktopShowsThroughShadedAndTinted) {
  start_server();
  hsetroot({"-solid", "#4080c0"});
  struct Case {
    std::vector<std::string> options;
    uint32_t colour;
  } cases[] = {
      {{"-O"}, 0x4080C0},
      {{"-O", "--shade", "50"}, 0x204060},
      {{"-O", "--shade", "100"}, BLACK},
      {{"-O", "--tint", "0xff0000"}, 0x400000},
      {{"-O", "--shade", "50", "--tint", "0x00ff00"}, 0x004000},
      {{"-O", "--shade", "250"}, BLACK},  // beyond 100: black all the same
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), c.options, "printf '\\033[?25l'"));
    text_ = find_text_window(d(), term.window());
    EXPECT_TRUE(pixel_becomes(300, 200, c.colour)) << hex(pixel(300, 200));
    if (c.options.size() == 3)
      save_screenshot(server_.display(), term.window(), "transparent-shade");
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  text_ = 0;
}

// On 15- and 16-bit displays the desktop's pixels are halved in their own
// layout (5-5-5 and 5-6-5).
TEST_F(Transparency, ShadingAtFifteenAndSixteenBits) {
  struct Case {
    int depth;
    uint32_t colour;  // the halved white as the test reads it back
  } cases[] = {{15, 0x7B7B7B}, {16, 0x7B7D7B}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    x_.reset();
    start_server(c.depth);
    hsetroot({"-solid", "#ffffff"});
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), {"-O", "--shade", "50"}, "printf '\\033[?25l'"));
    text_ = find_text_window(d(), term.window());
    EXPECT_TRUE(pixel_becomes(300, 200, c.colour)) << hex(pixel(300, 200));
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  text_ = 0;
}

// A tiled image from hsetroot, and a desktop pixmap smaller than the screen
// (set by the test), continue under the window wherever it is, also partly
// beyond the screen's left and top edges.
TEST_F(Transparency, TheDesktopPatternContinuesUnderTheWindow) {
  start_server();
  // A 20 x 20 tile: red with a blue top-left quarter.
  Pixmap tile = XCreatePixmap(d(), x_->root(), 20, 20, 24);
  GC gc = XCreateGC(d(), tile, 0, nullptr);
  XSetForeground(d(), gc, RED);
  XFillRectangle(d(), tile, gc, 0, 0, 20, 20);
  XSetForeground(d(), gc, BLUE);
  XFillRectangle(d(), tile, gc, 0, 0, 10, 10);
  XFreeGC(d(), gc);
  Atom root_pmap = XInternAtom(d(), "_XROOTPMAP_ID", False);
  long id = static_cast<long>(tile);
  XChangeProperty(d(), x_->root(), root_pmap, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&id), 1);
  XSync(d(), False);
  auto tile_at = [](int x, int y) {
    x = ((x % 20) + 20) % 20;
    y = ((y % 20) + 20) % 20;
    return (x < 10 && y < 10) ? BLUE : RED;
  };
  start({"-O", "-g", "40x10+37+23"});
  struct Place {
    const char* what;
    int x, y;  // where the test moves the top-level window; -1: as started
  } places[] = {{"as started", -1, -1}, {"moved", 301, 117}, {"partly off the top left", -33, -17}};
  for (const Place& p : places) {
    SCOPED_TRACE(p.what);
    if (p.x != -1) {
      XMoveWindow(d(), term_.window(), p.x, p.y);
      XSync(d(), False);
    }
    auto continues = [&] {
      int ox, oy;
      origin(&ox, &oy);
      Pixels px = grab_pixels(d(), text_, 60, 60, 150, 60);
      if (px.rgb.empty()) return false;
      for (int y = 0; y < px.height; y++)
        for (int x = 0; x < px.width; x++)
          if (px.at(x, y) != tile_at(ox + 60 + x, oy + 60 + y)) return false;
      return true;
    };
    EXPECT_TRUE(wait_until(continues));
  }
  save_screenshot(server_.display(), term_.window(), "transparent-tiled");
}

// A floating scrollbar shows the desktop too, where its anchor is not.
TEST_F(Transparency, TheFloatingScrollbarShowsTheDesktop) {
  start_server();
  hsetroot({"-solid", "#4080c0"});
  start({"-O", "--scrollbar-floating"}, "; seq 200");
  Window bar = 0;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  // The scrollbar is the narrow mapped child of the top-level window.
  if (XQueryTree(d(), term_.window(), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d(), children[i], &a) && a.map_state == IsViewable && a.width < 40 &&
          a.height > 100)
        bar = children[i];
    }
    if (children) XFree(children);
  }
  ASSERT_NE(bar, 0u) << "no scrollbar window";
  auto at = [&](int y) {
    Pixels p = grab_pixels(d(), bar, 5, y, 1, 1);
    return p.rgb.empty() ? 0xDEADBEEF : p.rgb[0];
  };
  EXPECT_TRUE(wait_until([&] { return at(60) == 0x4080C0; })) << hex(at(60));
}

// Under a window manager the terminal sits in a frame: the desktop is found
// above it, and a move by the window manager cuts the part under the new place.
TEST_F(Transparency, UnderAWindowManager) {
  start_server();
  TempDir wm_home;
  WindowManager wm;
  ASSERT_TRUE(wm.start(server_.display(), d(), wm_home)) << "openbox did not start";
  std::string tile_file = wm_home.file("tile.png");
  run_tool({"convert", "-size", "20x20", "xc:#ff0000", "-fill", "#0000ff", "-draw",
            "rectangle 0,0 9,9", tile_file},
           {}, X_WAIT_MS);
  hsetroot({"-tile", tile_file});
  // The desktop repeats every 20 pixels from wherever hsetroot began it: one
  // period, read at the screen's uncovered top-left corner, says it all.
  Pixels period = grab_pixels(d(), x_->root(), 0, 0, 20, 20);
  ASSERT_EQ(period.rgb.size(), 400u);
  auto tile_at = [&](int x, int y) {
    return period.at(((x % 20) + 20) % 20, ((y % 20) + 20) % 20);
  };
  start({"-O", "-W", "-g", "40x10+50+50"});
  ASSERT_NE(parent_of(d(), term_.window()), x_->root()) << "the window was not framed";
  auto continues = [&] {
    int ox, oy;
    origin(&ox, &oy);
    for (int y = 40; y < 120; y += 7)
      for (int x = 30; x < 250; x += 5)
        if (pixel(x, y) != tile_at(ox + x, oy + y)) return false;
    return true;
  };
  EXPECT_TRUE(wait_until(continues)) << "as placed";
  run_tool({"xdotool", "windowmove", std::to_string(term_.window()), "313", "207"},
           {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  EXPECT_TRUE(wait_until(continues)) << "after the move";
  save_screenshot(server_.display(), x_->root(), "transparent-under-openbox");
}

// With -W a new desktop background is followed.
TEST_F(Transparency, WatchingTheDesktop) {
  start_server();
  hsetroot({"-solid", "#4080c0"});
  start({"-O", "-W"});
  EXPECT_TRUE(pixel_becomes(300, 200, 0x4080C0)) << hex(pixel(300, 200));
  hsetroot({"-solid", "#c08040"});
  EXPECT_TRUE(pixel_becomes(300, 200, 0xC08040)) << hex(pixel(300, 200));
}

// Without a desktop pixmap the terminal says so and shows its background
// colour.
TEST_F(Transparency, NoDesktopPixmap) {
  start_server();
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {"-O"}, "printf '\\033[?25lusable'"));
  text_ = find_text_window(d(), term.window());
  EXPECT_TRUE(wait_until([&] {
    Pixels p = grab_pixels(d(), text_, 5, 5, 6 * 7, 14);
    return std::set<uint32_t>(p.rgb.begin(), p.rgb.end()) == std::set<uint32_t>{WHITE, BLACK};
  }));
  EXPECT_EQ(pixel(300, 200), WHITE);
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "Orvex:  Unable to locate desktop window.  If you are running Quillmere, please\n"
            "restart.  If not, please set your background image with Rootpaint, then try "
            "again.\n");
  text_ = 0;
}

// The transparency commands: on, shade, tint, off again.
TEST_F(Transparency, TheCommandsSwitchAndShade) {
  start_server();
  hsetroot({"-solid", "#4080c0"});
  start({}, "",
        shell_wait_for("p1") + "printf '\\033]6;0;on\\007'\n" + shell_wait_for("p2") +
            "printf '\\033]6;1;50\\007'\n" + shell_wait_for("p3") +
            "printf '\\033]6;2;red\\007\\033[9n'\n" + shell_wait_for("p4") +
            "printf '\\033]6;0\\007'\n" + shell_wait_for("end"));
  touch(term_.dir().file("stop"));
  struct Phase {
    const char* file;
    uint32_t colour;
  } phases[] = {
      {nullptr, WHITE}, {"p1", 0x4080C0}, {"p2", 0x204060}, {"p3", 0x202030}, {"p4", WHITE}};
  for (const Phase& p : phases) {
    SCOPED_TRACE(p.file ? p.file : "start");
    if (p.file) touch(term_.dir().file(p.file));
    EXPECT_TRUE(pixel_becomes(300, 200, p.colour)) << hex(pixel(300, 200));
    if (p.file && std::string(p.file) == "p3") {
      char* name = nullptr;
      EXPECT_TRUE(wait_until([&] {
        if (name) XFree(name);
        name = nullptr;
        return XFetchName(d(), term_.window(), &name) && name &&
               std::string(name) == "Orvex-0.8.8:  Transparent - 50% shading - 0xff8080 tint mask";
      })) << (name ? name : "");
      if (name) XFree(name);
    }
  }
}

// Moving the window cuts a new part out of the shaded copy without shading
// again; a render at the same place and size re-uses the window's pixmap.
TEST_F(Transparency, MovesReCutWithoutReShading) {
  start_server();
  hsetroot({"-solid", "#4080c0"});
  run_in_process(server_.display(), {"-O", "--shade", "50"}, [] {
    dispatch_pending_events();
    EXPECT_EQ(desktop_shade_count, 1u);
    Pixmap cut = window_pixmap;
    EXPECT_NE(cut, 0u);
    render_image_slot(win_state.text_window, background_image, background_slot, SLOT_BACKGROUND);
    EXPECT_EQ(window_pixmap, cut) << "the same place and size made a new pixmap";
    int before_x = last_copy_x;
    XMoveWindow(dpy, win_state.parent_window, 200, 150);
    dispatch_pending_events();
    EXPECT_EQ(last_copy_x, before_x + 200);
    EXPECT_EQ(desktop_shade_count, 1u) << "the move shaded the desktop again";
  });
}

}  // namespace
