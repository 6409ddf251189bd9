// The context handlers driven with expanded attribute lines: a line in, the
// stored value, option bits, setting records and exact messages out.  No
// display is needed; every global a handler touches is restored afterwards.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings_snapshot.h"
#include "config/config.h"
#include "config/options.h"
#include "core/main.h"
#include "input/command.h"
#include "menubar/menubar.h"
#include "pixmap/pixmap.h"
#include "scrollbar/scrollbar.h"
#include "support/mem.h"
#include "xwin/xwin.h"

namespace {

using Handler = void (*)(char*);

// Checks the configuration handlers by calling them directly with one line of text and comparing
// the globals they write and the text they print to standard error. The fixture sets a fixed file
// name and this line number, which the expected error messages repeat. Tables of cases go through
// check, which resets the state before each case; checks of numbers, option bits and key entries
// call run themselves, and successive calls then build on each other until reset. Null pointers
// are turned into marker texts, so a variable left unset can be compared like a stored value.
constexpr unsigned long LINE = 7;

// The message prefix of the current file and line.
std::string error(const std::string& text) {
  // Must match the name and line number that SetUp puts into the current file state. The line end
  // is added here, so expected texts are given without one.
  return "Orvex:  parse error in file MAIN, line " + std::to_string(LINE) + ":  " + text + "\n";
}

// A warning, which names no file or line.
std::string warning(const std::string& text) { return "Orvex:  warning:  " + text + "\n"; }

// What the option table's boolean entry for a flag keeps as its setting
// record: "<unset>" while the option was never set.
std::string record_of(uint32_t flag) {
  for (const OptionEntry& entry : option_table) {
    if (entry.kind != OPT_KIND_BOOLEAN || entry.flag_mask != flag) continue;
    if (entry.target == nullptr) return "<none>";
    const char* text = *static_cast<char**>(entry.target);
    return text != nullptr ? text : "<unset>";
  }
  return "<no entry>";
}

// Keeps a null pointer out of std::string, which cannot be built from one.
std::string text_of(const char* text) { return text != nullptr ? text : "<unset>"; }

std::string list_text(char** list) {
  if (list == nullptr) return "<unset>";
  std::string s;
  // The bar shows where one entry ends: "vi|my file" is two entries, the second with a blank
  // inside.
  for (char** p = list; *p != nullptr; p++) s += (p == list ? "" : "|") + std::string(*p);
  return s;
}

// A line, the text variable it sets (or none) and its value, and the messages.
struct TextCase {
  // A null target skips the check of the stored value, while a null value with a target demands
  // that the variable is still unset after the line.
  Handler handler;
  const char* line;
  char** target;
  const char* value;
  std::string messages;
};

// Every variable a handler may set starts unset (integers keep their values)
// and gets its old value back afterwards; what the handlers stored is released.
class Contexts : public testing::Test {
 protected:
  void SetUp() override {
    settings_.take();
    // Copied before the fields below are overwritten, since TearDown puts the whole state back
    // from it.
    saved_file_ = current_config_file();
    current_config_file().name = "MAIN";
    current_config_file().line_number = LINE;
    current_config_file().skip = 0;
  }
  void TearDown() override {
    settings_.restore();
    current_config_file() = saved_file_;
  }
  // Lets one test go through several independent states. The old values are restored before they
  // are taken again, so the snapshot holds the original settings and not those of the previous
  // case.
  void reset() {
    TearDown();
    SetUp();
  }

  // Hands one line to a handler and returns what it printed.
  static std::string run(Handler handler, const std::string& line) {
    // The handlers take a plain char*, so they get a writable, zero-terminated copy instead of the
    // test's own literal.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    // Capturing starts right before the call and ends right after it, so the returned text holds
    // this handler's messages only. Captures cannot be nested, so a caller must not have one open.
    testing::internal::CaptureStderr();
    handler(buffer.data());
    return testing::internal::GetCapturedStderr();
  }

  // Each case on a fresh state: the messages, then the value stored.
  void check(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
      // Without this, a value stored by an earlier case could pass for the result of a later one,
      // and the error cases could not show that nothing was stored.
      reset();
      EXPECT_EQ(run(c.handler, c.line), c.messages) << c.line;
      if (c.target != nullptr) {
        EXPECT_EQ(text_of(*c.target), text_of(c.value)) << c.line;
      }
    }
  }

  SettingsSnapshot settings_;
  ConfigFileState saved_file_ = {};
};

TEST_F(Contexts, ColorNamesAndValues) {
  // The numbered colors sit two places up in color_names: color 0 is entry 2, color 3 entry 5 and
  // color 15 entry 17. Three decimal numbers become a hex name, so 255 128 0 gives #ff8000.
  // Keywords match in either case, as POINTER and UL show. An index that is a number is printed
  // bare in the message, a word in quotes, and a wrong count of values or one above 255 is refused
  // as a whole.
  const std::vector<TextCase> cases = {
      {parse_color_context, "foreground red", &color_names[COLOR_FG], "red", ""},
      {parse_color_context, "background 'light blue'", &color_names[COLOR_BG], "light blue", ""},
      {parse_color_context, "cursor green", &color_names[COLOR_CURSOR], "green", ""},
      {parse_color_context, "cursor_text black", &color_names[COLOR_CURSOR_TEXT], "black", ""},
      {parse_color_context, "menu_text white", &color_names[COLOR_MENU_TEXT], "white", ""},
      {parse_color_context, "scrollbar gray", &color_names[COLOR_SCROLLBAR], "gray", ""},
      {parse_color_context, "unfocusedscrollbar gray40", &color_names[COLOR_UNFOCUSED_SCROLLBAR],
       "gray40", ""},
      {parse_color_context, "POINTER yellow", &color_names[COLOR_POINTER], "yellow", ""},
      {parse_color_context, "color 3 blue", &color_names[5], "blue", ""},
      {parse_color_context, "color 0 black", &color_names[2], "black", ""},
      {parse_color_context, "color 15 'dark slate gray'", &color_names[17], "dark slate gray", ""},
      {parse_color_context, "color 3 0 0 255", &color_names[5], "#0000ff", ""},
      {parse_color_context, "color 1 255 128 0", &color_names[3], "#ff8000", ""},
      {parse_color_context, "color bd 255 255 0", &color_names[COLOR_BOLD], "#ffff00", ""},
      {parse_color_context, "color UL orange", &color_names[COLOR_UNDERLINE], "orange", ""},
      {parse_color_context, "color 16 red", &color_names[18], nullptr,
       error("Invalid color index 16")},
      {parse_color_context, "color x red", &color_names[COLOR_BOLD], nullptr,
       error("Invalid color index \"x\"")},
      {parse_color_context, "color 3 0 0", &color_names[5], nullptr,
       error("Invalid parameter list \"3 0 0\" for attribute color")},
      {parse_color_context, "color 3", &color_names[5], nullptr,
       error("Invalid parameter list \"3\" for attribute color")},
      {parse_color_context, "color 3 0 0 256", &color_names[5], nullptr,
       error("Invalid parameter list \"3 0 0 256\" for attribute color")},
      {parse_color_context, "color 3 0 0 255 9", &color_names[5], nullptr,
       error("Invalid parameter list \"3 0 0 255 9\" for attribute color")},
      {parse_color_context, "color 20 0 0 255", &color_names[5], nullptr,
       error("Invalid color index 20")},
      {parse_color_context, "colour 3 blue", nullptr, nullptr,
       error("Attribute \"colour 3 blue\" is not valid within context color")},
      // The keyword must be followed by a blank; a tab does not do.
      {parse_color_context, "foreground\tred", &color_names[COLOR_FG], nullptr,
       error("Attribute \"foreground\tred\" is not valid within context color")},
  };
  check(cases);
}

TEST_F(Contexts, ColorNumbersAndVideo) {
  // The value is read with its 0x prefix as hexadecimal, while the shade below is plain decimal.
  EXPECT_EQ(run(parse_color_context, "tint 0xff8000"), "");
  EXPECT_EQ(tint_mask, 0xff8000);
  EXPECT_EQ(run(parse_color_context, "shade 30"), "");
  EXPECT_EQ(shade_percent, 30);

  EXPECT_EQ(run(parse_color_context, "video reverse"), "");
  // Compared as a whole and not masked, so a handler that set some further bit would fail here as
  // well.
  EXPECT_EQ(opt_flags, OPT_REVERSE_VIDEO);
  EXPECT_EQ(record_of(OPT_REVERSE_VIDEO), "1");

  // normal leaves the bit as it was, set or not.
  EXPECT_EQ(run(parse_color_context, "video Normal"), "");
  EXPECT_EQ(opt_flags, OPT_REVERSE_VIDEO);
  // The bit is set at this point, so a fresh state is needed to see that normal does not set it
  // either and leaves no record.
  reset();
  EXPECT_EQ(run(parse_color_context, "video normal"), "");
  EXPECT_EQ(opt_flags, 0u);
  EXPECT_EQ(record_of(OPT_REVERSE_VIDEO), "<unset>");

  EXPECT_EQ(run(parse_color_context, "video inverse"),
            error("Invalid value \"inverse\" for attribute video"));
  // A refused value must not change the flags on the way to its message.
  EXPECT_EQ(opt_flags, 0u);
}

TEST_F(Contexts, AttributesAndFonts) {
  // The title case with two words keeps only the first, and neither handler nor test expands the
  // tilde. A font needs an index or the word bold before its name: a lone 7x14 is a bad parameter
  // list, whereas big is a bad index. Index 5 is refused, and the case checks that it does not
  // spill into entry 4.
  const std::vector<TextCase> cases = {
      {parse_attributes_context, "geometry 100x30+10+20", &geometry_spec, "100x30+10+20", ""},
      {parse_attributes_context, "title 'My terminal'", &title_text, "My terminal", ""},
      {parse_attributes_context, "title ~/x $HOME", &title_text, "~/x", ""},
      {parse_attributes_context, "name work", &app_name, "work", ""},
      {parse_attributes_context, "iconname shell", &icon_name, "shell", ""},
      {parse_attributes_context, "font 2 7x14", &font_names[2], "7x14", ""},
      {parse_attributes_context, "font 0 -misc-fixed-medium-r-normal--14-130-75-75-c-70-iso8859-1",
       &font_names[0], "-misc-fixed-medium-r-normal--14-130-75-75-c-70-iso8859-1", ""},
      {parse_attributes_context, "font bold 7x14bold", &bold_font_name, "7x14bold", ""},
      {parse_attributes_context, "font 5 7x14", &font_names[4], nullptr,
       error("Invalid font index 5")},
      {parse_attributes_context, "font 7x14", &font_names[0], nullptr,
       error("Invalid parameter list \"7x14\" for attribute font")},
      {parse_attributes_context, "font big 9x15", &bold_font_name, nullptr,
       error("Invalid font index \"big\"")},
      {parse_attributes_context, "width 80", nullptr, nullptr,
       error("Attribute \"width 80\" is not valid within context attributes")},
  };
  check(cases);
}

TEST_F(Contexts, TogglesCheckTheValueFirst) {
  // Set by hand so that the false below has a bit to clear; from zero flags the test could not
  // tell clearing from doing nothing.
  opt_flags = OPT_SCROLLBAR;
  EXPECT_EQ(run(parse_toggles_context, "scrollbar false"), "");
  EXPECT_EQ(opt_flags, 0u);
  // Switching off leaves the record "0", which is not the same as an option that was never
  // mentioned.
  EXPECT_EQ(record_of(OPT_SCROLLBAR), "0");

  // Mixed-case keywords and upper-case values are accepted.
  EXPECT_EQ(run(parse_toggles_context, "Visual_Bell YES"), "");
  EXPECT_EQ(opt_flags, OPT_VISUAL_BELL);
  EXPECT_EQ(record_of(OPT_VISUAL_BELL), "1");

  reset();
  // This keyword is taken without a message, yet it changes neither the flags nor the record.
  EXPECT_EQ(run(parse_toggles_context, "utmp_logging on"), "");
  EXPECT_EQ(opt_flags, 0u);
  EXPECT_EQ(record_of(OPT_UTMP_LOGGING), "<unset>");

  // The order of the checks shows in the two foo lines: with maybe the value is reported, and only
  // with a valid yes is the unknown name reported. All text after the keyword counts as the value,
  // so "on off" is one bad value.
  const struct {
    const char* line;
    std::string messages;
  } errors[] = {
      {"scrollbar maybe", error("Invalid boolean value \"maybe\" in context toggles")},
      {"foo maybe", error("Invalid boolean value \"maybe\" in context toggles")},
      {"scrollbar on off", error("Invalid boolean value \"on off\" in context toggles")},
      {"scrollbar", error("Missing boolean value in context toggles")},
      {"foo yes", error("Attribute \"foo yes\" is not valid within context toggles")},
  };
  for (const auto& c : errors) {
    reset();
    // Starting with the bit set shows that a refused line does not clear it, while the empty
    // record shows that it did not set it anew.
    opt_flags = OPT_SCROLLBAR;
    EXPECT_EQ(run(parse_toggles_context, c.line), c.messages) << c.line;
    EXPECT_EQ(opt_flags, OPT_SCROLLBAR) << c.line;
    EXPECT_EQ(record_of(OPT_SCROLLBAR), "<unset>") << c.line;
  }
}

// Every toggle reaches its bit both ways, and the setting record follows the
// command line's: none for iconic.
TEST_F(Contexts, EveryToggleSetsAndClearsItsBit) {
  const struct {
    const char* keyword;
    uint32_t flag;
  } toggles[] = {
      {"map_alert", OPT_MAP_ALERT},
      {"visual_bell", OPT_VISUAL_BELL},
      {"login_shell", OPT_LOGIN_SHELL},
      {"scrollbar", OPT_SCROLLBAR},
      {"meta8", OPT_META8},
      {"modified_keys", OPT_MODIFIED_KEYS},
      {"iconic", OPT_ICONIC},
      {"home_on_echo", OPT_HOME_ON_ECHO},
      {"home_on_input", OPT_HOME_ON_INPUT},
      {"home_on_refresh", OPT_HOME_ON_REFRESH},
      {"scrollbar_floating", OPT_SCROLLBAR_FLOATING},
      {"scrollbar_right", OPT_SCROLLBAR_RIGHT},
      {"borderless", OPT_BORDERLESS},
      {"save_under", OPT_SAVE_UNDER},
      {"trans", OPT_TRANS},
      {"watch_desktop", OPT_WATCH_DESKTOP},
      {"no_cursor", OPT_NO_CURSOR},
      {"menubar_move", OPT_MENUBAR_MOVE},
      {"pause", OPT_PAUSE},
      {"xterm_select", OPT_XTERM_SELECT},
      {"select_line", OPT_SELECT_LINE},
      {"viewport_mode", OPT_VIEWPORT_MODE},
      {"no_osc52", OPT_NO_OSC52},
  };
  // The flags are compared whole on a fresh state, so each keyword must reach its own bit and no
  // other.
  for (const auto& t : toggles) {
    reset();
    std::string keyword = t.keyword;
    EXPECT_EQ(run(parse_toggles_context, keyword + " true"), "") << keyword;
    EXPECT_EQ(opt_flags, t.flag) << keyword;
    EXPECT_EQ(record_of(t.flag), t.flag == OPT_ICONIC ? "<none>" : "1") << keyword;
    // Runs without a reset in between, so that 0 has to clear the bit that true has just set.
    EXPECT_EQ(run(parse_toggles_context, keyword + " 0"), "") << keyword;
    EXPECT_EQ(opt_flags, 0u) << keyword;
    // The entry for iconic has no place for a record, so there is no "0" to look for.
    if (t.flag != OPT_ICONIC) {
      EXPECT_EQ(record_of(t.flag), "0") << keyword;
    }
  }
}

// The offset is the low byte of the keysym, so 0xff50 is entry 0x50. An entry starts with a count
// byte followed by that many bytes, and the text is built from the count because it may contain
// zero bytes.
std::string key_entry(int offset) {
  const unsigned char* entry = key_string_map[offset];
  if (entry == nullptr) return "<unset>";
  return std::string(reinterpret_cast<const char*>(entry + 1), entry[0]);
}

TEST_F(Contexts, KeysymEntries) {
  // The expansion leaves single-quoted text alone, so the caret notation
  // arrives here with its quotes.
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xff50 '^[[H'"), "");
  // The caret pair ^[ stands for the escape byte, so the stored text is the three bytes ESC, [ and
  // H, without the quotes.
  EXPECT_EQ(key_entry(0x50), "\x1b[H");
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xff50 '^[[F'"), "");  // the first one wins
  EXPECT_EQ(key_entry(0x50), "\x1b[H");
  // A backslash escape outside quotes arrives already expanded.
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xFF57 \x1b[4~"), "");
  EXPECT_EQ(key_entry(0x57), "\x1b[4~");
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xff52 'M-x'"), "");
  // The M- prefix becomes an escape byte in front and also adds a carriage return at the end.
  EXPECT_EQ(key_entry(0x52), "\x1bx\r");
  // Bytes after a zero byte are kept as zeros.
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xff53 '^@a'"), "");
  // The length is given explicitly, since a string built from the literal alone would end at its
  // first zero byte.
  EXPECT_EQ(key_entry(0x53), std::string("\0\0", 2));

  // A number below 0xff00 is taken as an offset and has 0xff00 added before the range check, so
  // the message shows the sum: 0x1234 becomes 0x11134, and -1 becomes 0xfeff.
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0x1234 x"),
            error("Keysym 0x11134 out of range 0xff00-0xffff"));
  EXPECT_EQ(run(parse_keyboard_context, "keysym -1 x"),
            error("Keysym 0xfeff out of range 0xff00-0xffff"));
  // Overflowing numbers, a missing string and an empty one are dropped silently.
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xff0000000000000000 x"), "");
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xff54"), "");
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xff55 ''"), "");
  EXPECT_EQ(key_entry(0x54), "<unset>");
  EXPECT_EQ(key_entry(0x55), "<unset>");

  // Entry 0x50 was filled above and the first definition wins, so it has to be emptied before it
  // can take another string.
  reset();
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0x50 x"), "");  // a plain offset
  EXPECT_EQ(key_entry(0x50), "x");
  // The count byte holds at most 255, so of the 300 characters the first 255 are kept. 0xffff is
  // the top of the range and lands in entry 0xff.
  EXPECT_EQ(run(parse_keyboard_context, "keysym 0xffff " + std::string(300, 'a')), "");
  EXPECT_EQ(key_entry(0xff), std::string(255, 'a'));
}

TEST_F(Contexts, KeyboardFontKeysAndWarnings) {
  // Integers are not cleared by the fixture, so the keysym is compared with its earlier value and
  // not with zero.
  const KeySym big_keysym_before = big_font_keysym;
  EXPECT_EQ(run(parse_keyboard_context, "smallfont_key minus"), "");
  EXPECT_EQ(text_of(small_font_key_name), "minus");
  EXPECT_EQ(small_font_keysym, static_cast<KeySym>(XK_minus));
  EXPECT_EQ(run(parse_keyboard_context, "bigfont_key no_such_key"), "");
  // A name that X does not know is still stored as text, but the keysym keeps its old value.
  EXPECT_EQ(text_of(big_font_key_name), "no_such_key");
  EXPECT_EQ(big_font_keysym, big_keysym_before);

  // A known but unsupported attribute gives a warning without file or line, unlike the unknown one
  // below.
  EXPECT_EQ(run(parse_keyboard_context, "greek on kbd"),
            warning("support for the greek attribute was not compiled in, ignoring"));
  EXPECT_EQ(run(parse_keyboard_context, "meta escape"),
            error("Attribute \"meta escape\" is not valid within context keyboard"));
}

TEST_F(Contexts, MiscSettings) {
  // In the cut_chars case the outer blanks are trimmed although they are quoted, while the double
  // quote inside stays part of the value.
  const std::vector<TextCase> cases = {
      {parse_misc_context, "menu Orvex.menu", &menu_file_name, "Orvex.menu", ""},
      {parse_misc_context, "term_name xterm-256color", &term_name, "xterm-256color", ""},
      {parse_misc_context, "cut_chars '  \"&()  '", &cut_chars, "\"&()", ""},
      {parse_misc_context, "print_pipe lpr", nullptr, nullptr,
       warning("support for the print_pipe attribute was not compiled in, ignoring")},
      {parse_misc_context, "scrollback 100", nullptr, nullptr,
       error("Attribute \"scrollback 100\" is not valid within context misc")},
  };
  check(cases);

  // The command is split into words, and the quotes keep a name with a blank together as one
  // argument.
  EXPECT_EQ(run(parse_misc_context, "exec vi 'my file'"), "");
  EXPECT_EQ(list_text(exec_argv), "vi|my file");
  EXPECT_EQ(run(parse_misc_context, "exec top"), "");  // a later line replaces the list
  EXPECT_EQ(list_text(exec_argv), "top");

  // Numbers may be given in hexadecimal here too: 0x100 is stored as 256.
  EXPECT_EQ(run(parse_misc_context, "save_lines 0x100"), "");
  EXPECT_EQ(save_lines_opt, 256);
  EXPECT_EQ(run(parse_misc_context, "min_anchor_size 20"), "");
  EXPECT_EQ(min_anchor_size, 20);
  EXPECT_EQ(run(parse_misc_context, "border_width 3"), "");
  EXPECT_EQ(win_state.border_width, 3);
  EXPECT_EQ(run(parse_misc_context, "border_width 65535"), "");  // the low 16 bits, signed
  EXPECT_EQ(win_state.border_width, -1);
}

TEST_F(Contexts, PixmapImages) {
  // Sizes of 0 0 add nothing to the name and leave scaling off.
  EXPECT_EQ(run(parse_pixmaps_context, "background 0 0 bg.jpg"), "");
  EXPECT_EQ(text_of(background_pixmap_name), "bg.jpg");
  EXPECT_EQ(opt_flags, 0u);
  EXPECT_EQ(text_of(scale_setting), "<unset>");

  // Sizes other than zero are appended to the name after an @, and for the background they also
  // set the scale bit and its record. The new name replaces the one stored above.
  EXPECT_EQ(run(parse_pixmaps_context, "background 100 100 bg.jpg"), "");
  EXPECT_EQ(text_of(background_pixmap_name), "bg.jpg@100x100");
  EXPECT_EQ(opt_flags, OPT_SCALE);
  EXPECT_EQ(text_of(scale_setting), "1");

  reset();
  EXPECT_EQ(run(parse_pixmaps_context, "background bg.jpg"),
            error("Invalid parameter list \"bg.jpg\" for attribute background"));
  EXPECT_EQ(text_of(background_pixmap_name), "<unset>");

  // The scroll and menu images take two sizes before the name, and 10 0 is stored as 100x100, not
  // as 10x0. icon, path and anim take no sizes: the path keeps its tilde, and anim keeps the
  // number and the file names together as one text.
  const std::vector<TextCase> cases = {
      {parse_pixmaps_context, "scroll_up 0 0 up.png", &up_arrow_image_name, "up.png", ""},
      {parse_pixmaps_context, "scroll_up_clicked 0 0 'up 2.png'", &up_arrow_clicked_image_name,
       "up 2.png", ""},
      {parse_pixmaps_context, "scroll_down 0 0 dn.png", &down_arrow_image_name, "dn.png", ""},
      {parse_pixmaps_context, "scroll_down_clicked 0 0 dn2.png", &down_arrow_clicked_image_name,
       "dn2.png", ""},
      {parse_pixmaps_context, "scroll_background 0 0 tr.png", &trough_image_name, "tr.png", ""},
      {parse_pixmaps_context, "scroll_anchor 0 0 an.png", &anchor_image_name, "an.png", ""},
      {parse_pixmaps_context, "scroll_anchor_clicked 0 0 an2.png", &anchor_clicked_image_name,
       "an2.png", ""},
      {parse_pixmaps_context, "menu_background 0 0 mb.png", &menu_background_image_name, "mb.png",
       ""},
      {parse_pixmaps_context, "menu_selected 10 0 ms.png", &menu_selected_image_name,
       "ms.png@100x100", ""},
      {parse_pixmaps_context, "scroll_anchor_clicked an2.png", &anchor_clicked_image_name, nullptr,
       error("Invalid parameter list \"an2.png\" for attribute scroll_anchor_clicked")},
      {parse_pixmaps_context, "icon orvex.xpm", &icon_image_name, "orvex.xpm", ""},
      {parse_pixmaps_context, "path '/usr/share/pixmaps:~/pix'", &pixmap_path,
       "/usr/share/pixmaps:~/pix", ""},
      {parse_pixmaps_context, "anim 3 a.jpg b.jpg", &anim_spec, "3 a.jpg b.jpg", ""},
      {parse_pixmaps_context, "tile 0 0 bg.jpg", nullptr, nullptr,
       error("Attribute \"tile 0 0 bg.jpg\" is not valid within context pixmaps")},
  };
  check(cases);
  EXPECT_EQ(opt_flags & OPT_SCALE, 0u);  // only the background scales the whole window
}

// Shows two contexts that refuse what they are given in different ways: main reports the single
// attribute as an error, kanji warns once and has the rest of its context skipped.
TEST_F(Contexts, MainAndKanji) {
  // The main context's message ends in a line end of its own.
  EXPECT_EQ(run(parse_main_context, "foreground red"),
            error("Attribute \"foreground red\" is not valid within context main\n"));

  EXPECT_EQ(run(parse_kanji_context, "font 0 k14"),
            warning("kanji support was not compiled in, ignoring entire context"));
  // SetUp starts with skip at 0, so the 1 comes from the handler itself.
  EXPECT_EQ(current_config_file().skip, 1);
}

}  // namespace
