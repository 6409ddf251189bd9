// The terminal driven like a user drives it: xdotool's key and pointer events
// through the server, a child that records every byte it receives raw, and
// the cell geometry that turns screen cells into pointer positions.
#pragma once

#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "x_session.h"

// The font and border the input tests ask for, so a cell has a known place.
inline constexpr int CELL_WIDTH = 7;
inline constexpr int CELL_HEIGHT = 14;
inline constexpr int TEXT_BORDER = 5;
// The options that give the terminal that geometry.
std::vector<std::string> cell_options();
// The centre of a cell, in pixels of the text window.
int cell_x(int col);
int cell_y(int row);

// Runs a program found along PATH with standard input and output on
// /dev/null; true when it ended with status 0 within the bound.
bool run_ok(const std::vector<std::string>& argv, const std::string& display);
// xdotool with the given command chain on the display.
bool xdo(const std::string& display, const std::vector<std::string>& args);
// The full path of a program along PATH, or "" when there is none.
std::string find_program(const std::string& name);

// Whether any pixel of a text row differs from the window's background.
bool row_has_ink(Display* d, Window text_window, int row);

// The terminal with a child that puts its tty in raw mode without echo,
// writes a prelude to the terminal and then records every byte it receives.
class RecordingTerminal {
 public:
  // The prelude (modes, text) is followed by a status request whose reply
  // is the first thing recorded: once it is there, the prelude has been
  // interpreted and typing can start.
  bool start(const std::string& display, const std::vector<std::string>& options,
             const std::string& prelude, const EnvChanges& extra = {});
  // Runs an xdotool chain and waits until at least expected_length new bytes
  // have arrived; returns every byte that arrived since the last call.
  std::string after(const std::vector<std::string>& xdotool_args, size_t expected_length);
  Window parent() const { return parent_; }
  Window text() const { return text_; }
  const std::string& display() const { return display_; }
  OrvexProcess& process() { return process_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  OrvexProcess process_;
  std::string display_;
  size_t used_ = 0;
  Window parent_ = 0, text_ = 0;
};

// bash without start files in the terminal (cell_options and options), in
// dir: each prompt adds a line to dir/prompts and the history goes to
// dir/history.  Returns the top-level window once the shell is about to
// start, or 0 when that did not happen in time.
Window start_bash(OrvexProcess& orvex, const std::string& display, const TempDir& dir,
                  const std::vector<std::string>& options = {});

// Gives the keyboard focus to a window and waits until the server says so.
bool focus_window(Display* d, Window w);
