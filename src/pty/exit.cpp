// How the terminal ends: the child's exit (at once or after a key in pause
// mode), interrupt, quit and termination signals, the clean-up on the way out,
// and the X error handler that reports protocol errors and carries on.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "menubar/menubar.h"
#include "pty/pty.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "support/misc.h"

unsigned char exit_on_key = 0;
volatile sig_atomic_t terminal_signal_pending = 0;
int signal_wake_fd = -1;

namespace {

// Set by the signal handler, consumed by the loop.
volatile sig_atomic_t child_exit_recorded = 0;

// The loop has written the terminal signal's message (the overdue exit then
// does not write it again).
volatile sig_atomic_t terminal_signal_reported = 0;
int signal_wake_write_fd = -1;
// How long the loop has to end the process after a terminal signal before the
// alarm ends it: an X server that stops answering keeps the loop in Xlib.
inline constexpr unsigned OVERDUE_EXIT_SECONDS = 1;

// Our windows as they were when another client destroyed the top-level one:
// requests already sent to them fail, and those failures are expected.
Window vanished_windows[4] = {None, None, None, None};
bool top_window_destroyed = false;

inline constexpr int FULL_REFRESH = 8;
inline constexpr char PAUSE_TEXT[] = "\r\nPress any key to exit Orvex....";

struct SignalName {
  int number;
  const char* name;
};

const SignalName signal_names[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},
#ifdef SIGEMT
    {SIGEMT, "SIGEMT"},
#endif
    {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGBUS, "SIGBUS"},   {SIGSEGV, "SIGSEGV"},
    {SIGSYS, "SIGSYS"},   {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGCHLD, "SIGCHLD"},
};

// Core protocol request codes 1-119, in code order.
const char* const request_names[] = {
    nullptr,                     // 0: no request
    "XCreateWindow",             // 1
    "XChangeWindowAttributes",   // 2
    "XGetWindowAttributes",      // 3
    "XDestroyWindow",            // 4
    "XDestroySubwindows",        // 5
    "XChangeSaveSet",            // 6
    "XReparentWindow",           // 7
    "XMapWindow",                // 8
    "XMapSubwindows",            // 9
    "XUnmapWindow",              // 10
    "XUnmapSubwindows",          // 11
    "XConfigureWindow",          // 12
    "XCirculateWindow",          // 13
    "XGetGeometry",              // 14
    "XQueryTree",                // 15
    "XInternAtom",               // 16
    "XGetAtomName",              // 17
    "XChangeProperty",           // 18
    "XDeleteProperty",           // 19
    "XGetProperty",              // 20
    "XListProperties",           // 21
    "XSetSelectionOwner",        // 22
    "XGetSelectionOwner",        // 23
    "XConvertSelection",         // 24
    "XSendEvent",                // 25
    "XGrabPointer",              // 26
    "XUngrabPointer",            // 27
    "XGrabButton",               // 28
    "XUngrabButton",             // 29
    "XChangeActivePointerGrab",  // 30
    "XGrabKeyboard",             // 31
    "XUngrabKeyboard",           // 32
    "XGrabKey",                  // 33
    "XUngrabKey",                // 34
    "XAllowEvents",              // 35
    "XGrabServer",               // 36
    "XUngrabServer",             // 37
    "XQueryPointer",             // 38
    "XGetMotionEvents",          // 39
    "XTranslateCoords",          // 40
    "XWarpPointer",              // 41
    "XSetInputFocus",            // 42
    "XGetInputFocus",            // 43
    "XQueryKeymap",              // 44
    "XOpenFont",                 // 45
    "XCloseFont",                // 46
    "XQueryFont",                // 47
    "XQueryTextExtents",         // 48
    "XListFonts",                // 49
    "XListFontsWithInfo",        // 50
    "XSetFontPath",              // 51
    "XGetFontPath",              // 52
    "XCreatePixmap",             // 53
    "XFreePixmap",               // 54
    "XCreateGC",                 // 55
    "XChangeGC",                 // 56
    "XCopyGC",                   // 57
    "XSetDashes",                // 58
    "XSetClipRectangles",        // 59
    "XFreeGC",                   // 60
    "XClearArea",                // 61
    "XCopyArea",                 // 62
    "XCopyPlane",                // 63
    "XPolyPoint",                // 64
    "XPolyLine",                 // 65
    "XPolySegment",              // 66
    "XPolyRectangle",            // 67
    "XPolyArc",                  // 68
    "XFillPoly",                 // 69
    "XPolyFillRectangle",        // 70
    "XPolyFillArc",              // 71
    "XPutImage",                 // 72
    "XGetImage",                 // 73
    "XPolyText8",                // 74
    "XPolyText16",               // 75
    "XImageText8",               // 76
    "XImageText16",              // 77
    "XCreateColormap",           // 78
    "XFreeColormap",             // 79
    "XCopyColormapAndFree",      // 80
    "XInstallColormap",          // 81
    "XUninstallColormap",        // 82
    "XListInstalledColormaps",   // 83
    "XAllocColor",               // 84
    "XAllocNamedColor",          // 85
    "XAllocColorCells",          // 86
    "XAllocColorPlanes",         // 87
    "XFreeColors",               // 88
    "XStoreColors",              // 89
    "XStoreNamedColor",          // 90
    "XQueryColors",              // 91
    "XLookupColor",              // 92
    "XCreateCursor",             // 93
    "XCreateGlyphCursor",        // 94
    "XFreeCursor",               // 95
    "XRecolorCursor",            // 96
    "XQueryBestSize",            // 97
    "XQueryExtension",           // 98
    "XListExtensions",           // 99
    "XChangeKeyboardMapping",    // 100
    "XGetKeyboardMapping",       // 101
    "XChangeKeyboardControl",    // 102
    "XGetKeyboardControl",       // 103
    "XBell",                     // 104
    "XChangePointerControl",     // 105
    "XGetPointerControl",        // 106
    "XSetScreenSaver",           // 107
    "XGetScreenSaver",           // 108
    "XChangeHosts",              // 109
    "XListHosts",                // 110
    "XSetAccessControl",         // 111
    "XSetCloseDownMode",         // 112
    "XKillClient",               // 113
    "XRotateProperties",         // 114
    "XForceScreenSaver",         // 115
    "XSetPointerMapping",        // 116
    "XGetPointerMapping",        // 117
    "XSetModifierMapping",       // 118
    "XGetModifierMapping",       // 119
};
inline constexpr int NO_OPERATION_REQUEST = 127;

}  // namespace

const char* signal_name(int number) {
  for (const SignalName& entry : signal_names)
    if (entry.number == number) return entry.name;
  return "Unknown signal";
}

const char* x_request_name(int code) {
  constexpr int count = sizeof request_names / sizeof request_names[0];
  if (code >= 1 && code < count) return request_names[code];
  if (code == NO_OPERATION_REQUEST) return "XNoOperation";
  return "Unknown";
}

namespace {

// Appends text to the buffer at *used without passing its end; safe in a
// signal handler.
void append_text(char* buffer, size_t size, size_t* used, const char* text) {
  while (*text != 0 && *used + 1 < size) buffer[(*used)++] = *text++;
}

// The loop could not end the process in time: write the message unless the
// loop already has, restore the slave's permissions and end at once.  Only
// async-signal-safe calls: the loop may be stopped anywhere, holding the
// locks of stdio, malloc or Xlib.
void on_overdue_exit(int alarm_signal) {
  int number = terminal_signal_pending;
  if (number == 0) {
    // No terminal signal armed it: an alarm sent from outside keeps the
    // default action (delivered once this handler returns).
    signal(alarm_signal, SIG_DFL);
    raise(alarm_signal);
    return;
  }
  if (!terminal_signal_reported) {
    char message[96];
    size_t used = 0;
    char digits[12];
    int n = 0;
    unsigned value = static_cast<unsigned>(number);
    do digits[n++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0 && n < 11);
    char number_text[12];
    for (int i = 0; i < n; i++) number_text[i] = digits[n - 1 - i];
    number_text[n] = 0;
    append_text(message, sizeof message, &used, "Orvex:  Received terminal signal ");
    append_text(message, sizeof message, &used, signal_name(number));
    append_text(message, sizeof message, &used, " (");
    append_text(message, sizeof message, &used, number_text);
    append_text(message, sizeof message, &used, ")\n");
    ssize_t ignored = write(2, message, used);
    (void)ignored;
  }
  if (tty_name[0] != 0 && tty_stat.st_mode != 0) chmod(tty_name, tty_stat.st_mode & 07777);
  _exit(number);
}

}  // namespace

void prepare_terminal_signals() {
  if (signal_wake_fd < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      signal_wake_fd = fds[0];
      signal_wake_write_fd = fds[1];
    }
  }
  struct sigaction action = {};
  action.sa_handler = on_overdue_exit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
}

void on_terminal_signal(int number) {
  // The first signal counts; the loop acts on it at its next step.
  if (terminal_signal_pending != 0) return;
  int saved_errno = errno;
  terminal_signal_pending = number;
  alarm(OVERDUE_EXIT_SECONDS);
  if (signal_wake_write_fd >= 0) {
    const char byte = 0;
    ssize_t ignored = write(signal_wake_write_fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void end_on_terminal_signal() {
  int number = terminal_signal_pending;
  if (number == 0) return;
  terminal_signal_reported = 1;
  end_message_limit();
  report_error("Received terminal signal %s (%d)", signal_name(number), number);
  signal(number, SIG_DFL);
  exit(number);
}

unsigned char pause_prompt_due = 0;

void on_child_exit(int /*number*/) { child_exit_recorded = 1; }

void handle_child_exit() {
  // The signal is blocked outside the input wait, and a wait that finds the
  // pty ready returns without delivering it: take it here if it is pending.
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  const timespec no_wait = {0, 0};
  if (sigtimedwait(&child_signal, nullptr, &no_wait) == SIGCHLD) child_exit_recorded = 1;
  if (!child_exit_recorded) return;
  child_exit_recorded = 0;
  int saved_errno = errno;
  // One signal can stand for several children that ended, so reap them all.
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid < 0 && errno == EINTR) continue;
    if (pid <= 0) break;
    if (pid != child_pid) continue;
    // Without a window no key can end a paused terminal.
    if (!(opt_flags & OPT_PAUSE) || top_window_destroyed) exit(0);
    pause_prompt_due = 1;
  }
  errno = saved_errno;
}

void show_pause_prompt() {
  pause_prompt_due = 0;
  screen_refresh(FULL_REFRESH);
  screen_add_text(reinterpret_cast<const unsigned char*>(PAUSE_TEXT), 1,
                  static_cast<int>(sizeof PAUSE_TEXT - 1));
  screen_refresh(FULL_REFRESH);
  exit_on_key = 1;
}

void cleanup_at_exit() {
  end_message_limit();
  report_bench_stats();
  screen_release();
  if (tty_name[0] != 0 && tty_stat.st_mode != 0) chmod(tty_name, tty_stat.st_mode & 07777);
  if (dpy != nullptr) {
    // Cleared first, so that nothing that runs after this touches the
    // connection again.
    Display* display = dpy;
    dpy = nullptr;
    if (win_state.parent_window != None) XUnmapWindow(display, win_state.parent_window);
    XSync(display, True);
    XCloseDisplay(display);
  }
}

void on_top_window_destroyed() {
  if (top_window_destroyed) return;
  top_window_destroyed = true;
  vanished_windows[0] = win_state.parent_window;
  vanished_windows[1] = win_state.text_window;
  vanished_windows[2] = scrollbar.window;
  vanished_windows[3] = menubar_window;
  win_state.parent_window = None;
  win_state.text_window = None;
  scrollbar.window = None;
  menubar_window = None;
  // As after the window manager's close request: the terminal ends when the
  // child has gone.
  if (child_pid > 0) kill(-child_pid, SIGHUP);
}

namespace {

// A request on one of our windows that another client has destroyed: the
// destruction is handled through its DestroyNotify, and the requests that
// were on their way meanwhile fail by the dozen.
bool error_on_vanished_window(const XErrorEvent* error) {
  if (error->error_code != BadWindow && error->error_code != BadDrawable) return false;
  Window id = static_cast<Window>(error->resourceid);
  if (id == None) return false;
  const Window ours[] = {win_state.parent_window, win_state.text_window, scrollbar.window,
                         menubar_window};
  for (Window w : ours)
    if (w == id) return true;
  for (Window w : vanished_windows)
    if (w == id) return true;
  return false;
}

}  // namespace

int on_x_error(Display* display, XErrorEvent* error) {
  if (error_on_vanished_window(error)) return 0;
  char text[2048];
  text[0] = 0;
  XGetErrorText(display, error->error_code, text, sizeof text);
  report_error("XError in function %s (request %d.%d):  %s (error %d)",
               x_request_name(error->request_code), error->request_code, error->minor_code, text,
               error->error_code);
  report_error("Attempting to continue...");
  return 0;
}
