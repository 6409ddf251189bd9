// The option table and both command-line passes, driven with real argument
// vectors: arguments in, option variables, flags and messages out.
#include "config/options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/settings_snapshot.h"
#include "core/main.h"
#include "input/command.h"
#include "pixmap/pixmap.h"
#include "scrollbar/scrollbar.h"
#include "support/mem.h"
#include "xwin/xwin.h"

namespace {

using testing::ExitedWithCode;

// Matches a process's standard error that holds every wanted piece, in order,
// and none of the unwanted ones.
class TextMatcher : public testing::MatcherInterface<const std::string&> {
 public:
  TextMatcher(std::vector<std::string> wanted, std::vector<std::string> unwanted)
      : wanted_(std::move(wanted)), unwanted_(std::move(unwanted)) {}
  // The search is greedy: each piece is taken at its first occurrence after the end of the
  // previous one, which finds an in-order arrangement whenever one exists. Unwanted pieces are
  // looked for in the whole text, wherever the wanted ones stood. On a mismatch the listener gets
  // the piece concerned, so the failure message names it.
  bool MatchAndExplain(const std::string& text,
                       testing::MatchResultListener* listener) const override {
    size_t from = 0;
    for (const std::string& piece : wanted_) {
      size_t at = text.find(piece, from);
      if (at == std::string::npos) {
        *listener << "lacks, after offset " << from << ": \"" << piece << '"';
        return false;
      }
      // Stepping over the whole piece keeps two wanted pieces from matching the same characters,
      // so a piece listed twice must occur twice.
      from = at + piece.size();
    }
    for (const std::string& piece : unwanted_) {
      if (text.find(piece) != std::string::npos) {
        *listener << "holds \"" << piece << '"';
        return false;
      }
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const override { *os << "holds the wanted text in order"; }

 private:
  std::vector<std::string> wanted_;
  std::vector<std::string> unwanted_;
};

// MakeMatcher takes ownership of the new TextMatcher, so nothing here deletes it. The result
// stands where EXPECT_EXIT would otherwise take a regular expression.
testing::Matcher<const std::string&> has_text(std::vector<std::string> wanted,
                                              std::vector<std::string> unwanted = {}) {
  return testing::MakeMatcher(new TextMatcher(std::move(wanted), std::move(unwanted)));
}

// A writable argument vector with the program name in front; the passes may
// shorten its arguments in place.
class Args {
 public:
  Args(std::initializer_list<std::string> args) : Args(std::vector<std::string>(args)) {}
  // All strings are in place before the first pointer is taken, because a growing vector may move
  // its strings and leave earlier pointers dangling. For the same reason storage_ must not change
  // afterwards, and an Args has to be used where it was built: the pointers of a copy would still
  // lead into the first object's strings.
  explicit Args(const std::vector<std::string>& args) : storage_{"orvex"} {
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& s : storage_) pointers_.push_back(s.data());
    // The closing null ends the vector as the argv of main ends; argc() does not count it.
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return pointers_.data(); }
  // Reads through the pointer, so the text ends at the first NUL a pass has written. Once
  // "--themes=x" is cut at its "=", this gives "--themes", although the stored string keeps its
  // old size.
  std::string at(int i) const { return pointers_[i]; }
  // Leaves out the program name and labels failed checks. The label is built after the pass has
  // run, so it shows shortened arguments in their shortened form.
  std::string joined() const {
    std::string s;
    for (size_t i = 1; i < storage_.size(); i++)
      s += (i > 1 ? " " : "") + std::string(pointers_[i]);
    return s;
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// The comparison is exact, case included, although the command line also accepts --GEOMETRY. A
// test must therefore spell the name as the table does; an unknown name gives null.
const OptionEntry* entry_named(const char* long_name) {
  for (const OptionEntry& entry : option_table)
    if (std::strcmp(entry.long_name, long_name) == 0) return &entry;
  return nullptr;
}

std::string list_text(char** list) {
  // A null list and an empty one stay distinguishable: the first gives "<unset>", the second an
  // empty string.
  if (list == nullptr) return "<unset>";
  std::string s;
  for (char** p = list; *p != nullptr; p++) s += (p == list ? "" : "|") + std::string(*p);
  return s;
}

// What an option's variable holds, as text: strings themselves, integers in
// decimal, booleans their setting record, "<unset>" for NULL.
std::string value_of(const char* long_name) {
  const OptionEntry* entry = entry_named(long_name);
  // An unknown name and an option without a variable both give "<no target>", so a misspelt name
  // in a test fails its comparison instead of dereferencing null.
  if (entry == nullptr || entry->target == nullptr) return "<no target>";
  // The target is an untyped pointer, and the entry's kind alone tells what it points to. A new
  // kind with another type of variable needs its own branch here, or it would be read as a string
  // pointer.
  if (entry->kind == OPT_KIND_INTEGER) return std::to_string(*static_cast<int32_t*>(entry->target));
  if (entry->kind == OPT_KIND_ARGLIST) return list_text(*static_cast<char***>(entry->target));
  const char* text = *static_cast<char**>(entry->target);
  return text != nullptr ? text : "<unset>";
}

// Every option variable starts unset (integers keep their values) and gets its
// old value back afterwards; the copies the passes made are released.
class Options : public testing::Test {
 protected:
  void SetUp() override { settings_.take(); }
  void TearDown() override { settings_.restore(); }
  // Clears what one case of a table left behind before the next one.
  void reset() {
    // Restoring comes first: taking a second snapshot straight away would record the values of the
    // last case as the ones to bring back at the end.
    TearDown();
    SetUp();
  }

  SettingsSnapshot settings_;
};

// The leading dash matters: it shows that the font options accept a value that looks like an
// option, whereas -g refuses "-5" in the error cases below.
const char* const FONT = "-misc-fixed-medium-r-normal--14-130-75-75-c-70-iso8859-1";

// The flags are compared as a whole, so a case also fails on an extra flag. Only the variables
// listed in values are checked; the others may hold anything.
struct ParseCase {
  std::vector<std::string> args;
  uint32_t flags;
  std::vector<std::pair<const char*, std::string>> values;
};

TEST_F(Options, FullPassSetsValuesAndFlags) {
  // Numbers follow C notation: 0x10 is 16, 010 is octal 8, and text without digits such as "abc"
  // gives 0. 4294967297 is 2^32 + 1, so 32 bits keep 1, and 0xffffffff reads back as -1. A later
  // option overrides an earlier one, as when --scrollbar=off clears the flag that -s set. For -t
  // and -X the full pass steps over the value without storing it, which is why theme and
  // config-file stay unset while the -s behind them still counts.
  const ParseCase cases[] = {
      {{"-is"}, OPT_ICONIC | OPT_SCROLLBAR, {{"scrollbar", "1"}}},
      {{"-g80x24"}, 0, {{"geometry", "80x24"}}},
      {{"-g", "80x24"}, 0, {{"geometry", "80x24"}}},
      {{"--geometry=80x24"}, 0, {{"geometry", "80x24"}}},
      {{"--GEOMETRY", "80x24"}, 0, {{"geometry", "80x24"}}},
      {{"-sg80x24v"}, OPT_SCROLLBAR, {{"geometry", "80x24v"}}},  // a value ends the letters
      {{"-F", FONT}, 0, {{"font", FONT}}},
      {{"--font", FONT}, 0, {{"font", FONT}}},
      {{"--bold-font", "-b-x"}, 0, {{"bold-font", "-b-x"}}},
      {{"--font4", "-z"}, 0, {{"font4", "-z"}}},
      {{"--small-font-key", "-k"}, 0, {{"small-font-key", "-k"}}},
      {{"--font1=a"}, 0, {{"font1", "a"}, {"font", "<unset>"}}},  // whole names only
      {{"-s", "--SCROLLBAR=off"}, 0, {{"scrollbar", "0"}}},
      {{"-s", "--scrollbar", "no"}, 0, {{"scrollbar", "0"}}},  // a boolean takes the next word
      {{"--scrollbar=YES"}, OPT_SCROLLBAR, {{"scrollbar", "1"}}},
      {{"--scrollbar", "on"}, OPT_SCROLLBAR, {{"scrollbar", "1"}}},
      {{"-is", "--scrollbar=0"}, OPT_ICONIC, {{"scrollbar", "0"}}},
      {{"--iconic", "--console"}, OPT_ICONIC | OPT_CONSOLE, {}},
      {{"-@"}, OPT_SCALE, {{"scale", "1"}}},
      {{"-V", "--menubar-move=false"}, 0, {{"menubar-move", "0"}}},
      {{"-8x"}, OPT_META8 | OPT_BORDERLESS, {{"meta-8", "1"}, {"borderless", "1"}}},
      {{"--modified-keys"}, OPT_MODIFIED_KEYS, {{"modified-keys", "1"}}},
      {{"--modified-keys", "--modified-keys=no"}, 0, {{"modified-keys", "0"}}},
      {{"--no-osc52"}, OPT_NO_OSC52, {{"no-osc52", "1"}}},
      {{"--save-lines=0x10"}, 0, {{"save-lines", "16"}}},
      {{"-L", "010"}, 0, {{"save-lines", "8"}}},
      {{"-L1000"}, 0, {{"save-lines", "1000"}}},
      {{"--save-lines=-5"}, 0, {{"save-lines", "-5"}}},
      {{"--shade=abc"}, 0, {{"shade", "0"}}},
      {{"--tint=4294967297"}, 0, {{"tint", "1"}}},  // wraps into 32 bits
      {{"--tint=0xffffffff"}, 0, {{"tint", "-1"}}},
      {{"-w", "3", "-a7"}, 0, {{"border-width", "3"}, {"min-anchor-size", "7"}}},
      {{"-t", "dark", "-X", "cfg", "-s"},
       OPT_SCROLLBAR,
       {{"theme", "<unset>"}, {"config-file", "<unset>"}}},
      {{"--theme=x", "--config-file", "c", "-s"}, OPT_SCROLLBAR, {{"theme", "<unset>"}}},
      {{"-", "-v"}, OPT_VISUAL_BELL, {}},  // a lone dash is ignored
  };
  for (const ParseCase& c : cases) {
    reset();
    // The arguments are copied out of the constant table, since a pass may write into them.
    Args args(c.args);
    testing::internal::CaptureStderr();
    parse_options(args.argc(), args.argv());
    // An empty standard error is part of every case here: a wrongly rejected option would show up
    // even if flags and values happened to agree.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << args.joined();
    EXPECT_EQ(opt_flags, c.flags) << args.joined();
    for (const auto& [name, value] : c.values) EXPECT_EQ(value_of(name), value) << args.joined();
  }
}

// Each option reaches the variable that the rest of the terminal reads.
TEST_F(Options, ValuesReachTheirVariables) {
  // The target is the address of the variable, not its value, so it can be listed before the pass
  // runs and read after it.
  struct StringCase {
    std::vector<std::string> args;
    char** target;
    const char* value;
  };
  // Numbered colors sit two places further on in color_names: color0 is at index 2 and color15 at
  // 17. The last two cases are booleans, whose setting record is the string "1" when no value is
  // given.
  const StringCase strings[] = {
      {{"-f", "v"}, &color_names[COLOR_FG], "v"},
      {{"-b", "v"}, &color_names[COLOR_BG], "v"},
      {{"--color0=v"}, &color_names[2], "v"},
      {{"--color15=v"}, &color_names[17], "v"},
      {{"-c", "v"}, &color_names[COLOR_CURSOR], "v"},
      {{"--cursor-text-color", "v"}, &color_names[COLOR_CURSOR_TEXT], "v"},
      {{"--pointer-color", "v"}, &color_names[COLOR_POINTER], "v"},
      {{"--colorBD", "v"}, &color_names[COLOR_BOLD], "v"},
      {{"--colorUL", "v"}, &color_names[COLOR_UNDERLINE], "v"},
      {{"--menu-text-color", "v"}, &color_names[COLOR_MENU_TEXT], "v"},
      {{"-S", "v"}, &color_names[COLOR_SCROLLBAR], "v"},
      {{"--unfocused-scrollbar-color=v"}, &color_names[COLOR_UNFOCUSED_SCROLLBAR], "v"},
      {{"-d", "v"}, &display_name, "v"},
      {{"-n", "v"}, &app_name, "v"},
      {{"-T", "v"}, &title_text, "v"},
      {{"--icon-name", "v"}, &icon_name, "v"},
      {{"--bold-font", "v"}, &bold_font_name, "v"},
      {{"-F", "v"}, &font_names[0], "v"},
      {{"--font3", "v"}, &font_names[3], "v"},
      {{"-P", "v"}, &background_pixmap_name, "v"},
      {{"-I", "v"}, &icon_image_name, "v"},
      {{"-U", "v"}, &up_arrow_image_name, "v"},
      {{"-D", "v"}, &down_arrow_image_name, "v"},
      {{"-B", "v"}, &trough_image_name, "v"},
      {{"-A", "v"}, &anchor_image_name, "v"},
      {{"-p", "v"}, &pixmap_path, "v"},
      {{"-N", "v"}, &anim_spec, "v"},
      {{"--big-font-key", "v"}, &big_font_key_name, "v"},
      {{"--small-font-key", "v"}, &small_font_key_name, "v"},
      {{"--cut-chars", "v"}, &cut_chars, "v"},
      {{"-M", "v"}, &menu_file_name, "v"},
      {{"--term-name", "v"}, &term_name, "v"},
      {{"-@"}, &scale_setting, "1"},
      {{"-V"}, &menubar_move_setting, "1"},
  };
  for (const StringCase& c : strings) {
    reset();
    Args args(c.args);
    parse_options(args.argc(), args.argv());
    // An assertion rather than an expectation, so a variable left unset ends the test here, before
    // its text is compared.
    ASSERT_NE(*c.target, nullptr) << args.joined();
    EXPECT_STREQ(*c.target, c.value) << args.joined();
  }
  // The integer options write straight into int32_t variables, one of them a field of win_state,
  // so these cases compare numbers instead of strings.
  const std::pair<std::vector<std::string>, int32_t*> numbers[] = {
      {{"-L", "42"}, &save_lines_opt},
      {{"-a", "42"}, &min_anchor_size},
      {{"-w", "42"}, &win_state.border_width},
      {{"--shade=42"}, &shade_percent},
      {{"--tint=42"}, &tint_mask},
  };
  for (const auto& [words, target] : numbers) {
    reset();
    Args args(words);
    parse_options(args.argc(), args.argv());
    EXPECT_EQ(*target, 42) << args.joined();
  }
}

// Checks the table itself rather than a pass. Both comparisons work in two directions: a listed
// option must lack a setting record and any other boolean must have one; likewise help and version
// alone have an empty flag mask, since they act at once instead of setting a flag. This is also
// why the cases for -i above check its flag but no value.
TEST_F(Options, EveryBooleanButHelpVersionIconicAndConsoleHasASettingRecord) {
  for (const OptionEntry& entry : option_table) {
    if (entry.kind != OPT_KIND_BOOLEAN) continue;
    bool action =
        std::strcmp(entry.long_name, "help") == 0 || std::strcmp(entry.long_name, "version") == 0;
    bool without = action || std::strcmp(entry.long_name, "iconic") == 0 ||
                   std::strcmp(entry.long_name, "console") == 0;
    EXPECT_EQ(entry.target == nullptr, without) << entry.long_name;
    EXPECT_EQ(entry.flag_mask == 0, action) << entry.long_name;
  }
}

// The command is written as list_text gives it, with "|" between words, so a word that holds a
// blank remains visible: "vi|my file" is two words, not three.
struct ExecCase {
  std::vector<std::string> args;
  std::string command;
  uint32_t flags;
};

TEST_F(Options, ExecTakesTheCommand) {
  // The form decides how far the command reaches. After -e or --exec as a separate word, all
  // remaining arguments belong to it, so "-s" and "--bogus" in the third case are passed along and
  // set nothing. In "-evi" the rest of the word is the first part of the command. With "=" the one
  // value is split into words, quotes respected, and parsing goes on: the -i behind "--exec=vi 'my
  // file'" still sets its flag.
  const ExecCase cases[] = {
      {{"-e", "vi", "file.txt"}, "vi|file.txt", 0},
      {{"-evi", "file.txt"}, "vi|file.txt", 0},
      {{"-e", "vi", "-s", "--bogus"}, "vi|-s|--bogus", 0},  // nothing after it is parsed
      {{"-se", "top"}, "top", OPT_SCROLLBAR},
      {{"--exec", "ls", "-l"}, "ls|-l", 0},
      {{"--exec=ls -l", "--scrollbar=0"}, "ls|-l", 0},  // an attached value is split
      {{"-s", "--exec=vi 'my file'", "-i"}, "vi|my file", OPT_SCROLLBAR | OPT_ICONIC},
      {{"--exec=", "-s"}, "<unset>", OPT_SCROLLBAR},  // no words: the shell is started
  };
  for (const ExecCase& c : cases) {
    reset();
    Args args(c.args);
    testing::internal::CaptureStderr();
    parse_options(args.argc(), args.argv());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << args.joined();
    EXPECT_EQ(list_text(exec_argv), c.command) << args.joined();
    EXPECT_EQ(opt_flags, c.flags) << args.joined();
  }
}

// This line follows an error as long as the threshold is not reached; the third error is followed
// by the giving-up message instead.
const std::string CONTINUE =
    "Orvex:  attempting to continue, but performance may be unpredictable\n";

// The messages are the complete standard error, so an additional or missing report fails the case.
struct ErrorCase {
  std::vector<std::string> args;
  std::string messages;
  uint32_t flags;
};

// Fewer than three errors: each is reported and parsing goes on.
TEST_F(Options, ErrorsAreReportedAndParsingGoesOn) {
  // Each case stays below three errors, because the third would end the test program itself. In
  // the first, -g does not take "-5" since it begins with a dash; the word is then read as an
  // option of its own, which makes the second error. The word "maybe" is used up by --scrollbar
  // and not reported again as an unexpected argument. "--scroll" shows that long names are not
  // completed from a beginning, and in "-Tx" the x is the title, so only -e lacks its value.
  const ErrorCase cases[] = {
      {{"-g", "-5"},
       "Orvex:  option -g requires a string value\n" + CONTINUE +
           "Orvex:  unrecognized option -5\n" + CONTINUE,
       0},
      {{"--display", "-x"},  // -x is given back and read as borderless
       "Orvex:  long option --display requires a string value\n" + CONTINUE,
       OPT_BORDERLESS},
      {{"--scrollbar", "maybe"},
       "Orvex:  unrecognized boolean value \"maybe\" for option --scrollbar\n" + CONTINUE,
       0},
      {{"--scroll", "-s"}, "Orvex:  unrecognized long option --scroll\n" + CONTINUE, OPT_SCROLLBAR},
      {{"vi"}, "Orvex:  unexpected argument vi -- expected option\n" + CONTINUE, 0},
      {{"--save-lines"},
       "Orvex:  long option --save-lines requires an integer value\n" + CONTINUE,
       0},
      {{"-L", "-v"}, "Orvex:  option -L requires an integer value\n" + CONTINUE, OPT_VISUAL_BELL},
      {{"-qs"}, "Orvex:  unrecognized option -q\n" + CONTINUE, OPT_SCROLLBAR},  // next letter
      {{"-Tx", "-e"}, "Orvex:  option -e requires a string value\n" + CONTINUE, 0},
  };
  for (const ErrorCase& c : cases) {
    reset();
    Args args(c.args);
    testing::internal::CaptureStderr();
    parse_options(args.argc(), args.argv());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << args.joined();
    EXPECT_EQ(opt_flags, c.flags) << args.joined();
  }
}

// The early pass shortens --themes=x to --themes, which the full pass rejects.
TEST_F(Options, BothPassesOverOneLine) {
  // Both passes work on the same Args, so the second one meets whatever the first has written into
  // the arguments.
  Args args{"--themes=x", "-s"};
  parse_early_options(args.argc(), args.argv());
  // The early pass accepts "--themes" for --theme, as it compares only the beginning of the name.
  EXPECT_EQ(value_of("theme"), "x");
  EXPECT_EQ(args.at(1), "--themes");
  testing::internal::CaptureStderr();
  parse_options(args.argc(), args.argv());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orvex:  unrecognized long option --themes\n" + CONTINUE);
  EXPECT_EQ(opt_flags, OPT_SCROLLBAR);
}

// An unused variable is listed as "<unset>", so each case also checks that a theme does not end up
// in the configuration file name or the reverse. The early pass prints its message without the
// line about continuing.
struct EarlyCase {
  std::vector<std::string> args;
  std::string theme;
  std::string config;
  std::string messages;
};

TEST_F(Options, EarlyPassTakesThemeAndConfigFile) {
  // This pass looks at letters one by one and does not know which options take values. In
  // "-Tmytitle" it passes T, m and y, meets t and takes the rest, "itle"; in "-nXterm" the X takes
  // "term". An argument that starts with two dashes is compared by name only, so the t in
  // "--exec=ls -t" and in "--bold-font=-ty" is not seen. In "-t -X c" the -X is not taken as a
  // value: -t is reported, and -X is then read as usual with "c".
  const EarlyCase cases[] = {
      {{"-t", "dark"}, "dark", "<unset>", ""},
      {{"-tdark"}, "dark", "<unset>", ""},
      {{"--theme=dark"}, "dark", "<unset>", ""},
      {{"--THEME", "dark"}, "dark", "<unset>", ""},
      {{"--themes=x"}, "x", "<unset>", ""},
      {{"-X", "my.cfg"}, "<unset>", "my.cfg", ""},
      {{"--config-file=my.cfg", "-tdark"}, "dark", "my.cfg", ""},
      {{"-t", "a", "-s", "-t", "b"}, "b", "<unset>", ""},  // the last one wins
      {{"-st", "dark"}, "dark", "<unset>", ""},            // booleans before it are skipped
      {{"-g80x24", "vi", "-t", "dark"}, "dark", "<unset>", ""},
      {{"-t", "-X", "c"}, "<unset>", "c", "Orvex:  option -t requires a string value\n"},
      {{"-t"}, "<unset>", "<unset>", "Orvex:  option -t requires a string value\n"},
      {{"--theme"}, "<unset>", "<unset>", "Orvex:  long option --theme requires a string value\n"},
      {{"--theme", "-s"},
       "<unset>",
       "<unset>",
       "Orvex:  long option --theme requires a string value\n"},
      {{"--bogus", "--unknown=1", "-q"}, "<unset>", "<unset>", ""},  // nothing else is checked
      // Every argument is scanned, the command after -e and the letters of
      // other options' values included.
      {{"-e", "ssh", "-X", "host"}, "<unset>", "host", ""},
      {{"-evi", "-t", "x"}, "x", "<unset>", ""},
      {{"--exec", "ssh", "-t", "host"}, "host", "<unset>", ""},
      {{"--exec=ls -t", "-t", "x"}, "x", "<unset>", ""},
      {{"-Tmytitle", "-nXterm"}, "itle", "term", ""},
      {{"-F", "-bitstream-charter-medium-r-normal--0-0-0-0-p-0-iso8859-1", "-t", "y"},
       "y",
       "<unset>",
       ""},
      {{"--font", "-tx-font", "--bold-font=-ty"}, "x-font", "<unset>", ""},
  };
  for (const EarlyCase& c : cases) {
    reset();
    Args args(c.args);
    testing::internal::CaptureStderr();
    parse_early_options(args.argc(), args.argv());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << args.joined();
    EXPECT_EQ(value_of("theme"), c.theme) << args.joined();
    EXPECT_EQ(value_of("config-file"), c.config) << args.joined();
  }
}

// The early pass also reads the arguments of the command after -e; a long
// form it takes is shortened at its "=".
TEST_F(Options, EarlyPassReadsTheCommandToo) {
  // The full pass runs second and builds the command from the same arguments, so the words after
  // "prog" arrive without "=x" and "=y".
  Args args{"-e", "prog", "--theme=x", "--config-file=y"};
  parse_early_options(args.argc(), args.argv());
  parse_options(args.argc(), args.argv());
  EXPECT_EQ(value_of("theme"), "x");
  EXPECT_EQ(value_of("config-file"), "y");
  EXPECT_EQ(list_text(exec_argv), "prog|--theme|--config-file");
}

// ---- usage and the error threshold end the process ----

std::string blanks(size_t n) { return std::string(n, ' '); }

using OptionsDeathTest = Options;

// GoogleTest runs suites whose name ends in DeathTest before the others; the alias gives them that
// name with the same fixture.
TEST_F(OptionsDeathTest, UsageText) {
  const std::string head = "Orvex Terminal Emulator for X Windows\n";
  // The blanks are counted out so that every description starts in the same column. For -t it is 5
  // + 11 + 25 = 41, for --version, which has no letter, 9 + 9 + 23 = 41. A changed width in the
  // usage text has to be changed in all these pieces.
  const std::string usage =
      "\nUsage for Orvex 0.8.8:\n\n" + blanks(2) + "POSIX" + blanks(10) + "GNU" + blanks(35) +
      "Description\n" + " =======" + " ====================" + " " + blanks(11) +
      std::string(41, '=') + "\n" + blanks(5) + "-t, --theme" + blanks(25) + "select a theme\n" +
      blanks(5) + "-X, --config-file" + blanks(19) + "choose an alternate config file\n" +
      blanks(5) + "-h, --help" + blanks(26) + "display usage information\n" + blanks(9) +
      "--version" + blanks(23) + "display the version and exit\n";
  const std::string colors = blanks(9) + "--color0" + blanks(24) + "color 0\n" + blanks(9) +
                             "--color1" + blanks(24) + "color 1\n";
  const std::string unfocused =
      blanks(9) + "--unfocused-scrollbar-color" + blanks(5) + "unfocused scrollbar color\n";
  const std::string tail = blanks(5) + "-C, --console" + blanks(23) + "grab console messages\n" +
                           blanks(5) + "-e, --exec" + blanks(26) +
                           "execute a command rather than a shell\n"
                           "\nPlease consult the Orvex(1) man page for more detailed\n"
                           "information on command line options.\n\n";
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // two unwanted pieces belong to options that exist in the table but are left out of the usage.
  EXPECT_EXIT(print_usage(), ExitedWithCode(1),
              has_text({head, usage, colors, unfocused, tail}, {"meta-8", "font-key"}));
}

TEST_F(OptionsDeathTest, HelpPrintsTheUsage) {
  // "--help=no" prints the usage too: the value does not switch the option off. In "-ih" the h is
  // reached after another letter of the same word.
  for (std::vector<std::string> words :
       {std::vector<std::string>{"-ih"}, {"--help"}, {"--help=no"}, {"-s", "-h", "-v"}}) {
    Args args(words);
    EXPECT_EXIT(parse_options(args.argc(), args.argv()), ExitedWithCode(1),
                has_text({"Usage for Orvex 0.8.8:"}))
        << args.joined();
  }
}

// The version goes to standard output with status 0, wherever it stands
// among the options, and nothing else is read or reported first.
TEST_F(OptionsDeathTest, VersionPrintsOnStdoutAndExitsZero) {
  for (std::vector<std::string> words : {std::vector<std::string>{"--version"},
                                         {"--VERSION"},
                                         {"-s", "--version", "-h"},
                                         {"--version=no"}}) {
    Args args(words);
    // EXPECT_EXIT examines standard error only, and "^$" demands that it be empty. Capturing
    // standard output in the child merely keeps the version out of the test log; its text is
    // compared in the next test. In "-s --version -h" status 0 shows that -h was not reached, as
    // the usage exits with 1.
    EXPECT_EXIT(
        {
          testing::internal::CaptureStdout();
          parse_options(args.argc(), args.argv());
        },
        ExitedWithCode(0), "^$")
        << args.joined();
  }
}

// The real binary, with no display to reach and one that does not exist:
// the answer comes before any connection is tried, and before any theme is
// read (its backquoted command does not run, nothing is said of a search).
TEST(VersionOption, BinaryAnswersWithoutADisplay) {
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char home[] = "/tmp/orvex-version-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  const std::string theme = std::string(home) + "/.Orvex/themes/Orvex";
  ASSERT_EQ(system(("mkdir -p '" + theme + "'").c_str()), 0);
  // The title's command would create the file "ran" in the scratch home as soon as the theme was
  // read and its lines expanded, so that file serves as the trace looked for at the end.
  std::ofstream(theme + "/MAIN") << "<Orvex-0.8.8>\nbegin main\n  title `touch " << home
                                 << "/ran`\nend main\n";
  for (const char* display : {"", "DISPLAY=unreachable.invalid:7 "}) {
    // Standard error is joined to the pipe, so the exact comparison of the output also proves that
    // no message was printed. env removes DISPLAY first and then applies the assignment, if there
    // is one.
    std::string command = std::string("env -u DISPLAY HOME='") + home + "' ORVEXPATH= " + display +
                          "'" + ORVEX_BINARY + "' --version 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    // The pipe is read to its end before pclose, so the program cannot be stopped by a full or
    // closed pipe.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_EQ(out, "Orvex 0.8.8\n") << command;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }
  EXPECT_NE(access((std::string(home) + "/ran").c_str(), F_OK), 0) << "the theme was read";
  EXPECT_EQ(system(("rm -rf '" + std::string(home) + "'").c_str()), 0);
}

// Errors from different kinds of arguments add up to one count: the word "a", the long option and
// the q inside "-sqs". The third message is followed directly by the threshold message and the
// start of the usage, without the line about continuing.
TEST_F(OptionsDeathTest, ThirdErrorEndsTheProgram) {
  const std::string three = "Orvex:  unexpected argument a -- expected option\n" + CONTINUE +
                            "Orvex:  unrecognized long option --b\n" + CONTINUE +
                            "Orvex:  unrecognized option -q\n"
                            "Orvex:  error threshold exceeded, giving up\n"
                            "Orvex Terminal Emulator for X Windows\n";
  Args args{"a", "--b", "-sqs"};
  EXPECT_EXIT(parse_options(args.argc(), args.argv()), ExitedWithCode(1), has_text({three}));

  // Three bad letters in a single word reach the threshold as well, so the count goes by error and
  // not by argument.
  Args letters{"-qqq", "-s"};
  EXPECT_EXIT(parse_options(letters.argc(), letters.argv()), ExitedWithCode(1),
              has_text({"Orvex:  unrecognized option -q\n"
                        "Orvex:  error threshold exceeded, giving up\n"}));
}

// The count starts again with every full pass.
TEST_F(Options, ErrorCountStartsAtZero) {
  // Two passes with two errors each make four in all. Were the count carried over, the first error
  // of the second pass would be the third and would end the test program.
  for (int pass = 0; pass < 2; pass++) {
    Args args{"a", "b"};
    testing::internal::CaptureStderr();
    parse_options(args.argc(), args.argv());
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages.find("threshold"), std::string::npos) << "pass " << pass;
  }
}

}  // namespace
