// The configuration reader driven with real files in a scratch tree and a
// scratch HOME: the search for themes and plain files, the reading loop with
// its contexts and includes, and line expansion, with standard error caught.
#include "config/reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/options.h"
#include "core/main.h"
#include "support/mem.h"
#include "xwin/xwin.h"

namespace {

// Keeps an unset variable apart from an empty one, and copies the text, since a later setenv may
// invalidate what getenv returned.
std::optional<std::string> env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The counterpart of env: a missing value removes the variable, so saving and restoring brings
// back the unset state too.
void set_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// Callback for nftw; a nonzero result, as from a failed remove, ends the walk. It needs a
// depth-first walk, because a directory can be removed only once it is empty.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

std::string current_directory() {
  char here[PATH_MAX];
  return getcwd(here, sizeof here) != nullptr ? here : "";
}

// The count includes ".", ".." and the descriptor that opendir itself uses. These are the same in
// every call, so only the difference between two counts has a meaning.
int open_descriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) count++;
    closedir(dir);
  }
  return count;
}

// A scratch tree with work/ (the startup directory) and home/ (HOME), the
// search variables cleared, and standard error caught while the reader runs.
class ConfigReader : public testing::Test {
 protected:
  // The working directory, the variables and initial_cwd are saved before anything is changed, as
  // the reader alters all three. A variable that a test sets beyond those listed here must be
  // unset by that test.
  void SetUp() override {
    saved_cwd_ = current_directory();
    for (const char* name : {"HOME", "ORVEXPATH", "PATH", "ORVEX_THEME_ROOT", "TMPDIR"})
      saved_env_.emplace_back(name, env(name));
    std::memcpy(saved_initial_, initial_cwd, sizeof initial_cwd);
    char name[] = "/tmp/orvex-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    mkdir((root_ + "/work").c_str(), 0700);
    mkdir((root_ + "/home").c_str(), 0700);
    mkdir((root_ + "/tmp").c_str(), 0700);
    setenv("HOME", home().c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    // The directories in ORVEXPATH and PATH are searched as well, so both are cleared to keep the
    // machine's own files out of the tests. Tests that run commands set PATH again.
    unsetenv("ORVEXPATH");
    unsetenv("PATH");
    unsetenv("ORVEX_THEME_ROOT");
    ASSERT_EQ(chdir(work().c_str()), 0);
    theme_name = nullptr;
    config_file_name = nullptr;
    config_file_index = 1;
    config_file_stack[1] = {nullptr, "MAIN", 1, 0};
  }

  void TearDown() override {
    // The process leaves the scratch tree before the tree is removed at the end.
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_cwd_;
    for (auto& [name, value] : saved_env_) set_env(name.c_str(), value);
    std::memcpy(initial_cwd, saved_initial_, sizeof initial_cwd);
    mem_free(theme_name);
    theme_name = nullptr;
    // Only cleared, not released, because the tests point it at string literals.
    config_file_name = nullptr;
    // FTW_DEPTH hands over the contents before their directory, which remove_entry depends on;
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }

  std::string work() const { return root_ + "/work"; }
  std::string home() const { return root_ + "/home"; }

  // Writes a file under the scratch tree, making its directories.
  void write(const std::string& relative, const std::string& text) {
    // The search for "/" starts behind the root, which already exists. For "work/Orvex/MAIN" it
    // makes work and then work/Orvex; the failure of mkdir on a directory that is already there is
    // ignored.
    std::string path = root_ + "/" + relative;
    for (size_t at = path.find('/', root_.size() + 1); at != std::string::npos;
         at = path.find('/', at + 1))
      mkdir(path.substr(0, at).c_str(), 0700);
    std::ofstream(path, std::ios::binary) << text;
  }

  // Calls body with standard error going to a file and returns what it wrote.
  template <typename Body>
  std::string catch_stderr(Body body) {
    // Text still in the buffer belongs to the real standard error, so it is flushed before
    // descriptor 2 is switched. Working on the descriptor rather than the stream also catches what
    // child processes write.
    std::fflush(stderr);
    std::string path = root_ + "/stderr";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int saved = dup(2);
    dup2(fd, 2);
    body();
    // Flushed again before switching back, or buffered messages would go to the real standard
    // error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // The main context's message ends in an empty line of its own; the
    // reader's messages are compared without such lines.
    for (size_t at; (at = text.find("\n\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

  std::string read() {
    return catch_stderr([] { read_config(); });
  }

  // A theme Orvex in the startup directory holding MAIN with these lines.
  std::string read_main(const std::string& lines) {
    write("work/Orvex/MAIN", "<Orvex-0.8.8>\n" + lines);
    return read();
  }

  std::string root_;

 private:
  std::string saved_cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  char saved_initial_[sizeof initial_cwd];
};

const std::string ERR = "Orvex:  parse error in file MAIN, line ";

// --- The search

TEST_F(ConfigReader, ThemeInHomeIsUsedWithItsDirectoryAndRoot) {
  // "hello" is no attribute, so the report about it proves that this very file was read. Many
  // tests below use such an unknown word as a marker.
  write("home/.Orvex/themes/Orvex/MAIN", "<Orvex-0.8.8>\nbegin main\nhello\nend\n");
  std::string err = read();
  EXPECT_EQ(err.find(ERR + "3:  Attribute \"hello\" is not valid within context main"), 0u) << err;
  // The reader leaves the process in the theme directory, where the theme's relative names
  // resolve; initial_cwd keeps the directory the process started in.
  EXPECT_EQ(current_directory(), home() + "/.Orvex/themes/Orvex");
  EXPECT_EQ(env("ORVEX_THEME_ROOT").value_or(""), home() + "/.Orvex/themes/Orvex");
  EXPECT_STREQ(initial_cwd, work().c_str());
}

TEST_F(ConfigReader, ChosenThemeThenTheFallBacks) {
  // The fall-backs are looked for where the failed attempt left the process,
  // so they are put where an absolute element finds them.
  setenv("ORVEXPATH", (root_ + "/themes").c_str(), 1);
  struct Case {
    const char* what;
    const char* theme;
    std::vector<std::string> themes;  // directories holding a valid MAIN
    std::string used;                 // the theme directory read
  };
  // A chosen theme is tried first, then Orvex, then DEFAULT. In the second case both fall-backs
  // exist and Orvex wins; in the last, "dark" exists but was not chosen, so it is not used.
  const Case cases[] = {
      {"the chosen theme", "dark", {"work/dark", "work/Orvex"}, "work/dark"},
      {"no such theme: Orvex", "dark", {"themes/Orvex", "themes/DEFAULT"}, "themes/Orvex"},
      {"no Orvex either: DEFAULT", "dark", {"themes/DEFAULT"}, "themes/DEFAULT"},
      {"no theme chosen", nullptr, {"work/dark", "work/Orvex"}, "work/Orvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& t : c.themes) write(t + "/MAIN", "<Orvex-0.8.8>\n");
    // The previous case left the process in a theme directory that has since been removed, so
    // every case has to return to work/ first.
    ASSERT_EQ(chdir(work().c_str()), 0);
    // A heap copy, because the name is passed to free after the read.
    theme_name = c.theme != nullptr ? strdup(c.theme) : nullptr;
    EXPECT_EQ(read(), "");
    EXPECT_EQ(current_directory(), root_ + "/" + c.used);
    EXPECT_EQ(env("ORVEX_THEME_ROOT").value_or(""), root_ + "/" + c.used);
    EXPECT_STREQ(initial_cwd, work().c_str());
    free(theme_name);
    theme_name = nullptr;
    // Themes of one case must not be found by the next; "DEFAULT" could not be reached while an
    // Orvex remained.
    for (const std::string& t : c.themes) {
      remove((root_ + "/" + t + "/MAIN").c_str());
      rmdir((root_ + "/" + t).c_str());
    }
  }
}

// The first file lacks the version line, so the search goes on to the next place instead of
// stopping with an error. The second shows that the line is recognized in small letters too.
TEST_F(ConfigReader, FileWithoutVersionLineIsPassedOver) {
  write("work/Orvex/MAIN", "begin main\n");
  write("home/.Orvex/themes/Orvex/MAIN", "<orvex-0.8.8>\nbegin main\nfrom home\nend\n");
  std::string err = read();
  EXPECT_NE(err.find("\"from home\""), std::string::npos) << err;
  EXPECT_EQ(current_directory(), home() + "/.Orvex/themes/Orvex");
}

TEST_F(ConfigReader, PlainFileAfterTheThemeAttempts) {
  config_file_name = const_cast<char*>("my.cfg");
  // The theme does not exist, so the theme attempts fail and the plain file in ~/.Orvex is used.
  // The name is then cleared and no theme root is set, which tells later code that no theme is in
  // use.
  theme_name = strdup("dark");
  write("home/.Orvex/my.cfg", "<Orvex-0.8.8>\nbegin main\nplain\nend\n");
  std::string err = read();
  EXPECT_NE(err.find("parse error in file my.cfg, line 3:  Attribute \"plain\""), std::string::npos)
      << err;
  EXPECT_EQ(theme_name, nullptr);  // no theme was found
  EXPECT_EQ(env("ORVEX_THEME_ROOT"), std::nullopt);

  // The theme attempts look for the same name inside theme directories first.
  write("home/.Orvex/themes/Orvex/my.cfg", "<Orvex-0.8.8>\nbegin main\nin theme\nend\n");
  // The first read changed the directory, so the second search must start from work/ again to go
  // through the same steps.
  ASSERT_EQ(chdir(work().c_str()), 0);
  err = read();
  EXPECT_NE(err.find("\"in theme\""), std::string::npos) << err;
  config_file_name = nullptr;
}

TEST_F(ConfigReader, FailedStepsAreNotUndone) {
  // "~/.Orvex" leaves the process in HOME, so the relative element that
  // follows it is found there.
  setenv("ORVEXPATH", "themes", 1);
  // Nothing lies in work/themes, so finding this file depends on the change of directory made by
  // the earlier, failed element.
  write("home/themes/Orvex/MAIN", "<Orvex-0.8.8>\n");
  EXPECT_EQ(read(), "");
  EXPECT_EQ(current_directory(), home() + "/themes/Orvex");
  EXPECT_EQ(env("ORVEX_THEME_ROOT").value_or(""), home() + "/themes/Orvex");
}

TEST_F(ConfigReader, NothingFoundListsTheSearchAndGoesOn) {
  // The built-in places come first and in this order, followed by the elements of ORVEXPATH and
  // then PATH. The X11 places are listed under these names even though the search maps them to the
  // installed data directory.
  const std::string fixed =
      "\t.\n\t~/.Orvex/themes\n\t~/.Orvex\n\t/XFree86/lib/X11/Orvex/themes\n"
      "\t/XFree86/lib/X11/Orvex\n";
  EXPECT_EQ(read(), "Orvex:  unable to find/open config file MAIN, I looked in:\n" + fixed +
                        "Orvex:  ...continuing with defaults\n");

  // ORVEXPATH may hold its elements apart with ":" as PATH does, or ";".
  setenv("ORVEXPATH", (root_ + "/none:;" + root_ + "/also").c_str(), 1);
  // The empty element between ":" and ";" in ORVEXPATH produces no line of its own, and the two
  // PATH entries come last.
  setenv("PATH", "/nowhere:/not/either", 1);
  config_file_name = const_cast<char*>("my.cfg");
  EXPECT_EQ(read(), "Orvex:  unable to find/open config file my.cfg, I looked in:\n" + fixed +
                        "\t" + root_ + "/none\n\t" + root_ + "/also\n\t/nowhere\n\t/not/either\n" +
                        "Orvex:  ...continuing with defaults\n");
  config_file_name = nullptr;
}

TEST_F(ConfigReader, NewerVersionsWarnByCharacterComparison) {
  const std::string warning =
      "Orvex:  warning:  config file is designed for a newer version of Orvex\n";
  struct Case {
    const char* line;
    bool theme_warns, plain_warns;
  };
  // The comparison goes character by character, not by number. "0.10.0" counts as older than
  // "0.8.8" because "1" sorts before "8". For "<Orvex-0.8>" a theme compares "0.8", which ends
  // early and so is older; a plain file compares "0.8>", and ">" sorts after ".", so it is taken
  // as newer and warned about.
  const Case cases[] = {
      {"<Orvex-0.9.0>", true, true},
      {"<Orvex-0.8.8>", false, false},
      {"<Orvex-0.8.7>", false, false},
      {"<Orvex-0.10.0>", false, false},
      // A theme's line is cut at ">" first; a plain file's is not.
      {"<Orvex-0.8>", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("work/Orvex/MAIN", std::string(c.line) + "\n");
    ASSERT_EQ(chdir(work().c_str()), 0);
    EXPECT_EQ(read(), c.theme_warns ? warning : "");
    // The theme file has to go before the second half: theme attempts come first, and the plain
    // file in ~/.Orvex would not be reached.
    remove((work() + "/Orvex/MAIN").c_str());
    write("home/.Orvex/MAIN", std::string(c.line) + "\n");
    ASSERT_EQ(chdir(work().c_str()), 0);
    EXPECT_EQ(read(), c.plain_warns ? warning : "");
    remove((home() + "/.Orvex/MAIN").c_str());
  }
}

TEST_F(ConfigReader, WithoutHomeTheHomeElementsArePassedOver) {
  unsetenv("HOME");
  // Without HOME the "~" is replaced by nothing, so "x ~/y" is reported as "x /y". The file in
  // work/ is still found, as the startup directory does not depend on HOME.
  write("work/Orvex/MAIN", "<Orvex-0.8.8>\nbegin main\nx ~/y\nend\n");
  std::string err = read();
  EXPECT_NE(err.find("Attribute \"x /y\""), std::string::npos) << err;

  remove((work() + "/Orvex/MAIN").c_str());
  ASSERT_EQ(chdir(work().c_str()), 0);
  err = read();
  EXPECT_NE(err.find("unable to find/open config file MAIN"), std::string::npos) << err;
}

TEST_F(ConfigReader, InstalledDataDirectoryStandsForTheX11Tree) {
  const std::string data = ORVEX_DATA_DIR;
  const std::string parent = data.substr(0, data.rfind('/'));
  // The replacement respects whole path components. "OrvexOther" only begins like "Orvex", so it
  // goes to the parent of the data directory and does not become a name inside it. Elements
  // outside the X11 tree and relative ones come back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"/XFree86/lib/X11/Orvex/themes", data + "/themes"},
      {"/XFree86/lib/X11/Orvex", data},
      {"/XFree86/lib/X11/app-defaults", parent + "/app-defaults"},
      {"/XFree86/lib/X11/OrvexOther", parent + "/OrvexOther"},
      {"/usr/share/themes", "/usr/share/themes"},
      {"themes", "themes"},
  };
  for (const auto& [element, expected] : cases) {
    char out[PATH_MAX];
    EXPECT_EQ(map_search_element(element.c_str(), out, sizeof out), expected);
  }
}

TEST_F(ConfigReader, EveryFileIsClosedWhenDoneOrRejected) {
  write("work/Orvex/MAIN", "no version\n");
  // One read covers the different ways a file is finished with: the MAIN in work/ is rejected
  // during the search, "good" is read to its end, "bad" is rejected as an include, and the include
  // of MAIN itself runs into the nesting limit.
  write("home/.Orvex/themes/Orvex/MAIN",
        "<Orvex-0.8.8>\n%include good\n%include bad\n%include MAIN\n");
  write("home/.Orvex/themes/Orvex/good", "<Orvex-0.8.8>\n");
  write("home/.Orvex/themes/Orvex/bad", "not a configuration file\n");
  int before = open_descriptors();
  read();
  EXPECT_EQ(open_descriptors(), before);
}

// --- The reading loop

TEST_F(ConfigReader, ContextsOpenCloseAndReport) {
  struct Case {
    const char* what;
    std::string lines;
    std::string err;
  };
  const Case cases[] = {
      {"nested contexts close back to none",
       "begin main\nbegin color\nbogus red\nend\nend\nstray\n",
       ERR + "4:  Attribute \"bogus red\" is not valid within context color\n" + ERR +
           "7:  No established context to parse \"stray\"\n"},
      {"a subcontext at the top", "begin color\nforeground red\n",
       ERR + "2:  subcontext color is not valid outside context main\n" + ERR +
           "3:  No established context to parse \"foreground red\"\n"},
      {"an undefined context is skipped and its end closes main",
       "begin main\nbegin foo\nx y\nbegin color\nend\nbegin color\n",
       ERR + "3:  Undefined subcontext \"foo\" within context main\n" + ERR +
           "7:  subcontext color is not valid outside context main\n"},
      {"a subcontext inside another", "begin main\nbegin color\nbegin misc\nend\nend\n",
       ERR + "4:  subcontext misc is not valid within context color\n"},
      {"main inside main", "begin main\nbegin main\nend\n",
       ERR + "3:  subcontext main is not valid within context main\n"},
      {"capital letters make attribute lines", "Begin main\nEND\n",
       ERR + "2:  No established context to parse \"Begin main\"\n" + ERR +
           "3:  No established context to parse \"END\"\n"},
      {"names compare without case, blanks and comments",
       "begin MAIN\n\n   # note\n\tbegin Color  \nbogus # not a comment\n   end\nend   \n",
       ERR + "6:  Attribute \"bogus # not a comment\" is not valid within context color\n"},
      {"an end with nothing open", "end\nbegin main\nend\nend here\n",
       ERR + "2:  No established context to end\n" + ERR + "5:  No established context to end\n"},
      {"the end of an undefined context at the top", "begin foo\nx\nend\ny\n",
       ERR + "2:  Undefined subcontext \"foo\" within context none\n" + ERR +
           "5:  No established context to parse \"y\"\n"},
      {"an unknown directive", "%define x\n% include\n",
       ERR + "2:  Undefined macro \"%define x\"\n" + ERR + "3:  Undefined macro \"% include\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir(work().c_str()), 0);
    EXPECT_EQ(read_main(c.lines), c.err);
    EXPECT_EQ(context_index, 0);
  }
}

TEST_F(ConfigReader, AttributeLinesReachTheirHandlersExpanded) {
  // Single quotes keep "~" and "$HOME" as they are and are themselves dropped from the stored
  // title, while the unquoted name is expanded to a path under HOME.
  EXPECT_EQ(read_main("begin main\nbegin color\nforeground red\nend\nbegin attributes\n"
                      "title '~/x $HOME'\nname ~/n\nend\nend\n"),
            "");
  EXPECT_STREQ(color_names[COLOR_FG], "red");
  EXPECT_STREQ(title_text, "~/x $HOME");
  // The check for null is needed because building a std::string from a null pointer is undefined.
  EXPECT_EQ(std::string(app_name != nullptr ? app_name : ""), home() + "/n");
  EXPECT_EQ(context_index, 0);
  // This fixture does not save the option variables, so the test releases what the handlers stored
  // and clears the pointers; later tests would otherwise see these values.
  for (char** stored : {&color_names[COLOR_FG], &title_text, &app_name}) {
    mem_free(*stored);
    *stored = nullptr;
  }
}

TEST_F(ConfigReader, OverlongLinesAreReportedOnce) {
  // The longest line that fits has 20478 characters and its line end; a last
  // line needs no line end.
  const std::string longest(CONFIG_LINE_SIZE - 2, 'y');
  std::string err =
      read_main(std::string(30000, 'x') + "\nbegin main\n" + longest + "\nnext\nend\nlast");
  EXPECT_EQ(err, ERR + "2:  line too long\n" + ERR + "4:  Attribute \"" + longest +
                     "\" is not valid within context main\n" + ERR +
                     "5:  Attribute \"next\" is not valid within context main\n" + ERR +
                     "7:  No established context to parse \"last\"\n");
}

TEST_F(ConfigReader, IncludesReadInTheIncludingContext) {
  write("work/Orvex/only-version", "<Orvex-0.8.8>\n");
  write("work/Orvex/not-config", "begin main\n");
  write("work/Orvex/opens", "<Orvex-0.8.8>\nbegin color\n");
  write("work/Orvex/newer", "<Orvex-0.9.1>\nbogus\n");
  setenv("PART", "opens", 1);
  // The directive's name may follow blanks, is compared without case, and its file name is
  // expanded, so "%  INCLUDE $PART" reads "opens". A rejected, missing or newer file does not stop
  // the lines after it.
  std::string err = read_main(
      "begin main\n%include only-version\n%include not-config\n%include missing\n"
      "%  INCLUDE $PART\nin color\nend\n%include newer\nend\n");
  EXPECT_EQ(err,
            "Orvex:  parse error in file not-config:  Not a valid Orvex config file.  This file "
            "will be ignored.\n"
            "Orvex:  I/O error in file MAIN, line 5:  Unable to open %include file missing (No "
            "such file or directory), continuing\n" +
                ERR + "7:  Attribute \"in color\" is not valid within context color\n" +
                "Orvex:  warning:  %included file newer is designed for a newer version of "
                "Orvex\n"
                "Orvex:  parse error in file newer, line 2:  Attribute \"bogus\" is not valid "
                "within context main\n");
  // PART is not among the variables the fixture restores.
  unsetenv("PART");
}

// A FIFO or a device would block the start for good (a FIFO without a
// writer) or feed it without end: each is named and passed over.  The alarm
// ends the test program should an open or a read hang again.
TEST_F(ConfigReader, IncludesOfFifosAndDevicesAreReportedAndPassedOver) {
  // The directory must exist before the FIFO can be made in it; write, which would create it, is
  // called only later.
  mkdir((work() + "/Orvex").c_str(), 0700);
  ASSERT_EQ(mkfifo((work() + "/Orvex/fifo").c_str(), 0600), 0);
  write("work/Orvex/after", "<Orvex-0.8.8>\nbegin color\n");
  alarm(20);
  std::string err = read_main(
      "begin main\n%include fifo\n%include /dev/zero\n%include /dev/null\n%include /tmp\n"
      "%include after\nin color\nend\nend\n");
  alarm(0);
  const std::string io = "Orvex:  I/O error in file MAIN, line ";
  EXPECT_EQ(err,
            io + "3:  Unable to open %include file fifo (not a regular file), continuing\n" + io +
                "4:  Unable to open %include file /dev/zero (not a regular file), "
                "continuing\n" +
                io +
                "5:  Unable to open %include file /dev/null (not a regular file), "
                "continuing\n" +
                io + "6:  Unable to open %include file /tmp (not a regular file), continuing\n" +
                ERR + "8:  Attribute \"in color\" is not valid within context color\n");
  // Back at the bottom entry, so none of the refused files was left on the stack.
  EXPECT_EQ(config_file_index, 1);
}

TEST_F(ConfigReader, SearchNamesAFifoAndGoesOnToTheNextTheme) {
  mkdir((work() + "/Orvex").c_str(), 0700);
  // This FIFO lies in the place that is searched first, so the reader has to deal with it before
  // it can reach the theme in HOME.
  ASSERT_EQ(mkfifo((work() + "/Orvex/MAIN").c_str(), 0600), 0);
  write("home/.Orvex/themes/Orvex/MAIN", "<Orvex-0.8.8>\nbegin main\nhello\nend\n");
  alarm(20);
  std::string err = read();
  alarm(0);
  EXPECT_EQ(err, "Orvex:  Unable to open config file " + work() +
                     "/Orvex/MAIN (not a regular file), continuing\n"
                     "Orvex:  parse error in file MAIN, line 3:  Attribute \"hello\" is not "
                     "valid within context main\n");
  EXPECT_EQ(current_directory(), home() + "/.Orvex/themes/Orvex");
}

TEST_F(ConfigReader, SelfIncludeStopsAtTheLimitOnce) {
  std::string err = read_main("%include MAIN\nbegin main\nbegin color\nend\nend\n");
  EXPECT_EQ(err,
            "Orvex:  parse error in file MAIN, line 2:  %include file MAIN is nested too "
            "deeply, continuing\n");
  EXPECT_EQ(config_file_index, 1);
  EXPECT_EQ(context_index, 0);

  // Two include lines still give one report per chain from the top file,
  // not one per path through the chain.
  ASSERT_EQ(chdir(work().c_str()), 0);
  err = read_main("%include MAIN\n%include MAIN\n");
  size_t reports = 0;
  // Moving on by one character makes the next search begin behind the start of the last match.
  for (size_t at = 0; (at = err.find("nested too deeply", at)) != std::string::npos; at++)
    reports++;
  EXPECT_EQ(reports, 2u) << err;
}

TEST_F(ConfigReader, IncludesAreFollowedWhileSkipping) {
  write("work/Orvex/opens", "<Orvex-0.8.8>\nseen\n");
  // The lines of an included file are not skipped along with the context around the include:
  // "seen" is judged within main and reported. Once the file ends skipping resumes, so "skipped"
  // gives no message.
  std::string err = read_main("begin main\nbegin nothing\n%include opens\nskipped\nend\n");
  EXPECT_EQ(err, ERR + "3:  Undefined subcontext \"nothing\" within context main\n" +
                     "Orvex:  parse error in file opens, line 2:  Attribute \"seen\" is not valid "
                     "within context main\n");
}

// --- Expansion

class ConfigExpansion : public ConfigReader {
 protected:
  // The expanded line, or "(stopped)" when the expansion stopped.
  std::string expand(const std::string& text) {
    // The expansion works in place and may lengthen the line, so it gets a buffer of full size
    // rather than one of the text's length. The zeros also end the text, since std::string::copy
    // adds no terminator.
    std::vector<char> line(CONFIG_LINE_SIZE, '\0');
    text.copy(line.data(), CONFIG_LINE_SIZE - 1);
    char* result = expand_config_line(line.data());
    std::string out = line.data();
    if (result == nullptr) {
      // Callers go on to parse a line whose expansion stopped, so it must not be half changed.
      EXPECT_EQ(out, text.substr(0, CONFIG_LINE_SIZE - 1)) << "a stopped line stays as it was";
      return "(stopped)";
    }
    return out;
  }
};

TEST_F(ConfigExpansion, VariablesQuotesEscapesAndFunctions) {
  setenv("HOME", "/h", 1);
  setenv("ORVEX_T", "v", 1);
  // 127 characters are the longest variable name that is read. One more is left in the line: the
  // name followed by "Z" gives "LZ", and in braces the closing one remains as well, giving "LZ}".
  const std::string long_name(127, 'N');
  setenv(long_name.c_str(), "L", 1);
  struct Case {
    std::string in, out;
  };
  // "$ORVEX_Tx" names a different, unset variable and yields nothing, as do unset names and a lone
  // "$"; a missing ")" after a name is tolerated. Function names count only as a whole, so
  // "%execute(x)" just loses its "%". Within single quotes functions still run and their arguments
  // are expanded, but a plain $HOME stays. "\b" removes the character before it: "ab" becomes "a",
  // c is added and removed, then a goes, further ones find nothing, and "d" remains.
  const Case cases[] = {
      {"title ~/x:$HOME", "title /h/x:/h"},
      {"title '~/x $HOME'", "title '~/x $HOME'"},
      {"a \"~\" b", "a \"/h\" b"},
      {"$(ORVEX_T)/${ORVEX_T}/$ORVEX_T.$ORVEX_Tx|$UNSET_VARIABLE|$|$(ORVEX_T", "v/v/v.|||v"},
      {"$" + long_name + "Z", "LZ"},
      {"${" + long_name + "Z}", "LZ}"},
      {"${" + long_name + "}", "L"},
      {"name %appname ()", "name Orvex-0.8.8"},
      {"name %appname)", "name appname)"},
      {"%VERSION() %Version (x)", "0.8.8 0.8.8"},
      {"100% sure %", "100 sure "},
      {"a %exec(b (c) d) e", "a b (c) d e"},
      {"%exec(%exec($HOME))", "/h"},
      {"'%exec($HOME) $HOME'", "'/h $HOME'"},
      {"%execute(x)", "execute(x)"},
      {"%random()", ""},
      {"%random('one word')", "one word"},
      {"tab\\tx\\N\\e\\A\\F\\r\\v", "tab\tx\n\x1b\a\f\r\v"},
      {"ab\\bc\\b\\b\\b\\bd", "d"},
      {"\\$HOME \\~ \\% \\\\ \\q \\` \\'x", "$HOME ~ % \\ q ` 'x"},
      {"'a\\tb \\$ \\%exec(1)' \\t", "'a\\tb \\$ \\%exec(1)' \t"},
      {"'it\\'s' $ORVEX_T", "'it's' v"},
      {"ends in a backslash\\", "ends in a backslash"},
      {"'ends quoted\\", "'ends quoted"},
      {"a %exec(b", "(stopped)"},
      {"a %exec((b)", "(stopped)"},
      {"'%version(' x", "(stopped)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string err;
    std::string out;
    // The expansion runs inside the catcher, and its result leaves through the captured variable
    // because catch_stderr returns only the messages.
    err = catch_stderr([&] { out = expand(c.in); });
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.out == "(stopped)" ? ERR + "1:  Mismatched parentheses\n" : "");
  }
  unsetenv("ORVEX_T");
  unsetenv(long_name.c_str());
}

TEST_F(ConfigExpansion, HomeUnsetExpandsToNothing) {
  unsetenv("HOME");
  EXPECT_EQ(expand("a ~/x $HOME"), "a /x ");
}

TEST_F(ConfigExpansion, RandomChoosesEveryWordInTime) {
  std::vector<std::string> seen;
  // The quoted words count as one choice and lose their quotes. With 300 draws from three words,
  // missing one by chance is practically impossible if all are about equally likely.
  for (int i = 0; i < 300; i++) {
    std::string w = expand("%random(red green 'light blue')");
    ASSERT_TRUE(w == "red" || w == "green" || w == "light blue") << w;
    if (std::find(seen.begin(), seen.end(), w) == seen.end()) seen.push_back(w);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ConfigExpansion, BackquotedCommandsRunThroughTheShell) {
  setenv("PATH", "/usr/bin:/bin", 1);
  setenv("ORVEX_T", "from env", 1);
  struct Case {
    std::string in, out, err;
  };
  const std::string no_output =
      "Orvex:  warning:  Command at line 1 of file MAIN returned no output.\n";
  // Each run of white space in the output becomes one blank and the end is trimmed, so "one",
  // "two" on two lines become "one two". In the second case the leading blanks shrink to one,
  // which joins the blank after x. An unclosed backquote takes the rest of the line as the
  // command, so %version reaches printf unexpanded. What a command writes to standard error is
  // inserted too, and output ends at its first NUL byte.
  const Case cases[] = {
      {"x `printf 'one\\ntwo\\n'` y", "x one two y", ""},
      {"x `printf '  a \\t\\n\\n b'`", "x  a b", ""},
      {"x `echo $ORVEX_T ${ORVEX_T}`", "x from env from env", ""},
      {"x `printf %s 'quoted \\t' %version", "x quoted \\t%version", ""},
      {"x `echo oops >&2`", "x oops", ""},
      {"[`true`]", "[]", no_output},
      {"'`echo no`'", "'`echo no`'", ""},
      {"\\`echo no\\`", "`echo no`", ""},
      {"`printf 'a\\0b'` c", "a c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    std::string err = catch_stderr([&] { out = expand(c.in); });
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
  // Every temporary file is gone again.
  DIR* dir = opendir((root_ + "/tmp").c_str());
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (readdir(dir) != nullptr) entries++;
  closedir(dir);
  // Counting after all cases includes those whose commands printed nothing.
  EXPECT_EQ(entries, 2);  // "." and ".."
  unsetenv("ORVEX_T");
}

// Started with standard output or error closed, the temporary file takes
// that descriptor; the command must still write its output into it.
TEST_F(ConfigExpansion, CommandsWriteTheirOutputWithStandardStreamsClosed) {
  setenv("PATH", "/usr/bin:/bin", 1);
  for (int closed : {1, 2}) {
    SCOPED_TRACE(closed);
    // Flushed before the descriptor is closed, or buffered text would be lost or end up in the
    // file that takes its number.
    std::fflush(closed == 1 ? stdout : stderr);
    int saved = dup(closed);
    ASSERT_GE(saved, 0);
    close(closed);
    // Called without catch_stderr, which would open descriptor 2 again and undo the condition
    // under test.
    std::string out = expand("x `echo hi; echo there >&2`");
    // The stream is put back before the comparison, so a failure can be printed.
    dup2(saved, closed);
    close(saved);
    EXPECT_EQ(out, "x hi there");
  }
}

TEST_F(ConfigExpansion, OverlongCommandsStopAndLongResultsAreCut) {
  setenv("PATH", "/usr/bin:/bin", 1);
  std::string err;
  std::string out;
  // The backquotes and "echo " add 7 characters, so the text is 13 short of CONFIG_LINE_SIZE. It
  // fits the line, yet running it is refused and the line stays as it was.
  std::string command = "`echo " + std::string(CONFIG_LINE_SIZE - 20, 'c') + "`";
  err = catch_stderr([&] { out = expand(command); });
  EXPECT_EQ(out, "(stopped)");
  EXPECT_EQ(err, ERR + "1:  Cannot execute command, line too long\n");

  // Thirty times 1000 characters make 30000, more than a line holds; the result is cut at
  // CONFIG_LINE_SIZE - 1, which leaves room for the NUL.
  setenv("HOME", std::string(1000, 'h').c_str(), 1);
  EXPECT_EQ(expand(std::string(30, '~')), std::string(CONFIG_LINE_SIZE - 1, 'h'));
  // A command's output beyond the line is not inserted.
  out = expand("x `head -c 100000 /dev/zero | tr '\\0' 'z'`");
  // "x " takes two places and the NUL one, so CONFIG_LINE_SIZE - 3 remain for the output.
  EXPECT_EQ(out, "x " + std::string(CONFIG_LINE_SIZE - 3, 'z'));
}

TEST_F(ConfigReader, CommandsSeeNoConfigurationFile) {
  setenv("PATH", "/usr/bin:/bin", 1);
  // The command lists its own open descriptors with the files they lead to. A MAIN inherited from
  // the reader would show up there as a path ending in Orvex/MAIN. The first check makes sure the
  // line with the listing was reported at all.
  std::string err = read_main("begin main\nfds `ls -l /proc/self/fd/`\nend\n");
  EXPECT_NE(err.find("Attribute \"fds "), std::string::npos) << err;
  EXPECT_EQ(err.find("Orvex/MAIN"), std::string::npos) << err;
}

TEST_F(ConfigReader, ExpansionNamesTheFileAndLine) {
  setenv("PATH", "/usr/bin:/bin", 1);
  write("work/Orvex/part", "<Orvex-0.8.8>\n\nx `true`\n");
  // The file name of the include comes from a function. The line with the open parenthesis is
  // reported twice: once by the expansion, then as an unknown attribute with its text unchanged.
  std::string err = read_main("begin main\n%include %exec(part)\ny %exec(\nend\n");
  EXPECT_EQ(err,
            "Orvex:  warning:  Command at line 3 of file part returned no output.\n"
            "Orvex:  parse error in file part, line 3:  Attribute \"x \" is not valid within "
            "context main\n" +
                ERR + "4:  Mismatched parentheses\n" + ERR +
                "4:  Attribute \"y %exec(\" is not valid within context main\n");
}

}  // namespace
