// The editing operations the interpreter applies to the screen model: text,
// cursor motion, tabs, index, erasing, insert and delete, modes and the view.
// They change the model only; the window follows at the next refresh.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "support/effects.h"
#include "xwin/xwin.h"

// The slot of screen row r, its row created blank when absent.
static int live_slot(int r) {
  int slot = screen_slot(r);
  if (screen.text[slot] == nullptr || screen.rend[slot] == nullptr)
    make_row(screen.text, screen.rend, slot);
  return slot;
}

// The text and rendition of screen row r, created blank when absent.
static unsigned char* row_text(int r) { return screen.text[live_slot(r)]; }
static uint32_t* row_rend(int r) { return screen_rend_row(r); }

static void blank_whole_row(int r, uint32_t rendition) {
  int slot = live_slot(r);
  unsigned char* text = screen.text[slot];
  blank_row(text, screen.rend[slot], win_state.ncol, rendition);
  // The byte after the last column holds the length of the row's text, or LINE_WRAPPED when the
  // text runs on into the next row, so a row needs ncol + 1 bytes.
  text[win_state.ncol] = 0;
}

static void home_view() {
  if (opt_flags & OPT_HOME_ON_ECHO) win_state.view_offset = 0;
}

// Runs before operations that cancel a pending wrap. screen_add_text calls home_view alone, since
// a wrap left pending by one run must still take effect at the first character of the next.
static void preamble() {
  home_view();
  screen.flags &= ~SF_WRAP_PENDING;
}

// Erased cells keep the current colours but not reverse or underline. Rows blanked by scrolling or
// by line insertion and deletion take current_rend whole.
static uint32_t erase_rend() { return current_rend & ~(REND_REVERSE | REND_UNDERLINE); }

static bool have_screen() { return screen.text != nullptr && alloc_nrow > 0; }

// Row-major order of two cells.
static bool at_or_before(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  return row1 < row2 || (row1 == row2 && col1 <= col2);
}

// Moves the cursor one line down as a line feed does, scrolling the region at its bottom.
static void line_feed() {
  if (screen.row == screen.region_bottom) {
    scroll_rows(screen.region_top, screen.row, 1, 0);
    blank_whole_row(screen.region_bottom, current_rend);
  } else if (screen.row < win_state.nrow - 1) {
    // A cursor below the region moves down without scrolling and stops at the last screen row:
    // with region 5 to 10 and 24 rows, a line feed on row 23 changes nothing.
    screen.row++;
  }
}

// Only raises the length, so it must run before the cursor leaves a row or returns to column 0.
// After "abc", a carriage return and "x", the column is 1 but the length stays 3.
static void note_length(unsigned char* text) {
  int ncol = win_state.ncol;
  if (screen.col > text[ncol]) text[ncol] = static_cast<unsigned char>(screen.col);
}

// Bytes that screen_add_text stores in a cell (everything but LF, CR, HT, DEL),
// as a table: the scan over a run is the hot path of bulk output.
struct CharacterTable {
  bool stored[256];
  constexpr CharacterTable() : stored() {
    // The four bytes left out are the ones the switch in screen_add_text handles by itself. A byte
    // given its own case there must be left out here too, or the run scan would store it as text.
    for (int c = 0; c < 256; c++) stored[c] = c != '\n' && c != '\r' && c != '\t' && c != 0x7F;
  }
};
static constexpr CharacterTable character_table;

static inline bool stored_as_character(unsigned char c) { return character_table.stored[c]; }

// The scroll a run's line feeds will need, done once in advance over the
// whole screen (with the scrollback on the primary screen), so that line feeds
// at the bottom then only move the cursor up the pre-scrolled rows.
static void scroll_ahead(int nlines) {
  int nrow = win_state.nrow, save_lines = win_state.save_lines;
  int64_t n = static_cast<int64_t>(nlines) + (screen.row - screen.region_bottom);
  if (n > 0 && screen.region_top == 0 && screen.region_bottom == nrow - 1) {
    n = std::min<int64_t>(n, active_screen == 0 ? save_lines + nrow : nrow);
    int count = static_cast<int>(n);
    scroll_rows(0, screen.region_bottom, count, 0);
    for (int i = 0; i < count; i++) blank_whole_row(screen.region_bottom - i, current_rend);
    screen.row = static_cast<int16_t>(screen.row - count);
  }
}

// Stores the characters at bytes[0..len) that go into the cursor's row from
// its column on, and moves the column past them; returns how many it took.
// Outside insert mode the characters that still fit on this row are stored
// together: the same cells, column and wrap state as one by one.
static inline int store_characters(const unsigned char* bytes, int len, unsigned char* text,
                                   uint32_t* rend, int ncol) {
  int count = 1;
  if (screen.flags & SF_INSERT_MODE) {
    insert_delete_chars(1, OP_INSERT);
  } else {
    int limit = std::min(ncol - screen.col, len);
    while (count < limit && stored_as_character(bytes[count])) count++;
  }
  int col = screen.col;
  std::memcpy(text + col, bytes, static_cast<size_t>(count));
  std::fill(rend + col, rend + col + count, current_rend);
  if (col + count < ncol) {
    screen.col = static_cast<int16_t>(col + count);
  } else {
    screen.col = static_cast<int16_t>(ncol - 1);
    text[ncol] = static_cast<unsigned char>(ncol);
    if (screen.flags & SF_AUTOWRAP)
      screen.flags |= SF_WRAP_PENDING;
    else
      screen.flags &= ~SF_WRAP_PENDING;
  }
  return count;
}

// Text written over any part of the selection, from (row0, col0) to the
// cell before the cursor, ends it.
static void reset_overwritten_selection(int row0, int col0) {
  if (selection.state == SEL_NONE) return;
  int end_row = screen.row, end_col = screen.col - 1;
  if (screen.col == 0) {
    end_row = screen.row - 1;
    end_col = win_state.ncol - 1;
  }
  if (at_or_before(row0, col0, selection.last.row, selection.last.col) &&
      at_or_before(selection.first.row, selection.first.col, end_row, end_col))
    sel_reset();
}

void screen_add_text(const unsigned char* bytes, int nlines, int len) {
  home_view();
  if (!have_screen() || bytes == nullptr || len <= 0) return;
  work_counts.cells += static_cast<uint64_t>(len);
  int ncol = win_state.ncol, nrow = win_state.nrow, save_lines = win_state.save_lines;

  if (nlines > 0) scroll_ahead(nlines);

  screen.col = static_cast<int16_t>(std::clamp<int>(screen.col, 0, ncol - 1));
  int lowest = active_screen == 0 ? -save_lines : 0;
  screen.row = static_cast<int16_t>(std::clamp<int>(screen.row, lowest, nrow - 1));
  int row0 = screen.row, col0 = screen.col;

  int slot = live_slot(screen.row);
  unsigned char* text = screen.text[slot];
  uint32_t* rend = screen.rend[slot];
  for (int i = 0; i < len; i++) {
    unsigned char c = bytes[i];
    switch (c) {
      case '\n':
        note_length(text);
        screen.flags &= ~SF_WRAP_PENDING;
        line_feed();
        break;
      case '\r':
        note_length(text);
        screen.flags &= ~SF_WRAP_PENDING;
        screen.col = 0;
        continue;
      case 0x7F:
        continue;
      case '\t': {
        // A tab moves only the column; in a pre-scrolled run the row may be a
        // scrollback row, which cursor_goto would clamp onto the screen.
        int16_t row = screen.row;
        cursor_tab(1);
        screen.row = row;
        continue;
      }
      default:
        if (screen.flags & SF_WRAP_PENDING) {
          text[ncol] = LINE_WRAPPED;
          line_feed();
          screen.col = 0;
          screen.flags &= ~SF_WRAP_PENDING;
          slot = live_slot(screen.row);
          text = screen.text[slot];
          rend = screen.rend[slot];
        }
        i += store_characters(bytes + i, len - i, text, rend, ncol) - 1;
        continue;
    }
    // Only a line feed gets here: the cursor may be on another row now.
    slot = live_slot(screen.row);
    text = screen.text[slot];
    rend = screen.rend[slot];
  }
  note_length(text);

  reset_overwritten_selection(row0, col0);
}

// From column 0 the cursor goes back to the end of the row above, except on row 0, where it stays.
// With a wrap pending it already stands on the last character, so just the wrap is cancelled.
void cursor_backspace() {
  if (screen.col == 0 && screen.row > 0) {
    screen.row--;
    screen.col = static_cast<int16_t>(win_state.ncol - 1);
  } else if (screen.flags & SF_WRAP_PENDING) {
    screen.flags &= ~SF_WRAP_PENDING;
  } else {
    cursor_goto(0, -1, GOTO_COL_RELATIVE | GOTO_ROW_RELATIVE);
  }
}

// A positive count moves right and a negative one left. With stops every 8 columns, a count of 2
// from column 10 gives 24 and -1 gives 8. If the stops run out, the cursor rests on the last one
// found.
void cursor_tab(int count) {
  if (tab_stops == nullptr) return;
  int ncol = win_state.ncol;
  int candidate = screen.col;
  if (count > 0) {
    for (int c = screen.col + 1; c < ncol && count > 0; c++)
      if (tab_stops[c]) {
        candidate = c;
        count--;
      }
  } else {
    for (int c = screen.col - 1; c >= 0 && count < 0; c--)
      if (tab_stops[c]) {
        candidate = c;
        count++;
      }
  }
  // Without a stop to move to, cursor_goto is not called, so a pending wrap survives a tab at the
  // last column.
  if (candidate != screen.col) cursor_goto(0, candidate, GOTO_ROW_RELATIVE);
}

void cursor_goto(int row, int col, int relative) {
  home_view();
  // The sums are made in 64 bits, so a huge count from the input cannot overflow before it is
  // clamped.
  int64_t c = col;
  if (relative & GOTO_COL_RELATIVE) c += screen.col;
  screen.col = static_cast<int16_t>(std::clamp<int64_t>(c, 0, win_state.ncol - 1));
  screen.flags &= ~SF_WRAP_PENDING;

  int64_t r;
  if (relative & GOTO_ROW_RELATIVE) {
    // A relative move stops at a region margin only if it started on the inner side of it. With
    // region 5 to 10, five rows down from row 8 ends on 10, but from row 12 it ends on 17. Origin
    // mode plays no part in relative moves.
    r = static_cast<int64_t>(screen.row) + row;
    if (row > 0 && screen.row <= screen.region_bottom && r > screen.region_bottom)
      r = screen.region_bottom;
    else if (row < 0 && screen.row >= screen.region_top && r < screen.region_top)
      r = screen.region_top;
  } else if (screen.flags & SF_ORIGIN_MODE) {
    r = std::min<int64_t>(static_cast<int64_t>(row) + screen.region_top, screen.region_bottom);
  } else {
    r = row;
  }
  screen.row = static_cast<int16_t>(std::clamp<int64_t>(r, 0, win_state.nrow - 1));
}

void screen_index(int direction) {
  preamble();
  if (!have_screen()) return;
  // The direction is that of the text: up moves the cursor down a row, and at the region's bottom
  // the text scrolls up instead.
  bool up = direction == INDEX_UP;
  if (up && screen.row == screen.region_bottom) {
    scroll_rows(screen.region_top, screen.region_bottom, 1, 0);
    blank_whole_row(screen.region_bottom, current_rend);
  } else if (!up && screen.row == screen.region_top) {
    scroll_rows(screen.region_top, screen.region_bottom, -1, 0);
    blank_whole_row(screen.region_top, current_rend);
  } else {
    screen.row = static_cast<int16_t>(screen.row + (up ? 1 : -1));
  }
  // Outside the region the cursor can step past the edge of the screen; this holds it on the first
  // or last row.
  screen.row = static_cast<int16_t>(std::clamp<int>(screen.row, 0, win_state.nrow - 1));
  if (selection.state != SEL_NONE) sel_check_overlap();
}

void erase_in_line(int mode) {
  preamble();
  if (mode < 0 || mode > 2 || !have_screen()) return;
  int ncol = win_state.ncol, col = screen.col;
  unsigned char* text = row_text(screen.row);
  uint32_t* rend = row_rend(screen.row);
  switch (mode) {
    case 0:
      blank_row(text + col, rend + col, ncol - col, erase_rend());
      // Nothing is left from the cursor on, so the length shrinks to the column, which also
      // removes a wrap mark. Mode 1 keeps the length, because the text after the cursor remains.
      if (col < text[ncol]) text[ncol] = static_cast<unsigned char>(col);
      break;
    case 1:
      blank_row(text, rend, col + 1, erase_rend());
      break;
    case 2:
      blank_row(text, rend, ncol, erase_rend());
      text[ncol] = 0;
      break;
  }
}

void erase_in_display(int mode) {
  if (opt_flags & OPT_HOME_ON_REFRESH) win_state.view_offset = 0;
  if (mode < 0 || mode > 2 || !have_screen()) return;
  int nrow = win_state.nrow, ncol = win_state.ncol;
  int first = 0, count = nrow;
  if (mode == 0) {
    erase_in_line(0);
    // The cursor's row is done by erase_in_line, leaving whole rows. With 24 rows and the cursor
    // on row 5, mode 0 clears 18 rows from row 6 and mode 1 clears rows 0 to 4.
    first = screen.row + 1;
    count = nrow - first;
  } else if (mode == 1) {
    erase_in_line(1);
    count = screen.row;
  }
  first = std::clamp(first, 0, nrow);
  count = std::clamp(count, 0, nrow - first);
  if (count == 0) return;

  uint32_t recorded;
  if (current_rend & (REND_REVERSE | REND_UNDERLINE)) {
    // An impossible rendition makes the refresh draw these rows.
    recorded = 0xFFFFFFFF;
  } else {
    int bg = static_cast<int>((current_rend & REND_BG_MASK) >> REND_BG_SHIFT);
    int height = win_state.font_height;
    // These rows are painted here, and shown_text and shown_rend are set below to match, so the
    // refresh finds them already drawn. The two steps must agree, or stale cells would stay in the
    // window.
    xw_paint_band(first * height + win_state.border_width, count * height, bg);
    recorded = bg == COLOR_BG ? REND_DEFAULT : current_rend & (REND_FG_MASK | REND_BG_MASK);
  }
  for (int r = first; r < first + count; r++) {
    blank_whole_row(r, erase_rend());
    blank_row(shown_text[r], shown_rend[r], ncol, recorded);
  }
}

void insert_delete_lines(int count, int op) {
  home_view();
  if (!have_screen() || count <= 0 || (op != OP_DELETE && op != OP_INSERT)) return;
  if (screen.row > screen.region_bottom) return;
  // Counts the rows from the cursor to the region's bottom, both included. With the bottom at 23
  // and the cursor on row 20 this is 4, so inserting 10 lines becomes inserting 4.
  int n = screen.region_bottom - screen.row + 1;
  if (count > n) {
    if (op == OP_DELETE) return;
    count = n;
  }
  screen.flags &= ~SF_WRAP_PENDING;
  // op gives the scroll its sign. Deleting pulls the lower rows up and leaves blanks at the
  // region's bottom; inserting pushes them down and leaves blanks at the cursor.
  scroll_rows(screen.row, screen.region_bottom, op * count, 0);
  int first = op == OP_DELETE ? screen.region_bottom - count + 1 : screen.row;
  for (int r = first; r < first + count; r++) blank_whole_row(r, current_rend);
}

void insert_delete_chars(int count, int op) {
  home_view();
  if (!have_screen() || count <= 0) return;
  if (selection.state != SEL_NONE) sel_check_overlap();
  int ncol = win_state.ncol, col = screen.col;
  count = std::min(count, ncol - col);
  if (count <= 0) return;
  screen.flags &= ~SF_WRAP_PENDING;
  unsigned char* text = row_text(screen.row);
  uint32_t* rend = row_rend(screen.row);
  int length = std::min<int>(text[ncol], ncol);  // a wrap mark counts as a full row
  int moved = ncol - col - count;
  work_counts.cells += static_cast<uint64_t>(moved);
  switch (op) {
    case OP_DELETE:
      std::memmove(text + col, text + col + count, static_cast<size_t>(moved));
      std::memmove(rend + col, rend + col + count, static_cast<size_t>(moved) * sizeof(*rend));
      blank_row(text + ncol - count, rend + ncol - count, count, current_rend);
      // Cells before the cursor stay, so the text never ends before it.
      if (length > col) text[ncol] = static_cast<unsigned char>(std::max(col, length - count));
      break;
    case OP_INSERT:
      std::memmove(text + col + count, text + col, static_cast<size_t>(moved));
      std::memmove(rend + col + count, rend + col, static_cast<size_t>(moved) * sizeof(*rend));
      text[ncol] = static_cast<unsigned char>(std::min(ncol, length + count));
      blank_row(text + col, rend + col, count, current_rend);
      break;
    case OP_ERASE:
      blank_row(text + col, rend + col, count, current_rend);
      break;
  }
}

void set_scroll_region(int top, int bottom) {
  preamble();
  top = std::max(top, 0);
  bottom = std::min(bottom, win_state.nrow - 1);
  // Rows count from 0 and both ends belong to the region. An empty range is ignored, leaving the
  // old region and the cursor's position.
  if (top > bottom) return;
  screen.region_top = static_cast<int16_t>(top);
  screen.region_bottom = static_cast<int16_t>(bottom);
  // Comes after the new margins are stored, because in origin mode home is the region's top row.
  cursor_goto(0, 0, 0);
}

static void set_flag(uint32_t flag, int on) {
  preamble();
  if (on)
    screen.flags |= flag;
  else
    screen.flags &= ~flag;
}

void set_cursor_visible(int on) { set_flag(SF_CURSOR_VISIBLE, on); }
void set_autowrap(int on) { set_flag(SF_AUTOWRAP, on); }
void set_insert_mode(int on) { set_flag(SF_INSERT_MODE, on); }

void set_origin_mode(int on) {
  set_flag(SF_ORIGIN_MODE, on);
  // cursor_goto reads the flag just set, so home is the region's top when the mode goes on and row
  // 0 when it goes off.
  cursor_goto(0, 0, 0);
}

void set_tab_stop(int mode) {
  preamble();
  if (tab_stops == nullptr) return;
  if (mode == -1) {
    std::memset(tab_stops, 0, static_cast<size_t>(win_state.ncol));
  } else if (screen.col >= 0 && screen.col < win_state.ncol) {
    if (mode == 1)
      tab_stops[screen.col] = 1;
    else if (mode == 0)
      tab_stops[screen.col] = 0;
  }
}

// Reverse video without the preamble: the visual bell flashes through it, and
// a bell must leave the cursor's pending wrap alone.
static void flip_reverse_video(int on) {
  on = on ? 1 : 0;
  // The flip is an exclusive-or, so repeating it for a state already in force would undo it. Cells
  // that were reversed by themselves turn normal and come back at the next flip.
  if (on == reverse_video_mode) return;
  reverse_video_mode = static_cast<int16_t>(on);
  current_rend ^= REND_REVERSE;
  if (have_screen()) {
    for (int r = 0; r < win_state.nrow; r++) {
      row_text(r);
      uint32_t* rend = row_rend(r);
      for (int c = 0; c < win_state.ncol; c++) rend[c] ^= REND_REVERSE;
    }
  }
  screen_refresh(4);
}

void set_reverse_video(int on) {
  preamble();
  flip_reverse_video(on);
}

void screen_fill_e() {
  home_view();
  if (!have_screen()) return;
  work_counts.cells +=
      static_cast<uint64_t>(win_state.nrow) * static_cast<uint64_t>(win_state.ncol);
  for (int r = 0; r < win_state.nrow; r++) {
    unsigned char* text = row_text(r);
    std::memset(text, 'E', static_cast<size_t>(win_state.ncol));
    std::fill(row_rend(r), row_rend(r) + win_state.ncol, current_rend);
    text[win_state.ncol] = 0;
  }
}

// A report or a bell only brings the view home: clearing the pending wrap
// here would make the next character overwrite the last column.
void report_cursor_position() {
  home_view();
  // The reply counts from 1: row 0, column 0 is reported as 1;1.
  pty_printf_reply("\033[%d;%dR", screen.row + 1, screen.col + 1);
}

void screen_bell() {
  home_view();
  if (opt_flags & OPT_MAP_ALERT) xw_map_parent();
  if (opt_flags & OPT_VISUAL_BELL) {
    // Each flip ends with a refresh, so the inverted screen is drawn before the second flip
    // restores the cells and the mode.
    flip_reverse_video(!reverse_video_mode);
    flip_reverse_video(!reverse_video_mode);
  } else {
    xw_bell();
  }
}

// Returns the change really made, which is 0 at either limit. With 100 history lines, going from
// offset 95 to 119 stops at 100 and returns 5.
static int move_view(int64_t offset) {
  int old = win_state.view_offset;
  win_state.view_offset = static_cast<int16_t>(
      std::clamp<int64_t>(offset, 0, std::max<int>(win_state.history_lines, 0)));
  return win_state.view_offset - old;
}

int view_page(int direction, int lines) {
  lines = std::clamp(lines, 1, std::max<int>(win_state.nrow, 1));
  int64_t offset = win_state.view_offset;
  // Direction 0 goes back into the history, any other value toward the live screen, by at most one
  // screenful.
  offset += direction == 0 ? lines : -lines;
  return move_view(offset);
}

int view_set_from_trough(int y, int length) {
  // A trough without length has no position to map.
  if (length <= 0) return 0;
  int64_t lines = static_cast<int64_t>(win_state.nrow) - 1 + win_state.history_lines;
  // y is measured from the top of the trough, where the oldest lines are. With 24 rows, 100
  // history lines and length 200, lines is 123: y 0 gives offset 100, y 100 gives 61 - 23 = 38,
  // and y 200 gives -23, which move_view raises to 0.
  int64_t offset = lines * (static_cast<int64_t>(length) - y) / length + 1 - win_state.nrow;
  return move_view(offset);
}
