// The window system as the rest of the terminal sees it: windows, layout,
// colours and fonts, and the few procedures that the screen model and the
// interpreter call.  Every procedure here does nothing while there is no
// display or window.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- colours ----
inline constexpr int NCOLOR_NAMES = 27;
inline constexpr int NCOLORS = 31;
inline constexpr int COLOR_FG = 0;
inline constexpr int COLOR_BG = 1;
inline constexpr int COLOR_CURSOR = 18;
inline constexpr int COLOR_CURSOR_TEXT = 19;
inline constexpr int COLOR_POINTER = 20;
inline constexpr int COLOR_BOLD = 22;
inline constexpr int COLOR_UNDERLINE = 23;
inline constexpr int COLOR_MENU_TEXT = 24;
inline constexpr int COLOR_SCROLLBAR = 25;
inline constexpr int COLOR_UNFOCUSED_SCROLLBAR = 26;
inline constexpr int COLOR_TOP_SHADOW = 27;
inline constexpr int COLOR_BOTTOM_SHADOW = 28;
inline constexpr int COLOR_UNFOCUSED_TOP_SHADOW = 29;
inline constexpr int COLOR_UNFOCUSED_BOTTOM_SHADOW = 30;

extern char* color_names[NCOLOR_NAMES];
extern const char* default_color_names[NCOLOR_NAMES];
extern unsigned long palette_pixels[NCOLORS];
// The 16 colours color0-color15 (entries 2-17) as 0xRRGGBB, as allocated;
// the default names' values until then, so that the model maps colours
// beyond the 16 onto them without a display too.
inline constexpr int NPALETTE_RGB = 16;
extern uint32_t palette_rgb[NPALETTE_RGB];
extern uint32_t default_fgbg_rend;
extern int display_depth;  // default depth of the screen; 0 before the display opens
extern char* fgbg_env_string;

void resolve_color_alias(int index);
void allocate_colors();   // every named entry, the derived entries and the shades
void update_colorfgbg();  // COLORFGBG and default_fgbg_rend from the pixels

// ---- fonts ----
inline constexpr int NFONTS = 5;
extern char* font_names[NFONTS];
extern const char* default_font_names[NFONTS];
extern int font_index;
void switch_font(int initial, const char* text);

// ---- windows and layout ----
extern int configure_skip;
void open_main_windows(int argc, char** argv);
void layout_child_windows(int width, int height);
void update_size_hints();
void apply_window_size(int width, int height);
void handle_configure();
void set_column_count(int columns);
void show_scrollbar(int on);
void show_menubar(int on);
void store_title(const char* text);
void store_icon_name(const char* text);
// The longest name store_title and store_icon_name publish: what one
// property request carries on a server with these request sizes (in 4-byte
// words; extended 0 without big requests), and below the Xlib name calls'
// own bound of 65535 bytes, past which they store nothing at all.
inline constexpr size_t WINDOW_NAME_LIMIT = 65534;
size_t window_name_limit(long max_request_words, long extended_max_words);

// ---- procedures for the screen model and the interpreter ----
bool xw_active();             // display and text window exist
void xw_bell();               // the X bell at the base volume
void xw_map_parent();         // map (de-iconify) the top-level window
void xw_clear_text_window();  // clear the whole text window
// Paint an erased band of the text area: clear it to the window background
// (background index 1) or fill it with the palette colour bg_index.
void xw_paint_band(int y, int height, int bg_index);
// Calls of xw_bell so far, display or not, so that tests see the bell as
// they see draws in refresh_draw_calls.
extern unsigned long xw_bell_calls;
// Parse and allocate a colour name on the default colour map for palette entry
// index, then give the text context colours 0 and 1 again, since it draws
// default cells in them without setting them; false when the name cannot be
// had (or there is no display), with nothing changed.
bool xw_set_palette_color(int index, const char* name);
// Give the top-level window the input focus (reverting to its parent) and
// raise it.
void xw_focus_and_raise();
// Selects on the text window the pointer motion that the mouse modes in
// force report (any motion, motion with a button held) or, without them,
// that selection drags need.
void xw_select_pointer_motion();
