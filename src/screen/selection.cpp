// The selection record and the part of selection the screen model relies on:
// dropping the highlight and noticing when text under the selection changed.
// Pointer-driven selecting, exporting and pasting build on this record.
#include <cstdint>

#include "core/main.h"
#include "screen/screen.h"
#include "support/mem.h"

Selection selection = {nullptr, 0, SEL_NONE, 0, 0, {0, 0}, {0, 0}, {0, 0}};

// The pointer operations (sel_click, sel_extend, sel_rotate, sel_finish,
// sel_request_paste, sel_insert_property, sel_answer_request) and report_mouse
// come here with the selection issue; they share the record and sel_reset.

void sel_reset() {
  selection.state = SEL_NONE;
  if (screen.text == nullptr || alloc_nrow <= 0) return;
  int save_lines = win_state.save_lines;
  // The scrollback belongs to the primary screen only.
  int start = active_screen == 0 ? 0 : save_lines;
  int end = save_lines + alloc_nrow;
  int ncol = win_state.ncol;
  for (int i = start; i < end; i++) {
    uint32_t* rend = screen.rend[i];
    if (rend == nullptr || screen.text[i] == nullptr) continue;
    for (int c = 0; c < ncol; c++) rend[c] &= ~REND_SELECTED;
  }
}

void sel_lost() {
  mem_free(selection.data);
  selection.data = nullptr;
  selection.length = 0;
  sel_reset();
}

static bool outside_buffer(const SelPos& pos) {
  return pos.row < -win_state.history_lines || pos.row >= win_state.nrow;
}

static bool at_or_before(const SelPos& a, const SelPos& b) {
  return a.row < b.row || (a.row == b.row && a.col <= b.col);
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
