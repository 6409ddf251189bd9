// Test fixture over the real screen model and interpreter.
#include "term_fixture.h"

#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"

void reset_terminal(int cols, int rows, int save_lines) {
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
  input_ptr = input_end = input_buffer;
  pty_discard_output();
  screen_fit_size();
}

void feed(const std::string& bytes) {
  interpret_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

static int row_index(int row) { return win_state.save_lines + row; }

std::string row_text(int row) {
  const unsigned char* t = screen.text[row_index(row)];
  if (t == nullptr) return "";
  std::string s(reinterpret_cast<const char*>(t), win_state.ncol);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

int row_length(int row) {
  const unsigned char* t = screen.text[row_index(row)];
  return t == nullptr ? -1 : t[win_state.ncol];
}

std::string take_replies() {
  size_t n = 0;
  const unsigned char* p = pty_pending_output(&n);
  std::string s(reinterpret_cast<const char*>(p), n);
  pty_discard_output();
  return s;
}
