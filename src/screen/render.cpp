// Bringing the window up to date with the screen model, and recording in the
// drawn image what the X server cleared, so that a refresh repaints exactly that.
#include <algorithm>
#include <cstdint>

#include "core/main.h"
#include "screen/screen.h"
#include "xwin/xwin.h"

int32_t cursor_focus_drawn = -1;

void screen_refresh(int type) {
  if (type == 0 || !xw_active()) return;
  // The drawing of changed cell runs against the drawn image comes here with
  // the window layer's text drawing.
}

static int floor_div(int64_t a, int b) {
  int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) q--;
  return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

static int ceil_div(int64_t a, int b) {
  int64_t q = a / b;
  if ((a % b != 0) && (a > 0)) q++;
  return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

void screen_area_exposed(int x, int y, int width, int height) {
  if (shown_text == nullptr || shown_rend == nullptr || alloc_nrow <= 0) return;
  int fw = win_state.font_width, fh = win_state.font_height;
  if (fw <= 0 || fh <= 0) return;
  int64_t left = static_cast<int64_t>(x) - win_state.border_width;
  int64_t top = static_cast<int64_t>(y) - win_state.border_width;
  int64_t right = left + width, bottom = top + height;

  // Cells wholly inside were cleared by the server; the ring around them was touched.
  int in_c0 = ceil_div(left, fw), in_c1 = floor_div(right, fw) - 1;
  int in_r0 = ceil_div(top, fh), in_r1 = floor_div(bottom, fh) - 1;
  int out_c0 = std::max(floor_div(left, fw), 0);
  int out_c1 = std::min(ceil_div(right, fw) - 1, win_state.ncol - 1);
  int out_r0 = std::max(floor_div(top, fh), 0);
  int out_r1 = std::min(ceil_div(bottom, fh) - 1, alloc_nrow - 1);

  for (int r = out_r0; r <= out_r1; r++) {
    bool row_inside = r >= in_r0 && r <= in_r1;
    for (int c = out_c0; c <= out_c1; c++) {
      if (row_inside && c >= in_c0 && c <= in_c1) {
        shown_text[r][c] = ' ';
        shown_rend[r][c] = REND_DEFAULT;
      } else {
        shown_rend[r][c] = REND_DIRTY;
      }
    }
  }
}

void screen_mark_all() { screen_area_exposed(0, 0, win_state.width, win_state.height); }
