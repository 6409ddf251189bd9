// The drawing floor: an X client that issues exactly the requests a refresh of
// a full 80 x 24 screen needs (per row one clear and one text call, then the
// round trip that ends every refresh), as many times as asked, and times it.
//
// usage: drawfloor [--refreshes N] [--rows R] [--cells C] [--runs K] [--colours]
//                  [--font NAME]
//   --rows R     rows a refresh redraws (default 24: the full screen)
//   --cells C    cells of text in each of them (default 79: a 79-character line)
//   --runs K     split every row into K runs, each with its own clear and text
//   --colours    give every run its own foreground and background, draw it as
//                image text and reset the graphics context after it, as a
//                run in colours needs; without it a run in the default colours
//                is drawn as the terminal draws it while its image library is
//                set up: the clear, then the glyphs alone
// Prints the elapsed seconds of the refreshes alone (window set-up excluded).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int COLS = 80;
constexpr int ROWS = 24;
constexpr int BORDER = 5;

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long parse_count(const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "drawfloor: bad number %s\n", text);
    std::exit(2);
  }
  return value;
}

// Waits, at most about five seconds, until the window is mapped and exposed.
bool wait_for_expose(Display* dpy, Window win) {
  for (int tries = 0; tries < 500; tries++) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == Expose && ev.xexpose.window == win) return true;
    }
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, 10);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  long refreshes = 1000;
  int runs = 1;
  int rows = ROWS;
  int cells = COLS - 1;
  bool colours = false;
  const char* font_name = "7x14";
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--refreshes") == 0 && i + 1 < argc)
      refreshes = parse_count(argv[++i], 0, 100000000);
    else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
      rows = static_cast<int>(parse_count(argv[++i], 0, ROWS));
    else if (std::strcmp(argv[i], "--cells") == 0 && i + 1 < argc)
      cells = static_cast<int>(parse_count(argv[++i], 1, COLS));
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = static_cast<int>(parse_count(argv[++i], 1, COLS));
    else if (std::strcmp(argv[i], "--colours") == 0)
      colours = true;
    else if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc)
      font_name = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: drawfloor [--refreshes N] [--rows R] [--cells C] [--runs K] "
                   "[--colours] [--font F]\n");
      return 2;
    }
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "drawfloor: cannot open display\n");
    return 1;
  }
  XFontStruct* font = XLoadQueryFont(dpy, font_name);
  if (font == nullptr) {
    std::fprintf(stderr, "drawfloor: cannot load font %s\n", font_name);
    return 1;
  }
  const int fw = font->max_bounds.width, fh = font->ascent + font->descent;
  const int scr = DefaultScreen(dpy);
  const unsigned long black = BlackPixel(dpy, scr), white = WhitePixel(dpy, scr);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, COLS * fw + 2 * BORDER,
                                   ROWS * fh + 2 * BORDER, 0, black, white);
  XSelectInput(dpy, win, ExposureMask);
  XStoreName(dpy, win, "drawfloor");
  XGCValues values;
  values.foreground = black;
  values.background = white;
  values.font = font->fid;
  values.graphics_exposures = False;
  GC gc = XCreateGC(dpy, win, GCForeground | GCBackground | GCFont | GCGraphicsExposures, &values);
  XMapWindow(dpy, win);
  if (!wait_for_expose(dpy, win)) {
    std::fprintf(stderr, "drawfloor: the window was never exposed\n");
    return 1;
  }

  // The same printable lines as the dense-text workload, so that glyph costs match.
  char text[2 * 95 + COLS];
  for (int i = 0; i < static_cast<int>(sizeof text); i++)
    text[i] = static_cast<char>(0x20 + i % 95);
  const int run_cells = (cells + runs - 1) / runs;
  // The eight ANSI colours, allocated before the timing starts.
  unsigned long pixels[8];
  for (int i = 0; i < 8; i++) {
    XColor c = {};
    c.red = (i & 1) ? 0xCDCD : 0;
    c.green = (i & 2) ? 0xCDCD : 0;
    c.blue = (i & 4) ? 0xCDCD : 0;
    pixels[i] = XAllocColor(dpy, DefaultColormap(dpy, scr), &c) ? c.pixel : black;
  }

  XSync(dpy, False);
  double start = seconds_now();
  for (long n = 0; n < refreshes; n++) {
    for (int row = 0; row < rows; row++) {
      const int y = BORDER + row * fh;
      const char* line = text + (n * 23 + row) % 95;
      for (int col = 0; col < cells; col += run_cells) {
        int len = cells - col < run_cells ? cells - col : run_cells;
        const int x = BORDER + col * fw;
        if (colours) {
          XSetForeground(dpy, gc, pixels[(n + row + col) & 7]);
          XSetBackground(dpy, gc, pixels[(n + row + col + 3) & 7]);
        }
        XClearArea(dpy, win, x, y, static_cast<unsigned>(len * fw), static_cast<unsigned>(fh),
                   False);
        if (colours)
          XDrawImageString(dpy, win, gc, x, y + font->ascent, line + col, len);
        else
          XDrawString(dpy, win, gc, x, y + font->ascent, line + col, len);
        if (colours) {
          XSetForeground(dpy, gc, black);
          XSetBackground(dpy, gc, white);
        }
      }
    }
    XSync(dpy, False);
  }
  double elapsed = seconds_now() - start;
  std::printf("%.6f\n", elapsed);

  XFreeGC(dpy, gc);
  XFreeFont(dpy, font);
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
  return 0;
}
