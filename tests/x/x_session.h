// What the X tests share: scratch directories, bounded waits, pixel reads of
// windows, the terminal binary run with a child that reports its environment,
// a window manager, and the terminal started inside a forked child of the
// test process.
#pragma once

#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/xvfb.h"

// The bound of every wait on the server, the terminal or its child.
inline constexpr int X_WAIT_MS = 15000;

// A directory under /tmp that is removed with its files at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Checks done() every 20 ms until it holds or timeout_ms have passed.
bool wait_until(const std::function<bool()>& done, int timeout_ms = X_WAIT_MS);
// A line of shell that waits (for at most 30 s) until the file name appears
// in the child's $HOME, the test's way of pacing a child script.
std::string shell_wait_for(const std::string& name);

// The test's own connection to the test server.  Protocol errors (a window
// that has gone, say) are counted instead of ending the test program.
class XConnection {
 public:
  explicit XConnection(const std::string& display);
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  ~XConnection() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  Display* get() const { return dpy_; }
  Window root() const { return DefaultRootWindow(dpy_); }

 private:
  Display* dpy_;
};

// Protocol errors the test connections have met so far.
int x_errors_seen();

// A test server of each test's own.
class XServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()) << "Xvfb could not be started"; }
  const std::string& display() const { return server_.display(); }

  XvfbServer server_;
};

// A test server and the test's own connection to it.  A fixture that does
// more in its SetUp starts with ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp()).
class XSessionTest : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (HasFatalFailure()) return;
    x_ = std::make_unique<XConnection>(server_.display());
    ASSERT_NE(x_->get(), nullptr);
  }
  Display* d() const { return x_->get(); }
  // The pointer far from where the terminal opens, so that it takes no
  // crossing events or focus from it.
  void park_pointer() {
    XWarpPointer(d(), None, x_->root(), 0, 0, 0, 0, 1000, 700);
    XSync(d(), False);
  }

  std::unique_ptr<XConnection> x_;
};

// Bytes for failure messages: ESC as "ESC", other control bytes and bytes
// from 0x7F on as \xHH, each followed by a space.
std::string visible(const std::string& bytes);

// A rectangle of a window's pixels as 0xRRGGBB values, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Pixels& other) const = default;
};
Pixels grab_pixels(Display* d, Window w, int x, int y, int width, int height);
// Text as the terminal draws it: glyphs of the named font in fg on bg, once
// more one pixel to the right when overstruck, in cells of cell_width.
// Colours are 0xRRGGBB, which is also the pixel on the 24-bit test server.
Pixels reference_text(Display* d, const char* font, const std::string& text, uint32_t fg,
                      uint32_t bg, bool overstrike, int cell_width, int cell_height);
// Pixels that differ between two grabs of the same size.
int count_differences(const Pixels& a, const Pixels& b);

// A field of /proc/PID/status in kB (VmRSS, VmHWM), or -1.
long status_kb(pid_t pid, const std::string& field);

// The mapped child with the largest area: the text window of a top-level window.
Window find_text_window(Display* d, Window parent);
// The window's parent in the window tree.
Window parent_of(Display* d, Window w);

// With ORVEX_SCREENSHOT_DIR set, writes the window as <dir>/<name>.png.
void save_screenshot(const std::string& display, Window w, const std::string& name);

// The terminal binary with a shell child that runs a script, writes its
// environment to a file and then, if asked, waits for a stop file and runs
// the epilogue (HOME is the scratch directory, where the files are).
class RunningTerminal {
 public:
  // Starts the terminal and waits until the child has written its
  // environment; false if that did not happen in time.
  bool start(const std::string& display, const std::vector<std::string>& options,
             const std::string& script, bool wait_for_stop = true, const EnvChanges& extra = {},
             const std::string& epilogue = "");
  // Lets a waiting child end and waits for the terminal to end.
  ProcessResult finish(int timeout_ms = X_WAIT_MS);
  std::string env_value(const std::string& name) const;
  Window window() const { return window_; }  // WINDOWID
  OrvexProcess& process() { return process_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  OrvexProcess process_;
  std::string env_;
  Window window_ = 0;
};

// Openbox on the test server, ready once it frames a probe window of its own:
// during its start it can name itself on the root window and still drop the
// map requests of the moment, so the probe asks again until it is framed.
class WindowManager {
 public:
  bool start(const std::string& display, Display* d, const TempDir& home);
  ~WindowManager() { process_.wait(0); }

 private:
  OrvexProcess process_;
};

// Starts the terminal in a forked child of the test process, as the program
// starts up but without a child process or the byte loop: the built-in
// defaults, the options, the display and the image library, the remaining
// settings, the windows and the screen.  body then runs in that child, with
// the terminal's standard error collected for in_process_stderr; a failure
// in the child fails the test.  The fork keeps the terminal's global state
// out of the test process and the next test.
void run_in_process(const std::string& display, const std::vector<std::string>& options,
                    const std::function<void()>& body);
// What the in-process terminal has written to standard error so far.
std::string in_process_stderr();
// Hands every event the server has for the in-process terminal to its dispatch.
void dispatch_pending_events();
