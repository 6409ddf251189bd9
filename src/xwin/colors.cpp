// Colour entries: alias resolution, allocation in the default colour map with
// the fall-backs and their messages, the derived entries and bevel shades, and
// the default colours published as COLORFGBG and default_fgbg_rend.
#include <X11/Xlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "support/misc.h"
#include "xwin/xwin.h"

// Turns the strings in color_names into pixels in palette_pixels, the table that the functions
// here share. allocate_colors takes the named entries through allocate_entry, fills some unnamed
// ones from the foreground or background, and works out the bevel shades last, from the scrollbar
// pixels. update_colorfgbg only compares pixels, so allocate_colors must have run before it;
// open_main_windows keeps that order by allocating before the first switch_font, which calls
// update_colorfgbg.
char* fgbg_env_string = nullptr;
// The longest form with the widest value a byte can print, "COLORFGBG=default;default;255", takes
// 29 characters and a terminating null: exactly 30.
inline constexpr size_t FGBG_ENV_SIZE = 30;

// Both ranges come to entry 2 + n: "3" takes the name pointer of entry 5, "12" that of entry 14.
// Larger numbers and names that do not start with a digit stay as they are. Only one step is
// followed, so a target that is itself a number is copied as that number.
void resolve_color_alias(int index) {
  const char* name = color_names[index];
  if (name == nullptr || !isdigit(static_cast<unsigned char>(name[0]))) return;
  unsigned long n = strtoul(name, nullptr, 10);
  if (n <= 7)
    color_names[index] = color_names[2 + n];
  else if (n <= 15)
    color_names[index] = color_names[10 + n - 8];
}

static Colormap default_colormap() { return DefaultColormap(dpy, DefaultScreen(dpy)); }

// Parses and allocates one named entry with its fall-back to the default
// name; false when neither can be had.
static bool allocate_entry(int i) {
  Colormap cmap = default_colormap();
  XColor color;
  const char* fallback = default_color_names[i];
  const char* shown_fallback = fallback ? fallback : "(nil)";
  if (!XParseColor(dpy, cmap, color_names[i], &color)) {
    report_warning("Unable to resolve \"%s\" as a color name.  Falling back on \"%s\".",
                   color_names[i], shown_fallback);
    // The fall-back replaces the configured name itself. When it is null, allocate_colors later
    // finds the entry unnamed and can derive its pixel from another entry.
    color_names[i] = const_cast<char*>(fallback);
    if (fallback == nullptr) return true;  // now unnamed: skipped
    if (!XParseColor(dpy, cmap, fallback, &color)) {
      report_warning(
          "Unable to resolve \"%s\" as a color name.  This should never fail.  Please report "
          "this bug.",
          fallback);
      return false;
    }
  }
  if (!XAllocColor(dpy, cmap, &color)) {
    report_warning("Unable to allocate \"%s\" in the color map.  Falling back on \"%s\".",
                   color_names[i], shown_fallback);
    color_names[i] = const_cast<char*>(fallback);
    if (fallback == nullptr) return true;
    if (!XParseColor(dpy, cmap, fallback, &color) || !XAllocColor(dpy, cmap, &color)) {
      report_warning("Unable to allocate \"%s\" in the color map.", fallback);
      return false;
    }
  }
  palette_pixels[i] = color.pixel;
  // XAllocColor has written back the colour actually granted, so that is what gets stored, not the
  // parsed one. Each 16-bit channel keeps its high byte: 0xFFFF, 0x8000, 0 packs to 0xFF8000.
  if (i >= 2 && i < 2 + NPALETTE_RGB)
    palette_rgb[i - 2] = (uint32_t{color.red} >> 8) << 16 | (uint32_t{color.green} >> 8) << 8 |
                         uint32_t{color.blue} >> 8;
  return true;
}

// The pixel must be set first: XQueryColor looks it up and fills in red, green and blue.
static bool query_pixel(unsigned long pixel, XColor* color) {
  color->pixel = pixel;
  return XQueryColor(dpy, default_colormap(), color) != 0;
}

// Halves each channel of the source entry, so 0xC000 becomes 0x6000. Until XAllocColor succeeds,
// c.pixel is still the source pixel, hence the separate substitute on failure.
static unsigned long bottom_shadow(int from, const char* what, unsigned long substitute) {
  XColor c;
  query_pixel(palette_pixels[from], &c);
  c.red = static_cast<unsigned short>(c.red / 2);
  c.green = static_cast<unsigned short>(c.green / 2);
  c.blue = static_cast<unsigned short>(c.blue / 2);
  if (!XAllocColor(dpy, default_colormap(), &c)) {
    report_error("Unable to allocate \"%s\" in the color map.", what);
    return substitute;
  }
  return c.pixel;
}

// Multiplies by 1.4 with a floor and a ceiling, so that even black gets a visible light edge. With
// white at 65535, 0 is raised to 13107 and gives 18349, while 50000 would give 70000 and is held
// at 65535.
static unsigned short lighten(unsigned white, unsigned v) {
  if (v < white / 5) v = white / 5;
  unsigned lit = v * 7 / 5;
  return static_cast<unsigned short>(lit < white ? lit : white);
}

// The display's own white is queried as well, because lighten takes its floor and ceiling from it,
// channel by channel.
static unsigned long top_shadow(int from, const char* what, unsigned long substitute) {
  XColor white, c;
  query_pixel(WhitePixel(dpy, DefaultScreen(dpy)), &white);
  query_pixel(palette_pixels[from], &c);
  c.red = lighten(white.red, c.red);
  c.green = lighten(white.green, c.green);
  c.blue = lighten(white.blue, c.blue);
  if (!XAllocColor(dpy, default_colormap(), &c)) {
    report_error("Unable to allocate \"%s\" in the color map.", what);
    return substitute;
  }
  return c.pixel;
}

void allocate_colors() {
  bool mono = display_depth <= 2;
  for (int i = 0; i < NCOLOR_NAMES; i++) {
    if (mono && i > COLOR_BG) break;
    if (color_names[i] == nullptr) continue;
    if (allocate_entry(i)) continue;
    // Other entries can borrow one of these two pixels; these two have nothing to borrow from.
    if (i == COLOR_FG || i == COLOR_BG) report_fatal("Unable to get foreground/background colors!");
    palette_pixels[i] = i == COLOR_CURSOR_TEXT ? palette_pixels[COLOR_FG] : palette_pixels[COLOR_BG];
  }

  static const struct {
    int entry, from;
  } derived[] = {
      {COLOR_CURSOR, COLOR_BG}, {COLOR_CURSOR_TEXT, COLOR_FG}, {COLOR_POINTER, COLOR_FG},
      {21, COLOR_BG},           {COLOR_BOLD, COLOR_FG},        {COLOR_UNDERLINE, COLOR_FG},
  };
  // Runs after the loop because the foreground and background pixels must exist, and because
  // allocate_entry may have just dropped a name. In mono the names are ignored.
  for (const auto& d : derived)
    if (mono || color_names[d.entry] == nullptr) palette_pixels[d.entry] = palette_pixels[d.from];

  if (mono) {
    palette_pixels[COLOR_SCROLLBAR] = palette_pixels[COLOR_UNFOCUSED_SCROLLBAR] =
        palette_pixels[COLOR_BG];
    // Relies on the four shadow entries having consecutive indexes. Bevels are drawn in the
    // foreground here, as no shades can be mixed.
    for (int i = COLOR_TOP_SHADOW; i <= COLOR_UNFOCUSED_BOTTOM_SHADOW; i++)
      palette_pixels[i] = palette_pixels[COLOR_FG];
    return;
  }
  // The shades read the scrollbar pixels, so they come after those are settled. Entries 2 and 17,
  // the ends of the 16-colour range, stand in when a shade cannot be allocated.
  palette_pixels[COLOR_BOTTOM_SHADOW] =
      bottom_shadow(COLOR_SCROLLBAR, "bottomShadowColor", palette_pixels[2]);
  palette_pixels[COLOR_UNFOCUSED_BOTTOM_SHADOW] =
      bottom_shadow(COLOR_UNFOCUSED_SCROLLBAR, "unfocusedbottomShadowColor", palette_pixels[2]);
  palette_pixels[COLOR_TOP_SHADOW] =
      top_shadow(COLOR_SCROLLBAR, "topShadowColor", palette_pixels[17]);
  palette_pixels[COLOR_UNFOCUSED_TOP_SHADOW] =
      top_shadow(COLOR_UNFOCUSED_SCROLLBAR, "unfocusedtopShadowColor", palette_pixels[17]);
}

void update_colorfgbg() {
  if (fgbg_env_string == nullptr) {
    fgbg_env_string = static_cast<char*>(malloc(FGBG_ENV_SIZE));
    if (fgbg_env_string == nullptr) return;
    snprintf(fgbg_env_string, FGBG_ENV_SIZE, "COLORFGBG=default;default;bg");
  }
  // The first match wins: if entries 2 and 10 both hold the foreground pixel, f is 0. A value of
  // -1 means that no entry matches.
  int f = -1, b = -1;
  for (int k = 0; k < 16; k++) {
    if (f < 0 && palette_pixels[2 + k] == palette_pixels[COLOR_FG]) f = k;
    if (b < 0 && palette_pixels[2 + k] == palette_pixels[COLOR_BG]) b = k;
  }
  // f;default;b, default;default;b, f;default or default;default.
  // Both are below 16; as bytes the compiler can see that every form fits.
  unsigned char fk = static_cast<unsigned char>(f), bk = static_cast<unsigned char>(b);
  if (f >= 0 && b >= 0)
    snprintf(fgbg_env_string, FGBG_ENV_SIZE, "COLORFGBG=%d;default;%d", fk, bk);
  else if (b >= 0)
    snprintf(fgbg_env_string, FGBG_ENV_SIZE, "COLORFGBG=default;default;%d", bk);
  else if (f >= 0)
    snprintf(fgbg_env_string, FGBG_ENV_SIZE, "COLORFGBG=%d;default", fk);
  else
    snprintf(fgbg_env_string, FGBG_ENV_SIZE, "COLORFGBG=default;default");
  // putenv keeps the pointer instead of copying the text, so the buffer must stay allocated; later
  // calls rewrite it in place.
  putenv(fgbg_env_string);

  // Bits 8 to 12 hold the foreground entry and bits 16 to 20 the background entry, so this starts
  // as foreground 0, background 1. A background equal to entry 2 gives 0x20000. Only the first
  // eight colours are tried, and here the last match wins.
  default_fgbg_rend = 0x10000;
  for (int k = 0; k < 8; k++) {
    if (palette_pixels[2 + k] == palette_pixels[COLOR_FG] &&
        palette_pixels[COLOR_FG] == palette_pixels[COLOR_BOLD])
      default_fgbg_rend = (default_fgbg_rend & ~0x1F00u) | ((2u + k) << 8);
    if (palette_pixels[2 + k] == palette_pixels[COLOR_BG])
      default_fgbg_rend = (default_fgbg_rend & ~0x1F0000u) | ((2u + k) << 16);
  }
}
