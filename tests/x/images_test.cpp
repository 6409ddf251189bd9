// Background images in the real terminal under Xvfb, with images the tests
// make: tiling, stretching and placing, text over the image, the image
// commands, a missing file, the status title, colour commands and animation.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

// Cells of the default 7x14 font behind the default 5-pixel border, in the
// default 80 x 24 window: the text window's full area.
inline constexpr int CELL_W = 7, CELL_H = 14, BORDER = 5;
inline constexpr int FULL_W = 80 * CELL_W + 2 * BORDER, FULL_H = 24 * CELL_H + 2 * BORDER;
inline constexpr uint32_t RED = 0xFF0000, LIME = 0x00FF00, BLUE = 0x0000FF, YELLOW = 0xFFFF00,
                          WHITE = 0xFFFFFF, BLACK = 0x000000;

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs ImageMagick's convert with the arguments and the output file last.
std::string make_image(const TempDir& dir, const std::string& name, std::vector<std::string> args) {
  std::string path = dir.file(name);
  args.insert(args.begin(), "convert");
  args.push_back(path);
  run_tool(args, {}, X_WAIT_MS);
  return file_exists(path) ? path : "";
}

// A 20 x 20 tile: red with a blue square in its top-left quarter.
std::string make_tile(const TempDir& dir) {
  return make_image(
      dir, "tile.png",
      {"-size", "20x20", "xc:#ff0000", "-fill", "#0000ff", "-draw", "rectangle 0,0 9,9"});
}
uint32_t tile_at(int x, int y) { return (x % 20 < 10 && y % 20 < 10) ? BLUE : RED; }

// A 200 x 100 image of four quarters: red, lime / blue, yellow.
std::string make_quarters(const TempDir& dir) {
  return make_image(dir, "quarters.png",
                    {"-size", "100x50", "xc:#ff0000", "xc:#00ff00", "+append", "(", "-size",
                     "100x50", "xc:#0000ff", "xc:#ffff00", "+append", ")", "-append"});
}

std::set<uint32_t> colours_of(const Pixels& p) { return {p.rgb.begin(), p.rgb.end()}; }

std::string hex(uint32_t c) {
  char s[16];
  snprintf(s, sizeof s, "%06X", c);
  return s;
}

std::string describe(const std::set<uint32_t>& colours) {
  std::string s;
  for (uint32_t c : colours) s += hex(c) + " ";
  return s;
}

// A shell loop that waits, bounded, for a file in HOME.
void touch(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

class Images : public XSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    park_pointer();
  }
  // Starts the terminal; the epilogue runs once the test touches "go".
  void start(const std::vector<std::string>& options, const std::string& script,
             const std::string& epilogue = "") {
    ASSERT_TRUE(
        term_.start(server_.display(), options, script, true, {}, shell_wait_for("go") + epilogue))
        << term_.process().wait(0).err;
    text_ = find_text_window(x_->get(), term_.window());
    ASSERT_NE(text_, 0u);
    touch(term_.dir().file("stop"));
  }
  ProcessResult finish() {
    touch(term_.dir().file("go"));
    touch(term_.dir().file("end"));
    ProcessResult r = term_.finish();
    finished_ = true;
    return r;
  }
  void TearDown() override {
    if (term_.window() != 0 && !finished_) {
      ProcessResult r = finish();
      EXPECT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
  }
  uint32_t pixel(int x, int y) {
    Pixels p = grab_pixels(d(), text_, x, y, 1, 1);
    return p.rgb.empty() ? 0xDEADBEEF : p.rgb[0];
  }
  // Waits until every listed point of the text window has its colour.
  struct Point {
    int x, y;
    uint32_t colour;
  };
  bool points_become(const std::vector<Point>& points, int timeout_ms = X_WAIT_MS) {
    return wait_until(
        [&] {
          for (const Point& p : points)
            if (pixel(p.x, p.y) != p.colour) return false;
          return true;
        },
        timeout_ms);
  }
  std::string report(const std::vector<Point>& points) {
    std::string s;
    for (const Point& p : points)
      s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") " + hex(pixel(p.x, p.y)) +
           " want " + hex(p.colour) + "; ";
    return s;
  }
  std::set<uint32_t> cell_colours(int row, int col, int count) {
    return colours_of(grab_pixels(d(), text_, BORDER + col * CELL_W, BORDER + row * CELL_H,
                                  count * CELL_W, CELL_H));
  }

  RunningTerminal term_;
  Window text_ = 0;
  bool finished_ = false;
  TempDir images_;
};

// A tiled image repeats at its natural size from the window's corner behind
// the blank cells; default-coloured text is drawn over it without filling
// its cells, text on a coloured background fills them.
TEST_F(Images, TiledImageBehindTheText) {
  std::string tile = make_tile(images_);
  ASSERT_FALSE(tile.empty()) << "convert made no image";
  start({"-P", tile}, "printf '\\033[?25lMMMM\\033[42mMMMM\\033[0m'");
  const int top = 5 * CELL_H, height = 6 * CELL_H;
  auto tiled = [&] {
    Pixels p = grab_pixels(d(), text_, 0, top, FULL_W, height);
    if (p.rgb.empty()) return false;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < FULL_W; x++)
        if (p.at(x, y) != tile_at(x, top + y)) return false;
    return true;
  };
  EXPECT_TRUE(wait_until(tiled)) << "the blank rows do not show the tile";
  wait_until([&] { return cell_colours(0, 4, 4) == std::set<uint32_t>{0x00CD00, BLACK}; });
  EXPECT_EQ(cell_colours(0, 0, 4), (std::set<uint32_t>{RED, BLUE, BLACK}))
      << describe(cell_colours(0, 0, 4));
  EXPECT_EQ(cell_colours(0, 4, 4), (std::set<uint32_t>{0x00CD00, BLACK}))
      << describe(cell_colours(0, 4, 4));
  save_screenshot(server_.display(), term_.window(), "image-tiled");
}

// Without a scrollbar nothing lays the windows out at startup, and a small
// image is tiled even when it is asked to stretch (the window is more than
// ten times its size).
TEST_F(Images, TilingWithoutAScrollbarAndForSmallImages) {
  std::string tile = make_tile(images_);
  ASSERT_FALSE(tile.empty());
  const std::vector<std::string> cases[] = {{"-L", "0", "-P", tile}, {"-P", tile + "@100x100"}};
  for (const std::vector<std::string>& options : cases) {
    SCOPED_TRACE(options[1]);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), options, "printf '\\033[?25l'"));
    text_ = find_text_window(d(), term.window());
    std::vector<Point> points;
    for (int x = 0; x < 300; x += 7) points.push_back({x, 150 + x % 13, tile_at(x, 150 + x % 13)});
    EXPECT_TRUE(points_become(points)) << report(points);
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  text_ = 0;
}

// Scaled images: stretched over the window, or placed by the geometry with
// the background colour around them.
TEST_F(Images, StretchedAndPlacedImages) {
  std::string quarters = make_quarters(images_);
  ASSERT_FALSE(quarters.empty());
  struct Case {
    const char* geometry;
    std::vector<Point> points;
  } cases[] = {
      {"@100x100", {{140, 86, RED}, {430, 86, LIME}, {140, 260, BLUE}, {430, 260, YELLOW}}},
      // Half the window in each direction, at the left and bottom edges.
      {"@50x50+0+100",
       {{70, 216, RED}, {213, 216, LIME}, {70, 303, BLUE}, {70, 100, WHITE}, {400, 250, WHITE}}},
      // Its natural size, centred.
      {"@1", {{235, 135, RED}, {335, 135, LIME}, {235, 210, BLUE}, {150, 100, WHITE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    RunningTerminal term;
    ASSERT_TRUE(
        term.start(server_.display(), {"-P", quarters + c.geometry}, "printf '\\033[?25l'"));
    text_ = find_text_window(d(), term.window());
    EXPECT_TRUE(points_become(c.points)) << report(c.points);
    save_screenshot(server_.display(), term.window(), std::string("image-") + (c.geometry + 1));
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  text_ = 0;
}

// Viewport mode: the image is rendered at the screen's size (or tiled from
// the screen's corner) and the window shows the part that lies under it,
// also after a move.
TEST_F(Images, ViewportMode) {
  std::string quarters = make_quarters(images_);
  std::string tile = make_tile(images_);
  ASSERT_FALSE(quarters.empty());
  // What the screen-sized rendering holds at a screen position (1024 x 768);
  // ANY near the quarters' edges, which the scaling blends.
  constexpr uint32_t ANY = 0xFFFFFFFF;
  auto stretched = [](int rx, int ry) {
    if (std::abs(rx - 512) < 8 || std::abs(ry - 384) < 8) return ANY;
    return ry < 384 ? (rx < 512 ? RED : LIME) : (rx < 512 ? BLUE : YELLOW);
  };
  auto tiled = [](int rx, int ry) { return tile_at(rx, ry); };
  struct Case {
    std::string image;
    std::function<uint32_t(int, int)> screen;
  } cases[] = {{quarters + "@100x100", stretched}, {tile, tiled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(),
                           {"--viewport-mode", "-P", c.image, "-g", "40x10+400+300"},
                           "printf '\\033[?25l'"));
    text_ = find_text_window(d(), term.window());
    for (int place = 0; place < 2; place++) {
      if (place == 1) {
        XMoveWindow(d(), term.window(), 470, 330);
        XSync(d(), False);
      }
      auto matches = [&] {
        int ox, oy;
        Window child;
        XTranslateCoordinates(d(), text_, x_->root(), 0, 0, &ox, &oy, &child);
        for (int y = 20; y < 140; y += 9)
          for (int x = 20; x < 280; x += 11)
            if (uint32_t want = c.screen(ox + x, oy + y); want != ANY && pixel(x, y) != want)
              return false;
        return true;
      };
      EXPECT_TRUE(wait_until(matches)) << "place " << place;
    }
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  text_ = 0;
}

// ESC ] 20 ; ; 50x50 BEL keeps the image and rescales it; ESC ] 20 ; ; BEL
// removes it; ESC ] 20 ; name BEL loads another.
TEST_F(Images, TheImageCommand) {
  std::string quarters = make_quarters(images_);
  std::string tile = make_tile(images_);
  ASSERT_FALSE(quarters.empty());
  start({"-P", quarters + "@100x100"}, "printf '\\033[?25l'",
        "printf '\\033]20;;50x50\\007'\n" + shell_wait_for("p2") + "printf '\\033]20;;\\007'\n" +
            shell_wait_for("p3") + "printf '\\033]20;" + tile + "\\007'\n" + shell_wait_for("end"));
  struct Phase {
    const char* what;
    const char* file;
    std::vector<Point> points;
  } phases[] = {
      {"stretched", nullptr, {{140, 86, RED}, {430, 260, YELLOW}}},
      {"rescaled to half", "go", {{50, 50, WHITE}, {200, 130, RED}, {350, 220, YELLOW}}},
      {"removed", "p2", {{50, 50, WHITE}, {200, 130, WHITE}, {350, 220, WHITE}}},
      {"another image, tiled", "p3", {{5, 5, BLUE}, {15, 5, RED}, {205, 125, BLUE}}},
  };
  for (const Phase& p : phases) {
    SCOPED_TRACE(p.what);
    if (p.file != nullptr) touch(term_.dir().file(p.file));
    EXPECT_TRUE(points_become(p.points)) << report(p.points);
  }
}

TEST_F(Images, AMissingImageLeavesAUsableTerminal) {
  start({"-P", images_.file("missing.png@50x50")}, "printf 'still here'",
        "read line\nprintf \"[$line]\"\n" + shell_wait_for("end"));
  EXPECT_TRUE(wait_until([&] {
    return cell_colours(0, 0, 5) == std::set<uint32_t>{WHITE, BLACK};
  }));
  EXPECT_EQ(pixel(300, 200), WHITE);
  touch(term_.dir().file("go"));
  run_tool({"xdotool", "type", "--window", std::to_string(term_.window()), "ok\n"},
           {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  ProcessResult r = finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(
      r.err.find("Orvex:  couldn't load image file \"" + images_.file("missing.png") + "\"\n"),
      std::string::npos)
      << r.err;
}

// A name that is no regular file (a pipe nobody writes to) is not read: the
// terminal reports it and goes on.
TEST_F(Images, APipeIsNotReadAsAnImage) {
  std::string pipe = images_.file("pipe.png");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  start({}, "printf '\\033]20;" + pipe + "\\007after'");
  EXPECT_TRUE(wait_until([&] {
    return cell_colours(0, 0, 5) == std::set<uint32_t>{WHITE, BLACK};
  }));
  ProcessResult r = finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find("Orvex:  couldn't load image file \"" + pipe + "\"\n"), std::string::npos)
      << r.err;
}

// The repository's image theme tiles its paper image; the transparent theme
// shows the desktop.
TEST_F(Images, TheImageAndTransparentThemes) {
  run_tool({"hsetroot", "-solid", "#306090"}, {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  struct Case {
    const char* theme;
    std::set<uint32_t> blank;  // the colours of a blank stretch of the window
  } cases[] = {{"image", {0xEBE5D8, 0xF6F2EB, 0xF6F3EC}}, {"transparent", {0x306090}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    RunningTerminal term;
    ASSERT_TRUE(term.start(server_.display(), {"-t", c.theme}, "printf '\\033[?25l'"));
    text_ = find_text_window(d(), term.window());
    auto blank = [&] { return colours_of(grab_pixels(d(), text_, 100, 150, 64, 64)); };
    EXPECT_TRUE(wait_until([&] { return blank() == c.blank; })) << describe(blank());
    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  text_ = 0;
}

std::string window_title(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// CSI 9 n puts the image's file name into the title.
TEST_F(Images, TheStatusTitleNamesTheImage) {
  std::string tile = make_tile(images_);
  ASSERT_FALSE(tile.empty());
  start({"-P", tile}, "printf '\\033[9n'",
        "printf '\\033]20;;\\007\\033[9n'\n" + shell_wait_for("end"));
  EXPECT_TRUE(wait_until([&] {
    return window_title(d(), term_.window()) == "Orvex-0.8.8:  " + tile;
  })) << window_title(d(), term_.window());
  touch(term_.dir().file("go"));
  EXPECT_TRUE(wait_until([&] {
    return window_title(d(), term_.window()) == "Orvex-0.8.8:  No Pixmap";
  })) << window_title(d(), term_.window());
}

// ESC ] 6 ; 30 ; colour BEL and ESC ] 6 ; 40 ; colour BEL change the
// default colours of the text already shown and of new text.
TEST_F(Images, ColourCommands) {
  start({}, "printf '\\033[?25lAAAA'",
        "printf '\\033]6;30;red\\007BBBB'\n" + shell_wait_for("p2") +
            "printf '\\033]6;40;blue\\007'\n" + shell_wait_for("end"));
  ASSERT_TRUE(wait_until([&] {
    return cell_colours(0, 0, 4) == std::set<uint32_t>{WHITE, BLACK};
  }));
  touch(term_.dir().file("go"));
  EXPECT_TRUE(wait_until([&] {
    return cell_colours(0, 0, 8) == std::set<uint32_t>{WHITE, RED};
  })) << describe(cell_colours(0, 0, 8));
  touch(term_.dir().file("p2"));
  EXPECT_TRUE(wait_until([&] {
    return cell_colours(0, 0, 8) == std::set<uint32_t>{BLUE, RED};
  })) << describe(cell_colours(0, 0, 8));
  EXPECT_TRUE(points_become({{300, 200, BLUE}})) << hex(pixel(300, 200));
}

// -N "1 a.png b.png" shows a.png, then b.png, then a.png again, a second apart.
TEST_F(Images, AnimationCyclesThroughTheList) {
  std::string a = make_image(images_, "a.png", {"-size", "16x16", "xc:#ff0000"});
  std::string b = make_image(images_, "b.png", {"-size", "16x16", "xc:#0000ff"});
  ASSERT_FALSE(a.empty());
  start({"-N", "1 " + a + " " + b}, "printf '\\033[?25l'");
  const std::vector<Point> red = {{300, 200, RED}}, blue = {{300, 200, BLUE}};
  EXPECT_TRUE(points_become(red, 5000)) << hex(pixel(300, 200));
  EXPECT_TRUE(points_become(blue, 3000)) << hex(pixel(300, 200));
  EXPECT_TRUE(points_become(red, 3000)) << hex(pixel(300, 200));
}

}  // namespace
