// Startup settings without a display: the defaults, the scrollback rules,
// font and colour defaults, reverse video, borderless windows and the
// background-animation list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/man_page.h"
#include "config/options.h"
#include "core/main.h"
#include "support/mem.h"
#include "xwin/xwin.h"

namespace {

// The returned block comes from mem_alloc because the globals it is stored in are later handed to
// mem_free; a string literal put there would break the release. The size counts the terminating
// NUL, and text must not be null.
char* copy(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* block = static_cast<char*>(mem_alloc(n));
  std::memcpy(block, text, n);
  return block;
}

// Releases every string the startup steps allocate, so that each test starts
// from the state of a fresh process.
void release_startup_strings() {
  for (char** p : {&display_name, &app_name, &title_text, &icon_name, &bold_font_name, &cut_chars,
                   &geometry_spec, &pixmap_path, &term_name, &menu_file_name, &anim_spec}) {
    // Nulling each pointer after the free makes a repeated call harmless: SetUp, TearDown and
    // several test loops all come through here.
    mem_free(*p);
    *p = nullptr;
  }
  if (anim_pixmap_list != nullptr) {
    // The list ends with a null pointer. Its entries are freed first, since they can't be reached
    // once the array that holds them is gone.
    for (char** entry = anim_pixmap_list; *entry != nullptr; entry++) mem_free(*entry);
    mem_free(anim_pixmap_list);
    anim_pixmap_list = nullptr;
  }
  // Colour aliases share the pointer of the entry they name.
  std::set<char*> released;
  for (char*& name : font_names) {
    // insert reports true the first time a pointer is seen, so a block shared by two slots is
    // freed once while both slots are still nulled. The set covers the font and colour tables but
    // not the single strings above, so a block must not be held by both groups.
    if (released.insert(name).second) mem_free(name);
    name = nullptr;
  }
  for (char*& name : color_names) {
    if (released.insert(name).second) mem_free(name);
    name = nullptr;
  }
}

// The startup steps work on globals of the process, so each test is bracketed by a release of the
// allocated strings and a restore of the default colour table. Globals not handled here, such as
// display_depth, initial_cwd and the environment, have to be put back by the test that changes
// them.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves the pointers of the table, not the text, before any startup step can swap them.
    std::memcpy(saved_defaults_, default_color_names, sizeof saved_defaults_);
    release_startup_strings();
    menubar_move_setting = nullptr;
    // A negative value stands for no option given, so a test that doesn't set it gets the built-in
    // scrollback size.
    save_lines_opt = -1;
    anim_delay = 0;
    apply_startup_defaults();
  }
  void TearDown() override {
    release_startup_strings();
    menubar_move_setting = nullptr;
    std::memcpy(default_color_names, saved_defaults_, sizeof saved_defaults_);
  }
  const char* saved_defaults_[NCOLOR_NAMES];
};

TEST_F(StartupTest, DisplayNameComesFromTheEnvironmentElseColonZero) {
  const char* saved = std::getenv("DISPLAY");
  // The value is copied because setenv and unsetenv may invalidate the pointer from getenv;
  // afterwards saved serves as a flag for whether the variable existed.
  std::string keep = saved != nullptr ? saved : "";
  struct Case {
    const char* env;
    const char* expected;
  };
  for (const Case& c : {Case{":7.1", ":7.1"}, Case{nullptr, ":0"}}) {
    if (c.env != nullptr)
      setenv("DISPLAY", c.env, 1);
    else
      unsetenv("DISPLAY");
    release_startup_strings();
    apply_startup_defaults();
    ASSERT_NE(display_name, nullptr);
    EXPECT_STREQ(display_name, c.expected);
  }
  if (saved != nullptr)
    setenv("DISPLAY", keep.c_str(), 1);
  else
    unsetenv("DISPLAY");
  // These check the remaining defaults as left by the last apply_startup_defaults call of the
  // loop.
  EXPECT_EQ(opt_flags, OPT_SCROLLBAR);
  EXPECT_STREQ(app_name, "Orvex 0.8.8");
  EXPECT_EQ(win_state.border_width, 5);
  EXPECT_EQ(default_fgbg_rend, 0x10000u);
}

TEST_F(StartupTest, ScrollbackSizeAndScrollbar) {
  struct Case {
    // The option is 32 bits wide and the stored size 16, so a plain conversion of 40000 would give
    // -25536. The expected result is the limit, 32767.
    int32_t option;
    int16_t lines;
    bool scrollbar;
  };
  const Case cases[] = {
      {-1, 256, true},       // no option: the default
      {-4000, 256, true},    // any negative value
      {0, 0, false},         // no scrollback, no scrollbar
      {1, 1, true},          //
      {500, 500, true},      //
      {32767, 32767, true},  // the largest that fits
      {40000, 32767, true},  // clamped, not wrapped into a negative size
      {INT32_MAX, 32767, true},
  };
  for (const Case& c : cases) {
    // Set again for each case, because the case with 0 lines clears the flag and the next one
    // expects it to be there.
    opt_flags = OPT_SCROLLBAR;
    save_lines_opt = c.option;
    finish_startup_settings();
    EXPECT_EQ(win_state.save_lines, c.lines) << "option " << c.option;
    EXPECT_EQ((opt_flags & OPT_SCROLLBAR) != 0, c.scrollbar) << "option " << c.option;
  }
}

TEST_F(StartupTest, TitleIconNameCutCharsAndShadowDefaults) {
  // A title that is already set must survive, and the icon name is expected to take the program
  // name rather than this title.
  title_text = copy("my title");
  opt_flags |= OPT_SCROLLBAR_FLOATING;
  finish_startup_settings();
  EXPECT_STREQ(title_text, "my title");
  EXPECT_STREQ(icon_name, "Orvex 0.8.8");
  EXPECT_STREQ(cut_chars, "\"&'()*,;<=>?@[\\]^`{|}~ \t");
  // 22 punctuation characters plus the space and the tab.
  EXPECT_EQ(std::strlen(cut_chars), 24u);
  EXPECT_EQ(scrollbar_shadow, 0);

  // Running the step a second time shows that the shadow is worked out anew from the flag: it goes
  // from 0 to 2 instead of keeping the first result.
  opt_flags &= ~OPT_SCROLLBAR_FLOATING;
  finish_startup_settings();
  EXPECT_EQ(scrollbar_shadow, 2);
}

// Promotion has to move the bold name, not share it: with only "9x15bold" given, slot 0 holds it
// and bold_font_name ends up null. If both kept the pointer, release_startup_strings would free
// the block twice.
TEST_F(StartupTest, FontSlotsAndBoldFontPromotion) {
  struct Case {
    const char* normal;
    const char* bold;
    const char* slot0;
    const char* bold_after;
  };
  const Case cases[] = {
      {nullptr, nullptr, "7x14", nullptr},
      {nullptr, "9x15bold", "9x15bold", nullptr},  // bold alone becomes the normal font
      {"10x20", "9x15bold", "10x20", "9x15bold"},
      {"10x20", nullptr, "10x20", nullptr},
  };
  for (const Case& c : cases) {
    release_startup_strings();
    apply_startup_defaults();
    if (c.normal != nullptr) font_names[0] = copy(c.normal);
    if (c.bold != nullptr) bold_font_name = copy(c.bold);
    finish_startup_settings();
    EXPECT_STREQ(font_names[0], c.slot0);
    if (c.bold_after == nullptr)
      EXPECT_EQ(bold_font_name, nullptr);
    else
      EXPECT_STREQ(bold_font_name, c.bold_after);
    EXPECT_STREQ(font_names[1], "6x10");
    EXPECT_STREQ(font_names[2], "6x13");
    EXPECT_STREQ(font_names[3], "8x13");
    EXPECT_STREQ(font_names[4], "9x15");
  }
}

TEST_F(StartupTest, ColourDefaultsAndAliases) {
  color_names[25] = copy("navy");
  // The pointer is kept because finish_startup_settings replaces this slot with the name of the
  // colour that the number selects. The "3" is then out of the table, where
  // release_startup_strings can't find it, so the test frees it at the end.
  char* cursor = copy("3");
  color_names[COLOR_CURSOR] = cursor;
  finish_startup_settings();
  EXPECT_STREQ(color_names[COLOR_FG], "Black");
  EXPECT_STREQ(color_names[COLOR_BG], "White");
  EXPECT_STREQ(color_names[2 + 7], "AntiqueWhite");
  EXPECT_STREQ(color_names[10], "Grey25");
  EXPECT_STREQ(color_names[COLOR_MENU_TEXT], "White");
  // A name set beforehand is kept, while the pointer colour and slot 26, which were not set, stay
  // null instead of getting a default.
  EXPECT_STREQ(color_names[25], "navy");
  EXPECT_EQ(color_names[COLOR_POINTER], nullptr);
  EXPECT_EQ(color_names[26], nullptr);
  EXPECT_STREQ(color_names[COLOR_CURSOR], "Yellow3");  // the name of color3
  mem_free(cursor);
}

// The swap applies to the names after defaults are filled in. With "red" as foreground and no
// background, the pair is red on White, which becomes White on red.
TEST_F(StartupTest, ReverseVideoSwapsNamesAndDefaults) {
  struct Case {
    bool reverse;
    const char* fg_option;
    const char *fg, *bg, *fg_default, *bg_default;
  };
  const Case cases[] = {
      {false, nullptr, "Black", "White", "Black", "White"},
      {true, nullptr, "White", "Black", "White", "Black"},
      {true, "red", "White", "red", "White", "Black"},
  };
  for (const Case& c : cases) {
    release_startup_strings();
    // The default table is swapped in place, so it is restored for each case. Without this, the
    // second reverse case would swap it back to Black and White and fail.
    std::memcpy(default_color_names, saved_defaults_, sizeof saved_defaults_);
    apply_startup_defaults();
    if (c.reverse) opt_flags |= OPT_REVERSE_VIDEO;
    if (c.fg_option != nullptr) color_names[COLOR_FG] = copy(c.fg_option);
    finish_startup_settings();
    EXPECT_STREQ(color_names[COLOR_FG], c.fg);
    EXPECT_STREQ(color_names[COLOR_BG], c.bg);
    // A background that later fails to resolve falls back to the default
    // foreground name, since the defaults were swapped too.
    EXPECT_STREQ(default_color_names[COLOR_FG], c.fg_default);
    EXPECT_STREQ(default_color_names[COLOR_BG], c.bg_default);
    EXPECT_STREQ(default_color_names[2], "Black");
  }
}

// What counts as given is a non-null setting, whatever its text. flag_before stands for what the
// option itself has already done to opt_flags; the step may add the flag for a borderless window
// but must leave it alone when a setting exists. The strings are static arrays, not mem_alloc
// blocks, so the fixture nulls the pointer without freeing it.
TEST_F(StartupTest, BorderlessImpliesMenubarMoveUnlessTheOptionWasGiven) {
  static char on[] = "1", off[] = "0";
  struct Case {
    bool borderless;
    char* setting;
    bool flag_before;
    bool flag_after;
  };
  const Case cases[] = {
      {false, nullptr, false, false}, {true, nullptr, false, true},
      {true, off, false, false},  // switched off explicitly: stays off
      {true, on, true, true},         {false, on, true, true},
  };
  for (const Case& c : cases) {
    opt_flags = OPT_SCROLLBAR;
    if (c.borderless) opt_flags |= OPT_BORDERLESS;
    if (c.flag_before) opt_flags |= OPT_MENUBAR_MOVE;
    menubar_move_setting = c.setting;
    finish_startup_settings();
    EXPECT_EQ((opt_flags & OPT_MENUBAR_MOVE) != 0, c.flag_after)
        << "borderless " << c.borderless << " setting " << (c.setting ? c.setting : "none");
  }
}

TEST_F(StartupTest, PixmapPathEndsWithTheStartupDirectory) {
  std::strcpy(initial_cwd, "/start/dir");
  // With no pixmap path set there is nothing to extend, and the startup directory alone must not
  // create one.
  extend_pixmap_path();
  EXPECT_EQ(pixmap_path, nullptr);
  pixmap_path = copy("/img");
  extend_pixmap_path();
  EXPECT_STREQ(pixmap_path, "/img;/start/dir");
  // The fixture doesn't reset this buffer, so it is emptied here for the tests that follow.
  initial_cwd[0] = 0;
}

TEST_F(StartupTest, ChildEnvironmentByDisplayDepth) {
  struct Case {
    int depth;
    const char* term_option;
    const char* term;
    const char* colorterm;
  };
  const Case cases[] = {
      {1, "vt220", "xterm", "Orvex-mono"},  // the term name is ignored on a mono display
      {2, nullptr, "xterm", "Orvex-mono"},
      {8, "vt220", "vt220", "Orvex-pixmap"},
      {24, nullptr, "xterm", "Orvex-pixmap"},
  };
  const int saved_depth = display_depth;
  std::vector<std::pair<const char*, std::string>> saved_env;
  // Only variables that exist are recorded, with their values copied, since
  // export_child_environment overwrites them.
  for (const char* name : {"DISPLAY", "TERM", "COLORTERM"})
    if (const char* value = std::getenv(name)) saved_env.emplace_back(name, value);
  for (const Case& c : cases) {
    display_depth = c.depth;
    // Frees the name left by the previous case or by the fixture before the pointer is
    // overwritten.
    mem_free(term_name);
    term_name = c.term_option != nullptr ? copy(c.term_option) : nullptr;
    export_child_environment(":5.0");
    EXPECT_STREQ(std::getenv("DISPLAY"), ":5.0");
    EXPECT_STREQ(std::getenv("TERM"), c.term) << "depth " << c.depth;
    EXPECT_STREQ(std::getenv("COLORTERM"), c.colorterm) << "depth " << c.depth;
  }
  display_depth = saved_depth;
  // Clearing all three first means that a variable absent before the test is absent again
  // afterwards.
  for (const char* name : {"DISPLAY", "TERM", "COLORTERM"}) unsetenv(name);
  for (const auto& [name, value] : saved_env) setenv(name, value.c_str(), 1);
}

// A terminfo entry installed with the program under a prefix the system's
// library does not search is named to the child through TERMINFO_DIRS.
TEST_F(StartupTest, InstalledTerminfoIsNamedToTheChild) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char dir_template[] = "/tmp/orvex-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  ASSERT_EQ(mkdir((dir + "/o").c_str(), 0700), 0);
  // An empty file is enough: the directory is expected to be named because the entry exists under
  // its first letter, not because of its contents.
  FILE* entry = std::fopen((dir + "/o/orvex").c_str(), "w");
  ASSERT_NE(entry, nullptr);
  std::fclose(entry);
  const char* saved = std::getenv("TERMINFO_DIRS");
  const std::string saved_value = saved != nullptr ? saved : "";
  const char* unset = "(unset)";
  struct Case {
    std::string before;  // TERMINFO_DIRS before, or unset
    const char* term;
    std::string after;  // TERMINFO_DIRS afterwards, or unset
  };
  // The new directory goes in front of an existing list and isn't added twice, whether it already
  // stands first or last. With no list before, the result ends in a colon; ncurses reads the empty
  // element as its default location, so the system's entries are still found.
  const Case cases[] = {
      {unset, "orvex", dir + ":"},         {"/a:/b", "orvex", dir + ":/a:/b"},
      {dir + ":/a", "orvex", dir + ":/a"},                           // already named
      {"/a:" + dir, "orvex", "/a:" + dir}, {unset, "xterm", unset},  // no entry there
      {unset, "../o/orvex", unset},
  };
  for (const Case& c : cases) {
    if (c.before != unset)
      setenv("TERMINFO_DIRS", c.before.c_str(), 1);
    else
      unsetenv("TERMINFO_DIRS");
    export_terminfo_dirs(dir.c_str(), c.term);
    const char* now = std::getenv("TERMINFO_DIRS");
    EXPECT_EQ(now != nullptr ? std::string(now) : std::string(unset), c.after)
        << c.before << " " << c.term;
  }
  unsetenv("TERMINFO_DIRS");
  export_terminfo_dirs("/usr/share/terminfo", "orvex");  // searched anyway
  EXPECT_EQ(std::getenv("TERMINFO_DIRS"), nullptr);
  // The file goes first, then its directory, then the parent, because rmdir refuses a directory
  // that isn't empty.
  unlink((dir + "/o/orvex").c_str());
  rmdir((dir + "/o").c_str());
  rmdir(dir.c_str());
  if (saved != nullptr)
    setenv("TERMINFO_DIRS", saved_value.c_str(), 1);
  else
    unsetenv("TERMINFO_DIRS");
}

// The first word is the delay, read with C prefixes: 0x10 is 16, 010 is 8, and 09 stops after the
// 0. A delay of 0 gives no list at all, while "3" gives a list holding just its terminator. A
// quoted group must have three words, two numbers and a name: 0 0 yields the suffix ;0x0, and any
// other pair in these cases yields ;100x100. The value 4294967298 is 2^32 + 2 and wraps to 2.
TEST_F(StartupTest, AnimationList) {
  struct Case {
    const char* option;
    unsigned delay;
    std::vector<std::string> list;  // empty with no_list: no list at all
    bool no_list;
  };
  const Case cases[] = {
      {nullptr, 0, {}, true},
      {"0 a.png", 0, {}, true},
      {"soon a.png", 0, {}, true},  // not a number
      {"5 a.png '0 0 b.png' \"3 4 c.png\"", 5, {"a.png", "b.png;0x0", "c.png;100x100"}, false},
      {"5 a.png \"0 x b.png\"", 5, {"a.png", "b.png;0x0"}, false},  // x reads as 0
      {"5 a.png '0 1 b.png'", 5, {"a.png", "b.png;100x100"}, false},
      {"5 a.png '1 2' b.png", 5, {"a.png", "b.png"}, false},  // two words: dropped
      {"5 '1 2 3 d.png' a.png", 5, {"a.png"}, false},         // four words: dropped
      {"0x10 a.png", 16, {"a.png"}, false},
      {"010 a.png", 8, {"a.png"}, false},
      {"09 a.png", 0, {}, true},  // octal stops at 9
      {"7s a.png", 7, {"a.png"}, false},
      {"4294967298 a.png", 2, {"a.png"}, false},  // the digit run wraps
      {"3", 3, {}, false},
  };
  for (const Case& c : cases) {
    release_startup_strings();
    // A value that no case expects, so a delay of 0 proves that build_animation_list wrote it.
    anim_delay = 99;
    if (c.option != nullptr) anim_spec = copy(c.option);
    build_animation_list();
    const char* shown = c.option != nullptr ? c.option : "(none)";
    EXPECT_EQ(anim_delay, c.delay) << shown;
    // The option string is used up in every case, including those that yield no list.
    EXPECT_EQ(anim_spec, nullptr) << shown;
    if (c.no_list) {
      EXPECT_EQ(anim_pixmap_list, nullptr) << shown;
      continue;
    }
    ASSERT_NE(anim_pixmap_list, nullptr) << shown;
    std::vector<std::string> got;
    for (char** entry = anim_pixmap_list; *entry != nullptr; entry++) got.emplace_back(*entry);
    EXPECT_EQ(got, c.list) << shown;
  }
}

// The defaults the manual page states are the ones the startup steps set.
TEST_F(StartupTest, ManualPageStatesTheseDefaults) {
  // The expected texts below are built from the live settings, so changing a default fails this
  // test until the page says the same.
  finish_startup_settings();
  std::string word_ends;
  // The page spells out space and tab as words, so they are left out of the literal characters.
  for (const char* c = cut_chars; *c != '\0'; c++)
    if (*c != ' ' && *c != '\t') word_ends += *c;
  std::string fonts = std::string(font_names[1]) + ", " + font_names[2] + ", " + font_names[3] +
                      ", " + font_names[4];
  struct Case {
    const char* tag;
    std::string stated;
  };
  const Case cases[] = {
      {"-n, --name", std::string("(default ") + app_name + ")"},
      {"-w, --border-width", "(default " + std::to_string(win_state.border_width) + ")"},
      {"-F, --font", std::string("(default ") + font_names[0] + ")"},
      {"--font1", "(defaults " + fonts + ")"},
      {"-L, --save-lines", "(built-in default " + std::to_string(win_state.save_lines) + ";"},
      {"--cut-chars", "(default: space, tab and " + word_ends + ")"},
  };
  std::string page = rendered_man_page(std::string(ORVEX_SOURCE_DIR) + "/doc/orvex.1");
  for (const Case& c : cases) {
    // Searching just the entry of the option keeps an equal default stated elsewhere on the page
    // from satisfying the check.
    std::string entry = man_page_entry(page, c.tag);
    EXPECT_NE(entry.find(c.stated), std::string::npos) << c.tag << ": " << entry;
  }
}

}  // namespace
