// Keystroke-to-pixel latency: presses a key in a terminal through the XTest
// extension and waits for the first drawing in the terminal's windows,
// reported by the Damage extension, as many times as asked.
//
// usage: keylat --window ID [--keys N] [--gap MS]
//   --window ID  the terminal's window (its WINDOWID); the damage is watched on
//                its top-level window and every window below that
//   --keys N     timed key presses (default 100); a Return after every 40
//                keys, not timed, keeps the echo on short lines
//   --gap MS     quiet time after each key before the next (default 40)
// Prints one latency a line in microseconds; a key that drew nothing within
// two seconds prints "-1".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

long parse_count(const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "keylat: bad number %s\n", text);
    std::exit(2);
  }
  return value;
}

Window top_level(Display* dpy, Window w) {
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return w;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
}

void watch_tree(Display* dpy, Window w, std::vector<Damage>* damages) {
  damages->push_back(XDamageCreate(dpy, w, XDamageReportNonEmpty));
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; i++) watch_tree(dpy, children[i], damages);
  if (children != nullptr) XFree(children);
}

int damage_event = 0;

// Waits at most timeout_ms for the next damage report; true when one came.
bool wait_for_damage(Display* dpy, int timeout_ms) {
  double deadline = now_us() + timeout_ms * 1000.0;
  for (;;) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == damage_event + XDamageNotify) return true;
    }
    double left = deadline - now_us();
    if (left <= 0) return false;
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left / 1000.0) + 1);
  }
}

// Forgets what was drawn so far: every damage object is emptied and re-armed.
void settle(Display* dpy, const std::vector<Damage>& damages) {
  for (Damage d : damages) XDamageSubtract(dpy, d, None, None);
  XSync(dpy, False);
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
  }
}

void press(Display* dpy, KeyCode code) {
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XFlush(dpy);
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  Window window = 0;
  long keys = 100, gap = 40;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc)
      window = static_cast<Window>(parse_count(argv[++i], 1, 0x7FFFFFFF));
    else if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc)
      keys = parse_count(argv[++i], 1, 100000);
    else if (std::strcmp(argv[i], "--gap") == 0 && i + 1 < argc)
      gap = parse_count(argv[++i], 0, 10000);
    else {
      std::fprintf(stderr, "usage: keylat --window ID [--keys N] [--gap MS]\n");
      return 2;
    }
  }
  if (window == 0) {
    std::fprintf(stderr, "keylat: no --window\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "keylat: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);  // a window that goes away is not this tool's failure
  int error_base = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(dpy, &damage_event, &error_base) ||
      !XTestQueryExtension(dpy, &error_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "keylat: the server lacks the Damage or XTest extension\n");
    return 1;
  }
  Window top = top_level(dpy, window);
  for (int tries = 0; tries < 500; tries++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, top, &a) && a.map_state == IsViewable) break;
    poll(nullptr, 0, 10);
  }
  // The pointer inside and the focus on the terminal, as a user types into it.
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, top, &a)) {
    std::fprintf(stderr, "keylat: no window 0x%lx\n", window);
    return 1;
  }
  XWarpPointer(dpy, None, top, 0, 0, 0, 0, a.width / 2, a.height / 2);
  XSetInputFocus(dpy, top, RevertToPointerRoot, CurrentTime);
  std::vector<Damage> damages;
  watch_tree(dpy, top, &damages);
  poll(nullptr, 0, 300);
  settle(dpy, damages);

  const KeyCode letter = XKeysymToKeycode(dpy, XK_a), enter = XKeysymToKeycode(dpy, XK_Return);
  for (long n = 0; n < keys; n++) {
    if (n > 0 && n % 40 == 0) {
      press(dpy, enter);
      poll(nullptr, 0, static_cast<int>(gap));
      settle(dpy, damages);
    }
    double t0 = now_us();
    press(dpy, letter);
    bool drawn = wait_for_damage(dpy, 2000);
    double t1 = now_us();
    std::printf("%.0f\n", drawn ? t1 - t0 : -1.0);
    poll(nullptr, 0, static_cast<int>(gap));
    settle(dpy, damages);
  }
  for (Damage d : damages) XDamageDestroy(dpy, d);
  XCloseDisplay(dpy);
  return 0;
}
