// The option table and the two command-line passes it drives: the early pass
// that only picks the theme and configuration file, and the full pass that sets
// everything else.  The same table produces the usage text.
#include "config/options.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "pixmap/pixmap.h"
#include "scrollbar/scrollbar.h"
#include "support/mem.h"
#include "support/misc.h"
#include "support/strings.h"
#include "xwin/xwin.h"

// Turns the command line into program state by way of one table: each row names an option, its
// kind, the variable it fills and the bit it sets in opt_flags. Both passes walk argv by index and
// move that index forward when an option takes the next word as its value. The early pass stores
// the theme and configuration-file names and passes over other options without a message; the full
// pass steps over those two and stores the rest by kind. Once a command is given as separate
// words, the full pass stops, since everything after it belongs to the command. Help and the third
// error both leave through print_usage, which ends the process.
char* theme_name = nullptr;
char* config_file_name = nullptr;
char* menubar_move_setting = nullptr;

// The first word of each list is also the record that set_boolean stores, so "1" and "0" have to
// stay in front.
const char* const true_words[4] = {"1", "on", "true", "yes"};
const char* const false_words[4] = {"0", "off", "false", "no"};

// Setting records: NULL until the option is given, then "1" or "0", so that
// other units can tell an explicit choice from the default.
static char* reverse_video_setting = nullptr;
static char* watch_desktop_setting = nullptr;
static char* trans_setting = nullptr;
static char* login_shell_setting = nullptr;
static char* scrollbar_setting = nullptr;
static char* utmp_logging_setting = nullptr;
static char* visual_bell_setting = nullptr;
static char* home_on_echo_setting = nullptr;
static char* home_on_input_setting = nullptr;
static char* home_on_refresh_setting = nullptr;
static char* scrollbar_right_setting = nullptr;
static char* scrollbar_floating_setting = nullptr;
static char* borderless_setting = nullptr;
static char* map_alert_setting = nullptr;
static char* meta8_setting = nullptr;
static char* modified_keys_setting = nullptr;
static char* save_under_setting = nullptr;
static char* no_cursor_setting = nullptr;
static char* pause_setting = nullptr;
static char* xterm_select_setting = nullptr;
static char* select_line_setting = nullptr;
static char* viewport_mode_setting = nullptr;
static char* no_osc52_setting = nullptr;

static constexpr uint16_t BOOL = OPT_KIND_BOOLEAN;
static constexpr uint16_t INT = OPT_KIND_INTEGER;
static constexpr uint16_t STR = OPT_KIND_STRING;
static constexpr uint16_t ARGS = OPT_KIND_ARGLIST;

// Order matters: the first match wins, the usage text follows it, and the
// full pass skips the first two entries.
const OptionEntry option_rows[] = {
    {'t', "theme", "select a theme", STR, &theme_name, 0},
    {'X', "config-file", "choose an alternate config file", STR, &config_file_name, 0},
    {'h', "help", "display usage information", BOOL, nullptr, 0},
    {0, "version", "display the version and exit", BOOL, nullptr, 0},
    {'r', "reverse-video", "reverse video", BOOL, &reverse_video_setting, OPT_REVERSE_VIDEO},
    {'b', "background-color", "background color", STR, &color_names[1], 0},
    {'f', "foreground-color", "foreground color", STR, &color_names[0], 0},
    {0, "color0", "color 0", STR, &color_names[2], 0},
    {0, "color1", "color 1", STR, &color_names[3], 0},
    {0, "color2", "color 2", STR, &color_names[4], 0},
    {0, "color3", "color 3", STR, &color_names[5], 0},
    {0, "color4", "color 4", STR, &color_names[6], 0},
    {0, "color5", "color 5", STR, &color_names[7], 0},
    {0, "color6", "color 6", STR, &color_names[8], 0},
    {0, "color7", "color 7", STR, &color_names[9], 0},
    {0, "color8", "color 8", STR, &color_names[10], 0},
    {0, "color9", "color 9", STR, &color_names[11], 0},
    {0, "color10", "color 10", STR, &color_names[12], 0},
    {0, "color11", "color 11", STR, &color_names[13], 0},
    {0, "color12", "color 12", STR, &color_names[14], 0},
    {0, "color13", "color 13", STR, &color_names[15], 0},
    {0, "color14", "color 14", STR, &color_names[16], 0},
    {0, "color15", "color 15", STR, &color_names[17], 0},
    {0, "colorBD", "bold color", STR, &color_names[COLOR_BOLD], 0},
    {0, "colorUL", "underline color", STR, &color_names[COLOR_UNDERLINE], 0},
    {0, "menu-text-color", "menu text color", STR, &color_names[COLOR_MENU_TEXT], 0},
    {'S', "scrollbar-color", "scrollbar color", STR, &color_names[COLOR_SCROLLBAR], 0},
    {0, "unfocused-scrollbar-color", "unfocused scrollbar color", STR,
     &color_names[COLOR_UNFOCUSED_SCROLLBAR], 0},
    {0, "pointer-color", "mouse pointer color", STR, &color_names[COLOR_POINTER], 0},
    {'c', "cursor-color", "cursor color", STR, &color_names[COLOR_CURSOR], 0},
    {0, "cursor-text-color", "cursor text color", STR, &color_names[COLOR_CURSOR_TEXT], 0},
    {'d', "display", "X server to connect to", STR, &display_name, 0},
    {'g', "geometry", "WxH+X+Y = size and position", STR, &geometry_spec, 0},
    {'i', "iconic", "start iconified", BOOL, nullptr, OPT_ICONIC},
    {'n', "name", "client instance, icon, and title strings", STR, &app_name, 0},
    {'T', "title", "title string", STR, &title_text, 0},
    {0, "icon-name", "icon name", STR, &icon_name, 0},
    {0, "bold-font", "bold text font", STR, &bold_font_name, 0},
    {'F', "font", "normal text font", STR, &font_names[0], 0},
    {0, "font1", "font 1", STR, &font_names[1], 0},
    {0, "font2", "font 2", STR, &font_names[2], 0},
    {0, "font3", "font 3", STR, &font_names[3], 0},
    {0, "font4", "font 4", STR, &font_names[4], 0},
    {'P', "background-pixmap", "background pixmap [scaling optional]", STR, &background_pixmap_name,
     0},
    {'I', "icon", "icon pixmap", STR, &icon_image_name, 0},
    {'U', "up-arrow-pixmap", "up arrow pixmap [scaling optional]", STR, &up_arrow_image_name, 0},
    {'D', "down-arrow-pixmap", "down arrow pixmap [scaling optional]", STR, &down_arrow_image_name,
     0},
    {'B', "trough-pixmap", "scrollbar background (trough) pixmap [scaling optional]", STR,
     &trough_image_name, 0},
    {'A', "anchor-pixmap", "scrollbar anchor pixmap [scaling optional]", STR, &anchor_image_name,
     0},
    {'@', "scale", "scale rather than tile", BOOL, &scale_setting, OPT_SCALE},
    {'W', "watch-desktop", "watch the desktop background image for changes", BOOL,
     &watch_desktop_setting, OPT_WATCH_DESKTOP},
    {'O', "trans", "creates a pseudo-transparent Orvex", BOOL, &trans_setting, OPT_TRANS},
    {0, "shade", "percentage to shade the background in a pseudo-transparent Orvex", INT,
     &shade_percent, 0},
    {0, "tint", "RGB brightness mask for color tinting in a pseudo-transparent Orvex", INT,
     &tint_mask, 0},
    {'p', "path", "pixmap file search path", STR, &pixmap_path, 0},
    {'N', "anim", "a delay and list of pixmaps for cycling", STR, &anim_spec, 0},
    {'l', "login-shell", "login shell, prepend - to shell name", BOOL, &login_shell_setting,
     OPT_LOGIN_SHELL},
    {'s', "scrollbar", "display scrollbar", BOOL, &scrollbar_setting, OPT_SCROLLBAR},
    {'u', "utmp-logging", "make a utmp entry", BOOL, &utmp_logging_setting, OPT_UTMP_LOGGING},
    {'v', "visual-bell", "visual bell", BOOL, &visual_bell_setting, OPT_VISUAL_BELL},
    {'H', "home-on-echo", "jump to bottom on output", BOOL, &home_on_echo_setting,
     OPT_HOME_ON_ECHO},
    {0, "home-on-input", "jump to bottom on input", BOOL, &home_on_input_setting,
     OPT_HOME_ON_INPUT},
    {'E', "home-on-refresh", "jump to bottom on refresh (^L)", BOOL, &home_on_refresh_setting,
     OPT_HOME_ON_REFRESH},
    {0, "scrollbar-right", "display the scrollbar on the right", BOOL, &scrollbar_right_setting,
     OPT_SCROLLBAR_RIGHT},
    {0, "scrollbar-floating", "display the scrollbar with no trough", BOOL,
     &scrollbar_floating_setting, OPT_SCROLLBAR_FLOATING},
    {'x', "borderless", "force Orvex to have no borders", BOOL, &borderless_setting,
     OPT_BORDERLESS},
    {'m', "map-alert", "uniconify on beep", BOOL, &map_alert_setting, OPT_MAP_ALERT},
    {'8', "meta-8", nullptr, BOOL, &meta8_setting, OPT_META8},
    {0, "modified-keys", "modified cursor and function keys as ESC [ 1 ; m X", BOOL,
     &modified_keys_setting, OPT_MODIFIED_KEYS},
    {0, "save-under", "use backing store", BOOL, &save_under_setting, OPT_SAVE_UNDER},
    {0, "no-cursor", "disable the text cursor", BOOL, &no_cursor_setting, OPT_NO_CURSOR},
    {'V', "menubar-move", "dragging the menubar will move the window", BOOL, &menubar_move_setting,
     OPT_MENUBAR_MOVE},
    {0, "pause", "pause for a keypress after the child process exits", BOOL, &pause_setting,
     OPT_PAUSE},
    {0, "xterm-select", "duplicate xterm's broken selection behavior", BOOL, &xterm_select_setting,
     OPT_XTERM_SELECT},
    {0, "select-line", "triple-click selects whole line", BOOL, &select_line_setting,
     OPT_SELECT_LINE},
    {0, "viewport-mode", "use viewport mode for the background image", BOOL, &viewport_mode_setting,
     OPT_VIEWPORT_MODE},
    {0, "no-osc52", "ignore programs setting the clipboard (OSC 52)", BOOL, &no_osc52_setting,
     OPT_NO_OSC52},
    {0, "big-font-key", nullptr, STR, &big_font_key_name, 0},
    {0, "small-font-key", nullptr, STR, &small_font_key_name, 0},
    {'L', "save-lines", "lines to save in scrollback buffer", INT, &save_lines_opt, 0},
    {'a', "min-anchor-size", "minimum size of the scrollbar anchor", INT, &min_anchor_size, 0},
    {'w', "border-width", "term window border width", INT, &win_state.border_width, 0},
    {0, "cut-chars", "seperators for double-click selection", STR, &cut_chars, 0},
    {'M', "menu", "Default menubar file", STR, &menu_file_name, 0},
    {0, "term-name", "value to use for setting $TERM", STR, &term_name, 0},
    {'C', "console", "grab console messages", BOOL, nullptr, OPT_CONSOLE},
    {'e', "exec", "execute a command rather than a shell", ARGS, &exec_argv, 0},
};
const std::span<const OptionEntry> option_table{option_rows};
const int NOPTIONS = static_cast<int>(std::size(option_rows));

static const OptionEntry* const THEME_ENTRY = &option_rows[0];
static const OptionEntry* const CONFIG_FILE_ENTRY = &option_rows[1];
static const OptionEntry* const HELP_ENTRY = &option_rows[2];
static const OptionEntry* const VERSION_ENTRY = &option_rows[3];

// ---- helpers shared by both passes ----

static bool starts_with_dash(const char* text) { return text[0] == '-'; }

// The first entry whose long name is the whole option name (up to an "=").
static const OptionEntry* find_long_entry(const char* text) {
  for (const OptionEntry& entry : option_table) {
    // The character after the compared part decides whether the name is whole. For "font1=fixed"
    // the row "font" matches four letters, but the next character is "1", so the search goes on to
    // "font1", where it is "=". text[length] is read only after a match of the full length, so it
    // stays within the string.
    size_t length = std::strlen(entry.long_name);
    if (strncasecmp(text, entry.long_name, length) == 0 &&
        (text[length] == '=' || text[length] == '\0'))
      return &entry;
  }
  return nullptr;
}

static const OptionEntry* find_short_entry(char letter) {
  // Letters compare with case, so -s is the scrollbar switch and -S its color. A zero letter marks
  // a row that has only a long name.
  for (const OptionEntry& entry : option_table)
    if (entry.short_letter != 0 && entry.short_letter == letter) return &entry;
  return nullptr;
}

// X font names begin with "-", so font options take such a next argument.
static bool takes_dash_value(const OptionEntry* entry) {
  // The decision rests on the long name rather than on a field of the table, so the name given to
  // a new option can change how its value is taken.
  return find_nocase(entry->long_name, "font") != nullptr;
}

// The command: its first word followed by copies of every later argument.
static char** command_list(const char* first, int rest_count, char** rest) {
  // Here count includes the first word, and the block has one more slot for the closing null. With
  // "ls" followed by two arguments, count is 3, four slots are allocated and list[3] ends the
  // list.
  size_t count = static_cast<size_t>(rest_count) + 1;
  char** list = static_cast<char**>(mem_alloc((count + 1) * sizeof(char*)));
  if (list == nullptr) return nullptr;
  list[0] = strdup(first);
  for (int k = 0; k < rest_count; k++) list[k + 1] = strdup(rest[k]);
  list[count] = nullptr;
  return list;
}

// The words of one text as the configuration attribute exec splits them.
static char** split_words(const char* text) {
  unsigned long count = word_count(text);
  if (count == 0) return nullptr;  // no command at all: a shell is started
  char** list = static_cast<char**>(mem_alloc((count + 1) * sizeof(char*)));
  if (list == nullptr) return nullptr;
  unsigned long k = 0;
  for (; k < count; k++) {
    // Word numbers its words from 1, while the list starts at 0.
    list[k] = Word(k + 1, text);
    // If a word can't be had, the list is ended at this place, so the words before it remain as a
    // shorter, still terminated list.
    if (list[k] == nullptr) break;
  }
  list[k] = nullptr;
  return list;
}

static void store_string(const OptionEntry* entry, const char* value) {
  *static_cast<char**>(entry->target) = strdup(value);
}

// ---- early pass ----

// Theme and configuration-file names are only ever set here, so a value given
// twice can release the copy it replaces.
static void store_early(const OptionEntry* entry, const char* value) {
  char** target = static_cast<char**>(entry->target);
  // The old copy can go before the new one is made because value points into argv, not into that
  // copy.
  mem_free(*target);
  *target = strdup(value);
}

void parse_early_options(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    if (!starts_with_dash(arg)) continue;

    if (arg[1] == '-') {
      char* name = arg + 2;
      // The version is answered before any configuration is read: a theme's
      // backquoted commands must not run, nor its search complain, for it.
      if (strcasecmp(name, "version") == 0) print_version();
      const OptionEntry* entry = nullptr;
      if (strncasecmp(name, "theme", 5) == 0)
        entry = THEME_ENTRY;
      else if (strncasecmp(name, "config-file", 11) == 0)
        entry = CONFIG_FILE_ENTRY;
      if (entry == nullptr) continue;
      const char* value = nullptr;
      if (char* equals = std::strchr(name, '='); equals != nullptr) {
        *equals = '\0';
        value = equals + 1;
      } else if (i + 1 < argc && !starts_with_dash(argv[i + 1])) {
        value = argv[++i];
      }
      if (value == nullptr)
        report_error("long option --%s requires a string value", name);
      else
        store_early(entry, value);
      continue;
    }

    for (int j = 1; arg[j] != '\0'; j++) {
      char letter = arg[j];
      if (letter != 't' && letter != 'X') continue;
      const char* value = nullptr;
      bool from_next = false;
      if (arg[j + 1] != '\0') {
        value = arg + j + 1;
      } else if (i + 1 < argc) {
        value = argv[++i];
        from_next = true;
      }
      if (value == nullptr || starts_with_dash(value)) {
        report_error("option -%c requires a string value", letter);
        if (from_next) i--;
        break;
      }
      store_early(letter == 't' ? THEME_ENTRY : CONFIG_FILE_ENTRY, value);
      break;
    }
  }
}

// ---- full pass ----

static int error_count = 0;

// Counts one error; the third ends the program with the usage text.
static void count_error() {
  // The first two errors let parsing go on. At the third, print_usage exits, so the message about
  // continuing isn't printed.
  if (++error_count >= 3) {
    report_error("error threshold exceeded, giving up");
    print_usage();
  }
  report_error("attempting to continue, but performance may be unpredictable");
}

static const char* value_kind(const OptionEntry* entry) {
  // The text completes "requires a%s value", giving "requires an integer value" or "requires a
  // string value"; hence the leading "n" and the leading space. An argument list is reported as a
  // string.
  return entry->kind == OPT_KIND_INTEGER ? "n integer" : " string";
}

static void set_boolean(const OptionEntry* entry, bool on) {
  // A row whose mask is 0 leaves opt_flags unchanged either way.
  if (on)
    opt_flags |= entry->flag_mask;
  else
    opt_flags &= ~entry->flag_mask;
  // The record points at the shared constant word, not at a copy, so it must be neither freed nor
  // written through. Rows without a target, such as iconic and console, leave their mark only in
  // opt_flags.
  if (entry->target != nullptr)
    *static_cast<char**>(entry->target) = const_cast<char*>(on ? true_words[0] : false_words[0]);
}

static void store_value(const OptionEntry* entry, const char* value) {
  if (entry->kind == OPT_KIND_INTEGER)
    *static_cast<int32_t*>(entry->target) = number_value(value);
  else
    store_string(entry, value);
}

// Returns false when parsing stops because the rest of the line is the command.
static bool parse_long_option(int argc, char** argv, int& i) {
  char* text = argv[i] + 2;
  const OptionEntry* entry = find_long_entry(text);
  if (entry == nullptr) {
    report_error("unrecognized long option --%s", text);
    count_error();
    return true;
  }
  char* value = nullptr;
  bool attached = false;
  if (char* equals = std::strchr(text, '='); equals != nullptr) {
    *equals = '\0';
    value = equals + 1;
    attached = true;
  } else if (i + 1 < argc && (!starts_with_dash(argv[i + 1]) || takes_dash_value(entry))) {
    value = argv[++i];
  }
  if (entry == THEME_ENTRY || entry == CONFIG_FILE_ENTRY) return true;
  if (entry->kind != OPT_KIND_BOOLEAN && value == nullptr) {
    report_error("long option --%s requires a%s value", entry->long_name, value_kind(entry));
    count_error();
    return true;
  }
  if (entry->kind == OPT_KIND_ARGLIST) {
    if (attached) {
      exec_argv = split_words(value);
      return true;
    }
    exec_argv = command_list(value, argc - i - 1, argv + i + 1);
    return false;
  }
  if (entry == HELP_ENTRY) print_usage();
  if (entry == VERSION_ENTRY) print_version();
  if (entry->kind == OPT_KIND_BOOLEAN) {
    if (value == nullptr || is_one_of(value, true_words)) {
      set_boolean(entry, true);
    } else if (is_one_of(value, false_words)) {
      set_boolean(entry, false);
    } else {
      report_error("unrecognized boolean value \"%s\" for option --%s", value, entry->long_name);
      count_error();
    }
    return true;
  }
  store_value(entry, value);
  return true;
}

// Returns false when parsing stops because the rest of the line is the command.
static bool parse_short_options(int argc, char** argv, int& i) {
  char* arg = argv[i];
  // Boolean letters can share a word, and the first letter that needs a value takes the remainder.
  // In "-sxFfixed", s and x are switched on and F gets "fixed".
  for (int j = 1; arg[j] != '\0'; j++) {
    char letter = arg[j];
    const OptionEntry* entry = find_short_entry(letter);
    if (entry == nullptr) {
      report_error("unrecognized option -%c", letter);
      count_error();
      // Only this letter is skipped; the others in the word are still tried. Each unknown letter
      // counts as an error, so "-zqy" alone reaches the limit.
      continue;
    }
    if (entry->kind == OPT_KIND_BOOLEAN) {
      if (entry == HELP_ENTRY) print_usage();
      // The short form can only switch an option on; switching it off needs the long form, as in
      // "--scrollbar=off".
      set_boolean(entry, true);
      continue;
    }
    char* value = nullptr;
    bool from_next = false;
    if (arg[j + 1] != '\0') {
      value = arg + j + 1;
    } else if (i + 1 < argc) {
      value = argv[++i];
      from_next = true;
    }
    if (entry == THEME_ENTRY || entry == CONFIG_FILE_ENTRY) return true;
    // The dash test covers attached values as well, so "-w-1" is refused where "--border-width=-1"
    // is taken. The font letter F is exempt, while bold-font and the numbered fonts have no letter
    // and go through the long form.
    if (value == nullptr || (starts_with_dash(value) && letter != 'F')) {
      report_error("option -%c requires a%s value", letter, value_kind(entry));
      // In "-f -s" the value slot holds another option. Stepping back lets the main loop's
      // increment reach "-s" again and parse it normally.
      if (from_next) i--;
      count_error();
      return true;
    }
    if (entry->kind == OPT_KIND_ARGLIST) {
      // The command's first word may be attached, as in "-els", or be the next word. In both cases
      // i is on the argument that holds it, so the count of what follows is the same.
      exec_argv = command_list(value, argc - i - 1, argv + i + 1);
      return false;
    }
    store_value(entry, value);
    return true;
  }
  // Reached when no letter in the word took a value. A lone "-" also ends here, since the loop has
  // no letters to read, and is accepted without a message.
  return true;
}

void parse_options(int argc, char** argv) {
  // The count starts afresh for each call, so errors from an earlier parse don't bring the limit
  // closer.
  error_count = 0;
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    bool go_on = true;
    if (!starts_with_dash(arg)) {
      report_error("unexpected argument %s -- expected option", arg);
      count_error();
    } else if (arg[1] == '-') {
      go_on = parse_long_option(argc, argv, i);
    } else {
      go_on = parse_short_options(argc, argv, i);
    }
    // The remaining words have already been copied into exec_argv; parsing them here would treat
    // the command's own options as the terminal's.
    if (!go_on) return;
  }
}

// ---- usage and version ----

// On standard output with status 0, unlike the usage text: packaging scripts
// and users read it as the program's answer, not as a complaint.
void print_version() {
  std::printf("%s %s\n", ORVEX_NAME, ORVEX_VERSION);
  // An answer that could not be written is no answer (a full disk, a closed pipe).
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

void print_usage() {
  std::fprintf(stderr, "%s Terminal Emulator for X Windows\n", ORVEX_NAME);
  std::fprintf(stderr, "Written by the %s developers.\n\n", ORVEX_NAME);
  std::fprintf(stderr, "Usage for %s %s:\n\n", ORVEX_NAME, ORVEX_VERSION);
  std::fprintf(stderr, "%7s %12s %45s\n", "POSIX", "GNU", "Description");
  std::fprintf(stderr, "%8s %10s %52s\n",
               "=======", "====================", "=========================================");
  for (const OptionEntry& entry : option_table) {
    // Rows without a description, such as meta-8, still work on the command line but are left out
    // of the listing.
    if (entry.description == nullptr) continue;
    std::fprintf(stderr, "%5s", " ");
    if (entry.short_letter != 0)
      std::fprintf(stderr, "-%c, ", entry.short_letter);
    else
      std::fprintf(stderr, "    ");
    std::fprintf(stderr, "--%s", entry.long_name);
    // Pads the name to 30 columns so that the descriptions line up. A name of 30 characters or
    // more would get no space before its description.
    for (size_t n = std::strlen(entry.long_name); n < 30; n++) std::fputc(' ', stderr);
    std::fprintf(stderr, "%s\n", entry.description);
  }
  std::fprintf(stderr, "\nPlease consult the %s(1) man page for more detailed\n", ORVEX_NAME);
  std::fprintf(stderr, "information on command line options.\n\n");
  // count_error and the help branches rely on this never returning. The status is 1 even when help
  // was asked for.
  std::exit(1);
}
