// The terminal's top-level window as window managers and the child see it:
// class, names and size hints, its size, WINDOWID and COLORFGBG; and how the
// window ends: the pause after the child's exit, and the close request of a
// real window manager, which hangs up the child.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/main.h"
#include "x_session.h"
#include "xwin/xwin.h"

namespace {

// The default font's cell and the default base size: the 5-pixel border on
// both sides, and the 14-pixel scrollbar beside the text.
inline constexpr int CELL_W = 7, CELL_H = 14, BORDER = 5;
inline constexpr int BASE_W = 2 * BORDER + 14, BASE_H = 2 * BORDER;

class TerminalWindow : public XSessionTest {
 protected:
  std::string xprop(Window w) {
    return run_tool({"xprop", "-id", std::to_string(w)}, {{"DISPLAY", server_.display()}},
                    X_WAIT_MS);
  }
  static void expect_line(const std::string& text, const std::string& line) {
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " not in\n" << text;
  }
};
using WindowProperties = TerminalWindow;
using WindowEnd = TerminalWindow;

TEST_F(WindowProperties, NamesClassAndSizeFollowTheOptions) {
  struct Case {
    std::vector<std::string> options;
    const char *name, *icon_name, *instance;
    int cols, rows;
  } cases[] = {
      {{}, "Orvex 0.8.8", "Orvex 0.8.8", "Orvex 0.8.8", 80, 24},
      {{"-T", "A title"}, "A title", "Orvex 0.8.8", "Orvex 0.8.8", 80, 24},
      {{"-n", "short"}, "short", "short", "short", 80, 24},
      {{"--icon-name", "An icon"}, "Orvex 0.8.8", "An icon", "Orvex 0.8.8", 80, 24},
      {{"-n", "short", "-T", "A title", "--icon-name", "An icon"},
       "A title",
       "An icon",
       "short",
       80,
       24},
      {{"-g", "100x40"}, "Orvex 0.8.8", "Orvex 0.8.8", "Orvex 0.8.8", 100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), c.options, "")) << term.process().wait(0).err;
    std::string props = "\n" + xprop(term.window());
    expect_line(props, std::string("WM_CLASS(STRING) = \"") + c.instance + "\", \"Orvex\"");
    expect_line(props, std::string("WM_NAME(STRING) = \"") + c.name + "\"");
    expect_line(props, std::string("WM_ICON_NAME(STRING) = \"") + c.icon_name + "\"");
    expect_line(props, "\t\tprogram specified minimum size: " + std::to_string(BASE_W + CELL_W) +
                           " by " + std::to_string(BASE_H + CELL_H));
    expect_line(props, "\t\tprogram specified resize increment: 7 by 14");
    expect_line(props, "\t\tprogram specified base size: " + std::to_string(BASE_W) + " by " +
                           std::to_string(BASE_H));
    expect_line(props, "\t\twindow gravity: NorthWest");
    expect_line(props, "\t\tInitial state is Normal State.");

    // WINDOWID is the top-level window itself, and its size holds the cells.
    EXPECT_EQ(parent_of(d(), term.window()), x_->root());
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d(), term.window(), &a));
    EXPECT_EQ(a.width, BASE_W + c.cols * CELL_W);
    EXPECT_EQ(a.height, BASE_H + c.rows * CELL_H);
    EXPECT_EQ(a.map_state, IsViewable);
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
}

// The window names its process and machine (EWMH's _NET_WM_PID with
// WM_CLIENT_MACHINE), so that window managers can offer to end a hung
// terminal and xdotool search --pid finds it.
TEST_F(WindowProperties, ProcessAndMachineAreNamed) {
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {}, "")) << term.process().wait(0).err;
  const std::string pid = std::to_string(term.process().pid());
  std::string props = "\n" + xprop(term.window());
  expect_line(props, "_NET_WM_PID(CARDINAL) = " + pid);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  expect_line(props, std::string("WM_CLIENT_MACHINE(STRING) = \"") + host + "\"");
  std::string found =
      run_tool({"xdotool", "search", "--pid", pid}, {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  EXPECT_EQ(found, std::to_string(term.window()) + "\n");
  EXPECT_EQ(term.finish().exit_status, 0);
}

TEST_F(WindowProperties, ColorfgbgNamesTheDefaultColours) {
  struct Case {
    std::vector<std::string> options;
    const char* value;
  } cases[] = {
      {{}, "0;default;15"},
      {{"-r"}, "15;default;0"},
      {{"-f", "#123456"}, "default;default;15"},
      {{"-b", "#123456"}, "0;default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), c.options, "")) << term.process().wait(0).err;
    EXPECT_EQ(term.env_value("COLORFGBG"), c.value);
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
}

struct Geometry {
  int x, y, width, height;
  bool operator==(const Geometry&) const = default;
};

Geometry geometry_of(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {-1, -1, -1, -1};
  return {a.x, a.y, a.width, a.height};
}

std::string describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
         "+" + std::to_string(g.y);
}

TEST_F(WindowProperties, PositionFromTheGeometry) {
  // 100x40 cells are 724x570 pixels; the screen is 1024x768.
  struct Case {
    const char* geometry;
    bool comms_atom;  // the window manager's atom that changes negative offsets
    int x, y;
    const char* gravity;
  } cases[] = {
      {"100x40-0-0", false, 1024 - (724 + 5), 768 - (570 + 5), "SouthEast"},
      {"100x40+0-0", false, 0, 768 - (570 + 5), "SouthWest"},
      {"100x40-20+30", false, 1024 - (724 + 5) - 20, 30, "NorthEast"},
      {"+10+20", false, 10, 20, "NorthWest"},
      {"100x40-0-0", true, 1024, 768 - 10, "SouthEast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.geometry) + (c.comms_atom ? " with the atom" : ""));
    if (c.comms_atom) XInternAtom(d(), "QUILLMERE_COMMS", False);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), {"-g", c.geometry}, ""))
        << term.process().wait(0).err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d(), term.window(), &a));
    EXPECT_EQ(a.x, c.x);
    EXPECT_EQ(a.y, c.y);
    expect_line("\n" + xprop(term.window()), std::string("\t\twindow gravity: ") + c.gravity);
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
}

// The icon window named in the window-manager hints: the built-in shaped
// icon (also where the colour map is too small for its colours), an icon file
// at the default size, or none when the file is missing.
TEST_F(WindowProperties, IconWindow) {
  TempDir files;
  const std::string png = files.file("icon.png");
  run_tool({"convert", "-size", "20x10", "xc:red", png}, {}, X_WAIT_MS);
  ASSERT_TRUE(wait_for_file_text(png, "PNG", X_WAIT_MS)) << "no image to try";
  XvfbServer eight_bit;
  ASSERT_TRUE(eight_bit.start(8)) << "no 8-bit Xvfb";
  XConnection eight_bit_x(eight_bit.display());
  struct Case {
    bool on_eight_bits;
    std::vector<std::string> options;
    int published;  // the largest icon size the window manager publishes; 0: none
    int size;       // of the icon window; 0: none
    bool shaped;
    const char* message;
  } cases[] = {
      {false, {}, 0, 48, true, ""},
      {true, {}, 0, 48, true, ""},
      {false, {"-I", png}, 0, 64, false, ""},
      {false, {"-I", png}, 32, 32, false, ""},
      {false, {"-I", png}, 128, 64, false, ""},
      {false, {"-I", png}, -5, 0, false, ""},  // a nonsense size leaves no icon
      {false,
       {"-I", "no-such-icon.png"},
       0,
       0,
       false,
       "Orvex:  Unable to locate icon pixmap file no-such-icon.png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + (c.on_eight_bits ? " on 8 bits" : ""));
    Display* x = c.on_eight_bits ? eight_bit_x.get() : d();
    if (c.published != 0) {
      XIconSize published = {1, 1, c.published, c.published, 1, 1};
      XSetIconSizes(x, DefaultRootWindow(x), &published, 1);
    } else {
      XDeleteProperty(x, DefaultRootWindow(x), XA_WM_ICON_SIZE);
    }
    XSync(x, False);
    RunningTerminal term;
    ASSERT_TRUE(
        term.start(c.on_eight_bits ? eight_bit.display() : server_.display(), c.options, ""))
        << term.process().wait(0).err;
    XWMHints* hints = XGetWMHints(x, term.window());
    ASSERT_NE(hints, nullptr);
    Window icon = (hints->flags & IconWindowHint) ? hints->icon_window : 0;
    XFree(hints);
    if (c.size == 0) {
      EXPECT_EQ(icon, 0u);
    } else {
      ASSERT_NE(icon, 0u);
      XWindowAttributes a;
      ASSERT_TRUE(XGetWindowAttributes(x, icon, &a));
      EXPECT_EQ(a.width, c.size);
      EXPECT_EQ(a.height, c.size);
      EXPECT_EQ(a.map_state, IsUnmapped);
      Bool bounding = False, clip = False;
      int bx, by, cx, cy;
      unsigned bw, bh, cw, ch;
      XShapeQueryExtents(x, icon, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
      EXPECT_EQ(bounding != False, c.shaped);
    }
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    if (*c.message)
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
  }
}

// Only a name that differs from the window's current one is stored.
TEST_F(WindowProperties, NamesAreStoredOnlyWhenTheyChange) {
  RunningTerminal term;
  // The names once more as they are, then both new; the child stays until
  // the new title has arrived.
  const std::string titles =
      "printf '\\033]2;Orvex 0.8.8\\007\\033]1;Orvex 0.8.8\\007\\033]0;New\\007'\n"
      "i=0; while [ ! -e \"$HOME/done\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done";
  ASSERT_TRUE(term.start(server_.display(), {}, "", true, {}, titles))
      << term.process().wait(0).err;
  XSelectInput(d(), term.window(), PropertyChangeMask);
  XSync(d(), False);
  if (FILE* f = std::fopen(term.dir().file("stop").c_str(), "w")) std::fclose(f);
  EXPECT_TRUE(wait_until([&] {
    char* name = nullptr;
    bool arrived = XFetchName(d(), term.window(), &name) && name && std::strcmp(name, "New") == 0;
    if (name != nullptr) XFree(name);
    return arrived;
  }));
  if (FILE* f = std::fopen(term.dir().file("done").c_str(), "w")) std::fclose(f);
  ProcessResult r = term.process().wait(X_WAIT_MS);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  XSync(d(), False);
  int name_changes = 0, icon_name_changes = 0;
  XEvent e;
  while (XCheckTypedWindowEvent(d(), term.window(), PropertyNotify, &e)) {
    name_changes += e.xproperty.atom == XA_WM_NAME;
    icon_name_changes += e.xproperty.atom == XA_WM_ICON_NAME;
  }
  EXPECT_EQ(name_changes, 1);
  EXPECT_EQ(icon_name_changes, 1);
}

// What the window, the text window and the child's terminal become when the
// child changes the layout or the window is resized.
TEST_F(WindowProperties, LayoutFollowsTheChildAndTheResize) {
  struct Case {
    const char* what;
    std::string bytes;   // the child writes these
    int resize_cols;     // or the window is resized to this many cells (0: not)
    Geometry top, text;  // the top-level and the text window afterwards
    const char* size;    // stty size in the child afterwards
  } cases[] = {
      {"resized to 100x30 cells", "", 100, {0, 0, 24 + 700, 10 + 420}, {14, 0, 710, 431}, "30 100"},
      {"132 columns", "\\033[?40h\\033[?3h", 0, {0, 0, 24 + 924, 346}, {14, 0, 934, 347}, "24 132"},
      {"no scrollbar", "\\033[?30l", 0, {0, 0, 10 + 560, 346}, {0, 0, 570, 347}, "24 80"},
      {"the next larger font",
       "\\033]50;#+\\007",
       0,
       {0, 0, 24 + 640, 10 + 312},
       {14, 0, 650, 323},
       "24 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), {}, "printf '" + c.bytes + "'", true, {},
                           "stty size > \"$HOME/size\""))
        << term.process().wait(0).err;
    Window text = find_text_window(d(), term.window());
    ASSERT_NE(text, 0u);
    if (c.resize_cols != 0) {
      XResizeWindow(d(), term.window(), static_cast<unsigned>(c.top.width),
                    static_cast<unsigned>(c.top.height));
      XSync(d(), False);
    }
    EXPECT_TRUE(wait_until([&] {
      return geometry_of(d(), term.window()) == c.top && geometry_of(d(), text) == c.text;
    })) << describe(geometry_of(d(), term.window()))
        << " " << describe(geometry_of(d(), text));
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string size = read_file(term.dir().file("size"));
    EXPECT_EQ(size, std::string(c.size) + "\n");
  }
}

// A window as tall as the protocol allows: the text window follows it (its
// side one pixel beyond the window's used to wrap to 0 and be refused).
TEST_F(WindowProperties, TheTallestWindowKeepsItsTextWindow) {
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {}, "true")) << term.process().wait(0).err;
  Window text = find_text_window(d(), term.window());
  ASSERT_NE(text, 0u);
  for (unsigned height : {1000u, 65535u}) {
    XResizeWindow(d(), term.window(), 1000, height);
    XSync(d(), False);
    EXPECT_TRUE(wait_until([&] {
      return geometry_of(d(), text).height >= static_cast<int>(height) - 20;
    })) << describe(geometry_of(d(), text));
  }
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find("XError"), std::string::npos) << r.err;
}

// A prompt in colour and a coloured directory listing, as a shell shows them.
TEST_F(WindowProperties, ShellSessionInColour) {
  const std::string prompt = "printf '\\033[1;32muser@orvex\\033[0m:\\033[1;34m/\\033[0m$ ';";
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {},
                         prompt + " echo 'ls --color=auto /'; ls --color=auto /; " + prompt, true,
                         {{"LS_COLORS", std::nullopt}}))
      << term.process().wait(0).err;
  Window text = find_text_window(d(), term.window());
  ASSERT_NE(text, 0u);
  // The prompt's user in bright green; directories in bright blue below it.
  auto has = [&](int row, uint32_t colour) {
    Pixels p = grab_pixels(d(), text, BORDER, BORDER + row * CELL_H, 80 * CELL_W, CELL_H);
    return std::find(p.rgb.begin(), p.rgb.end(), colour) != p.rgb.end();
  };
  auto listed = [&] {
    for (int row = 1; row < 24; row++)
      if (has(row, 0x0000FF)) return true;
    return false;
  };
  EXPECT_TRUE(wait_until([&] { return has(0, 0x00FF00) && listed(); }));
  save_screenshot(server_.display(), term.window(), "shell-session");
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// A request on a window that has gone is reported, and the terminal goes on.
TEST_F(WindowProperties, AProtocolErrorIsReportedAndSurvived) {
  run_in_process(server_.display(), {}, [] {
    Window gone = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    XMapWindow(dpy, gone);
    XSync(dpy, False);
    EXPECT_EQ(in_process_stderr(),
              "Orvex:  XError in function XMapWindow (request 8.0):  BadWindow (invalid Window "
              "parameter) (error 3)\nOrvex:  Attempting to continue...\n");
    store_title("still here");
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(dpy, win_state.parent_window, &name));
    EXPECT_STREQ(name, "still here");
    XFree(name);
  });
}

// Sends a key press the way the server delivers it to the window.
void press_key(Display* d, Window w, KeySym key) {
  XKeyEvent e = {};
  e.type = KeyPress;
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.time = CurrentTime;
  e.same_screen = True;
  e.keycode = XKeysymToKeycode(d, key);
  XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
  XSync(d, False);
}

TEST_F(WindowEnd, PauseKeepsTheWindowUntilAKey) {
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {"--pause"}, "echo 'the child ends'", false))
      << term.process().wait(0).err;
  Window text = find_text_window(d(), term.window());
  ASSERT_NE(text, 0u);

  // The text as the font draws it, on the row after the child's last line.
  const std::string pause_text = "Press any key to exit Orvex....";
  const int width = static_cast<int>(pause_text.size()) * CELL_W;
  Pixels expected =
      reference_text(d(), "7x14", pause_text, 0x000000, 0xFFFFFF, false, CELL_W, CELL_H);
  ASSERT_FALSE(expected.rgb.empty());

  auto shown = [&] { return grab_pixels(d(), text, BORDER, BORDER + 2 * CELL_H, width, CELL_H); };
  EXPECT_TRUE(wait_until([&] { return shown() == expected; }))
      << count_differences(shown(), expected) << " pixels differ";
  save_screenshot(server_.display(), term.window(), "pause");
  EXPECT_TRUE(term.process().running()) << "the terminal ended with its child";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d(), term.window(), &a));
  EXPECT_EQ(a.map_state, IsViewable);

  // It still redraws what is exposed.
  XClearArea(d(), text, 0, 0, 0, 0, True);
  XSync(d(), False);
  EXPECT_TRUE(wait_until([&] { return shown() == expected; }))
      << count_differences(shown(), expected) << " pixels differ after an exposure";

  // A modifier alone is a key, too.
  press_key(d(), term.window(), XK_Shift_L);
  ProcessResult r = term.process().wait(X_WAIT_MS);
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Asks the window manager to close the window, as a pager or wmctrl does.
void request_close(Display* d, Window w) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // from a pager
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
}

class UnderWindowManager : public TerminalWindow {
 protected:
  void SetUp() override {
    TerminalWindow::SetUp();
    ASSERT_TRUE(wm_.start(server_.display(), d(), wm_home_)) << "openbox did not start";
  }
  // The window manager's state of the window (1 normal, 3 iconic), 0 while unmanaged.
  long wm_state(Window w) {
    Atom wm_state = XInternAtom(d(), "WM_STATE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long state = 0;
    if (XGetWindowProperty(d(), w, wm_state, 0, 2, False, wm_state, &type, &format, &n, &after,
                           &data) == Success &&
        n > 0 && format == 32)
      state = reinterpret_cast<long*>(data)[0];
    if (data != nullptr) XFree(data);
    return state;
  }
  // Whether the window manager has taken the window into its client list.
  bool managed(Window w) {
    Atom list = XInternAtom(d(), "_NET_CLIENT_LIST", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d(), x_->root(), list, 0, 1024, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        format == 32)
      for (unsigned long i = 0; i < n; i++)
        found = found || reinterpret_cast<Window*>(data)[i] == w;
    if (data != nullptr) XFree(data);
    return found;
  }
  TempDir wm_home_;
  WindowManager wm_;
};

TEST_F(UnderWindowManager, BorderlessAndIconicWindows) {
  struct Case {
    std::vector<std::string> options;
    bool managed;
    long state;
    int map_state;
  } cases[] = {
      {{}, true, 1, IsViewable},
      {{"-i"}, true, 3, IsUnmapped},
      {{"-x"}, false, 0, IsViewable},  // bypasses the window manager
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    RunningTerminal term;
    ASSERT_TRUE(
        term.start(server_.display(), c.options, "", true, {}, "stty size > \"$HOME/size\""))
        << term.process().wait(0).err;
    XWindowAttributes a;
    if (c.managed) {
      EXPECT_TRUE(wait_until([&] { return managed(term.window()); })) << "never managed";
      EXPECT_TRUE(wait_until([&] { return wm_state(term.window()) == c.state; }))
          << wm_state(term.window());
      EXPECT_NE(parent_of(d(), term.window()), x_->root());
    } else {
      EXPECT_EQ(parent_of(d(), term.window()), x_->root());
      ASSERT_TRUE(XGetWindowAttributes(d(), term.window(), &a));
      EXPECT_TRUE(a.override_redirect);
    }
    EXPECT_TRUE(wait_until([&] {
      return XGetWindowAttributes(d(), term.window(), &a) && a.map_state == c.map_state;
    })) << a.map_state;
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(term.dir().file("size")), "24 80\n");
  }
}

TEST_F(UnderWindowManager, TheCloseRequestHangsUpTheChild) {
  struct Case {
    const char* what;
    const char* trap;  // the child's reaction to the hang-up
    bool ends;
  } cases[] = {
      {"a child that ends on the hang-up", "echo hup > \"$HOME/hup\"; exit 0", true},
      {"a child that only notes it", "echo hup > \"$HOME/hup\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), {}, std::string("trap '") + c.trap + "' HUP"))
        << term.process().wait(0).err;
    // Managed: the window manager lists the window among its clients.
    ASSERT_TRUE(wait_until([&] { return managed(term.window()); })) << "never managed";
    request_close(d(), term.window());
    ASSERT_TRUE(wait_for_file_text(term.dir().file("hup"), "hup", X_WAIT_MS))
        << "the child saw no hang-up";
    ProcessResult r;
    if (c.ends) {
      r = term.process().wait(X_WAIT_MS);
    } else {
      EXPECT_TRUE(term.process().running()) << "the terminal ended before its child";
      r = term.finish();
    }
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
}

// A position given with the geometry is the user's: the window manager puts
// the window there, though the scrollbar's first size-hint update comes
// before it manages the window.
TEST_F(UnderWindowManager, TheGeometryPositionIsKept) {
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {"-g", "80x24+0+0"}, "")) << term.process().wait(0).err;
  ASSERT_TRUE(wait_until([&] { return managed(term.window()); })) << "never managed";
  // The frame of the window manager, a child of the root window.
  Window frame = term.window();
  while (parent_of(d(), frame) != x_->root() && parent_of(d(), frame) != 0)
    frame = parent_of(d(), frame);
  int x = -1, y = -1;
  auto frame_position = [&] {
    Window root;
    unsigned w, h, bw, depth;
    return XGetGeometry(d(), frame, &root, &x, &y, &w, &h, &bw, &depth) && x == 0 && y == 0;
  };
  EXPECT_TRUE(wait_until(frame_position)) << "frame at " << x << "," << y;
  XSizeHints hints;
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d(), term.window(), &hints, &supplied));
  EXPECT_TRUE(hints.flags & USPosition);
  // The scrollbar is on: the text window starts after it.
  Window text = find_text_window(d(), term.window());
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d(), text, &a));
  EXPECT_EQ(a.x, 14);
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
