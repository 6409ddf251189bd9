// The screen image and its lifecycle: the ring of scrollback and screen rows,
// alternate screen, drawn image, tab stops, cursor saving and the current
// rendition.  Every row is created, resized and freed here, through the
// allocation wrappers.
#include "screen/screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/main.h"
#include "pty/pty.h"
#include "support/effects.h"
#include "support/mem.h"
#include "support/misc.h"
#include "xwin/xwin.h"

ScreenRecord screen = {nullptr, nullptr, 0, 0, 0, 0, 0, SF_DEFAULTS};
ScreenRecord swap_screen = {nullptr, nullptr, 0, 0, 0, 0, 0, SF_DEFAULTS};
int16_t active_screen = 0;
unsigned char** shown_text = nullptr;
uint32_t** shown_rend = nullptr;
unsigned char** rotate_tmp_text = nullptr;
uint32_t** rotate_tmp_rend = nullptr;
unsigned char* tab_stops = nullptr;
SavedCursor saved_cursor = {0, 0, 0, 0, 0};
unsigned char charset_designations[4] = {'B', 'B', 'B', 'B'};
uint32_t current_rend = REND_DEFAULT;
int16_t reverse_video_mode = 0;
int32_t alloc_nrow = -1, alloc_ncol = -1;
int32_t screen_ring_start = 0;
int32_t screen_ring_size = 0;

// The scrollback capacity the option asked for at the first allocation; later
// changes of win_state.save_lines are not followed, it is held to the ring's.
static int requested_save_lines = 0;
// The scrollback capacity the ring is laid out for.
static int ring_save_lines = 0;

// Rows count from -save_lines in signed 16-bit fields (cursor, history), so
// save_lines + nrow must stay within that range; the scrollback gives way.
static constexpr int ROW_INDEX_LIMIT = INT16_MAX;

// Allocation failure leaves no usable screen; ending cleanly beats a crash.
static void* must_alloc(size_t size) {
  void* block = mem_alloc(size);
  if (block == nullptr) report_fatal("can't allocate the screen buffers");
  return block;
}

static void* must_realloc(void* old, size_t size) {
  void* block = mem_realloc(old, size);
  if (block == nullptr) report_fatal("can't allocate the screen buffers");
  return block;
}

template <typename T>
static T** new_row_array(int count) {
  void* block = mem_calloc(static_cast<size_t>(std::max(count, 1)), sizeof(T*));
  if (block == nullptr) report_fatal("can't allocate the screen buffers");
  return static_cast<T**>(block);
}

// Resizes a pointer array from old_count to count entries; new entries are absent.
template <typename T>
static T** resize_row_array(T** rows, int old_count, int count) {
  rows = static_cast<T**>(must_realloc(rows, static_cast<size_t>(std::max(count, 1)) * sizeof(T*)));
  for (int i = old_count; i < count; i++) rows[i] = nullptr;
  return rows;
}

void blank_row(unsigned char* text, uint32_t* rend, int count, uint32_t rendition) {
  if (count <= 0) return;
  work_counts.cells += static_cast<uint64_t>(count);
  if (text != nullptr) std::memset(text, ' ', static_cast<size_t>(count));
  if (rend != nullptr) std::fill(rend, rend + count, rendition);
}

void alloc_row(unsigned char** text_rows, uint32_t** rend_rows, int index) {
  int ncol = win_state.ncol;
  text_rows[index] = static_cast<unsigned char*>(must_alloc(static_cast<size_t>(ncol) + 1));
  rend_rows[index] =
      static_cast<uint32_t*>(must_alloc(static_cast<size_t>(ncol) * sizeof(uint32_t)));
}

void make_row(unsigned char** text_rows, uint32_t** rend_rows, int index) {
  if (text_rows[index] != nullptr && rend_rows[index] != nullptr) return;
  mem_free(text_rows[index]);
  mem_free(rend_rows[index]);
  alloc_row(text_rows, rend_rows, index);
  blank_row(text_rows[index], rend_rows[index], win_state.ncol, REND_DEFAULT);
  text_rows[index][win_state.ncol] = 0;
}

static void free_row(unsigned char** text_rows, uint32_t** rend_rows, int index) {
  mem_free(text_rows[index]);
  mem_free(rend_rows[index]);
  text_rows[index] = nullptr;
  rend_rows[index] = nullptr;
}

// Subtracts count from a selection row without leaving the 32-bit range.
static int32_t shift_row(int32_t row, int count) {
  int64_t moved = static_cast<int64_t>(row) - count;
  return static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
}

// The slot of buffer entry `entry` (0 = the oldest scrollback slot).
static int slot_of(int entry) {
  int slot = screen_ring_start + entry;
  return slot >= screen_ring_size ? slot - screen_ring_size : slot;
}

// Moves the row pointer of entry `from` to entry `to`.
static void move_entry(int from, int to) {
  int f = slot_of(from), t = slot_of(to);
  screen.text[t] = screen.text[f];
  screen.rend[t] = screen.rend[f];
}

// Creates the row in `slot` if it is absent and blanks it (REND_DEFAULT, length 0).
static void blank_slot(int slot) {
  int ncol = win_state.ncol;
  if (screen.text[slot] == nullptr || screen.rend[slot] == nullptr) {
    make_row(screen.text, screen.rend, slot);
    return;
  }
  std::memset(screen.text[slot], ' ', static_cast<size_t>(ncol));
  std::fill(screen.rend[slot], screen.rend[slot] + ncol, REND_DEFAULT);
  screen.text[slot][ncol] = 0;
}

// Starts fetching the row in `slot`, the next one a scroll will reuse: with a
// large scrollback it has left the cache since it was last written.
static void prefetch_slot(int slot) {
  if (screen.text[slot] == nullptr || screen.rend[slot] == nullptr) return;
  size_t ncol = static_cast<size_t>(win_state.ncol);
  const char* text = reinterpret_cast<const char*>(screen.text[slot]);
  const char* rend = reinterpret_cast<const char*>(screen.rend[slot]);
  for (size_t i = 0; i <= ncol; i += 64) __builtin_prefetch(text + i, 1);
  for (size_t i = 0; i < ncol * sizeof(uint32_t); i += 64) __builtin_prefetch(rend + i, 1);
}

// Scrolls entries 0 .. bottom by n (up when positive) by moving the ring's
// start: the cost follows n and the rows below bottom, never the scrollback's
// size.  Scrolling down is only asked for the whole buffer.
static void rotate_ring(int bottom, int n) {
  int entries = screen_ring_size;
  work_counts.rows += static_cast<uint64_t>(n < 0 ? -n : n + std::max(entries - 1 - bottom, 0));
  if (n < 0) {
    screen_ring_start = slot_of(entries + n);
    for (int e = 0; e < -n; e++) blank_slot(slot_of(e));
    return;
  }
  screen_ring_start = slot_of(n);
  // The rows below the range went up with the ring, followed by the n rows
  // that left the top: put those n back above the rows below the range.
  int tail = entries - 1 - bottom;
  if (tail > 0) {
    int first = bottom + 1 - n;
    for (int i = 0; i < tail; i++) {
      int slot = slot_of(first + i);
      rotate_tmp_text[i] = screen.text[slot];
      rotate_tmp_rend[i] = screen.rend[slot];
    }
    for (int i = 0; i < n; i++) move_entry(entries - n + i, first + i);
    for (int i = 0; i < tail; i++) {
      int slot = slot_of(bottom + 1 + i);
      screen.text[slot] = rotate_tmp_text[i];
      screen.rend[slot] = rotate_tmp_rend[i];
    }
  }
  for (int e = bottom + 1 - n; e <= bottom; e++) blank_slot(slot_of(e));
  prefetch_slot(screen_ring_start);
}

// Scrolls slots first .. last (in one piece of the arrays) by n, up when
// positive: the rows that leave one end are blanked and come in at the other.
static void rotate_slots(int first, int last, int n) {
  int count = n > 0 ? n : -n, span = last - first + 1;
  work_counts.rows += static_cast<uint64_t>(span);
  unsigned char** text = screen.text;
  uint32_t** rend = screen.rend;
  int out = n > 0 ? first : last - count + 1, in = n > 0 ? last - count + 1 : first;
  for (int i = 0; i < count; i++) {
    blank_slot(out + i);
    rotate_tmp_text[i] = text[out + i];
    rotate_tmp_rend[i] = rend[out + i];
  }
  int from = n > 0 ? first + count : first, to = n > 0 ? first : first + count;
  size_t moved = static_cast<size_t>(span - count);
  std::memmove(&text[to], &text[from], moved * sizeof(*text));
  std::memmove(&rend[to], &rend[from], moved * sizeof(*rend));
  for (int i = 0; i < count; i++) {
    text[in + i] = rotate_tmp_text[i];
    rend[in + i] = rotate_tmp_rend[i];
  }
}

// Scrolls entries top .. bottom by n (up when positive) within the ring.
static void rotate_range(int top, int bottom, int n) {
  int first = slot_of(top), last = slot_of(bottom);
  if (first <= last) {
    rotate_slots(first, last, n);
    return;
  }
  // The range runs over the end of the arrays: pointer by pointer.
  int count = n > 0 ? n : -n;
  work_counts.rows += static_cast<uint64_t>(bottom - top + 1);
  int out = n > 0 ? top : bottom - count + 1, in = n > 0 ? bottom - count + 1 : top;
  for (int i = 0; i < count; i++) {
    int slot = slot_of(out + i);
    blank_slot(slot);
    rotate_tmp_text[i] = screen.text[slot];
    rotate_tmp_rend[i] = screen.rend[slot];
  }
  if (n > 0) {
    for (int e = top; e + count <= bottom; e++) move_entry(e + count, e);
  } else {
    for (int e = bottom; e - count >= top; e--) move_entry(e - count, e);
  }
  for (int i = 0; i < count; i++) {
    int slot = slot_of(in + i);
    screen.text[slot] = rotate_tmp_text[i];
    screen.rend[slot] = rotate_tmp_rend[i];
  }
}

int scroll_rows(int top, int bottom, int count, int absolute) {
  if (count == 0 || top > bottom || screen.text == nullptr) return 0;

  int save_lines = win_state.save_lines;
  if (count > 0 && top == 0 && active_screen == 0) {
    int64_t history = static_cast<int64_t>(win_state.history_lines) + count;
    win_state.history_lines = static_cast<int16_t>(std::min<int64_t>(history, save_lines));
  } else if (!absolute) {
    top += save_lines;
  }
  bottom += save_lines;

  // Checked after the history grew, so a selection scrolled into the kept
  // scrollback stays.
  if (selection.state != SEL_NONE) {
    selection.first.row = shift_row(selection.first.row, count);
    selection.last.row = shift_row(selection.last.row, count);
    selection.pivot.row = shift_row(selection.pivot.row, count);
    sel_check_overlap();
  }

  // The range must lie inside the allocated entries.
  int entries = screen_ring_size;
  top = std::max(top, 0);
  bottom = std::min(bottom, entries - 1);
  if (top > bottom) return 0;

  int span = bottom - top + 1;
  int n = count > 0 ? std::min(count, span) : (count < -span ? span : -count);
  if (top == 0 && (count > 0 || bottom == entries - 1))
    rotate_ring(bottom, count > 0 ? n : -n);
  else
    rotate_range(top, bottom, count > 0 ? n : -n);
  return count > 0 ? n : -n;
}

// Brings every present row of the arrays from old_ncol to ncol columns.
static void resize_columns(unsigned char** text_rows, uint32_t** rend_rows, int count, int old_ncol,
                           int ncol) {
  work_counts.rows += static_cast<uint64_t>(std::max(count, 0));
  for (int i = 0; i < count; i++) {
    if (text_rows[i] == nullptr || rend_rows[i] == nullptr) continue;
    unsigned char length = text_rows[i][old_ncol];
    text_rows[i] =
        static_cast<unsigned char*>(must_realloc(text_rows[i], static_cast<size_t>(ncol) + 1));
    rend_rows[i] = static_cast<uint32_t*>(
        must_realloc(rend_rows[i], static_cast<size_t>(ncol) * sizeof(uint32_t)));
    if (ncol > old_ncol)
      blank_row(text_rows[i] + old_ncol, rend_rows[i] + old_ncol, ncol - old_ncol, REND_DEFAULT);
    text_rows[i][ncol] = static_cast<unsigned char>(std::min<int>(length, ncol));
  }
}

static void create_blank_row(unsigned char** text_rows, uint32_t** rend_rows, int index) {
  alloc_row(text_rows, rend_rows, index);
  blank_row(text_rows[index], rend_rows[index], win_state.ncol, REND_DEFAULT);
  text_rows[index][win_state.ncol] = 0;
}

static void first_allocation() {
  int nrow = win_state.nrow, save_lines = win_state.save_lines;
  int entries = save_lines + nrow;
  screen.text = new_row_array<unsigned char>(entries);
  screen.rend = new_row_array<uint32_t>(entries);
  rotate_tmp_text = new_row_array<unsigned char>(entries);
  rotate_tmp_rend = new_row_array<uint32_t>(entries);
  swap_screen.text = new_row_array<unsigned char>(nrow);
  swap_screen.rend = new_row_array<uint32_t>(nrow);
  shown_text = new_row_array<unsigned char>(nrow);
  shown_rend = new_row_array<uint32_t>(nrow);
  screen_ring_start = 0;
  screen_ring_size = entries;
  for (int r = 0; r < nrow; r++) {
    create_blank_row(screen.text, screen.rend, save_lines + r);
    create_blank_row(swap_screen.text, swap_screen.rend, r);
    create_blank_row(shown_text, shown_rend, r);
  }
  win_state.history_lines = 0;
  ring_save_lines = save_lines;
}

// Lays the buffer out anew in `entries` entries starting at slot 0: new entry
// to + i takes entry from + i for i < count, the others are absent, and every
// row not taken over is freed.  The scratch arrays follow the new size.
static void relayout_ring(int entries, int from, int to, int count) {
  unsigned char** text = new_row_array<unsigned char>(entries);
  uint32_t** rend = new_row_array<uint32_t>(entries);
  work_counts.rows += static_cast<uint64_t>(entries + screen_ring_size);
  for (int e = 0; e < screen_ring_size; e++) {
    int slot = slot_of(e);
    if (e >= from && e < from + count) {
      text[to + e - from] = screen.text[slot];
      rend[to + e - from] = screen.rend[slot];
    } else {
      mem_free(screen.text[slot]);
      mem_free(screen.rend[slot]);
    }
  }
  mem_free(screen.text);
  mem_free(screen.rend);
  screen.text = text;
  screen.rend = rend;
  rotate_tmp_text = resize_row_array(rotate_tmp_text, 0, entries);
  rotate_tmp_rend = resize_row_array(rotate_tmp_rend, 0, entries);
  screen_ring_start = 0;
  screen_ring_size = entries;
}

// The arrays of the alternate screen and of the drawn image follow a new row
// count (their rows are created or freed by the callers).
static void resize_screen_arrays(int old_nrow, int nrow) {
  swap_screen.text = resize_row_array(swap_screen.text, old_nrow, nrow);
  swap_screen.rend = resize_row_array(swap_screen.rend, old_nrow, nrow);
  shown_text = resize_row_array(shown_text, old_nrow, nrow);
  shown_rend = resize_row_array(shown_rend, old_nrow, nrow);
  alloc_nrow = nrow;
}

// Changes the scrollback capacity: a smaller one drops the oldest entries, a
// larger one adds absent entries before them.
static void set_capacity(int save_lines) {
  int old = win_state.save_lines, entries = save_lines + alloc_nrow;
  if (save_lines < old) {
    relayout_ring(entries, old - save_lines, 0, entries);
    win_state.history_lines =
        static_cast<int16_t>(std::min<int>(win_state.history_lines, save_lines));
  } else {
    relayout_ring(entries, 0, save_lines - old, screen_ring_size);
  }
  win_state.save_lines = static_cast<int16_t>(save_lines);
  ring_save_lines = save_lines;
}

static void fewer_rows(int nrow) {
  int save_lines = win_state.save_lines, old_nrow = alloc_nrow;
  int k = std::min<int>(win_state.history_lines, old_nrow - nrow);
  if (k > 0) scroll_rows(0, old_nrow - 1, k, 1);
  for (int r = nrow; r < old_nrow; r++) {
    free_row(swap_screen.text, swap_screen.rend, r);
    free_row(shown_text, shown_rend, r);
  }
  // Keeping the first save_lines + nrow entries frees the screen rows below.
  relayout_ring(save_lines + nrow, 0, 0, save_lines + nrow);
  resize_screen_arrays(old_nrow, nrow);
  screen.row = static_cast<int16_t>(std::max(screen.row - k, 0));
}

static void more_rows(int nrow) {
  int save_lines = win_state.save_lines, old_nrow = alloc_nrow;
  relayout_ring(save_lines + nrow, 0, 0, save_lines + old_nrow);
  resize_screen_arrays(old_nrow, nrow);

  int k = std::min<int>(win_state.history_lines, nrow - old_nrow);
  for (int r = old_nrow; r < nrow - k; r++)
    create_blank_row(screen.text, screen.rend, slot_of(save_lines + r));
  for (int r = old_nrow; r < nrow; r++) {
    create_blank_row(swap_screen.text, swap_screen.rend, r);
    create_blank_row(shown_text, shown_rend, r);
  }
  if (k > 0) {
    // The last k slots are absent; scroll_rows creates them as it rotates them to the top.
    scroll_rows(0, nrow - 1, -k, 1);
    screen.row = static_cast<int16_t>(screen.row + k);
    win_state.history_lines = static_cast<int16_t>(win_state.history_lines - k);
  }
}

static void clamp_cursor(ScreenRecord& s) {
  s.row = static_cast<int16_t>(std::clamp<int>(s.row, 0, win_state.nrow - 1));
  s.col = static_cast<int16_t>(std::clamp<int>(s.col, 0, win_state.ncol - 1));
}

void screen_fit_size() {
  win_state.view_offset = 0;
  // The line-length byte holds at most COLUMN_LIMIT; 201 is the wrap mark.
  if (win_state.ncol > COLUMN_LIMIT) win_state.ncol = COLUMN_LIMIT;
  if (win_state.ncol == alloc_ncol && win_state.nrow == alloc_nrow) return;

  if (win_state.ncol < 1) win_state.ncol = 80;
  if (win_state.nrow < 1) win_state.nrow = 24;
  if (win_state.save_lines < 0) win_state.save_lines = 0;
  if (alloc_nrow == -1)
    requested_save_lines = win_state.save_lines;
  else
    win_state.save_lines = static_cast<int16_t>(ring_save_lines);
  int ncol = win_state.ncol, nrow = win_state.nrow;
  // The rows the window shows always fit; the scrollback takes what is left.
  int capacity = std::min(requested_save_lines, ROW_INDEX_LIMIT - nrow);
  screen.region_top = 0;
  screen.region_bottom = static_cast<int16_t>(nrow - 1);

  if (alloc_nrow == -1) {
    win_state.save_lines = static_cast<int16_t>(capacity);
    first_allocation();
  } else {
    // Columns first, so that every row has one width while rows are added or removed.
    if (ncol != alloc_ncol) {
      resize_columns(screen.text, screen.rend, screen_ring_size, alloc_ncol, ncol);
      resize_columns(swap_screen.text, swap_screen.rend, alloc_nrow, alloc_ncol, ncol);
      resize_columns(shown_text, shown_rend, alloc_nrow, alloc_ncol, ncol);
    }
    // A larger scrollback first, so that lines leaving a shorter screen are
    // kept; a smaller one last, once a taller screen has taken lines back.
    if (capacity > win_state.save_lines) set_capacity(capacity);
    if (nrow < alloc_nrow)
      fewer_rows(nrow);
    else if (nrow > alloc_nrow)
      more_rows(nrow);
    if (capacity < win_state.save_lines) set_capacity(capacity);
    // A cursor left outside the smaller screen would index outside its rows.
    clamp_cursor(screen);
    clamp_cursor(swap_screen);
  }

  work_counts.cells += static_cast<uint64_t>(ncol);
  tab_stops = static_cast<unsigned char*>(must_realloc(tab_stops, static_cast<size_t>(ncol)));
  for (int c = 0; c < ncol; c++) tab_stops[c] = (c % 8 == 0) ? 1 : 0;

  alloc_nrow = nrow;
  alloc_ncol = ncol;
  resize_pty();
}

static void free_rows(unsigned char**& text_rows, uint32_t**& rend_rows, int count) {
  if (text_rows != nullptr && rend_rows != nullptr)
    for (int i = 0; i < count; i++) free_row(text_rows, rend_rows, i);
  mem_free(text_rows);
  mem_free(rend_rows);
  text_rows = nullptr;
  rend_rows = nullptr;
}

void screen_release() {
  if (alloc_nrow >= 0) {
    free_rows(screen.text, screen.rend, screen_ring_size);
    free_rows(swap_screen.text, swap_screen.rend, alloc_nrow);
    free_rows(shown_text, shown_rend, alloc_nrow);
  }
  // The scratch arrays only borrow rows, so only the arrays are freed.
  mem_free(rotate_tmp_text);
  mem_free(rotate_tmp_rend);
  rotate_tmp_text = nullptr;
  rotate_tmp_rend = nullptr;
  mem_free(tab_stops);
  tab_stops = nullptr;
  alloc_nrow = alloc_ncol = -1;
  screen_ring_start = screen_ring_size = 0;
  ring_save_lines = requested_save_lines = 0;
}

void screen_power_on() {
  win_state.history_lines = 0;
  std::memset(charset_designations, 'B', sizeof charset_designations);
  reverse_video_mode = 0;
  rendition_set(0, REND_ALL);
  cursor_shape = CURSOR_BLOCK;

  screen_select(1);
  erase_in_display(2);
  screen_select(0);
  erase_in_display(2);
  screen.row = screen.col = 0;
  screen.charset = 0;
  screen.flags = SF_DEFAULTS;

  screen.region_top = 0;
  screen.region_bottom = static_cast<int16_t>(win_state.nrow - 1);
}

void screen_full_reset() {
  screen_power_on();
  // Unlike a fresh start, the reset leaves a saved cursor (the home one), and
  // the alternate screen keeps its cursor and flags.  screen_fit_size only
  // follows a size that changed since the buffers were made, so the tab
  // stops stay as the program set them.
  cursor_save();
  screen_fit_size();
  xw_clear_text_window();
  screen_refresh(4);
}

// Whether the bright foreground or background was chosen for itself (SGR
// 90-97, 100-107 or a colour beyond the 16) rather than brightened by bold
// or blink: turning bold or blink off then keeps it.
static bool fg_chosen_bright = false, bg_chosen_bright = false;

static bool valid_slot(int slot) { return slot >= 0 && slot < 4; }

static uint32_t fg_index(uint32_t rend) { return (rend & REND_FG_MASK) >> REND_FG_SHIFT; }
static uint32_t bg_index(uint32_t rend) { return (rend & REND_BG_MASK) >> REND_BG_SHIFT; }
static bool is_bright(uint32_t index) { return index >= 10 && index <= 17; }

void cursor_save() {
  saved_cursor.row = screen.row;
  saved_cursor.col = screen.col;
  saved_cursor.rendition = current_rend;
  saved_cursor.charset = screen.charset;
  saved_cursor.charset_char =
      valid_slot(screen.charset) ? charset_designations[screen.charset] : 'B';
}

void cursor_restore() {
  screen.row = static_cast<int16_t>(std::clamp<int>(saved_cursor.row, 0, win_state.nrow - 1));
  screen.col = static_cast<int16_t>(std::clamp<int>(saved_cursor.col, 0, win_state.ncol - 1));
  current_rend = saved_cursor.rendition;
  // A bright colour saved without bold (blink) was chosen for itself; with
  // it, it is taken as brightened by it.
  fg_chosen_bright = is_bright(fg_index(current_rend)) && !(current_rend & REND_BOLD);
  bg_chosen_bright = is_bright(bg_index(current_rend)) && !(current_rend & REND_BLINK);
  if (valid_slot(saved_cursor.charset)) {
    screen.charset = saved_cursor.charset;
    charset_designations[screen.charset] = saved_cursor.charset_char;
  }
  update_font_style();
}

int screen_select(int which) {
  win_state.view_offset = 0;
  which = which != 0 ? 1 : 0;
  if (which == active_screen) return which;
  int previous = active_screen;
  active_screen = static_cast<int16_t>(which);
  if (screen.text == nullptr || swap_screen.text == nullptr) return previous;

  for (int r = 0; r < alloc_nrow; r++) {
    std::swap(screen_text_row(r), swap_screen.text[r]);
    std::swap(screen_rend_row(r), swap_screen.rend[r]);
  }
  std::swap(screen.row, swap_screen.row);
  std::swap(screen.col, swap_screen.col);
  std::swap(screen.charset, swap_screen.charset);
  std::swap(screen.flags, swap_screen.flags);
  screen.flags |= SF_CURSOR_VISIBLE;
  swap_screen.flags |= SF_CURSOR_VISIBLE;
  return previous;
}

static void store_color_field(int index, uint32_t which, bool chosen_bright) {
  uint32_t value = static_cast<uint32_t>(index);
  if (which == REND_BOLD) {
    current_rend = (current_rend & ~REND_FG_MASK) | (value << REND_FG_SHIFT);
    fg_chosen_bright = chosen_bright;
  } else {
    current_rend = (current_rend & ~REND_BG_MASK) | (value << REND_BG_SHIFT);
    bg_chosen_bright = chosen_bright;
  }
}

void rendition_set_color(int index, uint32_t which) {
  if (which != REND_BOLD && which != REND_BLINK) return;
  if (index == 39) {
    index = 0;
  } else if (index == 49) {
    index = 1;
  } else {
    // Only 0-17 name text colours; anything else would spill into other bits.
    if (index < 0 || index > 17) return;
    if (display_depth != 0 && display_depth <= 2) {
      index = which == REND_BOLD ? 0 : 1;
    } else {
      bool bright = (current_rend & which) != 0;
      if (bright && index >= 2 && index <= 9) {
        index += 8;
      } else if (index >= 10 && index <= 17) {
        if (bright) return;
        index -= 8;
      }
    }
  }
  store_color_field(index, which, false);
}

void rendition_set_bright_color(int index, uint32_t which) {
  if (which != REND_BOLD && which != REND_BLINK) return;
  if (index < 10 || index > 17) return;
  if (display_depth != 0 && display_depth <= 2) index = which == REND_BOLD ? 0 : 1;
  store_color_field(index, which, true);
}

void rendition_set(int on, uint32_t attribute) {
  if (on) {
    current_rend |= attribute;
    if (attribute == REND_BOLD) {
      uint32_t fg = fg_index(current_rend);
      if (fg == 0) fg = fg_index(default_fgbg_rend);
      rendition_set_color(static_cast<int>(fg), REND_BOLD);
    } else if (attribute == REND_BLINK) {
      uint32_t bg = bg_index(current_rend);
      if (bg == 1) bg = bg_index(default_fgbg_rend);
      rendition_set_color(static_cast<int>(bg), REND_BLINK);
    } else if (attribute == REND_REVERSE) {
      if (reverse_video_mode) current_rend &= ~REND_REVERSE;
    }
    return;
  }

  // Bold and blink off darken only the colours that they brightened; a
  // bright colour chosen for itself stays.
  const bool was_on = (current_rend & attribute) != 0;
  current_rend &= ~attribute;
  if (attribute == REND_ALL) {
    current_rend = REND_DEFAULT | (reverse_video_mode ? REND_REVERSE : 0);
    fg_chosen_bright = bg_chosen_bright = false;
    // The character set stays designated, so new text keeps its font bits.
    update_font_style();
  } else if (attribute == REND_REVERSE) {
    if (reverse_video_mode) current_rend |= REND_REVERSE;
  } else if (attribute == REND_BOLD && was_on && !fg_chosen_bright) {
    uint32_t fg = fg_index(current_rend);
    if (fg >= 10 && fg <= 17) {
      rendition_set_color(static_cast<int>(fg), REND_BOLD);
      if (fg_index(current_rend) == fg_index(default_fgbg_rend)) current_rend &= ~REND_FG_MASK;
    }
  } else if (attribute == REND_BLINK && was_on && !bg_chosen_bright) {
    uint32_t bg = bg_index(current_rend);
    if (bg >= 10 && bg <= 17) {
      rendition_set_color(static_cast<int>(bg), REND_BLINK);
      if (bg_index(current_rend) == bg_index(default_fgbg_rend))
        current_rend = (current_rend & ~REND_BG_MASK) | (1u << REND_BG_SHIFT);
    }
  }
}

void charset_designate(int slot, unsigned char final) {
  if (!valid_slot(slot)) return;
  charset_designations[slot] = final;
  update_font_style();
}

void charset_select(int slot) {
  if (!valid_slot(slot)) return;
  screen.charset = static_cast<int16_t>(slot);
  update_font_style();
}

void update_font_style() {
  current_rend &= ~(REND_FONT_GRAPHICS | REND_FONT_UK);
  if (!valid_slot(screen.charset)) return;
  unsigned char designation = charset_designations[screen.charset];
  if (designation == '0')
    current_rend |= REND_FONT_GRAPHICS;
  else if (designation == 'A')
    current_rend |= REND_FONT_UK;
}
