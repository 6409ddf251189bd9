// Colour and font tables, the layout operations other subsystems call, and the
// drawing procedures of the screen model; all of them act on the X server
// only while the display and the windows exist.
#include "xwin/xwin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "core/main.h"
#include "input/command.h"

char* color_names[NCOLOR_NAMES] = {};
const char* default_color_names[NCOLOR_NAMES] = {
    "Black",  "White",                                                              // fg, bg
    "Black",  "Red3",   "Green3", "Yellow3", "Blue3", "Magenta3", "Cyan3", "AntiqueWhite",
    "Grey25", "Red",    "Green",  "Yellow",  "Blue",  "Magenta",  "Cyan",  "White",
    nullptr,  nullptr,  nullptr,  nullptr,   nullptr, nullptr,                     // 18-23
    "White",  "#B2B2B2", nullptr,                                                   // 24-26
};
unsigned long palette_pixels[NCOLORS] = {};
uint32_t default_fgbg_rend = 0x10000;
int display_depth = 0;

char* font_names[NFONTS] = {};
const char* default_font_names[NFONTS] = {"7x14", "6x10", "6x13", "8x13", "9x15"};
int font_index = 2;

bool xw_active() { return dpy != nullptr && win_state.text_window != 0; }

// Stores a window name unless the window already carries exactly that text.
static void store_name(const char* text, bool title) {
  if (dpy == nullptr || win_state.parent_window == 0 || text == nullptr) return;
  char* current = nullptr;
  Status ok = title ? XFetchName(dpy, win_state.parent_window, &current)
                    : XGetIconName(dpy, win_state.parent_window, &current);
  bool same = ok && current != nullptr && std::strcmp(current, text) == 0;
  if (current != nullptr) XFree(current);
  if (same) return;
  if (title)
    XStoreName(dpy, win_state.parent_window, text);
  else
    XSetIconName(dpy, win_state.parent_window, text);
}

void store_title(const char* text) { store_name(text, true); }
void store_icon_name(const char* text) { store_name(text, false); }

void xw_bell() {
  if (dpy == nullptr) return;
  XBell(dpy, 0);
}

void xw_map_parent() {
  if (dpy == nullptr || win_state.parent_window == 0) return;
  XMapWindow(dpy, win_state.parent_window);
}

void xw_clear_text_window() {
  if (!xw_active()) return;
  XClearWindow(dpy, win_state.text_window);
}

void xw_paint_band(int y, int height, int bg_index) {
  if (!xw_active() || height <= 0) return;
  if (bg_index == COLOR_BG) {
    XClearArea(dpy, win_state.text_window, win_state.border_width, y, win_state.width, height,
               False);
    return;
  }
  if (bg_index < 0 || bg_index >= NCOLORS) return;
  XSetForeground(dpy, win_state.gc, palette_pixels[bg_index]);
  XFillRectangle(dpy, win_state.text_window, win_state.gc, win_state.border_width, y,
                 win_state.width, height);
  XSetForeground(dpy, win_state.gc, palette_pixels[COLOR_FG]);
}
