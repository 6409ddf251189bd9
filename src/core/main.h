// Shared state of the whole terminal: the option flag word, the terminal-window
// record and the startup strings and numbers that the options fill in.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

// Option flag word bits.
inline constexpr unsigned OPT_CONSOLE = 0x1;
inline constexpr unsigned OPT_LOGIN_SHELL = 0x2;
inline constexpr unsigned OPT_ICONIC = 0x4;
inline constexpr unsigned OPT_VISUAL_BELL = 0x8;
inline constexpr unsigned OPT_MAP_ALERT = 0x10;
inline constexpr unsigned OPT_REVERSE_VIDEO = 0x20;
inline constexpr unsigned OPT_UTMP_LOGGING = 0x40;
inline constexpr unsigned OPT_SCROLLBAR = 0x80;
inline constexpr unsigned OPT_META8 = 0x100;
inline constexpr unsigned OPT_SCALE = 0x200;
// Shift, Alt and Ctrl with the cursor, editing and function keys as
// ESC [ 1 ; m X and ESC [ n ; m ~ instead of the built-in key table's forms.
inline constexpr unsigned OPT_MODIFIED_KEYS = 0x400;
inline constexpr unsigned OPT_HOME_ON_ECHO = 0x800;
inline constexpr unsigned OPT_HOME_ON_REFRESH = 0x1000;
inline constexpr unsigned OPT_SCROLLBAR_FLOATING = 0x2000;
inline constexpr unsigned OPT_SCROLLBAR_RIGHT = 0x4000;
inline constexpr unsigned OPT_BORDERLESS = 0x8000;
inline constexpr unsigned OPT_TRANS = 0x10000;
inline constexpr unsigned OPT_SAVE_UNDER = 0x20000;
inline constexpr unsigned OPT_NO_CURSOR = 0x40000;
inline constexpr unsigned OPT_PAUSE = 0x80000;
inline constexpr unsigned OPT_WATCH_DESKTOP = 0x100000;
inline constexpr unsigned OPT_HOME_ON_INPUT = 0x200000;
inline constexpr unsigned OPT_MENUBAR_MOVE = 0x400000;
inline constexpr unsigned OPT_XTERM_SELECT = 0x800000;
inline constexpr unsigned OPT_SELECT_LINE = 0x1000000;
inline constexpr unsigned OPT_VIEWPORT_MODE = 0x2000000;
// The child may not set the clipboard (OSC 52).
inline constexpr unsigned OPT_NO_OSC52 = 0x4000000;

inline constexpr const char* ORVEX_NAME = "Orvex";
inline constexpr const char* ORVEX_VERSION = "0.8.8";

// The geometry, windows, fonts and focus of the terminal window.
struct WindowState {
  int32_t border_width;
  int16_t width;   // ncol * font_width
  int16_t height;  // nrow * font_height
  int16_t font_width;
  int16_t font_height;
  int16_t font_proportional;
  int16_t ncol;
  int16_t nrow;
  int16_t focus;
  int16_t save_lines;
  int16_t history_lines;
  int16_t view_offset;
  Window parent_window;
  Window text_window;
  Window watched_ancestor[2];
  GC gc;
  XFontStruct* font;
  XFontStruct* bold_font;
};

extern uint32_t opt_flags;
extern WindowState win_state;

extern char* display_name;
extern char* app_name;
extern char* title_text;
extern char* icon_name;
extern char* bold_font_name;
extern char* cut_chars;
extern char* geometry_spec;
extern char* pixmap_path;
extern int32_t save_lines_opt;  // the option's 32-bit value; clamped into win_state.save_lines
extern char* term_name;
extern char* menu_file_name;
extern char* anim_spec;
extern unsigned anim_delay;
extern char** anim_pixmap_list;
extern char** exec_argv;
extern char initial_cwd[1024];
extern Display* dpy;
extern void* imlib_data;  // the image library context (src/pixmap owns its type)
extern int scrollbar_shadow;
extern int menubar_delay;

// The 24 default word separators for double-click selection.
inline constexpr const char* DEFAULT_CUT_CHARS = "\"&'()*,;<=>?@[\\]^`{|}~ \t";

// Runs the startup sequence up to the child process; returns 0 on success or
// the exit status of a startup failure.  orvex_main adds the byte loop.
int orvex_startup(int argc, char** argv);
int orvex_main(int argc, char** argv);

// Startup steps that are pure state and testable without a display.
// Steps 2-4: the built-in state before the configuration and the command line.
void apply_startup_defaults();
// Step 7: images are looked for in the startup directory after the given path.
void extend_pixmap_path();
// Steps 11-16: defaults for what no setting gave, reverse video and colour
// aliases (no display needed).
void finish_startup_settings();
// Step 18: the animation delay and the images the background cycles through.
void build_animation_list();
// Steps 25-26: what the child is told of its display, window and terminal:
// DISPLAY and WINDOWID, then TERM and COLORTERM by display_depth and term_name.
void export_child_environment(const char* display_string);
// When the terminfo directory installed with the program holds an entry for
// `term` and the system's library would not look there, TERMINFO_DIRS names
// it for the child ahead of what it named before (or the system's default).
void export_terminfo_dirs(const char* installed_dir, const char* term);

// Benchmark counters (src/core/stats.cpp), inert unless ORVEX_BENCH_STATS is
// set: screen_refresh notes each refresh that draws; the exit clean-up prints
// the totals while the display is still open.
void stats_note_refresh();
void report_bench_stats();
