// The terminal binary reading its configuration under a test X server: a
// theme in a scratch HOME that sets the title, colours and size, the command
// line over the file, chosen themes and plain files, errors in a file, and a
// start with nothing installed.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

// Checks how the terminal picks and applies its configuration by running it and looking at it from
// outside. A test that needs a file writes it below the scratch HOME of its RunningTerminal before
// calling start(), since the terminal has to find it as it starts. The results are then read from
// the window title, from the environment the child received and, in the first test, from the
// pixels. Last, finish() hands back standard error, which is compared whole, so an unexpected
// warning fails the test as surely as a missing one.
class ConfigX : public XSessionTest {
 protected:
  // A window without a title gives an empty string. Xlib allocates the name, so it is copied
  // before XFree releases it.
  std::string title_of(Window w) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(d(), w, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
  }
};

// Writes a file below dir, making its directories.
void write_file(const std::string& dir, const std::string& relative, const std::string& text) {
  std::string path = dir + "/" + relative;
  // The search starts behind dir and its slash, so dir itself must exist already. For
  // ".Orvex/my.cfg" only ".Orvex" is made, as no slash follows the file name. A directory that
  // exists makes mkdir fail harmlessly, which lets one HOME take several themes.
  for (size_t at = path.find('/', dir.size() + 1); at != std::string::npos;
       at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0700);
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // terminal is started.
  std::ofstream(path) << text;
}

// Only what the scratch HOME holds: no ORVEXPATH, no themes along PATH.
const EnvChanges NOTHING_INSTALLED = {{"ORVEXPATH", std::nullopt}, {"PATH", "/usr/bin:/bin"}};

// Colour 4 and the background are the same colour written two ways: 51 is 0x33 and 102 is 0x66,
// giving #003366.
const char* const COLOUR_THEME =
    "<Orvex-0.8.8>\n"
    "begin main\n"
    "  begin color\n"
    "    color 3 255 255 0\n"
    "    color 4 0 51 102\n"
    "    foreground 3\n"
    "    background #003366\n"
    "  end\n"
    "  begin attributes\n"
    "    title 'From the theme'\n"
    "    geometry 40x10\n"
    "  end\n"
    "end\n";

TEST_F(ConfigX, ThemeInHomeSetsTitleColoursAndSize) {
  RunningTerminal term;
  write_file(term.dir().path(), ".Orvex/themes/Orvex/MAIN", COLOUR_THEME);
  ASSERT_TRUE(
      term.start(server_.display(), {}, "stty size > \"$HOME/size\"", true, NOTHING_INSTALLED));
  EXPECT_EQ(title_of(term.window()), "From the theme");
  // The geometry is columns by rows, but stty prints rows first, so 40x10 reads back as "10 40".
  EXPECT_EQ(read_file(term.dir().file("size")), "10 40\n");
  // The background was set by value, not by number, yet it is expected to be reported as 4 because
  // it equals that palette entry.
  EXPECT_EQ(term.env_value("COLORFGBG"), "3;default;4");
  EXPECT_EQ(term.env_value("ORVEX_THEME_ROOT"), term.dir().path() + "/.Orvex/themes/Orvex");

  // The blank cells show the theme's background.
  Window text = find_text_window(d(), term.window());
  ASSERT_NE(text, 0u);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d(), text, &a));
  // Drawing happens in another process, so the pixels are polled rather than read once.
  EXPECT_TRUE(wait_until([&] {
    // An 8 by 8 block near the bottom right corner, away from text at the top left.
    Pixels p = grab_pixels(d(), text, a.width - 20, a.height - 12, 8, 8);
    for (uint32_t rgb : p.rgb)
      if (rgb != 0x003366) return false;
    return true;
  }));
  save_screenshot(server_.display(), term.window(), "config-theme");
  ProcessResult r = term.finish();
  EXPECT_EQ(r.err, "");
}

TEST_F(ConfigX, CommandLineTitleWinsOverTheFile) {
  RunningTerminal term;
  write_file(term.dir().path(), ".Orvex/themes/Orvex/MAIN", COLOUR_THEME);
  ASSERT_TRUE(
      term.start(server_.display(), {"-T", "From the command line"}, "", true, NOTHING_INSTALLED));
  EXPECT_EQ(title_of(term.window()), "From the command line");
  EXPECT_EQ(term.finish().err, "");
}

TEST_F(ConfigX, ChosenThemeIsReadAndNamedToTheChild) {
  // Both spellings of the option must behave alike; each round gets a terminal and HOME of its
  // own.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-t", "dark"}, std::vector<std::string>{"--theme=dark"}}) {
    SCOPED_TRACE(options[0]);
    RunningTerminal term;
    // The default theme is present too, so the title "Dark" can only come from the choice.
    write_file(term.dir().path(), ".Orvex/themes/Orvex/MAIN", COLOUR_THEME);
    write_file(term.dir().path(), ".Orvex/themes/dark/MAIN",
               "<Orvex-0.8.8>\nbegin main\nbegin attributes\ntitle Dark\nend\nend\n");
    ASSERT_TRUE(term.start(server_.display(), options, "", true, NOTHING_INSTALLED));
    EXPECT_EQ(term.env_value("ORVEX_THEME_ROOT"), term.dir().path() + "/.Orvex/themes/dark");
    EXPECT_EQ(title_of(term.window()), "Dark");
    EXPECT_EQ(term.finish().err, "");
  }
}

TEST_F(ConfigX, PlainFileIsFoundAlongThePath) {
  RunningTerminal term;
  write_file(term.dir().path(), ".Orvex/my.cfg",
             "<Orvex-0.8.8>\nbegin main\nbegin attributes\ntitle Plain\nend\nend\n");
  ASSERT_TRUE(term.start(server_.display(), {"-X", "my.cfg"}, "", true, NOTHING_INSTALLED));
  EXPECT_EQ(title_of(term.window()), "Plain");
  EXPECT_EQ(term.env_value("ORVEX_THEME_ROOT"), "");
  EXPECT_EQ(term.finish().err, "");
}

TEST_F(ConfigX, ErrorsAreReportedAndTheRestApplies) {
  RunningTerminal term;
  write_file(term.dir().path(), ".Orvex/themes/Orvex/MAIN",
             "<Orvex-0.8.8>\n"
             "begin main\n"
             "begin attributes\n"
             "title \"Despite errors\"\n"
             "bogus value\n"
             "end\n"
             "begin nothing\n"
             "ignored\n"
             "end\n"
             "stray line\n");
  ASSERT_TRUE(term.start(server_.display(), {}, "", true, NOTHING_INSTALLED));
  EXPECT_EQ(title_of(term.window()), "Despite errors");
  ProcessResult r = term.finish();
  EXPECT_EQ(r.err,
            "Orvex:  parse error in file MAIN, line 5:  Attribute \"bogus value\" is not valid "
            "within context attributes\n"
            "Orvex:  parse error in file MAIN, line 7:  Undefined subcontext \"nothing\" within "
            "context main\n"
            "Orvex:  parse error in file MAIN, line 10:  No established context to parse "
            "\"stray line\"\n");
}

// Includes of a FIFO (nobody writes it) and of /dev/zero are reported and
// passed over: the terminal starts with the rest of its theme.
TEST_F(ConfigX, IncludesOfAFifoAndADeviceStartTheTerminalWithAMessage) {
  RunningTerminal term;
  const std::string fifo = term.dir().file("fifo.cfg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_file(term.dir().path(), ".Orvex/themes/Orvex/MAIN",
             "<Orvex-0.8.8>\n"
             "begin main\n"
             "%include " +
                 fifo +
                 "\n"
                 "%include /dev/zero\n"
                 "begin attributes\n"
                 "title \"Started anyway\"\n"
                 "end\n"
                 "end\n");
  ASSERT_TRUE(term.start(server_.display(), {}, "", true, NOTHING_INSTALLED));
  EXPECT_EQ(title_of(term.window()), "Started anyway");
  ProcessResult r = term.finish();
  EXPECT_EQ(r.err, "Orvex:  I/O error in file MAIN, line 3:  Unable to open %include file " + fifo +
                       " (not a regular file), continuing\n"
                       "Orvex:  I/O error in file MAIN, line 4:  Unable to open %include file "
                       "/dev/zero (not a regular file), continuing\n");
}

TEST_F(ConfigX, NothingInstalledReportsTheSearchAndRuns) {
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {}, "", true, NOTHING_INSTALLED));
  EXPECT_EQ(title_of(term.window()), "Orvex 0.8.8");
  ProcessResult r = term.finish();
  // The last two entries are the PATH set in NOTHING_INSTALLED; changing it there changes this
  // list.
  EXPECT_EQ(r.err,
            "Orvex:  unable to find/open config file MAIN, I looked in:\n"
            "\t.\n\t~/.Orvex/themes\n\t~/.Orvex\n\t/XFree86/lib/X11/Orvex/themes\n"
            "\t/XFree86/lib/X11/Orvex\n\t/usr/bin\n\t/bin\n"
            "Orvex:  ...continuing with defaults\n");
}

TEST_F(ConfigX, RepositoryThemeIsFoundThroughOrvexPath) {
  // As the run script starts it: ORVEXPATH names the repository's themes.
  RunningTerminal term;
  ASSERT_TRUE(term.start(server_.display(), {}, ""));
  EXPECT_EQ(term.env_value("ORVEX_THEME_ROOT"), std::string(ORVEX_SOURCE_DIR) + "/themes/Orvex");
  EXPECT_EQ(term.finish().err, "");
}

}  // namespace
