// Test fixture over the real screen model and interpreter.
#include "term_fixture.h"

#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "term/term.h"

void reset_terminal(int cols, int rows, int save_lines) {
  terminal_model_init(cols, rows, save_lines);
}

void feed(const std::string& bytes) {
  interpret_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A missing row and a blank one both give an empty string; row_length tells them apart.
std::string row_text(int row) {
  const unsigned char* t = screen_text_row(row);
  if (t == nullptr) return "";
  std::string s(reinterpret_cast<const char*>(t), win_state.ncol);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

int row_length(int row) {
  const unsigned char* t = screen_text_row(row);
  // The byte just after the row's ncol cells holds its length; -1 means there is no such row.
  return t == nullptr ? -1 : t[win_state.ncol];
}

std::string take_replies() {
  size_t n = 0;
  const unsigned char* p = pty_pending_output(&n);
  // The bytes are copied before the discard, and each call returns only replies queued since the
  // last.
  std::string s(reinterpret_cast<const char*>(p), n);
  pty_discard_output();
  return s;
}
