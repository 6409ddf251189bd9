// The shared X test helpers: scratch directories, bounded waits, window pixels
// and screenshots, the terminal binary with a reporting child, and the
// terminal started in a forked child of the test process.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include "x_session.h"

#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/options.h"
#include "core/main.h"
#include "input/command.h"
#include "pixmap/image.h"
#include "pty/pty.h"
#include "screen/screen.h"
#include "xwin/xwin.h"

namespace {

using Clock = std::chrono::steady_clock;

// The child's file descriptor that collects the in-process terminal's messages.
int stderr_capture_fd = -1;

// Xlib has one error handler per process, so the count covers every connection of the test process
// and is never reset. A test that expects no new errors has to compare the count before and after
// its step.
int x_error_count = 0;

// Terminals the tests start find the build's own description of TERM=orvex,
// ahead of the system's.
[[maybe_unused]] const bool terminfo_dirs_set = [] {
  // The initializer runs before main, so every process the tests start later inherits the
  // variable.
  std::string dirs =
      std::string(ORVEX_TERMINFO_DIR) + ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
  return setenv("TERMINFO_DIRS", dirs.c_str(), 1) == 0;
}();

// Returning lets Xlib carry on after the error, where its default handler would end the process.
// Xlib ignores the value returned.
int count_x_error(Display*, XErrorEvent*) {
  x_error_count++;
  return 0;
}

// Shifts a TrueColor pixel's channel to 8 bits.
uint32_t channel(unsigned long pixel, unsigned long mask) {
  // Without a set bit in the mask, the loop below would never find its shift.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  unsigned long value = (pixel & mask) >> shift;
  unsigned long top = mask >> shift;
  // Scaling by the channel's top value makes a full channel 255 at any width. With mask 0xF800 the
  // shift is 11 and top is 31, so 31 gives 255 and 16 gives 4080 / 31 = 131. An 8-bit channel
  // comes out unchanged.
  return static_cast<uint32_t>(value * 255 / top);
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array. On failure
  // path_ stays empty, which tells the destructor to remove nothing.
  char name[] = "/tmp/orvex-x-XXXXXX";
  if (mkdtemp(name) != nullptr) path_ = name;
}

// Removes a directory with everything below it (a window manager given it
// as HOME leaves its own directories there).
static void remove_tree(const std::string& path) {
  // Entries go before their directory, because rmdir only removes an empty one. A directory that
  // can't be opened gets just the rmdir.
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      // Following ".." would climb out of the tree and delete what lies beside it.
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string entry = path + "/" + e->d_name;
      struct stat st;
      // lstat does not follow links, so a symbolic link to a directory is unlinked itself and its
      // target keeps its contents.
      if (lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        remove_tree(entry);
      else
        unlink(entry.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

TempDir::~TempDir() {
  if (!path_.empty()) remove_tree(path_);
}

XConnection::XConnection(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
  XSetErrorHandler(count_x_error);
}

int x_errors_seen() { return x_error_count; }

std::string shell_wait_for(const std::string& name) {
  // The bound is 600 rounds of 0.05 s. When it runs out the loop simply ends, and the script goes
  // on as if the file had appeared. $HOME is left for the child's shell to expand.
  return "i=0; while [ ! -e \"$HOME/" + name +
         "\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The condition is tested before the clock, so it is checked at least once even with a timeout
    // of 0, and once more after the last sleep. The time done() itself takes is not bounded.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    usleep(20000);
  }
}

Pixels grab_pixels(Display* d, Window w, int x, int y, int width, int height) {
  Pixels p;
  XImage* image = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  // A refused read, such as a rectangle reaching outside the window, gives an empty Pixels of size
  // 0 by 0.
  if (image == nullptr) return p;
  // The masks come from the screen's default visual because w may also be a pixmap, which has no
  // visual of its own.
  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  p.width = width;
  p.height = height;
  p.rgb.reserve(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; row++)
    for (int col = 0; col < width; col++) {
      unsigned long pixel = XGetPixel(image, col, row);
      // Channels of 0x12, 0x34 and 0x56 are packed as 0x123456.
      p.rgb.push_back(channel(pixel, visual->red_mask) << 16 |
                      channel(pixel, visual->green_mask) << 8 | channel(pixel, visual->blue_mask));
    }
  XDestroyImage(image);
  return p;
}

Pixels reference_text(Display* d, const char* font_name, const std::string& text, uint32_t fg,
                      uint32_t bg, bool overstrike, int cell_width, int cell_height) {
  XFontStruct* font = XLoadQueryFont(d, font_name);
  if (font == nullptr) return Pixels{};
  // One cell per byte of text. XDrawString advances by the font's own widths, so the glyphs fall
  // into the cells only if the font is fixed-width with an advance of cell_width. The text must
  // not be empty, since the server refuses a pixmap of width 0.
  const int width = static_cast<int>(text.size()) * cell_width;
  Window root = DefaultRootWindow(d);
  Pixmap drawn =
      XCreatePixmap(d, root, static_cast<unsigned>(width), static_cast<unsigned>(cell_height),
                    static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
  GC gc = XCreateGC(d, drawn, 0, nullptr);
  XSetFont(d, gc, font->fid);
  XSetForeground(d, gc, bg);
  // A new pixmap has undefined contents, so the background has to be painted before the glyphs.
  XFillRectangle(d, drawn, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(cell_height));
  XSetForeground(d, gc, fg);
  // XDrawString paints only the glyphs' own pixels, so the second pass at dx = 1 thickens the
  // first and does not erase it. The baseline at font->ascent puts the top of the font at row 0.
  for (int dx = 0; dx <= (overstrike ? 1 : 0); dx++)
    XDrawString(d, drawn, gc, dx, font->ascent, text.data(), static_cast<int>(text.size()));
  Pixels p = grab_pixels(d, drawn, 0, 0, width, cell_height);
  XFreeGC(d, gc);
  XFreePixmap(d, drawn);
  XFreeFont(d, font);
  return p;
}

int count_differences(const Pixels& a, const Pixels& b) {
  // -1 keeps a failed, empty grab from passing as equal to a real one. Only the pixel totals are
  // compared, so two empty grabs give 0.
  if (a.rgb.size() != b.rgb.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) n += a.rgb[i] != b.rgb[i];
  return n;
}

Window find_text_window(Display* d, Window parent) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
  Window best = 0;
  long best_area = 0;
  for (unsigned i = 0; i < count; i++) {
    XWindowAttributes a;
    // A child can go away after the tree was read; it is then skipped like an unmapped one.
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    long area = static_cast<long>(a.width) * a.height;
    // On equal areas the earlier child wins, which is the lower one in the stacking order
    // XQueryTree reports. With no viewable child the result is 0.
    if (area > best_area) {
      best_area = area;
      best = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return best;
}

long status_kb(pid_t pid, const std::string& field) {
  std::string text = read_file("/proc/" + std::to_string(pid) + "/status");
  // The newline before the name ties the match to the start of a line, so the end of a longer
  // field name does not match.
  size_t at = text.find("\n" + field + ":");
  if (at == std::string::npos) return -1;
  // The 2 skips the newline and the colon. strtol then passes over the blanks and stops at the
  // unit: "VmRSS:   5120 kB" gives 5120.
  return std::strtol(text.c_str() + at + field.size() + 2, nullptr, 10);
}

// The result is 0 both when the query fails and for the root window, which has no parent.
Window parent_of(Display* d, Window w) {
  Window root, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &up, &children, &count)) return 0;
  if (children != nullptr) XFree(children);
  return up;
}

void save_screenshot(const std::string& display, Window w, const std::string& name) {
  const char* dir = std::getenv("ORVEX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  run_tool({"import", "-window", std::to_string(w), std::string(dir) + "/" + name + ".png"},
           {{"DISPLAY", display}}, X_WAIT_MS);
}

bool RunningTerminal::start(const std::string& display, const std::vector<std::string>& options,
                            const std::string& script, bool wait_for_stop, const EnvChanges& extra,
                            const std::string& epilogue) {
  // The environment goes to a file under another name first, so that it is
  // complete once it can be seen.
  std::string child = script + "\nenv > " + dir_.file("env.part") + " && mv " +
                      dir_.file("env.part") + " " + dir_.file("env") + "\n";
  // Without wait_for_stop the child ends once its environment is written, and the epilogue is not
  // used. With it, the epilogue also runs when the 30 s pass without a stop file.
  if (wait_for_stop)
    child += "i=0; while [ ! -e " + dir_.file("stop") +
             " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n" + epilogue + "\n";
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-e", "sh", "-c", child});
  EnvChanges env = {{"HOME", dir_.path()},
                    {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
                    {"DISPLAY", display}};
  env.insert(env.end(), extra.begin(), extra.end());
  if (!process_.start(ORVEX_BINARY, args, env)) return false;
  // The environment is written after the script, so its appearance also means that the script has
  // run. A script that exits early never writes it, and the wait then fails.
  if (!wait_for_file_text(dir_.file("env"), "WINDOWID=", X_WAIT_MS)) return false;
  // The added newline lets env_value find a variable on the first line too.
  env_ = "\n" + read_file(dir_.file("env"));
  // A missing or non-numeric WINDOWID becomes 0, which the return below reports as a failed start.
  window_ = static_cast<Window>(std::strtoul(env_value("WINDOWID").c_str(), nullptr, 10));
  return window_ != 0;
}

ProcessResult RunningTerminal::finish(int timeout_ms) {
  // The child only tests that the file exists, so an empty one is enough.
  if (FILE* f = std::fopen(dir_.file("stop").c_str(), "w")) std::fclose(f);
  return process_.wait(timeout_ms);
}

std::string RunningTerminal::env_value(const std::string& name) const {
  size_t at = env_.find("\n" + name + "=");
  if (at == std::string::npos) return "";
  // Skips the newline, the name and the "=". In "\nA=1\nB=2\n", B is found at 4, its value starts
  // at 7 and ends before the newline at 8. A value of several lines is cut at its first.
  at += name.size() + 2;
  return env_.substr(at, env_.find('\n', at) - at);
}

bool WindowManager::start(const std::string& display, Display* d, const TempDir& home) {
  if (!process_.start("/usr/bin/openbox", {"--sm-disable"},
                      {{"DISPLAY", display}, {"HOME", home.path()}}))
    return false;
  Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  int passes = 0;
  bool framed = wait_until([&] {
    // wait_until pauses 20 ms between passes, so the map request is repeated about every 200 ms.
    if (passes++ % 10 == 0) XMapWindow(d, probe);
    XSync(d, False);
    XWindowAttributes a;
    // parent_of gives 0 on failure, which also differs from the root, so the attributes must be
    // readable as well before the probe counts as framed.
    return parent_of(d, probe) != DefaultRootWindow(d) && XGetWindowAttributes(d, probe, &a) &&
           a.map_state == IsViewable;
  });
  XDestroyWindow(d, probe);
  XSync(d, False);
  return framed;
}

void dispatch_pending_events() {
  // The round trip makes the server handle all earlier requests, so the events they cause are
  // queued before the loop starts. False keeps those events. This uses the terminal's own
  // connection, so it belongs inside the body given to run_in_process.
  XSync(dpy, False);
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
    dispatch_x_event(&e);
  }
}

void run_in_process(const std::string& display, const std::vector<std::string>& options,
                    const std::function<void()>& body) {
  // Output still buffered at the fork would be written twice, once by each process.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return;
  }
  if (pid == 0) {
    char name[] = "/tmp/orvex-x-stderr-XXXXXX";
    stderr_capture_fd = mkstemp(name);
    if (stderr_capture_fd >= 0) {
      // The open descriptor keeps the nameless file alive, and nothing is left in /tmp however the
      // child ends. gtest reports failures on standard output, so they are not captured.
      unlink(name);
      dup2(stderr_capture_fd, 2);
    }
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<std::string> words = {"orvex"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must neither grow nor go away while argv is
    // in use.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    // The startup sequence up to the screen, as orvex_startup runs it.
    apply_startup_defaults();
    parse_options(argc, argv.data());
    dpy = XOpenDisplay(display_name);
    if (dpy == nullptr) _exit(2);
    display_depth = DefaultDepth(dpy, DefaultScreen(dpy));
    imlib_data = image_library_init(dpy);
    finish_startup_settings();
    build_animation_list();
    open_main_windows(argc, argv.data());
    screen_fit_size();
    show_scrollbar((opt_flags & OPT_SCROLLBAR) ? 1 : 0);
    // Replaces any handler inherited from the test process, so the terminal's protocol errors are
    // not added to x_errors_seen. The sync after it brings in errors still on their way from the
    // startup requests.
    XSetErrorHandler(on_x_error);
    XSync(dpy, False);

    // Only the failures of body count: the test may have failed before the fork.
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int first_part = result->total_part_count();
    body();
    bool failed = false;
    // With 2 results before the fork, the check starts at index 2. A fatal failure only leaves
    // body and is still found here.
    for (int i = first_part; i < result->total_part_count(); i++)
      failed = failed || result->GetTestPartResult(i).failed();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the test process, hence the
    // flush by hand just before.
    _exit(failed ? 1 : 0);
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(X_WAIT_MS);
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be reaped, or it would stay behind as a zombie.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the in-process terminal did not finish in time";
      return;
    }
    usleep(5000);
  }
  // The child's recorded failures stay in its own memory, so only its status reaches the test: 0
  // for passed, 1 for a failure in body, 2 for a display that could not be opened.
  if (WIFSIGNALED(status))
    ADD_FAILURE() << "the in-process terminal died of signal " << WTERMSIG(status);
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << "the in-process terminal failed (see above), status " << WEXITSTATUS(status);
}

std::string in_process_stderr() {
  std::string text;
  if (stderr_capture_fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  off_t at = 0;
  // Descriptor 2 shares its file offset with this one. pread leaves that offset alone, so reading
  // does not disturb where the terminal writes next, and each call returns everything from the
  // start.
  while ((n = pread(stderr_capture_fd, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

std::string visible(const std::string& bytes) {
  std::string out;
  // Unsigned, so bytes from 0x80 on are not negative and fail the range tests below as intended.
  // ESC, "[", "K" and a newline come out as "ESC [ K \x0A ".
  for (unsigned char c : bytes) {
    char buffer[8];
    if (c == 0x1B) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X ", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
      out += ' ';
    }
  }
  return out;
}
