// The screen image: rows of text and rendition words, scrollback, alternate
// screen, drawn image, cursor, tabs, character sets, and the operations that
// edit, draw and select it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/main.h"

inline constexpr int COLUMN_LIMIT = 200;
inline constexpr unsigned char LINE_WRAPPED = 201;

// Rendition word bits.
inline constexpr uint32_t REND_FG_MASK = 0x1F00;
inline constexpr uint32_t REND_FG_SHIFT = 8;
inline constexpr uint32_t REND_BOLD = 0x8000;
inline constexpr uint32_t REND_BG_MASK = 0x1F0000;
inline constexpr uint32_t REND_BG_SHIFT = 16;
inline constexpr uint32_t REND_DIRTY = 0x400000;
inline constexpr uint32_t REND_BLINK = 0x800000;
inline constexpr uint32_t REND_CURSOR = 0x1000000;
inline constexpr uint32_t REND_SELECTED = 0x2000000;
inline constexpr uint32_t REND_REVERSE = 0x4000000;
inline constexpr uint32_t REND_UNDERLINE = 0x8000000;
inline constexpr uint32_t REND_FONT_GRAPHICS = 0x10000000;
inline constexpr uint32_t REND_FONT_UK = 0x20000000;
inline constexpr uint32_t REND_DEFAULT = 0x10000;
inline constexpr uint32_t REND_ALL = 0xFFFFFFFF;  // rendition_set(0, REND_ALL)

// Screen flags.
inline constexpr uint32_t SF_ORIGIN_MODE = 0x1;
inline constexpr uint32_t SF_CURSOR_VISIBLE = 0x2;
inline constexpr uint32_t SF_AUTOWRAP = 0x4;
inline constexpr uint32_t SF_INSERT_MODE = 0x8;
inline constexpr uint32_t SF_WRAP_PENDING = 0x10;
inline constexpr uint32_t SF_DEFAULTS = 0x6;

// cursor_goto relative bits, screen_index directions, insert/delete ops.
inline constexpr int GOTO_COL_RELATIVE = 1;
inline constexpr int GOTO_ROW_RELATIVE = 2;
inline constexpr int INDEX_UP = 0;
inline constexpr int INDEX_DOWN = 1;
inline constexpr int OP_DELETE = 1;
inline constexpr int OP_INSERT = -1;
inline constexpr int OP_ERASE = 2;

// Xlib already names its per-screen record Screen, so ours carries a longer name.
struct ScreenRecord {
  unsigned char** text;
  uint32_t** rend;
  int16_t row, col;
  int16_t region_top, region_bottom;
  int16_t charset;
  uint32_t flags;
};

struct SavedCursor {
  int16_t row, col;
  int16_t charset;
  unsigned char charset_char;
  uint32_t rendition;
};

extern ScreenRecord screen;
extern ScreenRecord swap_screen;
extern int16_t active_screen;
extern unsigned char** shown_text;
extern uint32_t** shown_rend;
extern unsigned char** rotate_tmp_text;
extern uint32_t** rotate_tmp_rend;
extern unsigned char* tab_stops;
extern SavedCursor saved_cursor;
extern unsigned char charset_designations[4];
extern uint32_t current_rend;
extern int16_t reverse_video_mode;
extern int32_t alloc_nrow, alloc_ncol;

// The row pointers of `screen` form a ring, so that scrolling the whole buffer
// moves a start index instead of every pointer: entry save_lines + r of the
// buffer (screen row r, negative in the scrollback) lives in slot
// (screen_ring_start + save_lines + r) mod screen_ring_size of screen.text and
// screen.rend.  screen_ring_size is save_lines + alloc_nrow.
extern int32_t screen_ring_start;
extern int32_t screen_ring_size;

// The slot of screen row `row`, -save_lines <= row < nrow.
inline int screen_slot(int row) {
  int slot = screen_ring_start + win_state.save_lines + row;
  return slot >= screen_ring_size ? slot - screen_ring_size : slot;
}
// The text and rendition pointers of screen row `row` (null while absent).
inline unsigned char*& screen_text_row(int row) { return screen.text[screen_slot(row)]; }
inline uint32_t*& screen_rend_row(int row) { return screen.rend[screen_slot(row)]; }

// Screen model.
void blank_row(unsigned char* text, uint32_t* rend, int count, uint32_t rendition);
void alloc_row(unsigned char** text_rows, uint32_t** rend_rows, int index);
// Creates row index of the arrays when it is absent, blank (REND_DEFAULT, length 0).
void make_row(unsigned char** text_rows, uint32_t** rend_rows, int index);
void screen_fit_size();
void screen_release();
// The screen model's power-on state, shared by the full reset and the
// headless set-up (the buffers must exist): no scrollback, the default
// character sets and rendition, both screens erased, the primary one shown
// with its cursor home and default flags, the whole screen the scroll region.
void screen_power_on();
void screen_full_reset();
void cursor_save();
void cursor_restore();
int screen_select(int which);
void rendition_set(int on, uint32_t attribute);
void rendition_set_color(int index, uint32_t which);
// A bright colour (index 10-17) chosen for itself: kept whether bold or
// blink is on or not.
void rendition_set_bright_color(int index, uint32_t which);

// The shape of the cursor with the focus (CSI Ps SP q), drawn steady; a
// full reset gives the block back.  Without the focus it is a hollow box.
inline constexpr int CURSOR_BLOCK = 0;
inline constexpr int CURSOR_UNDERLINE = 1;
inline constexpr int CURSOR_BAR = 2;
extern int cursor_shape;
void charset_designate(int slot, unsigned char final);
void charset_select(int slot);
void update_font_style();
int scroll_rows(int top, int bottom, int count, int absolute);

// Editing.
void screen_add_text(const unsigned char* bytes, int nlines, int len);
void cursor_backspace();
void cursor_tab(int count);
void cursor_goto(int row, int col, int relative);
void screen_index(int direction);
void erase_in_line(int mode);
void erase_in_display(int mode);
void insert_delete_lines(int count, int op);
void insert_delete_chars(int count, int op);
void set_scroll_region(int top, int bottom);
void set_cursor_visible(int on);
void set_autowrap(int on);
void set_origin_mode(int on);
void set_insert_mode(int on);
void set_tab_stop(int mode);
void set_reverse_video(int on);
void screen_fill_e();
void report_cursor_position();
void screen_bell();
int view_page(int direction, int lines);
int view_set_from_trough(int y, int length);

// Rendering.
extern int32_t cursor_focus_drawn;
extern unsigned long refresh_draw_calls;  // runs drawn so far, for tests and benchmarks
extern unsigned long refresh_row_copies;  // rows moved in the window by one copy, likewise
// Developer switch, for the tests that compare pixels: 1 draws every run as
// it was drawn before the leaner requests (a clear first, runs of changed
// cells only, no copies of moved rows); -1 until ORVEX_RENDER_LEGACY is read.
extern int render_legacy_drawing;
void screen_refresh(int type);
void screen_area_exposed(int x, int y, int width, int height);
void screen_mark_all();

// Selection.
inline constexpr uint32_t SEL_NONE = 0;
inline constexpr uint32_t SEL_ARMED = 1;
inline constexpr uint32_t SEL_STARTED = 2;
inline constexpr uint32_t SEL_EXTENDING = 3;
inline constexpr uint32_t SEL_DONE = 4;

struct SelPos {
  int32_t row, col;
};

struct Selection {
  unsigned char* data;
  uint32_t length;
  uint32_t state;
  int16_t origin_screen;
  int16_t unit;
  SelPos first, pivot, last;
};

extern Selection selection;

void sel_click(int count, int x, int y);
void sel_extend(int x, int y, int flag);
void sel_rotate(int x, int y);
void sel_lost();
void sel_reset();
void sel_check_overlap();
// One mouse report before its encoding: the button code (0 to 2 for buttons
// 1 to 3, 3 for none, 64 to 67 the wheel, 128 to 131 buttons 8 to 11), the
// modifier bits (Shift 4, Meta 8, Control 16) and the cell counted from 1.
struct MouseReport {
  unsigned button;
  unsigned modifiers;
  int64_t col, row;
  bool motion;   // the pointer moved (32 is added to the code)
  bool release;  // legacy form: code 3, the button untold; SGR form: final m
};
// Room for the longest encoded report.
inline constexpr size_t MOUSE_REPORT_SIZE = 64;
// Writes the report in the SGR form (ESC [ < code ; col ; row M or m) or the
// legacy one (ESC [ M and three bytes of 32 plus code, col, row) and returns
// its length; 0 when the cell is below 1 or, in the legacy form, past 223,
// where a byte cannot carry it.
size_t encode_mouse_report(const MouseReport& report, bool sgr, char (&out)[MOUSE_REPORT_SIZE]);
// Encodes the report in the form private_modes asks for and queues it.  A
// motion report goes only for a cell other than the last one reported, and
// only as far as the reply queue takes it, so a flood of motion stays bounded.
void send_mouse_report(const MouseReport& report);
// ESC [ I or ESC [ O while mode 1004 asks for focus reports.
void report_focus(bool focused);
// Writes pasted text to the child, each line feed turned into a carriage
// return.  Between paste_begin and paste_end the pieces make one paste;
// outside them each call is a paste of its own.  While the child asks for
// bracketed paste, a paste goes between ESC [ 200 ~ and ESC [ 201 ~ and
// loses every ESC [ 201 ~ of its own, also one split across pieces.
void paste_begin();
void paste_bytes(const unsigned char* bytes, size_t length);
void paste_end();
// A new block with the Latin-1 text in UTF-8 (not null-terminated); null
// when empty or out of memory.
unsigned char* latin1_to_utf8(const unsigned char* text, size_t length, size_t* out_length);

// Selections too large for one request travel in chunks (selection_incr.cpp).
size_t incr_chunk_size();     // the largest text sent in one piece
void incr_receive_abandon();  // also ends the paste it was part of
bool incr_receiving();
// Frees a replaced selection text unless a transfer still sends it.
void sel_release_text(unsigned char* data);

// The text a selection offers: Latin-1 for STRING and, in UTF-8 locales, a
// UTF-8 form for UTF8_STRING (line-drawing cells as the box-drawing
// characters they show, a child's clipboard text as it came).  A null form
// is absent; the UTF-8 one is then made from the Latin-1 one.
struct OfferedText {
  unsigned char* latin1;
  size_t latin1_length;
  unsigned char* utf8;
  size_t utf8_length;
};
// PRIMARY's UTF-8 form, beside selection.data.
extern unsigned char* selection_utf8;
extern size_t selection_utf8_length;
// CLIPBOARD's text: only the child sets it (OSC 52).
extern OfferedText clipboard_text;
// The selections a child may set.
inline constexpr int SEL_SET_PRIMARY = 0x1;
inline constexpr int SEL_SET_CLIPBOARD = 0x2;
// Makes the child's bytes the text of the selections named, owned by the
// text window and served to other clients; an empty text gives them up.
void sel_set_child_text(int which, const unsigned char* bytes, size_t length);
