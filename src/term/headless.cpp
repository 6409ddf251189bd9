// The terminal model's power-on state for running without a display or a
// child: the common starting point of the tests, orvex-replay and the fuzzer.
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "screen/screen.h"

void terminal_model_init(int cols, int rows, int save_lines) {
  screen_release();
  opt_flags = OPT_SCROLLBAR;
  win_state.ncol = static_cast<int16_t>(cols);
  win_state.nrow = static_cast<int16_t>(rows);
  win_state.save_lines = static_cast<int16_t>(save_lines);
  win_state.history_lines = 0;
  win_state.view_offset = 0;
  private_modes = saved_private_modes = MODE_DEFAULTS;
  current_rend = REND_DEFAULT;
  default_fgbg_rend = REND_DEFAULT;
  std::memcpy(charset_designations, "BBBB", 4);
  active_screen = 0;
  reverse_video_mode = 0;
  cursor_shape = CURSOR_BLOCK;
  screen.row = screen.col = 0;
  screen.charset = 0;
  screen.flags = SF_DEFAULTS;
  swap_screen.row = swap_screen.col = 0;
  swap_screen.charset = 0;
  swap_screen.flags = SF_DEFAULTS;
  saved_cursor = SavedCursor{};
  selection.state = SEL_NONE;
  lines_since_refresh = 0;
  refresh_screens = 1;
  input_discard();
  utf8_output_reset();
  // No child: replies stay queued for pty_pending_output.
  pty_fd = -1;
  pty_discard_output();
  screen_fit_size();
}
