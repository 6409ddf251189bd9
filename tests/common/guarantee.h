// The trust guarantee, checked on what one input fed as child output made the
// terminal do: only well-formed replies reach the child, no file is written
// but the menu dump, no process starts, standard error grows by a bounded
// number of lines, and the model's work is bounded by the input's length.
// The unit tests and the fuzz targets share these checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/effects.h"
#include "support/misc.h"

// Lines one input may add to standard error: a burst's texts, each of at
// most two lines (some prescribed texts end in a line feed of their own), and
// the line that counts the rest.
inline constexpr size_t GUARANTEE_MESSAGE_LINES = 2 * MESSAGE_BURST_LINES + 1;

// Work per byte of input, bounds chosen from the fuzz targets' measured worst
// cases (ORVEX_FUZZ_WORK=1 prints each input's figures) with room to spare:
// - cells written or cleared, per cell of the screen and its scrollback plus
//   one row: at most 0.75 measured (a whole-screen erase is one short CSI);
// - rows moved or scrolled, per row of the screen (the scrollback is a ring
//   and costs nothing): at most 0.78 measured, a line feed at the bottom of a
//   scroll region moving the region's rows;
// - menu objects looked through, whatever the screen: about 200 measured (a
//   separator's removal or a top-level menu's lookup walks up to 1024 items
//   or menus for a command of a few bytes); a walk that grows with the input
//   beyond the per-menu limit is the finding.
inline constexpr uint64_t GUARANTEE_CELLS_PER_BYTE = 2;
inline constexpr uint64_t GUARANTEE_ROWS_PER_BYTE = 2;
inline constexpr uint64_t GUARANTEE_ITEMS_PER_BYTE = 512;

// Whether bytes are a series of the interpreter's replies of fixed form
// (device attributes, status and cursor reports, the graphics answer);
// empty when they are, else what is wrong.
std::string reply_breach(const std::string& bytes);

// What the guarantee allows beyond replies.
struct GuaranteeScope {
  bool user_events = false;  // menu choices were made: Menu writes and injected bytes may occur
};

// The first breach of the guarantee in the log, or empty.
std::string effects_breach(const EffectLog& log, const GuaranteeScope& scope = {});

// The largest screen an input ran on.
struct ScreenSize {
  int ncol, nrow, save_lines;
};

// The work bound for an input of length bytes on a screen of at most that
// size; empty when the work stays within it.
std::string work_breach(const WorkCounts& work, size_t length, const ScreenSize& screen);

// A process started by anything in this one (a library included) and not
// yet reaped; empty when there is none.
std::string child_process_breach();

// The difference of two counts.
WorkCounts work_since(const WorkCounts& before);

// Printable form of bytes for a report (controls in caret form).
std::string shown_bytes(const std::string& bytes);
