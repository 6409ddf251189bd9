// Operating-system commands: reading ESC ] n ; text BEL from the child and
// carrying the command out on the window, the menus and the background.
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "menubar/menubar.h"
#include "pixmap/pixmap.h"
#include "screen/screen.h"
#include "support/mem.h"
#include "support/strings.h"
#include "term/term.h"
#include "xwin/xwin.h"

namespace {
constexpr int OSC_TEXT_SIZE = 512;
constexpr int BEL = 0x07;
constexpr int ESC = 0x1B;
// The clipboard's base64 text (OSC 52) is read into its own buffer with room
// for the targets before it, one byte longer than the longest command taken,
// so that a longer one is seen and dropped whole rather than cut into a
// different text.
constexpr int OSC_CLIPBOARD_LIMIT = 1048576;
constexpr int OSC_CLIPBOARD_TARGETS = 64;
constexpr int OSC_CLIPBOARD_ROOM = OSC_CLIPBOARD_TARGETS + OSC_CLIPBOARD_LIMIT + 2;

// The tint words and the masks they stand for.
struct TintWord {
  const char* word;
  int32_t mask;
};
constexpr TintWord TINT_WORDS[] = {
    {"none", 0xffffff}, {"red", 0xff8080},     {"green", 0x80ff80},  {"blue", 0x8080ff},
    {"cyan", 0x80ffff}, {"magenta", 0xff80ff}, {"yellow", 0xffff80},
};

constexpr const char* ON_WORDS[] = {"1", "on", "true", "yes"};
constexpr const char* OFF_WORDS[] = {"0", "off", "false", "no"};

// Splits the text at ';' into its fields, in a copy the caller releases.
struct Fields {
  char* copy = nullptr;
  char* field[OSC_TEXT_SIZE / 2 + 2];
  int count = 0;
  explicit Fields(const char* text) {
    copy = copy_text(text);
    if (copy == nullptr) return;
    constexpr int limit = static_cast<int>(sizeof field / sizeof field[0]);
    char* p = copy;
    field[count++] = p;
    while ((p = std::strchr(p, ';')) != nullptr && count < limit) {
      *p++ = '\0';
      field[count++] = p;
    }
  }
  ~Fields() { mem_free(copy); }
  const char* at(int i) const { return i < count ? field[i] : nullptr; }
};

void redraw_background() {
  render_image_slot(win_state.text_window, background_image, background_slot, SLOT_BACKGROUND);
  screen_mark_all();
}

// Colour 0 or 1 from a colour name; nothing when it cannot be had.
void set_palette_colour(int index, const char* name) {
  if (name == nullptr || !xw_set_palette_color(index, name)) return;
  // The window's own background is colour 1 while no image shows.
  if (index == COLOR_BG && background_image == nullptr && !(opt_flags & OPT_TRANS)) {
    show_background_colour();
  }
  screen_mark_all();
  screen_refresh(8);
}

// A missing or unknown word gives -1, which passes both early returns and so toggles the current
// state. An explicit on or off that already holds does nothing.
void set_transparency(const char* word) {
  int asked = osc_switch_word(word);
  bool on = (opt_flags & OPT_TRANS) != 0;
  if (asked == 1 && on) return;
  if (asked == 0 && !on) return;
  forget_pixmap(&desktop_copy);
  if (!on) {
    opt_flags |= OPT_TRANS;
    forget_pixmap(&viewport_render);
    image_free(background_image);
    // Cleared at once after the free, because redraw_background below passes this pointer on.
    background_image = nullptr;
    forget_pixmap(&window_pixmap);
  } else {
    opt_flags &= ~OPT_TRANS;
    forget_pixmap(&window_pixmap);
    // Loads the image again from its remembered name, since switching transparency on released it.
    set_background_image(background_pixmap_name);
    // Without an image the desktop must not stay behind the text.
    if (background_image == nullptr) show_background_colour();
  }
  redraw_background();
}

// Used after a shade or tint change: the pixmaps of the active modes are dropped before the redraw
// so that they are not reused with the old values.
void common_rerender() {
  if (opt_flags & OPT_TRANS) forget_pixmap(&desktop_copy);
  if (opt_flags & OPT_VIEWPORT_MODE) forget_pixmap(&viewport_render);
  redraw_background();
}

void background_settings(const char* text) {
  Fields fields(text);
  if (fields.copy == nullptr) return;
  unsigned first = 0;
  // Stops at the first non-digit, so an empty field counts as 0 and selects transparency. Only the
  // low byte is used below: 256 also selects case 0.
  for (const char* p = fields.at(0); *p >= '0' && *p <= '9'; p++)
    first = first * 10u + static_cast<unsigned>(*p - '0');
  const char* argument = fields.at(1);
  switch (first & 0xff) {
    case 0:  // transparency on, off or toggled
      set_transparency(argument);
      break;
    case 1:  // shade percentage
      if (argument == nullptr) break;
      shade_percent = osc_number(argument);
      common_rerender();
      break;
    case 2:  // tint by word or number
      if (argument == nullptr) break;
      tint_mask = osc_tint_value(argument);
      common_rerender();
      break;
    case 3:  // the desktop again
      if (!(opt_flags & OPT_TRANS)) break;
      find_desktop_window();
      forget_pixmap(&desktop_copy);
      render_image_slot(win_state.text_window, background_image, background_slot, SLOT_BACKGROUND);
      screen_area_exposed(0, 0, win_state.width + 2 * win_state.border_width,
                          win_state.height + 2 * win_state.border_width);
      break;
    case 30:
      set_palette_colour(COLOR_FG, argument);
      break;
    case 40:
      set_palette_colour(COLOR_BG, argument);
      break;
    default:
      break;
  }
}

// Expects "name;geometry;geometry...". Transparency, shade and tint are reset first, whatever the
// text holds. An empty name with geometry fields, as in ";50x50", keeps the present image and only
// adjusts its slot.
void background_image_command(const char* text) {
  opt_flags &= ~OPT_TRANS;
  shade_percent = 0;
  tint_mask = 0xffffff;
  if (std::strcmp(text, ";") == 0) {
    // The new empty name is allocated before the old one is freed, so background_pixmap_name stays
    // a valid heap string if memory runs out.
    char* empty = static_cast<char*>(mem_alloc(1));
    if (empty != nullptr) {
      *empty = '\0';
      mem_free(background_pixmap_name);
      background_pixmap_name = empty;
    }
    set_background_image("");
    return;
  }
  Fields fields(text);
  if (fields.copy == nullptr) return;
  if (*fields.at(0) != '\0') {
    // The slot is reset before the new image is set, so geometry left from the previous image does
    // not carry over; the fields after the name are then applied on top.
    parse_image_geometry("", &background_slot);
    bg_render_pending = 1;
    set_background_image(fields.at(0));
  }
  int changed = 0;
  // Stops at the first empty field: in "a;b;;c" the "c" is not looked at.
  for (int i = 1; i < fields.count && *fields.at(i) != '\0'; i++)
    changed += parse_image_geometry(fields.at(i), &background_slot);
  if (changed != 0 || bg_render_pending) redraw_background();
}

// ---- the clipboard (OSC 52) ----

char* clipboard_text_buffer() {
  static char buffer[OSC_CLIPBOARD_ROOM];
  return buffer;
}

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 (RFC 4648, the padding optional) into out, which has room
// for length / 4 * 3 + 3 bytes.  Returns false for anything else.
bool base64_decode(const char* in, size_t length, unsigned char* out, size_t* out_length) {
  size_t end = length;
  while (end > 0 && length - end < 2 && in[end - 1] == '=') end--;
  if ((end != length && length % 4 != 0) || end % 4 == 1) return false;
  size_t n = 0;
  uint32_t bits = 0;
  int have = 0;
  for (size_t i = 0; i < end; i++) {
    int value = base64_value(static_cast<unsigned char>(in[i]));
    if (value < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out[n++] = static_cast<unsigned char>(bits >> have);
    }
  }
  *out_length = n;
  return true;
}

// ESC ] 52 ; targets ; base64 BEL: the child sets CLIPBOARD (c) or PRIMARY
// (p, s; no targets at all mean s).  Its text changes what the user pastes
// only when the user pastes; a read request (?) is never answered, so no
// clipboard text can reach the child.
void osc_set_clipboard(const char* text, int length) {
  if ((opt_flags & OPT_NO_OSC52) || length > OSC_CLIPBOARD_TARGETS + OSC_CLIPBOARD_LIMIT) return;
  const char* separator = std::strchr(text, ';');
  if (separator == nullptr) return;
  const char* data = separator + 1;
  if (std::strcmp(data, "?") == 0) return;
  int which = separator == text ? SEL_SET_PRIMARY : 0;
  for (const char* p = text; p < separator; p++) {
    if (*p == 'c') which |= SEL_SET_CLIPBOARD;
    if (*p == 'p' || *p == 's') which |= SEL_SET_PRIMARY;
  }
  if (which == 0) return;
  size_t data_length = std::strlen(data);
  if (data_length > static_cast<size_t>(OSC_CLIPBOARD_LIMIT)) return;
  unsigned char* decoded = static_cast<unsigned char*>(mem_alloc(data_length / 4 * 3 + 3));
  if (decoded == nullptr) return;
  size_t decoded_length = 0;
  if (base64_decode(data, data_length, decoded, &decoded_length))
    sel_set_child_text(which, decoded, decoded_length);
  mem_free(decoded);
}

}  // namespace

// Returns 1 for on, 0 for off and -1 for neither. Three characters are compared without regard to
// case, so "TRUE" and "tru" both match, while shorter words must match whole: "10" is not "1".
int osc_switch_word(const char* word) {
  if (word == nullptr) return -1;
  for (const char* w : ON_WORDS)
    if (strncasecmp(word, w, 3) == 0) return 1;
  for (const char* w : OFF_WORDS)
    if (strncasecmp(word, w, 3) == 0) return 0;
  return -1;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x50" gives 80 and "010" gives
// 8. Text without a number gives 0, and values outside 32 bits are clamped.
int32_t osc_number(const char* text) {
  errno = 0;
  long value = std::strtol(text, nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The word need only begin the text, so "Red" and "redder" both give 0xff8080. Anything else is
// read as a number.
int32_t osc_tint_value(const char* text) {
  for (const TintWord& t : TINT_WORDS)
    if (strncasecmp(text, t.word, std::strlen(t.word)) == 0) return t.mask;
  return osc_number(text);
}

void handle_osc() {
  // A menu command is the user's only when every byte of the sequence, from
  // its ESC to its BEL, came from a menu action the user chose: what the
  // child writes must never reach the child's input through [echo:].
  bool from_user = input_injected_behind(2) && input_injected_behind(1);
  uint32_t n = 0;
  int c = next_input_byte();
  from_user = from_user && input_injected_behind(1);
  while (c >= '0' && c <= '9') {
    n = n * 10u + static_cast<uint32_t>(c - '0');
    c = next_input_byte();
    from_user = from_user && input_injected_behind(1);
  }
  if (c != ';') return;

  // BEL or ST (ESC \\) ends the text; any other control byte abandons it,
  // an ESC before anything but the backslash too, leaving that byte unread.
  char short_text[OSC_TEXT_SIZE];
  const bool clipboard = n == 52;
  char* text = clipboard ? clipboard_text_buffer() : short_text;
  const int room = clipboard ? OSC_CLIPBOARD_ROOM : OSC_TEXT_SIZE;
  int length = 0;
  for (;;) {
    c = next_input_byte();
    from_user = from_user && input_injected_behind(1);
    if (c == BEL) break;
    if (c == ESC) {
      c = next_input_byte();
      from_user = from_user && input_injected_behind(1);
      if (c == '\\') break;
      --input_ptr;
      return;
    }
    if (c == 0) continue;
    if (c == '\t')
      c = ' ';
    else if (c < 0x20)
      return;
    if (length < room - 1) text[length++] = static_cast<char>(c);
  }
  text[length] = '\0';
  if (clipboard) {
    osc_set_clipboard(text, length);
    return;
  }

  int op = static_cast<int>(n);
  if (op == 10) {
    int saved = menu_commands_from_user;
    menu_commands_from_user = from_user ? 1 : 0;
    run_menu_command(text);
    menu_commands_from_user = saved;
  } else {
    run_osc_command(op, text);
  }
}

void run_osc_command(int op, const char* text) {
  if (text == nullptr) return;
  switch (op) {
    case 0:
    case 2:
      store_title(text);
      store_icon_name(text);
      break;
    case 1:
      store_icon_name(text);
      break;
    case 10:
      run_menu_command(text);
      break;
    case 5:
      xw_focus_and_raise();
      break;
    case 50:
      switch_font(0, text);
      break;
    case 6:  // transparency, shade, tint, desktop and colour settings
      background_settings(text);
      break;
    case 20:  // background image and its geometry
      background_image_command(text);
      break;
    default:
      break;
  }
}
