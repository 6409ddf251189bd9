// Replaying recorded child output without a display: the screen, cursor and
// renditions it leaves, in the text form orvex-replay prints and the recorded
// sessions' expected files hold.
#pragma once

#include <cstddef>
#include <string>

// The model a recording is replayed into.
struct ReplaySetup {
  int cols = 80;
  int rows = 24;
  int save_lines = 0;
  const char* locale = nullptr;  // decode as a child in this locale writes; null: bytes as they are
};

// An interpreter fuzz seed begins with four bytes that give the size it was
// recorded at (columns, rows, scrollback and, in the top bit of the third, a
// UTF-8 child; then the fuzz target's chunk length).
inline constexpr size_t REPLAY_SEED_HEADER = 4;

// Reads a seed's header into *setup as the fuzz target reads it; false (and
// *setup unchanged) when data is shorter than the header.
bool replay_seed_header(const unsigned char* data, size_t length, ReplaySetup* setup);

// The length of data before the last occurrence of marker (all of data when
// it does not occur): a session that leaves the alternate screen at its end
// is replayed up to that point, where the program's own screen is still shown.
size_t replay_length_before_last(const unsigned char* data, size_t length, const char* marker);

// Puts the model into its power-on state for setup and interprets data in one
// piece, as if the child had written it.  Replies stay queued
// (pty_pending_output).
void replay_bytes(const ReplaySetup& setup, const unsigned char* data, size_t length);

// The screen as orvex-replay prints it: one line per row with trailing blanks
// removed (the scrollback first, oldest first, when asked), then
// "cursor ROW COL".  With attributes, a "renditions" section follows: the
// screen and cursor modes, then for each row that holds a cell of other than
// the default rendition one line "ROW: FIRST-LAST WORDS; ..." of its column
// runs (rows as the cursor line counts them, negative in the scrollback).
std::string replay_screen_dump(bool scrollback, bool attributes);

// The bytes with control characters in C notation (\e, \n, \r, \t, \\, \ooo).
std::string replay_escaped(const unsigned char* bytes, size_t length);
