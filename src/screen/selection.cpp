// The selection: pointer positions become a highlighted range of characters,
// words or lines, the range becomes text exported as PRIMARY and cut buffer 0,
// pasted text goes to the child, and button events become mouse reports.
// The range and text rules work on the screen model alone; X is only touched
// while the display and the text window exist.
#include "screen/selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "screen/screen.h"
#include "support/effects.h"
#include "support/mem.h"
#include "support/misc.h"
#include "term/term.h"
#include "xwin/xwin.h"

Selection selection = {nullptr, 0, SEL_NONE, 0, 0, {0, 0}, {0, 0}, {0, 0}};
unsigned char* selection_utf8 = nullptr;
size_t selection_utf8_length = 0;
OfferedText clipboard_text = {nullptr, 0, nullptr, 0};

namespace {

constexpr int16_t UNIT_CHARS = 1;
constexpr int16_t UNIT_WORDS = 2;
constexpr int16_t UNIT_LINES = 3;
constexpr int16_t UNIT_COLLAPSED = 4;  // a single click whose drag came back to its cell

// The line limit of a wrapped row: its text runs on into the next row.
constexpr int32_t NO_LIMIT = INT32_MAX;

// A property is read in pieces of this many 32-bit units (16 KB).
constexpr long PASTE_PIECE = 4096;

int ncol() { return win_state.ncol; }
int nrow() { return win_state.nrow; }

// The buffers match the window size; mid-resize there is nothing to select.
bool model_ready() {
  return screen.text != nullptr && screen.rend != nullptr && alloc_nrow > 0 &&
         alloc_nrow == win_state.nrow && alloc_ncol == win_state.ncol;
}

bool before(const SelPos& a, const SelPos& b) {
  return a.row < b.row || (a.row == b.row && a.col < b.col);
}
bool at_or_before(const SelPos& a, const SelPos& b) { return !before(b, a); }
bool same_cell(const SelPos& a, const SelPos& b) { return a.row == b.row && a.col == b.col; }

// Rows outside the kept buffer have no text to select.
bool outside_buffer(const SelPos& pos) {
  return pos.row < -win_state.history_lines || pos.row >= win_state.nrow;
}

const unsigned char* text_of(int32_t row) {
  if (screen.text == nullptr || row < -win_state.save_lines || row >= nrow()) return nullptr;
  return screen_text_row(row);
}
uint32_t* rend_of(int32_t row) {
  if (screen.text == nullptr || row < -win_state.save_lines || row >= nrow()) return nullptr;
  return screen_rend_row(row);
}

bool is_wrapped(int32_t row) {
  const unsigned char* text = text_of(row);
  return text != nullptr && text[ncol()] == LINE_WRAPPED;
}

// Columns holding text: all of a wrapped row, none of an absent one.
int32_t line_length(int32_t row) {
  const unsigned char* text = text_of(row);
  if (text == nullptr) return 0;
  unsigned char length = text[ncol()];
  return length == LINE_WRAPPED ? ncol() : std::min<int32_t>(length, ncol());
}

int32_t line_limit(int32_t row) { return is_wrapped(row) ? NO_LIMIT : line_length(row); }

// An absent row reads as blanks.
unsigned char byte_at(const SelPos& pos) {
  const unsigned char* text = text_of(pos.row);
  return text == nullptr ? ' ' : text[pos.col];
}

// Pixel to cell, truncating toward zero; a missing font size counts as one pixel.
int32_t pixel_to_cell(int pixel, int size) {
  int64_t offset = static_cast<int64_t>(pixel) - win_state.border_width;
  int64_t cell = offset / std::max(size, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(cell, INT32_MIN, INT32_MAX));
}
int32_t pointer_col(int x) { return pixel_to_cell(x, win_state.font_width); }
int32_t pointer_row(int y) { return pixel_to_cell(y, win_state.font_height); }
int32_t window_row(int y) { return std::clamp<int32_t>(pointer_row(y), 0, nrow() - 1); }

// Calls paint(rend_word) for every present cell from `from` to `to` inclusive.
template <typename Paint>
void for_each_cell(const SelPos& from, const SelPos& to, Paint paint) {
  int32_t top = std::max<int32_t>(from.row, -win_state.history_lines);
  int32_t bottom = std::min<int32_t>(to.row, nrow() - 1);
  for (int32_t row = top; row <= bottom; row++) {
    uint32_t* rend = rend_of(row);
    if (rend == nullptr || text_of(row) == nullptr) continue;
    int32_t start = row == from.row ? std::max<int32_t>(from.col, 0) : 0;
    int32_t end = row == to.row ? std::min<int32_t>(to.col, ncol() - 1) : ncol() - 1;
    for (int32_t col = start; col <= end; col++) paint(SelPos{row, col}, rend[col]);
  }
}

void clear_highlight(const SelPos& from, const SelPos& to) {
  for_each_cell(from, to, [](const SelPos&, uint32_t& rend) { rend &= ~REND_SELECTED; });
}

// Moves the highlight from the old range to first..last, clearing only the
// cells the new range no longer covers.
void update_highlight(const SelPos& old_first, const SelPos& old_last) {
  const SelPos first = selection.first, last = selection.last;
  for_each_cell(old_first, old_last, [&](const SelPos& cell, uint32_t& rend) {
    if (!(at_or_before(first, cell) && at_or_before(cell, last))) rend &= ~REND_SELECTED;
  });
  for_each_cell(first, last, [](const SelPos&, uint32_t& rend) { rend |= REND_SELECTED; });
}

bool is_separator(unsigned char byte) {
  const char* separators = cut_chars != nullptr ? cut_chars : DEFAULT_CUT_CHARS;
  return byte != 0 && std::strchr(separators, byte) != nullptr;
}

// The neighbouring cells of a word scan: across a wrap, never out of the kept buffer.
bool cell_before(const SelPos& pos, SelPos* out) {
  if (pos.col > 0) {
    *out = {pos.row, pos.col - 1};
    return true;
  }
  int32_t above = pos.row - 1;
  if (above < -win_state.history_lines || !is_wrapped(above)) return false;
  *out = {above, ncol() - 1};
  return true;
}

bool cell_after(const SelPos& pos, SelPos* out) {
  if (pos.col < ncol() - 1) {
    *out = {pos.row, pos.col + 1};
    return true;
  }
  if (pos.row >= nrow() - 1 || !is_wrapped(pos.row)) return false;
  *out = {pos.row + 1, 0};
  return true;
}

struct WordSpan {
  SelPos start, end;
};

// The run of cells of one class around pos, as a double click takes it.
WordSpan word_around(SelPos pos) {
  if (pos.row >= nrow()) {
    pos = {nrow() - 1, ncol() - 1};
  } else if (pos.row < -win_state.save_lines) {
    pos = {-win_state.save_lines, 0};
  }
  pos.col = std::clamp<int32_t>(pos.col, 0, ncol() - 1);

  const bool xterm = (opt_flags & OPT_XTERM_SELECT) != 0;
  const unsigned char clicked = byte_at(pos);
  const bool separator = is_separator(clicked);
  auto same_class = [&](unsigned char byte) {
    if (is_separator(byte) != separator) return false;
    return !(xterm && separator && byte != clicked);
  };
  auto is_word = [](unsigned char byte) { return !is_separator(byte); };

  // Scans one way while the bytes match; returns whether it moved.
  auto scan = [](SelPos* at, bool (*step)(const SelPos&, SelPos*), auto matches) {
    bool moved = false;
    SelPos next;
    while (step(*at, &next) && matches(byte_at(next))) {
      *at = next;
      moved = true;
    }
    return moved;
  };

  WordSpan span = {pos, pos};
  SelPos next;
  if (!scan(&span.start, cell_before, same_class) && !xterm && cell_before(span.start, &next) &&
      is_word(byte_at(next)))
    scan(&span.start, cell_before, is_word);
  if (!scan(&span.end, cell_after, same_class) && !xterm && cell_after(span.end, &next) &&
      is_word(byte_at(next)))
    scan(&span.end, cell_after, is_word);
  return span;
}

// Drops the highlight of the current selection before a new one starts.
void drop_highlight() {
  if (selection.first.row < -win_state.history_lines)
    sel_reset();
  else
    clear_highlight(selection.first, selection.last);
}

// Arms a new selection at a display cell: the pivot.
void sel_start(int32_t col, int32_t row) {
  if (selection.state != SEL_NONE) drop_highlight();
  selection.state = SEL_ARMED;
  row = std::clamp<int32_t>(row, 0, nrow() - 1) - win_state.view_offset;
  col = std::clamp<int32_t>(col, -1, ncol());
  if (!is_wrapped(row) && col > line_length(row)) col = ncol();
  selection.pivot = {row, col};
}

void extend_chars(const SelPos& p, bool flag, bool move_first) {
  const int32_t limit = line_limit(p.row);
  const SelPos pivot = selection.pivot;
  if (!flag && before(p, pivot)) {
    selection.first = p;
    selection.last = {pivot.row, pivot.col - 1};
    if (selection.last.col >= 0 && p.col > limit)
      selection.first = p.row < pivot.row ? SelPos{p.row + 1, -1} : pivot;
  } else if (!flag) {
    selection.first = pivot;
    selection.last = {p.row, p.col - 1};
    // Past the text the rest of the line, newline included, is taken.
    if (p.col >= 0 && selection.last.col >= limit) selection.last.col = ncol() - 1;
  } else if (move_first) {
    selection.first = p;
    if (p.col > limit) selection.first = p.row < selection.last.row ? SelPos{p.row + 1, -1} : pivot;
  } else {
    selection.last = {p.row, p.col - 1};
    if (selection.last.col >= limit) selection.last.col = ncol() - 1;
  }
}

void extend_words(const SelPos& p, bool flag, bool move_first) {
  const SelPos anchor = !flag ? selection.pivot : move_first ? selection.last : selection.first;
  const WordSpan at_pointer = word_around(p);
  const WordSpan at_anchor = word_around(anchor);
  const bool forward = flag ? !move_first : !before(p, selection.pivot);
  if (forward) {
    selection.first = at_anchor.start;
    selection.last = at_pointer.end;
  } else {
    selection.first = at_pointer.start;
    selection.last = at_anchor.end;
  }
}

void extend_lines(const SelPos& p, bool flag, bool move_first) {
  if (!flag) {
    selection.first.row = std::min(selection.pivot.row, p.row);
    selection.last.row = std::max(selection.pivot.row, p.row);
  } else if (move_first) {
    selection.first.row = p.row;
  } else {
    selection.last.row = p.row;
  }
  selection.last.col = ncol() - 1;
  selection.first.col = (opt_flags & OPT_SELECT_LINE) ? 0 : word_around(p).start.col;
}

// Extends the selection to a display cell; flag moves the nearer end (button 3),
// cont marks the extension a double or triple click makes at once.
void sel_extend_cell(int32_t col, int32_t row, int flag, int cont) {
  switch (selection.state) {
    case SEL_NONE:
      sel_start(col, row);
      return;
    case SEL_ARMED:
      sel_reset();
      selection.first = selection.last = selection.pivot;
      selection.state = SEL_STARTED;
      break;
    case SEL_DONE:
      selection.state = SEL_EXTENDING;
      break;
    default:
      break;
  }

  const SelPos old_first = selection.first, old_last = selection.last;
  if (outside_buffer(old_first) || outside_buffer(old_last)) {
    sel_reset();
    return;
  }

  col = std::clamp<int32_t>(col, -1, ncol());
  row = std::clamp<int32_t>(row, 0, nrow() - 1) - win_state.view_offset;
  const SelPos p = {row, col};
  if (selection.state == SEL_STARTED && (cont || !same_cell(p, selection.pivot)))
    selection.state = SEL_EXTENDING;

  bool move_first = false;
  if (flag) {
    const int64_t to_first =
        (p.col - old_first.col) + static_cast<int64_t>(p.row - old_first.row) * ncol();
    const int64_t to_last =
        (old_last.col - p.col) + static_cast<int64_t>(old_last.row - p.row) * ncol();
    move_first = before(p, old_first) || (at_or_before(p, old_last) && to_first < to_last);
  }

  switch (selection.unit) {
    case UNIT_WORDS:
      extend_words(p, flag != 0, move_first);
      break;
    case UNIT_LINES:
      extend_lines(p, flag != 0, move_first);
      break;
    default:
      extend_chars(p, flag != 0, move_first);
      break;
  }
  update_highlight(old_first, old_last);
}

// Whether a cell shows its byte as a glyph of the line-drawing set.
bool graphics_cell(uint32_t rend) { return (rend & REND_FONT_GRAPHICS) && !(rend & REND_FONT_UK); }

// A cell's character in UTF-8 (at most 3 bytes) at out.
size_t copy_cell_utf8(int32_t row, int32_t col, unsigned char byte, unsigned char* out) {
  const uint32_t* rend = rend_of(row);
  bool graphics = rend != nullptr && graphics_cell(rend[col]);
  return cell_to_utf8(byte, graphics, reinterpret_cast<char*>(out));
}

// The text of first..last: line breaks where rows end unwrapped, nothing of
// the blank space after a row's text; in UTF-8 (utf8) or as the cells' own
// Latin-1 bytes.  Returns a new block, or null when empty.
unsigned char* make_text(uint32_t* length_out, bool utf8) {
  const SelPos first = selection.first, last = selection.last;
  *length_out = 0;
  if (last.row < first.row) return nullptr;
  const int cols = ncol();
  size_t rows = static_cast<size_t>(last.row - first.row) + 1;
  const size_t cell_room = utf8 ? 3 : 1;
  unsigned char* text = static_cast<unsigned char*>(
      mem_alloc(rows * (static_cast<size_t>(cols) * cell_room + 1) + 1));
  if (text == nullptr) return nullptr;

  size_t length = 0;
  for (int32_t row = first.row; row <= last.row; row++) {
    const unsigned char* line = text_of(row);
    const int32_t row_length = line_length(row);
    const bool wrapped = is_wrapped(row);
    int32_t start = row == first.row ? std::clamp<int32_t>(first.col, 0, cols) : 0;
    int32_t end = row_length;
    bool newline = !wrapped;
    // The last row ends at last.col while that lies within the text; a cell
    // at or past the line length is blank space, so the line's newline stands
    // for it.
    if (row == last.row && (wrapped || last.col < row_length)) {
      end = std::min<int32_t>(last.col + 1, cols);
      newline = false;
    }
    if (line != nullptr && end > start && utf8) {
      for (int32_t col = start; col < end; col++)
        length += copy_cell_utf8(row, col, line[col], text + length);
    } else if (line != nullptr && end > start) {
      std::memcpy(text + length, line + start, static_cast<size_t>(end - start));
      length += static_cast<size_t>(end - start);
    }
    if (newline) text[length++] = '\n';
  }
  text[length] = 0;
  if (length == 0) {
    mem_free(text);
    return nullptr;
  }
  *length_out = static_cast<uint32_t>(length);
  return text;
}

void set_primary_utf8(unsigned char* text, size_t length) {
  mem_free(selection_utf8);
  selection_utf8 = text;
  selection_utf8_length = text != nullptr ? length : 0;
}

// Offers the new text as PRIMARY and copies it into cut buffer 0.
void export_text(Time time) {
  if (!xw_active()) return;
  XSetSelectionOwner(dpy, XA_PRIMARY, win_state.text_window, time);
  if (XGetSelectionOwner(dpy, XA_PRIMARY) != win_state.text_window)
    report_warning("can't get primary selection");
  XChangeProperty(dpy, DefaultRootWindow(dpy), XA_CUT_BUFFER0, XA_STRING, 8, PropModeReplace,
                  selection.data, static_cast<int>(selection.length));
}

}  // namespace

void sel_reset() {
  selection.state = SEL_NONE;
  if (screen.text == nullptr || alloc_nrow <= 0) return;
  // The scrollback belongs to the primary screen only.
  int start = active_screen == 0 ? -win_state.save_lines : 0;
  int cols = win_state.ncol;
  for (int row = start; row < alloc_nrow; row++) {
    uint32_t* rend = screen_rend_row(row);
    if (rend == nullptr || screen_text_row(row) == nullptr) continue;
    for (int c = 0; c < cols; c++) rend[c] &= ~REND_SELECTED;
  }
}

void sel_lost() {
  sel_release_text(selection.data);
  selection.data = nullptr;
  selection.length = 0;
  set_primary_utf8(nullptr, 0);
  sel_reset();
}

void sel_check_overlap() {
  if (selection.state == SEL_NONE || selection.origin_screen != active_screen) return;
  if (outside_buffer(selection.pivot) || outside_buffer(selection.first) ||
      outside_buffer(selection.last)) {
    sel_reset();
    return;
  }
  const SelPos& pivot = selection.pivot;
  const SelPos& last = selection.last;
  int32_t row = screen.row;
  int32_t low = pivot.row < last.row ? pivot.row : last.row;
  int32_t high = pivot.row < last.row ? last.row : pivot.row;
  if (row > low && row < high) {
    sel_reset();
    return;
  }
  if (row == pivot.row || row == last.row) {
    SelPos cursor = {row, screen.col};
    const SelPos& begin = at_or_before(pivot, last) ? pivot : last;
    const SelPos& end = at_or_before(pivot, last) ? last : pivot;
    if (at_or_before(begin, cursor) && at_or_before(cursor, end)) sel_reset();
  }
}

void sel_click(int count, int x, int y) {
  if (!model_ready()) return;
  // Clicks cycle characters, words, lines; the arithmetic holds for any count.
  int64_t cycle = (static_cast<int64_t>(count) - 1) % 3;
  selection.unit = static_cast<int16_t>((cycle + 3) % 3 + 1);
  sel_start(pointer_col(x), pointer_row(y));
  if (selection.unit > UNIT_CHARS)
    sel_extend_cell(selection.pivot.col, selection.pivot.row + win_state.view_offset, 0, 1);
}

void sel_extend(int x, int y, int flag) {
  if (!model_ready()) return;
  int32_t col = pointer_col(x), row = window_row(y);
  bool chars = selection.unit == UNIT_CHARS || selection.unit == UNIT_COLLAPSED;
  if (chars && !flag && col == selection.pivot.col &&
      row == selection.pivot.row + win_state.view_offset) {
    // Back on the starting cell: nothing is selected.
    clear_highlight(selection.first, selection.last);
    selection.first = selection.last = selection.pivot;
    selection.unit = UNIT_COLLAPSED;
    return;
  }
  if (selection.unit == UNIT_COLLAPSED) selection.unit = UNIT_CHARS;
  sel_extend_cell(col, row, flag, 0);
}

void sel_rotate(int x, int y) {
  if (!model_ready()) return;
  int unit = selection.unit < 0 ? 0 : selection.unit;
  selection.unit = static_cast<int16_t>(unit % 3 + 1);
  sel_extend_cell(pointer_col(x), window_row(y), 1, 0);
}

void sel_finish(Time time) {
  switch (selection.state) {
    case SEL_ARMED:
      sel_reset();
      selection.first = selection.last = selection.pivot;
      selection.state = SEL_DONE;
      return;
    case SEL_STARTED:
      selection.state = SEL_DONE;
      return;
    case SEL_EXTENDING:
      selection.state = SEL_DONE;
      break;
    default:
      return;
  }
  if (selection.unit == UNIT_COLLAPSED || !model_ready()) return;
  if (selection.first.row < -win_state.history_lines || selection.last.row >= nrow()) {
    sel_reset();
    return;
  }
  uint32_t length = 0;
  unsigned char* text = make_text(&length, false);
  if (text == nullptr) return;  // nothing selected: the previous text stays
  sel_release_text(selection.data);
  selection.data = text;
  selection.length = length;
  uint32_t utf8_length = 0;
  unsigned char* utf8 = utf8_locale ? make_text(&utf8_length, true) : nullptr;
  set_primary_utf8(utf8, utf8_length);
  selection.origin_screen = active_screen;
  export_text(time);
}

namespace {

// What ends a bracketed paste; a pasted text never carries it to the child.
constexpr unsigned char PASTE_END[] = {0x1B, '[', '2', '0', '1', '~'};
constexpr size_t PASTE_END_LENGTH = sizeof PASTE_END;
// Removing one end can join the bytes around it into another ("ESC [ 20",
// ESC [ 201 ~, "1 ~"), so the bytes that may still become one wait here.
// Nesting deeper than this room is dropped: only a text built to smuggle
// the end in goes that deep.
constexpr size_t PENDING_ROOM = 1024;
constexpr size_t OUT_ROOM = 4096;

struct Paste {
  bool open;       // between paste_begin and paste_end
  bool bracketed;  // the child asked for brackets when the paste began
  bool started;    // the opening bracket is written
  size_t pending;
  unsigned char bytes[PENDING_ROOM];    // waiting bytes, in order
  unsigned char matched[PENDING_ROOM];  // the length of the end's prefix each one closes
  size_t out_length;
  unsigned char out[OUT_ROOM];
};
Paste paste = {};

void write_plain(const unsigned char* bytes, size_t length) {
  static const unsigned char carriage_return = '\r';
  size_t start = 0;
  for (size_t i = 0; i < length; i++) {
    if (bytes[i] != '\n') continue;
    if (i > start) pty_write_as(WriteCause::Paste, bytes + start, i - start);
    pty_write_as(WriteCause::Paste, &carriage_return, 1);
    start = i + 1;
  }
  if (length > start) pty_write_as(WriteCause::Paste, bytes + start, length - start);
}

void flush_out() {
  if (paste.out_length == 0) return;
  // The opening bracket waits for the first byte: a paste that brings
  // nothing writes nothing.
  if (!paste.started) {
    static const unsigned char begin[] = {0x1B, '[', '2', '0', '0', '~'};
    pty_write_as(WriteCause::Paste, begin, sizeof begin);
    paste.started = true;
  }
  pty_write_as(WriteCause::Paste, paste.out, paste.out_length);
  paste.out_length = 0;
}

void emit(unsigned char c) {
  paste.out[paste.out_length++] = c == '\n' ? '\r' : c;
  if (paste.out_length == OUT_ROOM) flush_out();
}

void emit_pending() {
  for (size_t i = 0; i < paste.pending; i++) emit(paste.bytes[i]);
  paste.pending = 0;
}

void push_pending(unsigned char c, unsigned char matched) {
  paste.bytes[paste.pending] = c;
  paste.matched[paste.pending] = matched;
  paste.pending++;
}

// One byte of a bracketed paste.  A byte that goes on the innermost waiting
// prefix of the end waits with it, and a whole end is removed, which leaves
// the prefix around it waiting again.  An ESC starts a prefix inside the
// waiting ones; any other byte ends them all, since none can be finished.
void filter_byte(unsigned char c) {
  if (paste.pending == PENDING_ROOM) paste.pending = 0;
  size_t inner = paste.pending > 0 ? paste.matched[paste.pending - 1] : 0;
  if (c == PASTE_END[inner]) {
    push_pending(c, static_cast<unsigned char>(inner + 1));
    if (inner + 1 == PASTE_END_LENGTH) paste.pending -= PASTE_END_LENGTH;
  } else if (c == PASTE_END[0]) {
    push_pending(c, 1);
  } else {
    emit_pending();
    emit(c);
  }
}

}  // namespace

void paste_begin() {
  paste_end();
  paste.open = true;
  paste.bracketed = (private_modes & MODE_BRACKETED_PASTE) != 0;
  paste.started = false;
  paste.pending = paste.out_length = 0;
}

void paste_end() {
  if (!paste.open) return;
  paste.open = false;
  if (!paste.bracketed) return;
  emit_pending();
  flush_out();
  if (paste.started) pty_write_as(WriteCause::Paste, PASTE_END, PASTE_END_LENGTH);
  paste.started = false;
}

void paste_bytes(const unsigned char* bytes, size_t length) {
  if (bytes == nullptr) return;
  if (!paste.open) {
    paste_begin();
    paste_bytes(bytes, length);
    paste_end();
    return;
  }
  if (!paste.bracketed) {
    write_plain(bytes, length);
    return;
  }
  for (size_t i = 0; i < length; i++) filter_byte(bytes[i]);
  flush_out();
}

namespace {

// An atom kept per connection: atom numbers belong to the server.
struct KeptAtom {
  const char* name;
  Atom atom;
  Display* display;
};

Atom kept_atom(KeptAtom& kept) {
  if (kept.atom == None || kept.display != dpy) {
    kept.atom = XInternAtom(dpy, kept.name, False);
    kept.display = dpy;
  }
  return kept.atom;
}

}  // namespace

Atom utf8_string_atom() {
  static KeptAtom kept = {"UTF8_STRING", None, nullptr};
  return kept_atom(kept);
}

unsigned char* latin1_to_utf8(const unsigned char* text, size_t length, size_t* out_length) {
  *out_length = 0;
  if (text == nullptr || length == 0 || length > SIZE_MAX / 2) return nullptr;
  unsigned char* out = static_cast<unsigned char*>(mem_alloc(length * 2));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] < 0x80) {
      out[n++] = text[i];
    } else {
      out[n++] = static_cast<unsigned char>(0xC0 | (text[i] >> 6));
      out[n++] = static_cast<unsigned char>(0x80 | (text[i] & 0x3F));
    }
  }
  *out_length = n;
  return out;
}

void paste_typed_text(const unsigned char* bytes, size_t length, Atom type) {
  if (bytes == nullptr || length == 0) return;
  // UTF-8 goes to a UTF-8 child as it came; in other locales the bytes go
  // as they come, as they always have.
  if (!utf8_locale || (type != None && xw_active() && type == utf8_string_atom())) {
    paste_bytes(bytes, length);
    return;
  }
  // Converted in blocks, so that a large piece needs no large buffer.
  unsigned char out[4096];
  for (size_t start = 0; start < length;) {
    size_t n = 0;
    for (; start < length && n + 2 <= sizeof out; start++) {
      unsigned char c = bytes[start];
      if (c < 0x80) {
        out[n++] = c;
      } else {
        out[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      }
    }
    paste_bytes(out, n);
  }
}

void sel_request_paste(Time time, int x, int y) {
  if (x < 0 || x >= win_state.width || y < 0 || y >= win_state.height) return;
  // A new paste gives up the one still arriving in chunks.
  incr_receive_abandon();
  if (selection.data != nullptr) {
    // Our own text is the screen's Latin-1, or its UTF-8 form for a UTF-8
    // child; converted it may take several writes, all inside one paste.
    paste_begin();
    if (utf8_locale && selection_utf8 != nullptr)
      paste_bytes(selection_utf8, selection_utf8_length);
    else
      paste_typed_text(selection.data, selection.length, XA_STRING);
    paste_end();
    return;
  }
  if (!xw_active()) return;
  if (XGetSelectionOwner(dpy, XA_PRIMARY) == None) {
    sel_insert_property(DefaultRootWindow(dpy), XA_CUT_BUFFER0, False);
    return;
  }
  Atom property = XInternAtom(dpy, "VT_SELECTION", False);
  sel_watch_paste_window(win_state.text_window);
  // A UTF-8 child takes the owner's text best in UTF-8; STRING is asked for
  // when the owner refuses that.
  Atom target = utf8_locale ? utf8_string_atom() : XA_STRING;
  XConvertSelection(dpy, XA_PRIMARY, target, property, win_state.text_window, time);
}

void sel_paste_notify(const XSelectionEvent* event) {
  if (event == nullptr) return;
  if (event->property == None && utf8_locale && xw_active() &&
      event->target == utf8_string_atom() && event->requestor == win_state.text_window) {
    Atom property = XInternAtom(dpy, "VT_SELECTION", False);
    XConvertSelection(dpy, event->selection, XA_STRING, property, event->requestor, event->time);
    return;
  }
  sel_insert_property(event->requestor, event->property, 1);
}

size_t paste_property(Window window, Atom property, int del, bool* incr) {
  if (incr != nullptr) *incr = false;
  size_t pasted = 0;
  long offset = 0;  // in 32-bit units
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, property, offset, PASTE_PIECE, del ? True : False,
                           AnyPropertyType, &type, &format, &items, &remaining, &data) != Success)
      break;
    // An announcement of a transfer in chunks holds a size, not text.
    if (incr != nullptr && offset == 0 && type != None && type == incr_atom()) {
      *incr = true;
      if (data != nullptr) XFree(data);
      break;
    }
    size_t bytes = data != nullptr && type != None ? items * static_cast<size_t>(format / 8) : 0;
    if (bytes > 0) paste_typed_text(data, bytes, type);
    pasted += bytes;
    if (data != nullptr) XFree(data);
    if (remaining == 0 || bytes == 0) break;
    offset += static_cast<long>(bytes / 4);
  }
  return pasted;
}

void sel_insert_property(Window window, Atom property, int del) {
  if (property == None || !xw_active()) return;
  // One paste at a time: one still arriving in chunks ends here.
  incr_receive_abandon();
  bool incr = false;
  paste_begin();
  paste_property(window, property, del, &incr);
  // Only a converted selection comes in chunks; reading its announcement
  // with deletion has asked the owner for the first one.  The paste then
  // stays open until the last chunk.
  if (incr && del) incr_receive_begin(window, property);
  if (!incr_receiving()) paste_end();
}

namespace {

// A new block with a copy of the bytes; null when empty or out of memory.
unsigned char* copy_block(const unsigned char* bytes, size_t length, size_t* out_length) {
  *out_length = 0;
  if (bytes == nullptr || length == 0) return nullptr;
  unsigned char* copy = static_cast<unsigned char*>(mem_alloc(length));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, bytes, length);
  *out_length = length;
  return copy;
}

Atom clipboard_atom() {
  static KeptAtom kept = {"CLIPBOARD", None, nullptr};
  return kept_atom(kept);
}

void forget_clipboard() {
  mem_free(clipboard_text.latin1);
  mem_free(clipboard_text.utf8);
  clipboard_text = {nullptr, 0, nullptr, 0};
}

// The child's bytes in both forms: in a UTF-8 locale they are read as UTF-8
// (a byte that starts no valid sequence standing for its Latin-1 character),
// elsewhere as the Latin-1 the screen holds.
OfferedText child_text_forms(const unsigned char* bytes, size_t length) {
  OfferedText forms = {nullptr, 0, nullptr, 0};
  if (!utf8_locale) {
    forms.latin1 = copy_block(bytes, length, &forms.latin1_length);
    return forms;
  }
  const char* text = reinterpret_cast<const char*>(bytes);
  // A transliteration takes a few bytes for the two or more of its character.
  size_t room = length * 4 + 16;
  char* latin1 = static_cast<char*>(mem_alloc(room));
  char* utf8 = static_cast<char*>(mem_alloc(length * 2 + 4));
  if (latin1 != nullptr && utf8 != nullptr) {
    forms.latin1_length = name_to_latin1(text, length, latin1, room);
    forms.utf8_length = name_to_utf8(text, length, utf8, length * 2 + 4);
  }
  if (forms.latin1_length == 0 || forms.utf8_length == 0) {
    mem_free(latin1);
    mem_free(utf8);
    return {nullptr, 0, nullptr, 0};
  }
  // Kept only as large as the text: the room was for the worst case.
  void* kept_latin1 = mem_realloc(latin1, forms.latin1_length);
  void* kept_utf8 = mem_realloc(utf8, forms.utf8_length);
  forms.latin1 = static_cast<unsigned char*>(kept_latin1 != nullptr ? kept_latin1 : latin1);
  forms.utf8 = static_cast<unsigned char*>(kept_utf8 != nullptr ? kept_utf8 : utf8);
  return forms;
}

}  // namespace

OfferedText sel_offered_text(Atom which) {
  if (xw_active() && which == clipboard_atom()) return clipboard_text;
  return {selection.data, selection.length, selection_utf8, selection_utf8_length};
}

void sel_set_child_text(int which, const unsigned char* bytes, size_t length) {
  if (which & SEL_SET_CLIPBOARD) {
    forget_clipboard();
    clipboard_text = child_text_forms(bytes, length);
    if (xw_active())
      XSetSelectionOwner(dpy, clipboard_atom(),
                         clipboard_text.latin1 != nullptr ? win_state.text_window : None,
                         CurrentTime);
  }
  if (which & SEL_SET_PRIMARY) {
    OfferedText forms = child_text_forms(bytes, length);
    // The highlight no longer shows what PRIMARY holds.
    sel_lost();
    if (forms.latin1 == nullptr) {
      if (xw_active() && XGetSelectionOwner(dpy, XA_PRIMARY) == win_state.text_window)
        XSetSelectionOwner(dpy, XA_PRIMARY, None, CurrentTime);
      return;
    }
    selection.data = forms.latin1;
    selection.length = static_cast<uint32_t>(forms.latin1_length);
    set_primary_utf8(forms.utf8, forms.utf8_length);
    selection.origin_screen = active_screen;
    export_text(CurrentTime);
  }
}

void sel_cleared(const XSelectionClearEvent* event) {
  if (event != nullptr && xw_active() && event->selection == clipboard_atom()) {
    forget_clipboard();
    return;
  }
  sel_lost();
}

void sel_answer_request(const XSelectionRequestEvent* request) {
  if (request == nullptr || !xw_active()) return;
  // Kept per connection: atom numbers belong to the server.
  static Atom targets_atom = None;
  static Display* targets_display = nullptr;
  if (targets_atom == None || targets_display != dpy) {
    targets_atom = XInternAtom(dpy, "TARGETS", False);
    targets_display = dpy;
  }

  XEvent event = {};
  XSelectionEvent& notify = event.xselection;
  notify.type = SelectionNotify;
  notify.display = request->display;
  notify.requestor = request->requestor;
  notify.selection = request->selection;
  notify.target = request->target;
  notify.time = request->time;
  notify.property = None;
  // A requestor that names no property asks for the target's name as one.
  Atom property = request->property != None ? request->property : request->target;
  // A UTF-8 child's terminal offers its text in UTF-8 as well.
  const Atom utf8 = utf8_locale ? utf8_string_atom() : None;
  const OfferedText offered = sel_offered_text(request->selection);
  if (request->target == targets_atom) {
    Atom targets[3] = {targets_atom, XA_STRING, utf8};
    // An atom list has the type ATOM: requestors read the reply only in that type.
    XChangeProperty(dpy, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets), utf8 != None ? 3 : 2);
    notify.property = property;
  } else if (utf8 != None && request->target == utf8 && offered.latin1 != nullptr) {
    size_t length = 0;
    unsigned char* text = offered.utf8 != nullptr
                              ? copy_block(offered.utf8, offered.utf8_length, &length)
                              : latin1_to_utf8(offered.latin1, offered.latin1_length, &length);
    if (text != nullptr && length > incr_chunk_size()) {
      // The transfer owns the converted text from here.
      if (incr_send_begin(request->requestor, property, utf8, text, length))
        notify.property = property;
      else
        mem_free(text);
    } else if (text != nullptr) {
      XChangeProperty(dpy, request->requestor, property, utf8, 8, PropModeReplace, text,
                      static_cast<int>(length));
      notify.property = property;
      mem_free(text);
    }
  } else if (request->target == XA_STRING && offered.latin1_length > incr_chunk_size()) {
    // Too large for one request: sent in chunks as the requestor takes them.
    // PRIMARY's text is shared with its transfers; any other goes as a copy.
    size_t length = offered.latin1_length;
    unsigned char* text = offered.latin1 == selection.data
                              ? selection.data
                              : copy_block(offered.latin1, offered.latin1_length, &length);
    if (incr_send_begin(request->requestor, property, XA_STRING, text, length))
      notify.property = property;
    else if (text != selection.data)
      mem_free(text);
  } else if (request->target == XA_STRING) {
    XChangeProperty(dpy, request->requestor, property, XA_STRING, 8, PropModeReplace,
                    offered.latin1, static_cast<int>(offered.latin1_length));
    notify.property = property;
  }
  XSendEvent(dpy, request->requestor, False, 0, &event);
}

namespace {

unsigned report_modifiers(unsigned state) {
  return ((state & ShiftMask) ? 4 : 0) + ((state & Mod1Mask) ? 8 : 0) +
         ((state & ControlMask) ? 16 : 0);
}

// The pointer's cell counted from 1; left of or above the window it is the
// first cell, so that a release there still reaches the child.
MouseReport report_at(int x, int y) {
  MouseReport report = {};
  report.col = std::max<int64_t>(int64_t{pointer_col(x)} + 1, 1);
  report.row = std::max<int64_t>(int64_t{pointer_row(y)} + 1, 1);
  return report;
}

}  // namespace

void report_mouse(const XButtonEvent* event) {
  if (event == nullptr) return;
  MouseReport report = report_at(event->x, event->y);
  // The wheel's buttons 4 to 7 are reported as 64 to 67 and the extra
  // buttons 8 to 11 as 128 to 131, as every terminal reports them: button
  // number - 1 would make wheel-up a release and wheel-down a Shift+button 1.
  report.button = event->button - 1;
  if (event->button == AnyButton)
    report.button = 3;
  else if (event->button >= Button4 && event->button <= 7)
    report.button = 64 + (event->button - Button4);
  else if (event->button >= 8 && event->button <= 11)
    report.button = 128 + (event->button - 8);
  report.modifiers = report_modifiers(event->state);
  report.release = event->type == ButtonRelease || event->button == AnyButton;
  send_mouse_report(report);
}

void report_mouse_motion(const XMotionEvent* event) {
  if (event == nullptr) return;
  MouseReport report = report_at(event->x, event->y);
  // A drag tells the lowest of the buttons held; motion without one is
  // told only under any-event tracking.
  if (event->state & Button1Mask)
    report.button = 0;
  else if (event->state & Button2Mask)
    report.button = 1;
  else if (event->state & Button3Mask)
    report.button = 2;
  else if (private_modes & MODE_MOUSE_ANY_EVENT)
    report.button = 3;
  else
    return;
  report.modifiers = report_modifiers(event->state);
  report.motion = true;
  send_mouse_report(report);
}
