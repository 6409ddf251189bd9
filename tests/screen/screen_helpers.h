// Small helpers for the screen tests: writing text the way the byte loop
// hands it over, and reading back cursor, cells and whole buffer states.
#pragma once

#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "screen/screen.h"

// Hands text to screen_add_text with its line feeds counted, as the byte loop does.
inline void put(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  screen_add_text(reinterpret_cast<const unsigned char*>(text.data()), lines,
                  static_cast<int>(text.size()));
}

struct Pos {
  int row, col;
  bool operator==(const Pos&) const = default;
};
inline Pos cursor() { return {screen.row, screen.col}; }

inline uint32_t rend_at(int row, int col) { return screen_rend_row(row)[col]; }
inline unsigned char char_at(int row, int col) { return screen_text_row(row)[col]; }

// Text and length byte of every kept line, oldest scrollback line first.
inline std::vector<std::string> buffer_lines() {
  std::vector<std::string> lines;
  for (int r = -win_state.history_lines; r < win_state.nrow; r++)
    lines.push_back(row_text(r) + "|" + std::to_string(row_length(r)));
  return lines;
}

// The screen rows' text, top to bottom.
inline std::vector<std::string> screen_lines() {
  std::vector<std::string> lines;
  for (int r = 0; r < win_state.nrow; r++) lines.push_back(row_text(r));
  return lines;
}

// Fills the screen rows with "r0", "r1", ... and leaves the cursor at row, col.
inline void fill_numbered(int row = 0, int col = 0) {
  for (int r = 0; r < win_state.nrow; r++) {
    screen.row = static_cast<int16_t>(r);
    screen.col = 0;
    put("r" + std::to_string(r));
  }
  screen.row = static_cast<int16_t>(row);
  screen.col = static_cast<int16_t>(col);
  screen.flags &= ~SF_WRAP_PENDING;
}
