// The shared global state and the startup sequence that brings the terminal up
// in its fixed order, from the built-in defaults to the child on its pty.
#include "core/main.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "config/options.h"
#include "input/utf8.h"
#include "menubar/menubar.h"
#include "pixmap/image.h"
#include "pixmap/pixmap.h"
#include "pty/pty.h"
#include "screen/screen.h"
#include "support/mem.h"
#include "support/misc.h"
#include "support/strings.h"
#include "term/term.h"
#include "xwin/xwin.h"

uint32_t opt_flags = OPT_SCROLLBAR;
WindowState win_state = {
    5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, None, None, {None, None}, nullptr, nullptr, nullptr};

char* display_name = nullptr;
char* app_name = nullptr;
char* title_text = nullptr;
char* icon_name = nullptr;
char* bold_font_name = nullptr;
char* cut_chars = nullptr;
char* geometry_spec = nullptr;
char* pixmap_path = nullptr;
// Negative until an option sets it, so that the default scrollback is 256 lines.
int32_t save_lines_opt = -1;
char* term_name = nullptr;
char* menu_file_name = nullptr;
char* anim_spec = nullptr;
unsigned anim_delay = 0;
char** anim_pixmap_list = nullptr;
char** exec_argv = nullptr;
char initial_cwd[1024] = {};
Display* dpy = nullptr;
void* imlib_data = nullptr;
int scrollbar_shadow = 2;
int menubar_delay = 0;

namespace {

inline constexpr int DEFAULT_SAVE_LINES = 256;
inline constexpr int32_t SAVE_LINES_LIMIT = 32767;  // win_state.save_lines is 16 bits

// A new block holding the concatenation of the parts; NULL when allocation fails.
char* join_texts(const char* a, const char* b, const char* c = "") {
  size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
  char* out = static_cast<char*>(mem_alloc(la + lb + lc + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb);
  std::memcpy(out + la + lb, c, lc + 1);
  return out;
}

// Reads a leading unsigned number with automatic base (0x hexadecimal, leading
// 0 octal, else decimal) and stops at the first character that does not fit;
// the digit run accumulates unsigned, so an overlong number wraps.
unsigned read_unsigned(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(p[2])) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  unsigned value = 0;
  for (;; p++) {
    unsigned digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      break;
    if (digit >= base) break;
    value = value * base + digit;
  }
  return value;
}

// One animation entry as it goes into the list, or NULL when its shape is
// neither a single word nor a width, a height and a file name.
char* animation_entry(const char* entry) {
  unsigned long words = word_count(entry);
  if (words == 1) return copy_text(entry);
  if (words != 3) return nullptr;
  char* width = Word(1, entry);
  char* height = Word(2, entry);
  char* file = Word(3, entry);
  char* result = nullptr;
  if (width != nullptr && height != nullptr && file != nullptr) {
    bool zero = read_unsigned(width) == 0 && read_unsigned(height) == 0;
    result = join_texts(file, zero ? ";0x0" : ";100x100");
  }
  mem_free(width);
  mem_free(height);
  mem_free(file);
  return result;
}

// The environment strings set for the child, one per variable.
enum ExportSlot {
  EXPORT_DISPLAY,
  EXPORT_WINDOWID,
  EXPORT_TERM,
  EXPORT_COLORTERM,
  EXPORT_TERMINFO_DIRS,
  EXPORT_SLOTS
};
char* exported[EXPORT_SLOTS] = {};

// Puts "NAME=value" into the environment.  The text stays allocated while the
// environment points at it; the one it replaces is released only afterwards.
void export_variable(ExportSlot slot, const char* name, const char* value) {
  char* text = join_texts(name, "=", value);
  if (text == nullptr || putenv(text) != 0) {
    mem_free(text);
    return;
  }
  mem_free(exported[slot]);
  exported[slot] = text;
}

}  // namespace

void apply_startup_defaults() {
  // Step 2: no window manager frame is watched yet; the program's name, which
  // the title and icon name default to; the allocator, before anything allocates.
  win_state.watched_ancestor[0] = None;
  app_name = join_texts(ORVEX_NAME, " ", ORVEX_VERSION);
  mem_init();
  // Step 3: nothing set before the configuration and the command line, so that
  // whatever they leave unset takes its default later.
  opt_flags = OPT_SCROLLBAR;
  dpy = nullptr;
  display_name = nullptr;
  term_name = nullptr;
  cut_chars = nullptr;
  bold_font_name = nullptr;
  title_text = nullptr;
  icon_name = nullptr;
  geometry_spec = nullptr;
  menu_file_name = nullptr;
  pixmap_path = nullptr;
  default_fgbg_rend = 0x10000;
  // Step 4: the display from the environment unless an option names one, and
  // the border around the text unless an option sets it.
  const char* display = std::getenv("DISPLAY");
  display_name = copy_text(display != nullptr ? display : ":0");
  win_state.border_width = 5;
}

// The startup directory is always searched last.
void extend_pixmap_path() {
  if (pixmap_path == nullptr) return;
  char* path = join_texts(pixmap_path, ";", initial_cwd);
  if (path == nullptr) return;
  mem_free(pixmap_path);
  pixmap_path = path;
}

void finish_startup_settings() {
  // Step 11: a floating scrollbar has no trough and so no shadow, which the
  // window's base width depends on.
  scrollbar_shadow = (opt_flags & OPT_SCROLLBAR_FLOATING) ? 0 : 2;

  // Step 12: what the options left unset takes its default: the title and icon
  // name the program's name, the scrollback 256 lines (no scrollbar over none),
  // the word separators of double-click selection the built-in set.
  if (title_text == nullptr) title_text = copy_text(app_name);
  if (icon_name == nullptr) icon_name = copy_text(app_name);
  int32_t lines = save_lines_opt;
  if (lines < 0) lines = DEFAULT_SAVE_LINES;
  if (lines > SAVE_LINES_LIMIT) lines = SAVE_LINES_LIMIT;
  win_state.save_lines = static_cast<int16_t>(lines);
  if (win_state.save_lines == 0) opt_flags &= ~OPT_SCROLLBAR;
  if (cut_chars == nullptr) cut_chars = copy_text(DEFAULT_CUT_CHARS);

  // Step 13: a bold font alone becomes the normal font; every font and colour
  // left unnamed takes its built-in name, so the windows find one in each slot.
  if (font_names[0] == nullptr && bold_font_name != nullptr) {
    font_names[0] = bold_font_name;
    bold_font_name = nullptr;
  }
  for (int i = 0; i < NFONTS; i++)
    if (font_names[i] == nullptr) font_names[i] = copy_text(default_font_names[i]);
  for (int i = 0; i < NCOLOR_NAMES; i++)
    if (color_names[i] == nullptr) color_names[i] = copy_text(default_color_names[i]);

  // Step 14: reverse video swaps foreground and background; the defaults are
  // swapped too, so that a later fall-back stays reversed.
  if (opt_flags & OPT_REVERSE_VIDEO) {
    char* name = color_names[COLOR_FG];
    color_names[COLOR_FG] = color_names[COLOR_BG];
    color_names[COLOR_BG] = name;
    const char* fallback = default_color_names[COLOR_FG];
    default_color_names[COLOR_FG] = default_color_names[COLOR_BG];
    default_color_names[COLOR_BG] = fallback;
  }

  // Step 15: colour names that are numbers stand for one of the 16 colours.
  for (int index : {COLOR_FG, COLOR_BG, COLOR_CURSOR, COLOR_CURSOR_TEXT, COLOR_BOLD,
                    COLOR_UNDERLINE, COLOR_POINTER, 21})
    resolve_color_alias(index);

  // Step 16: a window without a frame is moved by its menubar, unless the
  // option says otherwise.
  if ((opt_flags & OPT_BORDERLESS) && menubar_move_setting == nullptr)
    opt_flags |= OPT_MENUBAR_MOVE;
}

void build_animation_list() {
  if (anim_spec == nullptr) {
    anim_delay = 0;
    return;
  }
  anim_delay = read_unsigned(anim_spec);
  if (anim_delay == 0) {
    mem_free(anim_spec);
    anim_spec = nullptr;
    return;
  }
  unsigned long words = word_count(anim_spec);
  unsigned long entries = words > 1 ? words - 1 : 0;
  char** list = static_cast<char**>(mem_calloc(entries + 1, sizeof(char*)));
  if (list != nullptr) {
    unsigned long used = 0;
    for (unsigned long i = 2; i <= words; i++) {
      char* word = Word(i, anim_spec);
      if (word == nullptr) continue;
      char* entry = animation_entry(word);
      mem_free(word);
      if (entry != nullptr) list[used++] = entry;
    }
    list[used] = nullptr;
    anim_pixmap_list = list;
  }
  mem_free(anim_spec);
  anim_spec = nullptr;
}

void export_child_environment(const char* display_string) {
  // Step 25: the display and the window for the child, so that X programs it
  // starts open on the same display and can find the terminal's window.
  export_variable(EXPORT_DISPLAY, "DISPLAY", display_string);
  char id[16];
  snprintf(id, sizeof id, "%u", static_cast<unsigned>(win_state.parent_window));
  export_variable(EXPORT_WINDOWID, "WINDOWID", id);

  // Step 26: the terminal type for the child's programs; a monochrome display
  // gets a plain xterm whatever was asked for.
  if (display_depth <= 2) {
    export_variable(EXPORT_COLORTERM, "COLORTERM", "Orvex-mono");
    export_variable(EXPORT_TERM, "TERM", "xterm");
  } else {
    export_variable(EXPORT_TERM, "TERM", term_name != nullptr ? term_name : "xterm");
    export_variable(EXPORT_COLORTERM, "COLORTERM", "Orvex-pixmap");
  }
#ifdef ORVEX_TERMINFO_INSTALL_DIR
  export_terminfo_dirs(ORVEX_TERMINFO_INSTALL_DIR, std::getenv("TERM"));
#endif
}

void export_terminfo_dirs(const char* installed_dir, const char* term) {
  if (installed_dir == nullptr || term == nullptr || term[0] == '\0' ||
      std::strchr(term, '/') != nullptr)
    return;
  // The directories the system's library searches by itself.
  for (const char* system_dir : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"})
    if (std::strcmp(installed_dir, system_dir) == 0) return;
  char entry[1024];
  int n = snprintf(entry, sizeof entry, "%s/%c/%s", installed_dir, term[0], term);
  if (n < 0 || static_cast<size_t>(n) >= sizeof entry || access(entry, R_OK) != 0) return;
  // An empty element stands for the system's default directories.
  const char* before = std::getenv("TERMINFO_DIRS");
  if (before != nullptr) {
    size_t length = std::strlen(installed_dir);
    for (const char* p = before; p != nullptr; p = std::strchr(p, ':')) {
      if (*p == ':') p++;
      if (std::strncmp(p, installed_dir, length) == 0 && (p[length] == ':' || p[length] == 0))
        return;
    }
  }
  char* value = join_texts(installed_dir, ":", before != nullptr ? before : "");
  if (value == nullptr) return;
  export_variable(EXPORT_TERMINFO_DIRS, "TERMINFO_DIRS", value);
  mem_free(value);
}

int orvex_startup(int argc, char** argv) {
  apply_startup_defaults();  // steps 2-4: the built-in state before any setting is read
  // The child inherits our environment, so its locale is known now; this
  // only asks the C library and leaves our own locale as it is.
  utf8_locale_init("");

  // Step 5: the theme and configuration file options, which say what step 6 reads.
  parse_early_options(argc, argv);
  read_config();  // step 6: the configuration file, which may set any option

  extend_pixmap_path();  // step 7: images are looked for in the startup directory last

  parse_options(argc, argv);  // step 8: the command line overrides the configuration

  // Step 9: without a display there is no terminal.
  dpy = XOpenDisplay(display_name);
  if (dpy == nullptr) {
    report_error("can't open display %s", display_name != nullptr ? display_name : "");
    return 1;
  }
  display_depth = DefaultDepth(dpy, DefaultScreen(dpy));

  imlib_data = image_library_init(dpy);  // step 10: the image library, for backgrounds and icons

  finish_startup_settings();  // steps 11-16: defaults for what no setting gave

  // Step 17: the menus, before the windows exist; while menubar_delay is above
  // 0, requests to show the menubar are only counted, for step 22 to carry out.
  menubar_delay = 1;
  menu_commands_from_user = 1;  // the user's own menu file may type for the user
  read_menu_file(menu_file_name);
  menu_commands_from_user = 0;
  menubar_delay--;

  build_animation_list();  // step 18: the images the background cycles through

  // Step 19: the windows; this allocates the colours, loads the fonts, sets
  // COLORFGBG and sizes everything from geometry_spec.
  open_main_windows(argc, argv);

  screen_fit_size();  // step 20: the screen model at the window's size in cells

  // Step 21: the scrollbar as the options and the scrollback decided.
  show_scrollbar((opt_flags & OPT_SCROLLBAR) ? 1 : 0);

  // Step 22: the menu file asked for the menubar, now that there is a window.
  if (menubar_delay > 0) {
    menubar_delay = 0;
    show_menubar(1);
  }

  // Without a scrollbar or a menubar nothing has laid the windows out yet,
  // so the background's first render comes here.
  if (background_render_count == 0)
    render_image_slot(win_state.text_window, background_image, background_slot, SLOT_BACKGROUND);

  XSetErrorHandler(on_x_error);  // step 23: X errors are reported, never fatal

  // Step 24: the connection's own name for the display, which the child is told.
  const char* display_string = DisplayString(dpy);
  if (display_name == nullptr) display_name = copy_text(display_string);

  export_child_environment(display_string);  // steps 25-26: the child's environment

  start_child(exec_argv);  // step 27: the shell or command on the pty, and the signals

  // Step 28: a borderless window gets no configuration change from a window
  // manager, so its pending one is processed now.
  if (opt_flags & OPT_BORDERLESS) handle_configure();
  return 0;
}

int orvex_main(int argc, char** argv) {
  int status = orvex_startup(argc, argv);
  if (status != 0) return status;
  run_byte_loop();  // step 29: never returns; the terminal ends in it after its child
}
