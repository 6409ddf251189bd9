// What follows an ESC byte: the two-byte escapes, the CSI parser with its
// final-byte dispatch, the DEC private modes, renditions and status replies.
// Every byte comes from next_input_byte, so a sequence split across reads is
// parsed whole.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/main.h"
#include "input/command.h"
#include "pixmap/pixmap.h"
#include "screen/screen.h"
#include "support/mem.h"
#include "term/term.h"
#include "xwin/xwin.h"

uint32_t private_modes = MODE_DEFAULTS;
uint32_t saved_private_modes = MODE_DEFAULTS;
int32_t csi_args[CSI_MAX_ARGS];
int csi_nargs = 0;
unsigned char csi_private = 0;
unsigned char csi_intermediate = 0;
uint32_t csi_sub_params = 0;

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1A;

// Counts and positions handed to the screen stay far inside int, whatever the
// parameters were; every screen dimension is much smaller than this bound.
constexpr int64_t ARG_BOUND = 1 << 20;

// Takes 64 bits so that callers can negate or decrement any 32-bit parameter first: for
// -2147483648, -count() is 2147483648, which is clamped here to 1048576.
int bounded(int64_t value) {
  if (value > ARG_BOUND) return static_cast<int>(ARG_BOUND);
  if (value < -ARG_BOUND) return static_cast<int>(-ARG_BOUND);
  return static_cast<int>(value);
}

// The length comes from strlen, so a reply cannot contain a NUL byte.
void reply(const char* text) {
  pty_write_reply(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

// ---- two-byte escapes ----

// The shell's cursor as mode 1049 found it: kept apart from the cursor that
// ESC 7 saves, so a program that saves its own cursor on the alternate screen
// cannot move the shell's once it leaves.
SavedCursor cursor_before_alternate = {};
bool have_cursor_before_alternate = false;

void esc_alignment() {
  if (next_input_byte() == '8') screen_fill_e();
}
// A full reset leaves the other private modes as they are but ends
// bracketed paste: after a program that died with it on, pastes into a
// shell that never asked for brackets must come without them.
void esc_full_reset() {
  private_modes &= ~MODE_BRACKETED_PASTE;
  saved_private_modes &= ~MODE_BRACKETED_PASTE;
  screen_full_reset();
  // The reset leaves the normal screen: the mode must say so, or the next
  // toggle or reset of 47, 1047 or 1049 would act on the wrong screen.
  have_cursor_before_alternate = false;
  private_modes &= ~MODE_ALT_SCREEN;
}
void esc_designate_g0() { charset_designate(0, static_cast<unsigned char>(next_input_byte())); }
void esc_designate_g1() { charset_designate(1, static_cast<unsigned char>(next_input_byte())); }
void esc_designate_g2() { charset_designate(2, static_cast<unsigned char>(next_input_byte())); }
void esc_designate_g3() { charset_designate(3, static_cast<unsigned char>(next_input_byte())); }
void esc_keypad_application() { private_modes |= MODE_APP_KEYPAD; }
void esc_keypad_numeric() { private_modes &= ~MODE_APP_KEYPAD; }
void esc_skip_one() { next_input_byte(); }
void esc_index() { screen_index(INDEX_UP); }
void esc_next_line() {
  static const unsigned char lf_cr[2] = {'\n', '\r'};
  screen_add_text(lf_cr, 1, 2);
}
void esc_set_tab() { set_tab_stop(1); }
void esc_reverse_index() { screen_index(INDEX_DOWN); }
void esc_identify() { reply("\033[?1;2c"); }
// DCS, SOS, PM and APC: a control string up to ST (ESC \\).  CAN and SUB
// abort it; an ESC followed by anything else ends it too, and that byte is
// left to the loop, as in an OSC.  Nothing of the string is kept, so any
// length costs no memory, and no request in it is answered.
void esc_control_string() {
  for (;;) {
    int c = next_input_byte();
    if (c == CAN || c == SUB) return;
    if (c == ESC) {
      if (next_input_byte() != '\\') --input_ptr;
      return;
    }
  }
}
void esc_select_g2() { charset_select(2); }
void esc_select_g3() { charset_select(3); }

// One escape: the byte after ESC and the function it runs. An action that needs more bytes reads
// them itself.
struct EscapeRecord {
  unsigned char byte;
  void (*action)();
  const char* label;
};

constexpr EscapeRecord escape_table[] = {
    {'#', esc_alignment, "DECALN screen alignment (ESC # 8)"},
    {'(', esc_designate_g0, "SCS designate G0"},
    {')', esc_designate_g1, "SCS designate G1"},
    {'*', esc_designate_g2, "SCS designate G2"},
    {'+', esc_designate_g3, "SCS designate G3"},
    {'7', cursor_save, "DECSC save cursor"},
    {'8', cursor_restore, "DECRC restore cursor"},
    {'=', esc_keypad_application, "DECKPAM application keypad"},
    {'>', esc_keypad_numeric, "DECKPNM numeric keypad"},
    {'@', esc_skip_one, "skip the next byte"},
    {'D', esc_index, "IND index"},
    {'E', esc_next_line, "NEL next line"},
    {'G', handle_graphics_query, "graphics query"},
    {'H', esc_set_tab, "HTS set tab stop"},
    {'M', esc_reverse_index, "RI reverse index"},
    {'P', esc_control_string, "DCS device control string (consumed)"},
    {'X', esc_control_string, "SOS start of string (consumed)"},
    {'Z', esc_identify, "DECID identify terminal"},
    {'[', handle_csi, "CSI control sequence"},
    {']', handle_osc, "OSC operating-system command"},
    {'^', esc_control_string, "PM privacy message (consumed)"},
    {'_', esc_control_string, "APC application program command (consumed)"},
    {'c', esc_full_reset, "RIS full reset"},
    {'n', esc_select_g2, "LS2 select G2"},
    {'o', esc_select_g3, "LS3 select G3"},
};

// ---- renditions ----

// A colour of the 256-colour table beyond the 16 as 0xRRGGBB: 16-231 the
// 6x6x6 cube, 232-255 the grey ramp.
uint32_t indexed_rgb(int index) {
  if (index >= 232) {
    uint32_t v = 8 + 10 * static_cast<uint32_t>(index - 232);
    return v << 16 | v << 8 | v;
  }
  static constexpr uint32_t LEVEL[6] = {0, 95, 135, 175, 215, 255};
  int i = index - 16;
  return LEVEL[i / 36] << 16 | LEVEL[i / 6 % 6] << 8 | LEVEL[i % 6];
}

// Which of the 16 colours, as the palette holds them now, is nearest to rgb
// by the "redmean" distance, which weighs the components as the eye does
// better than plain RGB distance; the lower index wins a tie.
int nearest_palette_colour(uint32_t rgb) {
  const int r1 = static_cast<int>(rgb >> 16 & 0xFF), g1 = static_cast<int>(rgb >> 8 & 0xFF),
            b1 = static_cast<int>(rgb & 0xFF);
  int best = 0;
  int64_t best_distance = INT64_MAX;
  for (int k = 0; k < NPALETTE_RGB; k++) {
    const int r2 = static_cast<int>(palette_rgb[k] >> 16 & 0xFF);
    const int g2 = static_cast<int>(palette_rgb[k] >> 8 & 0xFF);
    const int b2 = static_cast<int>(palette_rgb[k] & 0xFF);
    const int64_t mean = (r1 + r2) / 2, dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    const int64_t distance =
        (((512 + mean) * dr * dr) >> 8) + 4 * dg * dg + (((767 - mean) * db * db) >> 8);
    if (distance < best_distance) {
      best = k;
      best_distance = distance;
    }
  }
  return best;
}

// Colour k (0-15) of the 16 as the foreground (which = REND_BOLD) or the
// background (REND_BLINK); a normal colour still turns bright with bold or
// blink, as with SGR 30-37.
void set_sixteen_colour(int k, uint32_t which) {
  if (k < 8)
    rendition_set_color(2 + k, which);
  else
    rendition_set_bright_color(10 + k - 8, which);
}

void set_indexed_colour(int32_t index, uint32_t which) {
  if (index < 0 || index > 255) return;
  set_sixteen_colour(index < 16 ? index : nearest_palette_colour(indexed_rgb(index)), which);
}

void set_direct_colour(int32_t r, int32_t g, int32_t b, uint32_t which) {
  for (int32_t v : {r, g, b})
    if (v < 0 || v > 255) return;
  uint32_t rgb =
      static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
  set_sixteen_colour(nearest_palette_colour(rgb), which);
}

// SGR 38 or 48 in the ';' form, its selector and values being the next
// parameters: returns how many of them it takes.  A form cut short takes
// what there is; an unknown selector takes only itself.
int colour_parameters(const int32_t* rest, int count, uint32_t which) {
  if (count < 1) return 0;
  if (rest[0] == 5) {
    if (count < 2) return 1;
    set_indexed_colour(rest[1], which);
    return 2;
  }
  if (rest[0] == 2) {
    if (count < 4) return count;
    set_direct_colour(rest[1], rest[2], rest[3], which);
    return 4;
  }
  return 1;
}

// SGR 38 or 48 in the ':' form: 5:N, 2:R:G:B, or 2:space:R:G:B with a
// colour-space field (empty or not) that is not used.
void colour_sub_parameters(const int32_t* sub, int count, uint32_t which) {
  if (count >= 2 && sub[0] == 5) {
    set_indexed_colour(sub[1], which);
  } else if (sub[0] == 2) {
    if (count >= 5)
      set_direct_colour(sub[2], sub[3], sub[4], which);
    else if (count == 4)
      set_direct_colour(sub[1], sub[2], sub[3], which);
  }
}

void sgr_one(int32_t p) {
  switch (p) {
    case 0:
      rendition_set(0, REND_ALL);
      break;
    case 1:
      rendition_set(1, REND_BOLD);
      break;
    case 22:
      rendition_set(0, REND_BOLD);
      break;
    case 4:
      rendition_set(1, REND_UNDERLINE);
      break;
    case 24:
      rendition_set(0, REND_UNDERLINE);
      break;
    case 5:
      rendition_set(1, REND_BLINK);
      break;
    case 25:
      rendition_set(0, REND_BLINK);
      break;
    case 7:
      rendition_set(1, REND_REVERSE);
      break;
    case 27:
      rendition_set(0, REND_REVERSE);
      break;
    case 39:
      rendition_set_color(39, REND_BOLD);
      break;
    case 49:
      rendition_set_color(49, REND_BLINK);
      break;
    default:
      if (p >= 30 && p <= 37)
        rendition_set_color(p - 28, REND_BOLD);
      else if (p >= 40 && p <= 47)
        rendition_set_color(p - 38, REND_BLINK);
      else if (p >= 90 && p <= 97)
        rendition_set_bright_color(p - 80, REND_BOLD);
      else if (p >= 100 && p <= 107)
        rendition_set_bright_color(p - 90, REND_BLINK);
      break;
  }
}

// Renditions by parameter groups: a parameter with the sub-parameters after
// it (those marked in subs, parameter i by bit i).  Sub-parameters and the
// values of 38 and 48 never act as renditions of their own.
void sgr_groups(int nargs, const int32_t* args, uint32_t subs) {
  if (nargs <= 0 || args == nullptr) {
    rendition_set(0, REND_ALL);
    return;
  }
  int i = 0;
  while (i < nargs) {
    const int32_t p = args[i];
    int end = i + 1;
    while (end < nargs && end < CSI_MAX_ARGS && (subs >> end & 1u)) end++;
    const int nsub = end - i - 1;
    const uint32_t which = p == 38 ? REND_BOLD : REND_BLINK;
    if (nsub > 0) {
      // 4:0 is underline off, 4:1 to 4:5 its styles, all drawn as one
      // underline; any other group is ignored whole.
      if (p == 38 || p == 48)
        colour_sub_parameters(args + i + 1, nsub, which);
      else if (p == 4 && nsub == 1 && args[i + 1] >= 0 && args[i + 1] <= 5)
        rendition_set(args[i + 1] != 0, REND_UNDERLINE);
      i = end;
    } else if (p == 38 || p == 48) {
      i = end + colour_parameters(args + end, nargs - end, which);
    } else {
      sgr_one(p);
      i = end;
    }
  }
}

// ---- CSI finals ----

int32_t p1() { return csi_args[0]; }
// Reads 0 when the sequence had fewer than two parameters, since handle_csi clears this slot at
// the start.
int32_t p2() { return csi_args[1]; }
// The count of most sequences: p1, or 1 when p1 is 0.
int64_t count() { return p1() == 0 ? 1 : p1(); }

// With both flags the row and column are offsets from the cursor. Without a flag, that axis is a
// zero-based position.
constexpr int BOTH_RELATIVE = GOTO_ROW_RELATIVE | GOTO_COL_RELATIVE;

void csi_ich(int) { insert_delete_chars(bounded(count()), OP_INSERT); }
void csi_cuu(int) { cursor_goto(bounded(-count()), 0, BOTH_RELATIVE); }
void csi_cud(int) { cursor_goto(bounded(count()), 0, BOTH_RELATIVE); }
void csi_cuf(int) { cursor_goto(0, bounded(count()), BOTH_RELATIVE); }
void csi_cub(int) { cursor_goto(0, bounded(-count()), BOTH_RELATIVE); }
void csi_cnl(int) { cursor_goto(bounded(count()), 0, GOTO_ROW_RELATIVE); }
void csi_cpl(int) { cursor_goto(bounded(-count()), 0, GOTO_ROW_RELATIVE); }
void csi_cha(int) { cursor_goto(0, bounded(count() - 1), GOTO_ROW_RELATIVE); }
void csi_cup(int) {
  if (csi_nargs == 1) {
    cursor_goto(bounded(count() - 1), 0, 0);
    return;
  }
  int64_t row = p1() == 0 ? 1 : p1();
  int64_t col = p2() == 0 ? 1 : p2();
  cursor_goto(bounded(row - 1), bounded(col - 1), 0);
}
void csi_cht(int) { cursor_tab(bounded(count())); }
void csi_ed(int) { erase_in_display(p1()); }
void csi_el(int) { erase_in_line(p1()); }
void csi_il(int) { insert_delete_lines(bounded(count()), OP_INSERT); }
void csi_dl(int) { insert_delete_lines(bounded(count()), OP_DELETE); }
void csi_dch(int) { insert_delete_chars(bounded(count()), OP_DELETE); }
void csi_ctc(int) {
  if (p1() == 0)
    set_tab_stop(1);
  else if (p1() == 2)
    set_tab_stop(0);
  else if (p1() == 5)
    set_tab_stop(-1);
}
void csi_ech(int) { insert_delete_chars(bounded(count()), OP_ERASE); }
void csi_cbt(int) { cursor_tab(bounded(-count())); }
void csi_vpa(int) { cursor_goto(bounded(count() - 1), 0, GOTO_COL_RELATIVE); }
void csi_tbc(int) {
  if (p1() == 0)
    set_tab_stop(0);
  else if (p1() == 3)
    set_tab_stop(-1);
}
void csi_modes(int final) { handle_modes(final, csi_private, csi_nargs, csi_args); }
void csi_stbm(int) {
  if (csi_nargs >= 2 && p1() < p2())
    set_scroll_region(bounded(int64_t{p1()} - 1), bounded(int64_t{p2()} - 1));
  else
    set_scroll_region(0, 10000);
}
void csi_sgr(int) { sgr_groups(csi_nargs, csi_args, csi_sub_params); }

// 0-2 a block, 3-4 an underline, 5-6 a bar; all drawn steady.
void csi_decscusr(int) {
  switch (p1()) {
    case 0:
    case 1:
    case 2:
      cursor_shape = CURSOR_BLOCK;
      break;
    case 3:
    case 4:
      cursor_shape = CURSOR_UNDERLINE;
      break;
    case 5:
    case 6:
      cursor_shape = CURSOR_BAR;
      break;
    default:
      break;
  }
}

// Requests 5 and 6 answer the child through its input. Requests 8 and 9 write nothing back: they
// show their answer as the window title, through OSC command 2.
void csi_dsr(int) {
  switch (p1()) {
    case 5:
      reply("\033[0n");
      break;
    case 6:
      report_cursor_position();
      break;
    case 8: {
      char title[32];
      std::snprintf(title, sizeof title, "%s-%s", ORVEX_NAME, ORVEX_VERSION);
      run_osc_command(2, title);
      break;
    }
    case 9: {
      // Tested before the image, so transparency is what gets reported even when a background
      // image is also loaded.
      if (opt_flags & OPT_TRANS) {
        char title[70];
        std::snprintf(title, sizeof title, "%s-%s:  Transparent - %d%% shading - 0x%06x tint mask",
                      ORVEX_NAME, ORVEX_VERSION, static_cast<int>(shade_percent),
                      static_cast<unsigned>(tint_mask));
        run_osc_command(2, title);
      } else if (background_image != nullptr && image_file_name(background_image) != nullptr) {
        const char* file = image_file_name(background_image);
        // A file name has no fixed bound, so this title is allocated. The extra 32 bytes are for
        // the name, version, punctuation and terminator; snprintf cuts the text if they do not
        // suffice.
        size_t size = std::strlen(file) + 32;
        char* title = static_cast<char*>(mem_alloc(size));
        // Without memory the request is dropped and the title stays as it was.
        if (title != nullptr) {
          std::snprintf(title, size, "%s-%s:  %s", ORVEX_NAME, ORVEX_VERSION, file);
          run_osc_command(2, title);
          mem_free(title);
        }
      } else {
        char title[70];
        std::snprintf(title, sizeof title, "%s-%s:  No Pixmap", ORVEX_NAME, ORVEX_VERSION);
        run_osc_command(2, title);
      }
      break;
    }
    default:
      break;
  }
}

// A row is keyed by private marker, intermediate and final byte (0: none);
// CSI_ANY in the first two matches whatever the sequence had.  A sequence
// with an intermediate no row names does nothing.
struct CsiRecord {
  unsigned char marker;
  unsigned char intermediate;
  unsigned char final;
  void (*action)(int final);
  const char* label;
};

constexpr unsigned char ANY = CSI_ANY;

constexpr CsiRecord csi_table[] = {
    {ANY, 0, '@', csi_ich, "ICH insert characters"},
    {ANY, 0, 'A', csi_cuu, "CUU cursor up"},
    {ANY, 0, 'B', csi_cud, "CUD cursor down"},
    {ANY, 0, 'C', csi_cuf, "CUF cursor forward"},
    {ANY, 0, 'D', csi_cub, "CUB cursor back"},
    {ANY, 0, 'E', csi_cnl, "CNL cursor next line"},
    {ANY, 0, 'F', csi_cpl, "CPL cursor previous line"},
    {ANY, 0, 'G', csi_cha, "CHA cursor column"},
    {ANY, 0, 'H', csi_cup, "CUP cursor position"},
    {ANY, 0, 'I', csi_cht, "CHT cursor tab forward"},
    {ANY, 0, 'J', csi_ed, "ED erase in display"},
    {ANY, 0, 'K', csi_el, "EL erase in line"},
    {ANY, 0, 'L', csi_il, "IL insert lines"},
    {ANY, 0, 'M', csi_dl, "DL delete lines"},
    {ANY, 0, 'P', csi_dch, "DCH delete characters"},
    {ANY, 0, 'W', csi_ctc, "CTC tab stop control"},
    {ANY, 0, 'X', csi_ech, "ECH erase characters"},
    {ANY, 0, 'Z', csi_cbt, "CBT cursor tab back"},
    {ANY, 0, '`', csi_cha, "HPA column position"},
    {ANY, 0, 'a', csi_cuf, "HPR column forward"},
    {ANY, 0, 'd', csi_vpa, "VPA row position"},
    {ANY, 0, 'e', csi_cuu, "VPR row up"},
    {ANY, 0, 'f', csi_cup, "HVP cursor position"},
    {ANY, 0, 'g', csi_tbc, "TBC clear tab stops"},
    {ANY, 0, 'h', csi_modes, "SM set mode"},
    {ANY, 0, 'l', csi_modes, "RM reset mode"},
    // Only without a private marker: xterm's CSI > 4 ; 2 m and CSI ? 4 m set
    // key modes, and taken as SGR they would turn on underline.
    {0, 0, 'm', csi_sgr, "SGR select rendition"},
    {ANY, 0, 'n', csi_dsr, "DSR status report"},
    {'?', 0, 'r', csi_modes, "restore private modes"},
    {ANY, 0, 'r', csi_stbm, "DECSTBM scroll region"},
    {ANY, 0, 's', csi_modes, "save private modes"},
    {ANY, 0, 't', csi_modes, "toggle private modes"},
    {0, ' ', 'q', csi_decscusr, "DECSCUSR cursor style"},
};

// ---- DEC private modes ----

void mode_132_columns(int state) {
  if (private_modes & MODE_ALLOW_132) set_column_count(state ? 132 : 80);
}
// Setting one tracking mode ends the others; the text window then asks the
// server for the pointer motion the mode in force reports.
void keep_mouse_mode(uint32_t bit, int state) {
  if (state) private_modes &= ~(MODE_MOUSE_TRACKING & ~bit);
  xw_select_pointer_motion();
}
void mode_mouse_x10(int state) { keep_mouse_mode(MODE_MOUSE_X10, state); }
void mode_mouse_x11(int state) { keep_mouse_mode(MODE_MOUSE_X11, state); }
void mode_mouse_button_event(int state) { keep_mouse_mode(MODE_MOUSE_BUTTON_EVENT, state); }
void mode_mouse_any_event(int state) { keep_mouse_mode(MODE_MOUSE_ANY_EVENT, state); }
// Entering the alternate screen any other way than by mode 1049 forgets the
// cursor 1049 kept, so leaving by 1049 then restores the one ESC 7 saved.
void mode_alt_screen(int state) {
  if (state && active_screen == 0) have_cursor_before_alternate = false;
  screen_select(state);
}
// Mode 1047: the alternate screen, left empty for the next program.
void mode_alt_screen_cleared(int state) {
  if (!state && active_screen == 1) erase_in_display(2);
  mode_alt_screen(state);
}
// Mode 1048: save or restore the cursor as ESC 7 and ESC 8 do.
void mode_save_cursor(int state) {
  if (state)
    cursor_save();
  else
    cursor_restore();
}
// Mode 1049: the cursor saved and the alternate screen cleared on entry, the
// saved cursor restored on leaving.  Only a change of screen acts: a repeated set
// keeps both the shell's cursor and the program's screen, a repeated reset
// does not move the shell's cursor again.
void mode_alt_screen_saved(int state) {
  if (state) {
    if (active_screen == 1) return;
    cursor_save();
    cursor_before_alternate = saved_cursor;
    screen_select(1);
    have_cursor_before_alternate = true;
    erase_in_display(2);
    // The cursor stays where the shell left it, as on every terminal that
    // has this mode.
    cursor_restore();
    return;
  }
  if (active_screen == 0) return;
  screen_select(0);
  if (have_cursor_before_alternate) saved_cursor = cursor_before_alternate;
  have_cursor_before_alternate = false;
  cursor_restore();
}

// One private mode: its number, its bit in private_modes and what else must happen when it is set
// or reset.
struct ModeRecord {
  int32_t number;
  uint32_t bit;
  void (*action)(int state);  // null: the bit is only read elsewhere
  const char* label;
};

const ModeRecord mode_table[] = {
    {1, MODE_APP_CURSOR, nullptr, "DECCKM application cursor keys"},
    {3, MODE_132, mode_132_columns, "DECCOLM 132 columns"},
    {5, MODE_REVERSE_VIDEO, set_reverse_video, "DECSCNM reverse video"},
    {6, MODE_ORIGIN, set_origin_mode, "DECOM origin mode"},
    {7, MODE_AUTOWRAP, set_autowrap, "DECAWM autowrap"},
    {9, MODE_MOUSE_X10, mode_mouse_x10, "X10 mouse reports"},
    {10, MODE_MENUBAR, show_menubar, "menubar"},
    {25, MODE_VISIBLE_CURSOR, set_cursor_visible, "DECTCEM visible cursor"},
    {30, MODE_SCROLLBAR, show_scrollbar, "scrollbar"},
    {35, MODE_SHIFT_KEYS, nullptr, "shift-key sequences"},
    {40, MODE_ALLOW_132, nullptr, "allow 132 columns"},
    {47, MODE_ALT_SCREEN, mode_alt_screen, "alternate screen"},
    {66, MODE_APP_KEYPAD, nullptr, "DECNKM application keypad"},
    {67, MODE_BACKSPACE, nullptr, "DECBKM backspace key"},
    {1000, MODE_MOUSE_X11, mode_mouse_x11, "X11 mouse reports"},
    {1002, MODE_MOUSE_BUTTON_EVENT, mode_mouse_button_event, "mouse reports with drags"},
    {1003, MODE_MOUSE_ANY_EVENT, mode_mouse_any_event, "mouse reports with all motion"},
    {1004, MODE_FOCUS_EVENTS, nullptr, "focus in and out reports"},
    {1006, MODE_MOUSE_SGR, nullptr, "SGR form of mouse reports"},
    {1047, MODE_ALT_SCREEN, mode_alt_screen_cleared, "alternate screen, cleared on leaving"},
    {1048, MODE_SAVE_CURSOR, mode_save_cursor, "save cursor (reset: restore)"},
    {1049, MODE_ALT_SCREEN, mode_alt_screen_saved, "alternate screen with saved cursor"},
    {2004, MODE_BRACKETED_PASTE, nullptr, "bracketed paste"},
};

// Numbers that flip a bit of opt_flags and have no bit in private_modes.
struct OptionToggle {
  int32_t number;
  uint32_t flag;
};

const OptionToggle option_toggles[] = {
    {1010, OPT_HOME_ON_ECHO},
    {1011, OPT_HOME_ON_REFRESH},
    {1012, OPT_HOME_ON_INPUT},
};

// Works out the wanted state from the final byte, stores the mode's bit, then runs its action, so
// actions see the new value. Unknown numbers and finals change nothing.
void private_mode(int final, int32_t number) {
  for (const OptionToggle& toggle : option_toggles) {
    if (toggle.number == number) {
      opt_flags ^= toggle.flag;
      return;
    }
  }
  for (const ModeRecord& mode : mode_table) {
    if (mode.number != number) continue;
    int state;
    switch (final) {
      case 'h':
        state = 1;
        break;
      case 'l':
        state = 0;
        break;
      case 't':
        state = (private_modes & mode.bit) ? 0 : 1;
        break;
      // A restore takes the same path as set and reset, so the action runs even when the mode
      // already had the saved state.
      case 'r':
        state = (saved_private_modes & mode.bit) ? 1 : 0;
        break;
      case 's':
        saved_private_modes |= private_modes & mode.bit;
        // Saving changes no mode, so it leaves before the bit is written and the action is called.
        return;
      default:
        return;
    }
    if (state)
      private_modes |= mode.bit;
    else
      private_modes &= ~mode.bit;
    if (mode.action != nullptr) mode.action(state);
    return;
  }
}

// The tables indexed by their byte at compile time.  A CSI final leads to
// the chain of rows with that final, in table order.
struct EscapeIndex {
  void (*action[256])();
  constexpr EscapeIndex() : action() {
    for (const EscapeRecord& record : escape_table)
      if (action[record.byte] == nullptr) action[record.byte] = record.action;
  }
};
constexpr EscapeIndex escape_index;

constexpr size_t CSI_ROWS = std::size(csi_table);
constexpr unsigned char NO_ROW = 0xFF;
static_assert(CSI_ROWS < NO_ROW);

struct CsiIndex {
  unsigned char first[256];
  unsigned char next[CSI_ROWS];
  constexpr CsiIndex() : first(), next() {
    for (unsigned char& row : first) row = NO_ROW;
    for (unsigned char& row : next) row = NO_ROW;
    for (size_t i = CSI_ROWS; i-- > 0;) {
      next[i] = first[csi_table[i].final];
      first[csi_table[i].final] = static_cast<unsigned char>(i);
    }
  }
};
constexpr CsiIndex csi_index;

// The row of the sequence just parsed: of the rows whose marker and
// intermediate match, the one naming more of them exactly (the marker
// counting first), or null.
const CsiRecord* csi_row(int final) {
  const CsiRecord* best = nullptr;
  int best_score = -1;
  for (unsigned char i = csi_index.first[final]; i != NO_ROW; i = csi_index.next[i]) {
    const CsiRecord& row = csi_table[i];
    if (row.marker != ANY && row.marker != csi_private) continue;
    if (row.intermediate != ANY && row.intermediate != csi_intermediate) continue;
    int score = (row.marker != ANY ? 2 : 0) + (row.intermediate != ANY ? 1 : 0);
    if (score > best_score) {
      best = &row;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

size_t csi_sequence_count() { return CSI_ROWS; }

CsiSequence csi_sequence(size_t index) {
  if (index >= CSI_ROWS) return CsiSequence{0, 0, 0, nullptr};
  const CsiRecord& row = csi_table[index];
  return CsiSequence{row.marker, row.intermediate, row.final, row.label};
}

void handle_escape() {
  int c = next_input_byte();
  if (c >= 0 && c < 256 && escape_index.action[c] != nullptr) escape_index.action[c]();
}

void handle_graphics_query() {
  int c = next_input_byte();
  // The answer holds no line end: a shell reading it as typed input must not
  // run whatever the replies before it put on its line.
  if (c == 'Q') {
    // The 0 after G matters: if this answer is echoed back, the digit test below recognises it and
    // stops there.
    reply("\033G0");
    return;
  }
  // A digit makes an answer, not a command: our own answer echoed back by the
  // child's terminal (echo without echoctl) would otherwise hide all output
  // up to the next colon.
  if (c >= '0' && c <= '9') return;
  // Discards an unsupported graphics command up to and including its colon, however long it is.
  while (next_input_byte() != ':') {
  }
}

void handle_csi() {
  csi_nargs = 0;
  csi_args[0] = csi_args[1] = 0;
  csi_private = 0;
  csi_intermediate = 0;
  csi_sub_params = 0;

  int c = next_input_byte();
  if (c >= '<' && c <= '?') {
    csi_private = static_cast<unsigned char>(c);
    c = next_input_byte();
  }
  bool after_colon = false;
  for (;;) {
    // Digit runs accumulate unsigned and wrap; the stored value is the
    // two's-complement reading of the low 32 bits.
    uint32_t n = 0;
    while (c >= '0' && c <= '9') {
      n = n * 10u + static_cast<uint32_t>(c - '0');
      c = next_input_byte();
    }
    if (csi_nargs < CSI_MAX_ARGS) {
      if (after_colon) csi_sub_params |= 1u << csi_nargs;
      csi_args[csi_nargs++] = static_cast<int32_t>(n);
    }

    if (c == 0x08) {
      cursor_backspace();
    } else if (c == ESC) {
      // Handing the ESC back to the loop, rather than interpreting it from
      // here, keeps the stack flat for input such as ESC [ ESC [ ESC [ ...
      --input_ptr;
      return;
    } else if (c < 0x20) {
      unsigned char control = static_cast<unsigned char>(c);
      screen_add_text(&control, 0, 1);
      return;
    }
    after_colon = c == ':';
    if (c >= 0x20 && c <= 0x2F)
      csi_intermediate =
          csi_intermediate == 0 ? static_cast<unsigned char>(c) : CSI_MANY_INTERMEDIATES;
    if (c <= 0x3F) c = next_input_byte();
    if (c < 0x20 || c > 0x3F) break;
  }

  if (c == ESC) {
    --input_ptr;
    return;
  }
  if (c < 0x20) return;

  if (c < 0 || c > 0xFF) return;
  if (const CsiRecord* row = csi_row(c)) row->action(c);
}

// Without a marker only h and l count, and only for mode 4, insert mode; so CSI s and CSI 8 ; 24 ;
// 80 t do nothing. Markers other than ? are ignored.
void handle_modes(int final, int priv, int nargs, const int32_t* args) {
  if (nargs <= 0 || args == nullptr) return;
  if (priv == 0) {
    if (final != 'h' && final != 'l') return;
    for (int i = 0; i < nargs; i++) {
      if (args[i] == 4) set_insert_mode(final == 'h');
    }
    return;
  }
  if (priv != '?') return;
  // Applied from left to right, so later numbers win: CSI ? 9 ; 1000 h ends with only the X11
  // mouse mode on.
  for (int i = 0; i < nargs; i++) private_mode(final, args[i]);
}
