// The screen image: rows of text and rendition words, scrollback, alternate
// screen, drawn image, cursor, tabs, character sets, and the operations that
// edit, draw and select it.
#pragma once

#include <X11/Xlib.h>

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
void screen_full_reset();
void cursor_save();
void cursor_restore();
int screen_select(int which);
void rendition_set(int on, uint32_t attribute);
void rendition_set_color(int index, uint32_t which);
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
void sel_finish(Time time);
void sel_request_paste(Time time, int x, int y);
void sel_insert_property(Window window, Atom property, int del);
// The owner's answer to our paste request: its text is pasted, and a refused
// UTF8_STRING is asked for again as STRING.
void sel_paste_notify(const XSelectionEvent* event);
void sel_answer_request(const XSelectionRequestEvent* request);
void sel_lost();
void sel_reset();
void sel_check_overlap();
void report_mouse(const XButtonEvent* event);
// Writes pasted text to the child, each line feed turned into a carriage
// return.  Between paste_begin and paste_end the pieces make one paste;
// outside them each call is a paste of its own.  While the child asks for
// bracketed paste, a paste goes between ESC [ 200 ~ and ESC [ 201 ~ and
// loses every ESC [ 201 ~ of its own, also one split across pieces.
void paste_begin();
void paste_bytes(const unsigned char* bytes, size_t length);
void paste_end();
// Pastes a property read in pieces and returns the bytes pasted; with incr,
// an announcement of a transfer in chunks is reported there instead.
size_t paste_property(Window window, Atom property, int del, bool* incr);
// Pastes text of a property type: UTF8_STRING as it is, anything else as
// Latin-1, which a child in a UTF-8 locale gets converted to UTF-8.
void paste_typed_text(const unsigned char* bytes, size_t length, Atom type);
// A new block with the Latin-1 text in UTF-8 (not null-terminated); null
// when empty or out of memory.
unsigned char* latin1_to_utf8(const unsigned char* text, size_t length, size_t* out_length);
// The UTF8_STRING atom of the current connection.
Atom utf8_string_atom();

// Selections too large for one request travel in chunks (selection_incr.cpp).
Atom incr_atom();
size_t incr_chunk_size();  // the largest text sent in one piece
void sel_watch_paste_window(Window window);
void incr_receive_begin(Window window, Atom property);
void incr_receive_abandon();  // also ends the paste it was part of
bool incr_receiving();
// Announces text of a type to a requestor for a transfer in chunks; false
// when it cannot be served now.  A block other than selection.data becomes
// the transfer's and is freed when it ends (the caller frees it on false).
bool incr_send_begin(Window requestor, Atom property, Atom type, unsigned char* data,
                     size_t length);
// PropertyNotify: true when the event belonged to a transfer.
bool sel_property_changed(const XPropertyEvent* event);
void sel_window_destroyed(Window window);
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
// The text offered for a selection atom: CLIPBOARD's, else PRIMARY's.
OfferedText sel_offered_text(Atom which);
// The selections a child may set.
inline constexpr int SEL_SET_PRIMARY = 0x1;
inline constexpr int SEL_SET_CLIPBOARD = 0x2;
// Makes the child's bytes the text of the selections named, owned by the
// text window and served to other clients; an empty text gives them up.
void sel_set_child_text(int which, const unsigned char* bytes, size_t length);
// SelectionClear: another client owns that selection now.
void sel_cleared(const XSelectionClearEvent* event);
