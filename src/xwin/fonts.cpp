// The five font slots on a size scale, loading and switching fonts, the cell
// size derived from the font, and the bold font that fits the same cell.
#include <X11/Xlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "menubar/menubar.h"
#include "xwin/window.h"
#include "support/misc.h"
#include "xwin/xwin.h"

// Keeps the current font and everything measured from it in step. switch_font turns a request into
// a scale position through choose_scale_position, loads that slot's font, and, when the cell size
// has changed, picks the bold font again and recomputes the window size and hints. The first call,
// with initial set, runs before the window and its graphics context exist; later calls also update
// those. Names set at run time are owned by font_name_copies, while font_names merely points at
// them.
char* font_name_copies[NFONTS] = {};
XFontStruct* bold_font_loaded = nullptr;

// Scale position -> slot, and slot -> scale position.
static const int scale_slot[NFONTS] = {1, 2, 0, 3, 4};
// The inverse of scale_slot, so the two must change together: slot 0 sits at position 2, and
// scale_slot[2] is 0.
static const int slot_scale[NFONTS] = {2, 0, 1, 3, 4};

// Works out the new scale position from the text; returns a new font name
// for the current slot, or NULL.  *ignore is set when nothing must change.
static const char* choose_scale_position(const char* text, bool* ignore) {
  *ignore = false;
  // Position 2 holds slot 0, so empty text returns to that slot.
  if (text == nullptr || *text == '\0') {
    font_index = 2;
    return nullptr;
  }
  if (text[0] == '#') {
    const char* rest = text + 1;
    if (*rest == '+' || *rest == '-') {
      long step = 1;
      if (isdigit(static_cast<unsigned char>(rest[1]))) step = strtol(rest + 1, nullptr, 10);
      // strtol can return LONG_MAX, and adding font_index to that would overflow. From position 3,
      // "#+9" becomes a step of 5, and 8 is then held at 4.
      if (step > NFONTS) step = NFONTS;  // the result is clamped anyway
      long pos = font_index + (*rest == '+' ? step : -step);
      font_index = static_cast<int>(pos < 0 ? 0 : pos > NFONTS - 1 ? NFONTS - 1 : pos);
      return nullptr;
    }
    if (*rest == '\0') {
      font_index = slot_scale[0];
      return nullptr;
    }
    // A bare number names a slot, not a position: "#1" selects slot 1 at position 0. Numbers past
    // the last slot fall through and are ignored.
    if (isdigit(static_cast<unsigned char>(*rest))) {
      long slot = strtol(rest, nullptr, 10);
      if (slot >= 0 && slot < NFONTS) {
        font_index = slot_scale[slot];
        return nullptr;
      }
    }
    *ignore = true;
    return nullptr;
  }
  // A name that a slot already holds just moves to that slot, without overwriting the current one.
  for (int slot = 0; slot < NFONTS; slot++) {
    if (font_names[slot] != nullptr && strcmp(font_names[slot], text) == 0) {
      font_index = slot_scale[slot];
      return nullptr;
    }
  }
  return text;
}

static int widest_char(const XFontStruct* font, unsigned first, unsigned last) {
  // A null per_char means that all characters share the metrics in max_bounds.
  if (font->per_char == nullptr) return font->max_bounds.width;
  int widest = 0;
  for (unsigned c = font->min_char_or_byte2; c <= font->max_char_or_byte2; c++) {
    if (c < first || c > last) continue;
    // per_char starts at the font's first character: if that is 32, character 65 is at index 33.
    int w = font->per_char[c - font->min_char_or_byte2].width;
    if (w > widest) widest = w;
  }
  return widest;
}

void switch_font(int initial, const char* text) {
  if (dpy == nullptr) return;
  if (!initial) {
    bool ignore = false;
    const char* new_name = choose_scale_position(text, &ignore);
    if (ignore) return;
    int slot = scale_slot[font_index];
    if (new_name != nullptr) {
      // A trial load, so that a name the server does not know leaves the slot and the current font
      // untouched.
      XFontStruct* test = XLoadQueryFont(dpy, new_name);
      if (test == nullptr) return;
      XFreeFont(dpy, test);
      // Frees only the owned copy, because font_names may point to a literal such as "fixed".
      free(font_name_copies[slot]);
      font_name_copies[slot] = strdup(new_name);
      font_names[slot] = font_name_copies[slot];
    }
  }
  int slot = scale_slot[font_index];

  if (win_state.font != nullptr) XFreeFont(dpy, win_state.font);
  XFontStruct* font = XLoadQueryFont(dpy, font_names[slot]);
  if (font == nullptr) {
    report_error("can't load font \"%s\"", font_names[slot]);
    // The slot keeps the substitute name, so the failed one is not tried again.
    font_names[slot] = const_cast<char*>("fixed");
    font = XLoadQueryFont(dpy, "fixed");
    if (font == nullptr) {
      report_error("can't load font \"%s\"", "fixed");
      report_error("aborting");
      exit(1);
    }
  }
  win_state.font = font;
  if (!initial) {
    // The context still refers to the old font. At startup it is null, and create_text_gc later
    // takes the font from win_state.
    if (win_state.gc != nullptr) XSetFont(dpy, win_state.gc, font->fid);
    draw_menubar();
  } else if (bold_font_name != nullptr) {
    bold_font_loaded = XLoadQueryFont(dpy, bold_font_name);
  }

  int w = font->min_bounds.width;
  int h = font->ascent + font->descent;
  win_state.font_proportional = font->max_bounds.width != w;
  if (win_state.font_proportional) w = widest_char(font, 0, 255);
  // With an unchanged cell, the layout and the bold choice stay as they were.
  if (w == win_state.font_width && h == win_state.font_height) return;

  win_state.font_height = static_cast<int16_t>(h);
  win_state.bold_font = nullptr;
  if (bold_font_loaded != nullptr) {
    int bw = bold_font_loaded->min_bounds.width;
    if (!win_state.font_proportional) {
      // No cell is -1 wide, so an uneven bold font is rejected beside a fixed-width one.
      if (bold_font_loaded->min_bounds.width != bold_font_loaded->max_bounds.width) bw = -1;
    } else {
      int widest = widest_char(bold_font_loaded, 0x20, 0x7E);  // the printable characters
      if (widest > bw) bw = widest;
    }
    // For a 9 by 18 cell, the bold font must be 9 wide with ascent and descent adding up to 18.
    if (bw == w && bold_font_loaded->ascent + bold_font_loaded->descent == h)
      win_state.bold_font = bold_font_loaded;
  }
  win_state.font_width = static_cast<int16_t>(w);
  update_colorfgbg();

  // Pixel sizes are 16 bits: the cell counts stay within what fits there.
  if (w > 0 && win_state.ncol > INT16_MAX / w) win_state.ncol = static_cast<int16_t>(INT16_MAX / w);
  // With a height of 20, at most 1638 rows remain, or 32760 pixels.
  if (h > 0 && win_state.nrow > INT16_MAX / h) win_state.nrow = static_cast<int16_t>(INT16_MAX / h);
  win_state.width = static_cast<int16_t>(win_state.ncol * w);
  win_state.height = static_cast<int16_t>(win_state.nrow * h);
  size_hints.width_inc = w;
  size_hints.height_inc = h;
  size_hints.min_width = size_hints.width_inc + size_hints.base_width;
  size_hints.min_height = size_hints.height_inc + size_hints.base_height;
  size_hints.width = size_hints.base_width + win_state.width;
  size_hints.height = size_hints.base_height + win_state.height;
  // At startup size_from_geometry adds the menubar strip to base_height only after this call, so
  // the height counts it here.
  if (menubar_delay > 0) size_hints.height += h + 6;
  // Replaces all the flags, so place_from_geometry must set USPosition after this.
  size_hints.flags = PMinSize | PResizeInc | PBaseSize | PWinGravity;
  if (!initial) {
    // update_size_hints resizes the window and lays out its children itself; the count makes
    // handle_configure skip the ConfigureNotify that follows.
    configure_skip++;
    update_size_hints();
  }
}
