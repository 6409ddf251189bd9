// The terminal model's power-on state for running without a display or a
// child: the common starting point of the tests, orvex-replay and the fuzzer.
#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "pty/pty.h"
#include "screen/screen.h"
#include "term/term.h"
#include "xwin/xwin.h"

void terminal_model_init(int cols, int rows, int save_lines) {
  // What a full reset (ESC c) leaves as it is gets its start-up value here
  // only: the user's options and the window's size, the private modes (the
  // reset ends only bracketed paste), the default colours, the selection, and
  // the input from and output to the child.
  screen_release();
  opt_flags = OPT_SCROLLBAR;
  win_state.ncol = static_cast<int16_t>(cols);
  win_state.nrow = static_cast<int16_t>(rows);
  win_state.save_lines = static_cast<int16_t>(save_lines);
  private_modes = saved_private_modes = MODE_DEFAULTS;
  default_fgbg_rend = REND_DEFAULT;
  selection.state = SEL_NONE;
  lines_since_refresh = 0;
  refresh_screens = 1;
  input_discard();
  utf8_output_reset();
  // No child: replies stay queued for pty_pending_output.
  pty_fd = -1;
  pty_discard_output();

  screen_fit_size();
  screen_power_on();
  // A fresh start also sets what a full reset keeps: the alternate screen's
  // cursor and flags, a saved cursor that nothing has saved yet, and (with
  // the new buffers) a tab stop at every eighth column.
  swap_screen.row = swap_screen.col = 0;
  swap_screen.charset = 0;
  swap_screen.flags = SF_DEFAULTS;
  saved_cursor = SavedCursor{};
}
