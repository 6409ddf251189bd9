// Drives the real terminal model and interpreter without a display: a known
// starting state, bytes in, screen text, cursor and replies out.
#pragma once

#include <string>

// Puts the whole model into its power-on state at the given size.
void reset_terminal(int cols = 80, int rows = 24, int save_lines = 0);

// Feeds bytes through the interpreter exactly as if the child had written them.
void feed(const std::string& bytes);

// Text of a screen row (negative rows are scrollback lines, -1 the newest),
// trailing blanks removed.  Cells beyond the line length are included only as
// far as they are not blank.
std::string row_text(int row);

// The row's line-length byte (LINE_WRAPPED for a wrapped row).
int row_length(int row);

// Everything the interpreter wrote to the child since the last call.
std::string take_replies();
