// Faults from outside, in the real terminal under Xvfb: missing images, fonts,
// colours, menu files and includes, broken image files, a desktop pixmap that
// vanishes under transparency and a menu dump name that is taken.
// Each gives its message and leaves a terminal that still shows and echoes text.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

inline constexpr int BORDER = 5;
inline constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, DESKTOP = 0x4080C0;

void touch(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string hex(uint32_t c) {
  char s[16];
  snprintf(s, sizeof s, "%06X", c);
  return s;
}

class Faults : public XSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    park_pointer();
  }

  // The child shows "ready" (cursor hidden), then once "go" exists reads a
  // typed line, which the terminal echoes, and answers it on the next row.
  void start(const std::vector<std::string>& options, const std::string& before = "",
             const EnvChanges& env = {}) {
    ASSERT_TRUE(term_->start(
        server_.display(), options, before + "printf '\\033[?25lready'", true, env,
        shell_wait_for("go") + "read line\nprintf '[%s]' \"$line\"\n" + shell_wait_for("end")))
        << term_->process().wait(0).err;
    text_ = find_text_window(d(), term_->window());
    ASSERT_NE(text_, 0u);
    touch(term_->dir().file("stop"));
  }
  // Types a line and checks that the screen shows the child's text, the echo
  // and the child's answer, in the font the terminal ended up with.
  void expect_usable(const char* font = "7x14", int cw = 7, int ch = 14, uint32_t bg = WHITE) {
    touch(term_->dir().file("go"));
    run_tool({"xdotool", "type", "--window", std::to_string(term_->window()), "ok\n"},
             {{"DISPLAY", server_.display()}}, X_WAIT_MS);
    Pixels row0 = reference_text(d(), font, "readyok", BLACK, bg, false, cw, ch);
    Pixels row1 = reference_text(d(), font, "[ok]", BLACK, bg, false, cw, ch);
    auto shown = [&](int row, int cells) {
      return grab_pixels(d(), text_, BORDER, BORDER + row * ch, cells * cw, ch);
    };
    EXPECT_TRUE(wait_until([&] { return shown(0, 7) == row0 && shown(1, 4) == row1; }))
        << count_differences(shown(0, 7), row0) << " and " << count_differences(shown(1, 4), row1)
        << " pixels differ";
  }
  ProcessResult finish() {
    touch(term_->dir().file("go"));
    touch(term_->dir().file("end"));
    finished_ = true;
    return term_->finish();
  }
  void TearDown() override {
    if (term_ && term_->window() != 0 && !finished_) finish();
  }
  uint32_t pixel(int x, int y) {
    Pixels p = grab_pixels(d(), text_, x, y, 1, 1);
    return p.rgb.empty() ? 0xDEADBEEF : p.rgb[0];
  }
  bool pixel_becomes(int x, int y, uint32_t colour) {
    return wait_until([&] { return pixel(x, y) == colour; });
  }

  std::unique_ptr<RunningTerminal> term_ = std::make_unique<RunningTerminal>();
  Window text_ = 0;
  bool finished_ = false;
  TempDir files_;
};

// Each missing piece names itself once on standard error and the terminal
// goes on with its default; a menu file that is not found is passed over
// without a word.
TEST_F(Faults, MissingPiecesGiveTheirMessageAndAUsableTerminal) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string err;  // the whole of standard error
    const char* font;
    int cw, ch;
  };
  std::string image = files_.file("missing.png");
  const Case cases[] = {
      {"image",
       {"-P", image},
       "Orvex:  couldn't load image file \"" + image + "\"\n",
       "7x14",
       7,
       14},
      {"font",
       {"-F", "no-such-font"},
       "Orvex:  can't load font \"no-such-font\"\n",
       "fixed",
       6,
       13},
      {"colour",
       {"-f", "no-such-colour"},
       "Orvex:  warning:  Unable to resolve \"no-such-colour\" as a color name.  Falling back on "
       "\"Black\".\n",
       "7x14",
       7,
       14},
      {"menu file", {"-M", files_.file("missing.menu")}, "", "7x14", 7, 14},
      {"include",
       {},
       "Orvex:  I/O error in file MAIN, line 2:  Unable to open %include file no-such.cfg (No "
       "such file or directory), continuing\n",
       "7x14",
       7,
       14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    term_ = std::make_unique<RunningTerminal>();
    finished_ = false;
    EnvChanges env;
    if (std::string(c.what) == "include") {
      std::string dir = term_->dir().file(".Orvex/themes/Orvex");
      run_tool({"mkdir", "-p", dir}, {}, X_WAIT_MS);
      write_file(dir + "/MAIN", "<Orvex-0.8.8>\n%include no-such.cfg\nbegin main\nend\n");
      env = {{"ORVEXPATH", std::nullopt}};
    }
    start(c.options, "", env);
    if (HasFatalFailure()) return;
    expect_usable(c.font, c.cw, c.ch);
    ProcessResult r = finish();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
  }
}

// Files that are no image, or only the start of one: a message, no crash,
// the plain background and the text after the command.
TEST_F(Faults, BrokenImageFilesGiveAMessage) {
  std::string good = files_.file("good.png");
  run_tool({"convert", "-size", "200x200", "plasma:fractal", good}, {}, X_WAIT_MS);
  std::string jpeg_file = files_.file("good.jpg");
  run_tool({"convert", good, jpeg_file}, {}, X_WAIT_MS);
  std::string png = read_file(good), jpeg = read_file(jpeg_file);
  ASSERT_GT(jpeg.size(), 2000u);
  ASSERT_GT(png.size(), 2000u);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated.png", png.substr(0, png.size() / 3)},
      {"header-only.png", png.substr(0, 40)},
      {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"text.png", "this is no image\n"},
      {"empty.png", ""},
      {"random.jpg", std::string("\xff\xd8\xff\xe0garbage\x00\x01\x02", 15)},
  };
  std::string script;
  for (const Case& c : cases) {
    write_file(files_.file(c.name), c.bytes);
    script += "printf '\\033]20;" + files_.file(c.name) + "\\007'\n";
  }
  start({}, script);
  ASSERT_FALSE(HasFatalFailure());
  expect_usable();
  EXPECT_EQ(pixel(300, 200), WHITE);
  ProcessResult r = finish();
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_status, 0);
  for (const Case& c : cases)
    EXPECT_NE(r.err.find("Orvex:  couldn't load image file \"" + files_.file(c.name) + "\"\n"),
              std::string::npos)
        << c.name << ": " << r.err;
}

// A desktop pixmap of the test's own, named on the root window.
class VanishingDesktop : public Faults {
 protected:
  Pixmap make_desktop() {
    Pixmap p = XCreatePixmap(d(), x_->root(), 64, 64, DefaultDepth(d(), DefaultScreen(d())));
    GC gc = XCreateGC(d(), p, 0, nullptr);
    XSetForeground(d(), gc, DESKTOP);
    XFillRectangle(d(), p, gc, 0, 0, 64, 64);
    XFreeGC(d(), gc);
    return p;
  }
  void name_desktop(Pixmap p) {
    XChangeProperty(d(), x_->root(), XInternAtom(d(), "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&p), 1);
    XSync(d(), False);
  }
};

inline const std::string DESKTOP_LOST =
    "Orvex:  Unable to read the desktop background pixmap, using the background color\n";

// The property removed, or naming a pixmap that was freed (announced again,
// or freed before the start): the message once, the background colour.
TEST_F(VanishingDesktop, GivesAMessageAndThePlainBackground) {
  enum How { DELETED, FREED_AND_ANNOUNCED, FREED_BEFORE_START };
  for (How how : {DELETED, FREED_AND_ANNOUNCED, FREED_BEFORE_START}) {
    SCOPED_TRACE(how);
    term_ = std::make_unique<RunningTerminal>();
    finished_ = false;
    Pixmap p = make_desktop();
    name_desktop(p);
    if (how == FREED_BEFORE_START) {
      XFreePixmap(d(), p);
      XSync(d(), False);
    }
    start({"-O", "-W"});
    ASSERT_FALSE(HasFatalFailure());
    if (how != FREED_BEFORE_START) {
      EXPECT_TRUE(pixel_becomes(300, 200, DESKTOP)) << hex(pixel(300, 200));
      if (how == DELETED) {
        XDeleteProperty(d(), x_->root(), XInternAtom(d(), "_XROOTPMAP_ID", False));
      } else {
        XFreePixmap(d(), p);
        name_desktop(p);
      }
      XSync(d(), False);
    }
    EXPECT_TRUE(pixel_becomes(300, 200, WHITE)) << hex(pixel(300, 200));
    // A move re-cuts the background: still plain, and no second message.
    XMoveWindow(d(), term_->window(), 37, 41);
    XSync(d(), False);
    usleep(300 * 1000);
    EXPECT_EQ(pixel(300, 200), WHITE);
    expect_usable();
    ProcessResult r = finish();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, DESKTOP_LOST);
    if (how == DELETED) XFreePixmap(d(), p);
    XDeleteProperty(d(), x_->root(), XInternAtom(d(), "_XROOTPMAP_ID", False));
    XSync(d(), False);
  }
}

// The dump name taken by a link or by another user's file (the tests run as
// root, whom the file's permissions would let write): refused with a message,
// the file left alone.
TEST_F(Faults, ATakenDumpNameIsRefused) {
  struct Case {
    const char* what;
    bool link;
    std::string err_tail;
  } cases[] = {
      {"link", true, " (Too many levels of symbolic links)\n"},
      {"other user's file", false, " (not a regular file of this user)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    term_ = std::make_unique<RunningTerminal>();
    finished_ = false;
    ASSERT_TRUE(term_->start(server_.display(), {}, "printf '\\033[?25lready'\n", true, {},
                             shell_wait_for("go") +
                                 "printf '\\033]10;[menu:Demo]\\007\\033]10;/File\\007"
                                 "\\033]10;{Quit}exit\\\\r\\007\\033]10;[done]\\007"
                                 "\\033]10;[dump]\\007'\n" +
                                 shell_wait_for("end")))
        << term_->process().wait(0).err;
    std::string name = "/tmp/Orvex-" + std::to_string(term_->process().pid());
    std::string target = files_.file("target");
    write_file(target, "untouched\n");
    unlink(name.c_str());
    if (c.link) {
      ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    } else {
      write_file(name, "someone else's\n");
      ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
    }
    touch(term_->dir().file("stop"));
    touch(term_->dir().file("go"));
    usleep(500 * 1000);
    ProcessResult r = finish();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "Orvex:  unable to write the menu dump " + name + c.err_tail);
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    if (c.link) {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(read_file(target), "untouched\n");
    } else {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(read_file(name), "someone else's\n");
    }
    unlink(name.c_str());
  }
}

}  // namespace

namespace {

// A window far larger than the server can hold a pixmap for, while
// transparent: the plain background, and no run of protocol errors.
TEST_F(VanishingDesktop, AWindowTooLargeForAPixmapShowsThePlainBackground) {
  Pixmap p = make_desktop();
  name_desktop(p);
  start({"-O"});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(pixel_becomes(300, 200, DESKTOP)) << hex(pixel(300, 200));
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(d(), term_->window(), &root, &x, &y, &w, &h, &border, &depth);
  XResizeWindow(d(), term_->window(), 65000, 65000);
  XSync(d(), False);
  EXPECT_TRUE(pixel_becomes(300, 200, WHITE)) << hex(pixel(300, 200));
  XResizeWindow(d(), term_->window(), w, h);
  XSync(d(), False);
  EXPECT_TRUE(pixel_becomes(300, 200, DESKTOP)) << hex(pixel(300, 200));
  expect_usable("7x14", 7, 14, DESKTOP);
  ProcessResult r = finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  XFreePixmap(d(), p);
  XDeleteProperty(d(), x_->root(), XInternAtom(d(), "_XROOTPMAP_ID", False));
}

}  // namespace
