// The leaner requests of a refresh (image text without a clear, runs over a
// few unchanged cells, moved rows copied in the window, cells composed in
// memory shared with the server) against the drawing they replace:
// recorded-session-like and benchmark-like byte streams, focus changes,
// exposures and scrolling back, fed to a terminal started inside the test
// once with each drawing, must leave the same window pixels after every
// refresh, under the plain, image and transparent themes.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "screen/shared_image.h"
#include "term/term.h"
#include "x_session.h"

namespace {

// One step of a workload: bytes, or something done to the window, then a refresh.
struct Step {
  enum Kind {
    BYTES,
    FOCUS_IN,
    FOCUS_OUT,
    CLEAR_AREA,
    UNSEEN_CLEAR,
    COVER,
    COVER_ON,
    COVER_OFF,
    VIEW_BACK,
    VIEW_LIVE
  };
  Kind kind = BYTES;
  std::string bytes;
  int x = 0, y = 0, width = 0, height = 0;  // the clears and COVER, window pixels
};

struct Workload {
  std::string name;
  std::vector<Step> steps;
  void add(const std::string& bytes) { steps.push_back({Step::BYTES, bytes}); }
  void act(Step::Kind kind, int x = 0, int y = 0, int w = 0, int h = 0) {
    steps.push_back({kind, "", x, y, w, h});
  }
};

// A fixed sequence of numbers, so that every run feeds the same bytes.
struct Lcg {
  uint32_t state;
  uint32_t next(uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  }
};

std::string csi(const std::string& body) { return "\033[" + body; }
std::string at(int row, int col) {
  return csi(std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H");
}

// A shell session: coloured prompts typed one key at a time, ls-like colour
// listings and a few lines of output at a time, so that the screen scrolls
// by a line or a few between refreshes.
Workload shell_session() {
  Workload w{"shell", {}};
  Lcg rnd{7};
  const char* words[] = {"src", "build", "notes.txt", "Makefile", "a.out", "README", "tests"};
  for (int n = 0; n < 14; n++) {
    w.add("\033[1;32muser@host\033[0m:\033[1;34m~/work\033[0m$ ");
    std::string command = n % 3 == 0 ? "ls --color" : "cat notes.txt";
    for (char c : command) w.add(std::string(1, c));
    w.add("\r\n");
    std::string out;
    int lines = 1 + static_cast<int>(rnd.next(5));
    for (int l = 0; l < lines; l++) {
      for (int k = 0; k < 4; k++) {
        const char* word = words[rnd.next(7)];
        switch (rnd.next(4)) {
          case 0:
            out += "\033[1;34m" + std::string(word) + "\033[0m  ";
            break;
          case 1:
            out += "\033[32m" + std::string(word) + "\033[0m  ";
            break;
          case 2:
            out += "\033[1m" + std::string(word) + "\033[0m  ";
            break;
          default:
            out += std::string(word) + "  ";
            break;
        }
      }
      out += "\r\n";
    }
    w.add(out);
  }
  return w;
}

// A vim-like session on the alternate screen: a file with syntax colours,
// tildes, a reverse-video status line; cursor motion, characters typed into
// a line, lines deleted and inserted inside the scroll region, a scroll back
// by a reverse index, and the focus going and coming.
Workload editor_session() {
  Workload w{"vim", {}};
  Lcg rnd{11};
  std::string page = "\033[?1049h\033[?47h" + csi("H") + csi("2J");
  auto line = [&](int i) {
    std::string s;
    s += "\033[33m" + std::to_string(i) + "\033[0m ";
    s += i % 4 == 0 ? "\033[1mint\033[0m " : "\033[32mvoid\033[0m ";
    s += "name_" + std::to_string(i * 7) + "(\033[31m\"text\"\033[0m);";
    return s;
  };
  for (int i = 0; i < 18; i++) page += at(i, 0) + line(i);
  for (int i = 18; i < 23; i++) page += at(i, 0) + "\033[34m~\033[0m";
  page += at(23, 0) + "\033[7m notes.c  18 lines \033[0m" + at(0, 0);
  w.add(page);
  for (int n = 0; n < 12; n++) {
    int row = static_cast<int>(rnd.next(18)), col = static_cast<int>(rnd.next(30));
    w.add(at(row, col));
    w.add("x");
    w.add(csi("@") + "yz");  // insert mode characters
    w.add(at(23, 60) + std::to_string(row + 1) + "," + std::to_string(col + 1) + "  " +
          at(row, col));
  }
  w.act(Step::FOCUS_IN);
  w.add(at(3, 5));
  w.add(csi("1;22r") + at(4, 0) + csi("2M") + at(20, 0) + line(40) + at(21, 0) + line(41) +
        csi("r") + at(4, 0));
  w.add(csi("1;22r") + at(6, 0) + csi("3L") + at(6, 0) + line(50) + at(7, 0) + line(51) + at(8, 0) +
        line(52) + csi("r"));
  w.add(csi("1;22r") + at(0, 0) + "\033M" + line(60) + csi("r"));
  w.add(csi("1;22r") + at(21, 0) + "\n" + line(61) + "\n" + line(62) + csi("r"));
  w.act(Step::FOCUS_OUT);
  w.add(at(10, 10) + "\033[4munderlined\033[0m \033[5mblink\033[0m \033[7mreverse\033[0m");
  w.add("\033[?1049l\033[?47l");
  return w;
}

// A pager: a long file a line, then half a page, then a page at a time, and
// back by lines with reverse indexes; the prompt on the last row.
Workload pager_session() {
  Workload w{"less", {}};
  // Every third line ends with an overstruck glyph in the last column, which
  // reaches into the border.
  auto text = [](int i) {
    std::string s = "line " + std::to_string(i) + " of the long file, with some words after it";
    if (i % 3 == 0) s += std::string(79 - s.size(), '.') + "\033(0\033[1mq\033[0m\033(B";
    return s;
  };
  std::string first = csi("H") + csi("2J");
  for (int i = 0; i < 23; i++) first += text(i) + "\r\n";
  w.add(first + "\033[7m:\033[0m");
  int top = 0;
  for (int step : {1, 1, 2, 1, 3, 11, 23, 1, 5}) {
    std::string s = "\r" + csi("K");
    for (int k = 0; k < step; k++) s += text(top + 23 + k) + "\r\n";
    top += step;
    w.add(s + "\033[7m:\033[0m");
  }
  for (int step : {1, 2, 1, 4}) {
    std::string s = at(23, 0) + csi("K");
    for (int k = 1; k <= step; k++) s += at(0, 0) + "\033M" + text(top - k);
    top -= step;
    w.add(s + at(23, 0) + "\033[7m:\033[0m");
  }
  return w;
}

// A top-like screen: the whole screen redrawn in place every frame, with
// numbers that change here and there, a bold header and a reverse heading.
Workload monitor_session() {
  Workload w{"top", {}};
  Lcg rnd{5};
  for (int frame = 0; frame < 10; frame++) {
    std::string s = csi("H") + "\033[1mtop - 10:0" + std::to_string(frame) +
                    " up 3 days, load average: 0." + std::to_string(rnd.next(99)) + "\033[0m" +
                    csi("K") + "\r\n";
    s += "Tasks: " + std::to_string(100 + rnd.next(20)) + " total" + csi("K") + "\r\n\r\n";
    s += "\033[7m  PID USER      PR  NI    VIRT    RES  %CPU  COMMAND        \033[0m\r\n";
    for (int i = 0; i < 18; i++) {
      char row[96];
      std::snprintf(row, sizeof row, "%5d root      20   0  %6u %6u  %4.1f  proc%-2d", 100 + i * 37,
                    4000 + rnd.next(900), 900 + rnd.next(90), rnd.next(200) / 10.0, i);
      s += row + csi("K") + "\r\n";
    }
    w.add(s);
  }
  return w;
}

// The benchmark's streams, short: dense text (79-character lines, each the
// printable alphabet rotated by one), colour churn (an SGR change every 4 to
// 8 characters, bold included), a scroll region, and random cursor motion.
Workload dense_text() {
  Workload w{"dense", {}};
  std::string alphabet;
  for (int c = 0x20; c < 0x7F; c++) alphabet += static_cast<char>(c);
  alphabet += alphabet + alphabet;
  int n = 0;
  w.add(csi("H") + csi("2J"));
  for (int lines : {1, 2, 23, 3, 46, 1, 115, 7}) {
    std::string s;
    for (int k = 0; k < lines; k++, n++) s += alphabet.substr(n % 95, 79) + "\r\n";
    w.add(s);
  }
  return w;
}

Workload colour_churn() {
  Workload w{"colour", {}};
  Lcg rnd{4711};
  w.add(csi("H") + csi("2J"));
  for (int lines : {1, 3, 23, 2, 40, 1}) {
    std::string s;
    for (int k = 0; k < lines; k++) {
      for (int col = 0; col < 79;) {
        int n = std::min(4 + static_cast<int>(rnd.next(5)), 79 - col);
        int pick = static_cast<int>(rnd.next(18));
        if (pick < 8)
          s += csi(std::to_string(30 + pick) + "m");
        else if (pick < 16)
          s += csi(std::to_string(40 + pick - 8) + "m");
        else
          s += pick == 16 ? csi("1m") : csi("0m");
        int first = 0x21 + static_cast<int>(rnd.next(80));
        for (int c = 0; c < n; c++) s += static_cast<char>(first + c);
        col += n;
      }
      s += csi("0m") + "\r\n";
    }
    w.add(s);
  }
  return w;
}

Workload scroll_region() {
  Workload w{"region", {}};
  w.add(csi("H") + csi("2J") + "top row outside the region\r\n" + csi("5;20r") + at(19, 0));
  int n = 0;
  for (int lines : {1, 2, 5, 14, 1, 30}) {
    std::string s;
    for (int k = 0; k < lines; k++) s += "line " + std::to_string(n++) + "\r\n";
    w.add(s);
  }
  w.add(at(23, 0) + "bottom row outside the region" + csi("r"));
  return w;
}

Workload cursor_motion() {
  Workload w{"cursor", {}};
  Lcg rnd{1234};
  w.add(csi("H") + csi("2J"));
  for (int chunk = 0; chunk < 8; chunk++) {
    std::string s;
    for (int k = 0; k < 150; k++)
      s += at(static_cast<int>(rnd.next(24)), static_cast<int>(rnd.next(80))) +
           static_cast<char>(0x21 + rnd.next(94));
    w.add(s);
  }
  return w;
}

// New screens in place, as the benchmark's frames draw them: each a full
// screen of words where most cells keep their character, in plain text,
// in colours, and scattered words.
Workload frames() {
  Workload w{"frames", {}};
  Lcg rnd{99};
  std::vector<std::string> rows(24, std::string(79, ' '));
  const std::string words = "the quick brown fox jumps over lazy dogs while editors redraw ";
  for (auto& r : rows)
    for (int c = 0; c < 79; c++) r[static_cast<size_t>(c)] = words[rnd.next(words.size())];
  for (int frame = 0; frame < 10; frame++) {
    for (auto& r : rows)
      for (int k = 0; k < 12; k++) r[rnd.next(79)] = static_cast<char>('a' + rnd.next(26));
    std::string s = csi("H");
    for (int i = 0; i < 24; i++) {
      if (frame % 2 == 1) s += csi(std::to_string(31 + (i + frame) % 7) + "m");
      s += rows[static_cast<size_t>(i)] + csi("0m") + (i < 23 ? "\r\n" : "");
    }
    w.add(s);
  }
  return w;
}

// Character sets, bold overstrikes that reach the next cell (the line-drawing
// "q"), and unchanged cells between changed ones in every kind of rendition.
Workload renditions() {
  Workload w{"renditions", {}};
  w.add(csi("H") + csi("2J") + "\033(0qqqq lqqk x _ \033(B \033)A\016###\017 plain" + "\r\n" +
        csi("1m") + "\033(0qqqqqqqq\033(B" + csi("0m") + "qq" + csi("1m") + "bold bold" +
        csi("0m") + "\r\n" + csi("1;31mbright red") + csi("0m") + " " + csi("4mline") + csi("0m") +
        " " + csi("7;32mreverse green") + csi("0m"));
  w.add(at(1, 0) + "\033(0q" + csi("0m") + "x\033(B" + at(1, 3) + csi("31m") + "q" + csi("0m"));
  w.add(at(0, 0) + "q" + at(0, 2) + "q" + at(0, 5) + "Q");
  w.add(at(2, 0) + csi("1;31m") + "BRIGHT" + csi("0m") + at(2, 11) + csi("4m") + "LINE" +
        csi("0m"));
  w.add(at(1, 9) + csi("1m") + "BOLD" + csi("0m") + at(1, 13) + " " + at(1, 15) + "B");
  w.add(at(3, 0) + "abcdefghijkl" + at(3, 1) + "B" + at(3, 3) + "D" + at(3, 8) + "I");
  w.add(at(3, 2) + csi("7m") + "c" + csi("0m") + at(3, 6) + csi("7m") + "g" + csi("0m"));
  w.add(at(3, 0) + csi("1m") + "ABCDEFGH" + csi("0m") + at(3, 0) + "a" + at(3, 2) + "c");
  // Glyphs overstruck into the next cell after it was drawn; the cell before
  // is then redrawn in a colour (the spilled pixel stays) or in the default
  // colour (it goes).
  w.add(at(5, 0) + "\033(0" + csi("31m") + "qqqqq" + csi("0m") + "qqqqq\033(B");
  w.add(at(5, 0) + "\033(0" + csi("1m") + "q" + at(5, 5) + "q" + csi("0m") + "\033(B");
  w.add(at(5, 0) + "\033(0" + csi("31m") + "x" + at(5, 2) + "x" + csi("0m") + at(5, 5) + "x" +
        at(5, 7) + "x\033(B");
  w.add(at(5, 1) + "\033(0" + csi("31m") + "x" + at(5, 3) + "x" + csi("0m") + at(5, 6) + "x" +
        at(5, 8) + "x\033(B");
  w.add(csi("?5h"));
  w.add(at(4, 4) + "in reverse video");
  w.add(csi("?5l"));
  return w;
}

// Damage to the window and scrolling back through the history.
Workload damage() {
  Workload w{"damage", {}};
  std::string s = csi("H") + csi("2J");
  for (int i = 0; i < 40; i++)
    s += csi(std::to_string(41 + i % 6) + "m") + " cell " + std::to_string(i) + " " + csi("0m") +
         " text on row " + std::to_string(i) + " " + csi("1;3" + std::to_string(i % 7) + "m") +
         "bright" + csi("0m") + "\r\n";
  w.add(s);
  w.act(Step::CLEAR_AREA, 61, 33, 45, 30);
  w.act(Step::COVER, 20, 8, 100, 40);
  w.act(Step::CLEAR_AREA, 0, 0, 3, 300);
  w.act(Step::VIEW_BACK, 1);
  w.act(Step::VIEW_BACK, 3);
  w.act(Step::CLEAR_AREA, 100, 100, 14, 28);
  w.act(Step::VIEW_BACK, 10);
  w.act(Step::VIEW_LIVE);
  w.add("more\r\nand more\r\n");
  // An area cleared just before a refresh copies it: its exposure is read
  // only after the copy.
  // The pixels in between differ, both wrong until the exposure is read.
  w.steps.push_back({Step::UNSEEN_CLEAR, "two\r\nlines\r\n", 30, 75, 200, 60});
  w.act(Step::FOCUS_OUT);
  // A window over the rows a copy reads from, before the visibility says so:
  // the server reports what it could not copy, and that is redrawn.
  w.act(Step::COVER_ON, 20, 30, 280, 70);
  w.add("scrolled\r\nby\r\nthree\r\n");
  w.act(Step::FOCUS_OUT);
  w.act(Step::COVER_OFF);
  return w;
}

std::vector<Workload> all_workloads() {
  return {shell_session(), editor_session(), pager_session(), monitor_session(),
          dense_text(),    colour_churn(),   scroll_region(), cursor_motion(),
          frames(),        renditions(),     damage()};
}

// A 64-bit FNV-1a digest of the whole text window's pixels, border included.
uint64_t window_digest() {
  XSync(dpy, False);
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, win_state.text_window, &a)) return 0;
  XImage* image = XGetImage(dpy, win_state.text_window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  uint64_t h = 1469598103934665603ull;
  const size_t row_bytes =
      static_cast<size_t>(a.width) * static_cast<size_t>(image->bits_per_pixel) / 8;
  for (int y = 0; y < a.height; y++) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(image->data) +
                             static_cast<size_t>(y) * image->bytes_per_line;
    for (size_t i = 0; i < row_bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  }
  XDestroyImage(image);
  return h;
}

// A window the test keeps over the terminal between COVER_ON and COVER_OFF.
Window kept_cover = 0;

Window cover_window(const Step& s) {
  XSetWindowAttributes attrs;
  attrs.override_redirect = True;
  attrs.background_pixel = 0x00FF00;
  int x, y;
  Window child;
  XTranslateCoordinates(dpy, win_state.text_window, DefaultRootWindow(dpy), s.x, s.y, &x, &y,
                        &child);
  Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(s.width),
                               static_cast<unsigned>(s.height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(dpy, cover);
  XSync(dpy, False);
  return cover;
}

void do_step(const Step& s) {
  switch (s.kind) {
    case Step::BYTES:
      interpret_bytes(reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size());
      break;
    case Step::FOCUS_IN:
      win_state.focus = 1;
      break;
    case Step::FOCUS_OUT:
      win_state.focus = 0;
      break;
    case Step::UNSEEN_CLEAR:
      XClearArea(dpy, win_state.text_window, s.x, s.y, static_cast<unsigned>(s.width),
                 static_cast<unsigned>(s.height), True);
      interpret_bytes(reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size());
      screen_refresh(8);
      return;
    case Step::CLEAR_AREA:
      XClearArea(dpy, win_state.text_window, s.x, s.y, static_cast<unsigned>(s.width),
                 static_cast<unsigned>(s.height), True);
      break;
    case Step::COVER:
      XDestroyWindow(dpy, cover_window(s));
      break;
    case Step::COVER_ON:
      kept_cover = cover_window(s);
      break;
    case Step::COVER_OFF:
      XDestroyWindow(dpy, kept_cover);
      kept_cover = 0;
      break;
    case Step::VIEW_BACK:
      view_page(0, s.x);
      break;
    case Step::VIEW_LIVE:
      view_page(1, win_state.nrow);
      view_page(1, win_state.nrow);
      break;
  }
  dispatch_pending_events();
  if (kept_cover != 0) refresh_mode = 8;  // as if the visibility had not been read yet
  screen_refresh(8);
}

struct RunResult {
  std::vector<uint64_t> digests;  // one a step, workloads one after another
  unsigned long requests = 0, copies = 0, puts = 0;
};

// The drawings compared: the one before the leaner requests, and the lean
// one with and without the shared image.
enum class Drawing { LEGACY, LEAN, LEAN_WITHOUT_SHARED_IMAGE };

// Runs every workload in a terminal of its own with the one drawing or the
// other; the forked terminal hands its digests back through a file.
RunResult run_all(const std::string& display, const std::vector<std::string>& options,
                  Drawing drawing, const std::vector<Workload>& workloads, const TempDir& dir) {
  RunResult result;
  for (size_t n = 0; n < workloads.size(); n++) {
    const Workload& w = workloads[n];
    const std::string out = dir.file(w.name + "." + std::to_string(static_cast<int>(drawing)));
    run_in_process(display, options, [&] {
      render_legacy_drawing = drawing == Drawing::LEGACY ? 1 : 0;
      render_shared_image = drawing == Drawing::LEAN ? 1 : 0;
      win_state.focus = 0;
      dispatch_pending_events();
      screen_refresh(8);
      std::ofstream file(out);
      for (const Step& s : w.steps) {
        unsigned long before = XNextRequest(dpy);
        do_step(s);
        // Only the refreshes' requests count, not the test's own.
        file << "r " << XNextRequest(dpy) - before << "\n";
        // Pixels under a window, or just cleared, differ and are not compared.
        bool hidden = s.kind == Step::UNSEEN_CLEAR || kept_cover != 0;
        file << "d " << (hidden ? 1 : window_digest()) << "\n";
      }
      file << "c " << refresh_row_copies << "\n";
      file << "p " << refresh_image_puts << "\n";
    });
    std::ifstream in(out);
    std::string kind;
    unsigned long long value;
    while (in >> kind >> value) {
      if (kind == "d") result.digests.push_back(value);
      if (kind == "r") result.requests += value;
      if (kind == "c") result.copies += value;
      if (kind == "p") result.puts += value;
    }
  }
  return result;
}

class LeanDrawing : public XServerTest {
 protected:
  // Both drawings over every workload: the same pixels after every step.
  RunResult compare(const std::vector<std::string>& options, Drawing drawing = Drawing::LEAN) {
    std::vector<Workload> workloads = all_workloads();
    size_t steps = 0;
    for (const Workload& w : workloads) steps += w.steps.size();
    RunResult legacy = run_all(server_.display(), options, Drawing::LEGACY, workloads, dir_);
    RunResult lean = run_all(server_.display(), options, drawing, workloads, dir_);
    EXPECT_EQ(legacy.digests.size(), steps);
    EXPECT_EQ(lean.digests.size(), steps);
    size_t k = 0;
    for (const Workload& w : workloads)
      for (size_t s = 0; s < w.steps.size(); s++, k++)
        if (k < legacy.digests.size() && k < lean.digests.size()) {
          EXPECT_NE(lean.digests[k], 0u) << w.name << ", step " << s << ": no pixels";
          EXPECT_EQ(legacy.digests[k], lean.digests[k]) << w.name << ", step " << s;
        }
    EXPECT_EQ(legacy.copies, 0u);
    EXPECT_EQ(legacy.puts, 0u);
    std::printf("legacy requests %lu, lean requests %lu, row copies %lu, image puts %lu\n",
                legacy.requests, lean.requests, lean.copies, lean.puts);
    last_legacy_requests_ = legacy.requests;
    return lean;
  }
  TempDir dir_;
  unsigned long last_legacy_requests_ = 0;
};

TEST_F(LeanDrawing, PlainThemeKeepsThePixelsWithFewerRequests) {
  // Bold text in the default colour takes the bright colour 8 here, and the
  // bold colour red with the overstrike in the second case.
  for (const char* bold : {"Black", "Red"}) {
    SCOPED_TRACE(bold);
    RunResult lean = compare({"-g", "80x24", "-F", "7x14", "--colorBD", bold});
    EXPECT_LT(lean.requests, last_legacy_requests_);
    EXPECT_GT(lean.copies, 0u);
    EXPECT_GT(lean.puts, 0u);
  }
}

// A server that shares no memory, or a developer who turns it off: the
// lean drawing with image text alone keeps the pixels too.
TEST_F(LeanDrawing, WithoutTheSharedImageKeepsThePixels) {
  RunResult lean = compare({"-g", "80x24", "-F", "7x14", "--colorBD", "Red"},
                           Drawing::LEAN_WITHOUT_SHARED_IMAGE);
  EXPECT_LT(lean.requests, last_legacy_requests_);
  EXPECT_EQ(lean.puts, 0u);
}

// A server without the shared memory extension, and one whose pixels are
// not 32 bits: the lean drawing keeps the pixels with image text alone.
TEST_F(LeanDrawing, ServersThatShareNoMemoryKeepThePixels) {
  struct Server {
    const char* what;
    int depth;
    std::vector<std::string> extra;
  } servers[] = {{"no MIT-SHM", 24, {"-extension", "MIT-SHM"}}, {"16-bit pixels", 16, {}}};
  for (const Server& s : servers) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(server_.start(s.depth, s.extra));
    RunResult lean = compare({"-g", "80x24", "-F", "7x14", "--colorBD", "Red"});
    EXPECT_LT(lean.requests, last_legacy_requests_);
    EXPECT_EQ(lean.puts, 0u);
  }
}

// With an image or the desktop behind the text the drawing stays as it was.
TEST_F(LeanDrawing, ImageThemeDrawsAsBefore) {
  RunResult lean = compare({"-g", "80x24", "-F", "7x14", "--colorBD", "Red", "-P",
                            std::string(ORVEX_SOURCE_DIR) + "/themes/image/paper.xpm"});
  EXPECT_EQ(lean.requests, last_legacy_requests_);
  EXPECT_EQ(lean.copies, 0u);
  EXPECT_EQ(lean.puts, 0u);
}

TEST_F(LeanDrawing, TransparentThemeDrawsAsBefore) {
  run_tool({"hsetroot", "-add", "#203040", "-add", "#c08040", "-gradient", "30"},
           {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  RunResult lean =
      compare({"-g", "80x24", "-F", "7x14", "--colorBD", "Red", "-O", "--shade", "30"});
  EXPECT_EQ(lean.requests, last_legacy_requests_);
  EXPECT_EQ(lean.copies, 0u);
  EXPECT_EQ(lean.puts, 0u);
}

}  // namespace
