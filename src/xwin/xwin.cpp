// Colour and font tables, the layout operations other subsystems call, and the
// drawing procedures of the screen model; all of them act on the X server
// only while the display and the windows exist.
#include "xwin/xwin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "core/main.h"
#include "input/utf8.h"
#include "support/mem.h"
#include "term/term.h"
#include "xwin/window.h"

char* color_names[NCOLOR_NAMES] = {};
const char* default_color_names[NCOLOR_NAMES] = {
    "Black",  "White",                                                              // fg, bg
    "Black",  "Red3",   "Green3", "Yellow3", "Blue3", "Magenta3", "Cyan3", "AntiqueWhite",
    "Grey25", "Red",    "Green",  "Yellow",  "Blue",  "Magenta",  "Cyan",  "White",
    nullptr,  nullptr,  nullptr,  nullptr,   nullptr, nullptr,                     // 18-23
    "White",  "#B2B2B2", nullptr,                                                   // 24-26
};
unsigned long palette_pixels[NCOLORS] = {};
uint32_t palette_rgb[NPALETTE_RGB] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000CD, 0xCD00CD, 0x00CDCD, 0xFAEBD7,
    0x404040, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
uint32_t default_fgbg_rend = 0x10000;
int display_depth = 0;

char* font_names[NFONTS] = {};
const char* default_font_names[NFONTS] = {"7x14", "6x10", "6x13", "8x13", "9x15"};
int font_index = 2;

bool xw_active() { return dpy != nullptr && win_state.text_window != 0; }

size_t window_name_limit(long max_request_words, long extended_max_words) {
  // ChangeProperty's header is six words, one more with a big-requests length.
  long words = extended_max_words > 0 ? extended_max_words - 7 : max_request_words - 6;
  if (words <= 0) return 0;
  size_t fits = static_cast<size_t>(words) * 4;
  return fits < WINDOW_NAME_LIMIT ? fits : WINDOW_NAME_LIMIT;
}

// Replaces a name property unless the window already carries exactly that
// text as that type, so that a repeated title costs no property change.
static void store_name_property(Atom property, Atom type, const char* text, size_t length) {
  // The current name is read whole (the Xlib fetch stops at 32 KB), one word
  // more than the text so that a longer name is seen to differ.
  Atom got_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* current = nullptr;
  bool same = XGetWindowProperty(dpy, win_state.parent_window, property, 0,
                                 static_cast<long>(length / 4 + 1), False, type, &got_type, &format,
                                 &count, &after, &current) == Success &&
              got_type == type && format == 8 && after == 0 && count == length &&
              (length == 0 || (current != nullptr && std::memcmp(current, text, length) == 0));
  if (current != nullptr) XFree(current);
  if (same) return;
  XChangeProperty(dpy, win_state.parent_window, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text), static_cast<int>(length));
}

// Stores a window name.  A name too long for one request is cut rather than
// refused: Latin-1 text has one byte per character, so any cut leaves whole
// characters.  Under a UTF-8 locale the name is UTF-8 (a byte that is not
// stands for its Latin-1 character): WM_NAME gets its Latin-1 form and
// _NET_WM_NAME its UTF-8, each cut at a character.
static void store_name(const char* text, bool title) {
  if (dpy == nullptr || win_state.parent_window == 0 || text == nullptr) return;
  size_t limit = window_name_limit(XMaxRequestSize(dpy), XExtendedMaxRequestSize(dpy));
  Atom property = title ? XA_WM_NAME : XA_WM_ICON_NAME;
  if (!utf8_locale) {
    store_name_property(property, XA_STRING, text, strnlen(text, limit));
    return;
  }
  char* converted = static_cast<char*>(mem_alloc(limit > 0 ? limit : 1));
  if (converted == nullptr) return;
  size_t length = std::strlen(text);
  size_t n = name_to_latin1(text, length, converted, limit);
  store_name_property(property, XA_STRING, converted, n);
  n = name_to_utf8(text, length, converted, limit);
  Atom utf8_property = XInternAtom(dpy, title ? "_NET_WM_NAME" : "_NET_WM_ICON_NAME", False);
  store_name_property(utf8_property, XInternAtom(dpy, "UTF8_STRING", False), converted, n);
  mem_free(converted);
}

void store_title(const char* text) { store_name(text, true); }
void store_icon_name(const char* text) { store_name(text, false); }

unsigned long xw_bell_calls = 0;

void xw_bell() {
  xw_bell_calls++;
  if (dpy == nullptr) return;
  XBell(dpy, 0);
}

void xw_map_parent() {
  if (dpy == nullptr || win_state.parent_window == 0) return;
  XMapWindow(dpy, win_state.parent_window);
}

bool xw_set_palette_color(int index, const char* name) {
  if (dpy == nullptr || index < 0 || index >= NCOLORS) return false;
  Colormap cmap = DefaultColormap(dpy, DefaultScreen(dpy));
  XColor colour;
  if (!XParseColor(dpy, cmap, name, &colour) || !XAllocColor(dpy, cmap, &colour)) return false;
  palette_pixels[index] = colour.pixel;
  // Colours beyond the sixteen are matched against what the palette holds now.
  if (index >= 2 && index < 2 + NPALETTE_RGB)
    palette_rgb[index - 2] = (uint32_t{colour.red} >> 8) << 16 |
                             (uint32_t{colour.green} >> 8) << 8 | uint32_t{colour.blue} >> 8;
  if (win_state.gc != nullptr) {
    XSetForeground(dpy, win_state.gc, palette_pixels[COLOR_FG]);
    XSetBackground(dpy, win_state.gc, palette_pixels[COLOR_BG]);
  }
  return true;
}

void xw_focus_and_raise() {
  if (dpy == nullptr || win_state.parent_window == 0) return;
  XSetInputFocus(dpy, win_state.parent_window, RevertToParent, CurrentTime);
  XRaiseWindow(dpy, win_state.parent_window);
}

void xw_select_pointer_motion() {
  long motion = SELECTION_MOTION_EVENTS;
  if (private_modes & MODE_MOUSE_ANY_EVENT)
    motion = PointerMotionMask;
  else if (private_modes & MODE_MOUSE_BUTTON_EVENT)
    motion = ButtonMotionMask;
  // A child switching modes back and forth costs a request only when the
  // selection really changes.
  static Window window = None;
  static long selected = 0;
  if (!xw_active() || (window == win_state.text_window && selected == motion)) return;
  window = win_state.text_window;
  selected = motion;
  // The property changes that pace a paste in chunks stay selected: the
  // paste adds them only once, and without them its chunks never come.  Kept
  // without asking the server, so that a child switching modes in a loop
  // costs no round trip per switch.
  XSelectInput(dpy, win_state.text_window, TEXT_WINDOW_EVENTS | PropertyChangeMask | motion);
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
