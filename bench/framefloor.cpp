// The floor of the per-frame rows: an X client that, every 20 ms, draws one
// character in its window, with or without the round trip that ends each of
// the terminal's refreshes, and reads what that cost the X server.  What a
// frame costs the server beyond this is its drawing.
//
// usage: framefloor SERVER_PID FRAMES [--round-trip]
// Prints "frames N server_ns S terminal_ns T" like bench/frames.py.
#include <X11/Xlib.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The process's CPU time in nanoseconds, all threads, as frames.py reads it.
long long cpu_ns(int pid) {
  long long total = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    FILE* f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
    if (f == nullptr) continue;
    long long t = 0;
    if (std::fscanf(f, "%lld", &t) == 1) total += t;
    std::fclose(f);
  }
  closedir(d);
  return total;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void sleep_until(double when) {
  timespec t;
  t.tv_sec = static_cast<time_t>(when);
  t.tv_nsec = static_cast<long>((when - static_cast<double>(t.tv_sec)) * 1e9);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: framefloor SERVER_PID FRAMES [--round-trip]\n");
    return 2;
  }
  const int server = std::atoi(argv[1]);
  const int frames = std::atoi(argv[2]);
  const bool round_trip = argc > 3 && std::strcmp(argv[3], "--round-trip") == 0;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr || frames <= 0) return 1;
  int scr = DefaultScreen(dpy);
  XFontStruct* font = XLoadQueryFont(dpy, "7x14");
  if (font == nullptr) return 1;
  Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, 570, 346, 0, BlackPixel(dpy, scr),
                                 WhitePixel(dpy, scr));
  XSelectInput(dpy, w, ExposureMask);
  XMapWindow(dpy, w);
  XEvent ev;
  do XNextEvent(dpy, &ev);
  while (ev.type != Expose);
  GC gc = XCreateGC(dpy, w, 0, nullptr);
  XSetFont(dpy, gc, font->fid);
  XSync(dpy, False);
  usleep(500000);
  const long long s0 = cpu_ns(server), t0 = cpu_ns(getpid());
  const double start = now();
  for (int n = 0; n < frames; n++) {
    char c = static_cast<char>('a' + n % 26);
    XDrawImageString(dpy, w, gc, 5, 5 + font->ascent, &c, 1);
    if (round_trip)
      XSync(dpy, False);
    else
      XFlush(dpy);
    sleep_until(start + (n + 1) * 0.020);
  }
  XSync(dpy, False);
  usleep(500000);
  std::printf("frames %d server_ns %lld terminal_ns %lld\n", frames, cpu_ns(server) - s0,
              cpu_ns(getpid()) - t0);
  XCloseDisplay(dpy);
  return 0;
}
