// Mouse and focus reports without a display: the two encodings of a report,
// the tracking modes that decide which buttons, releases and moves are told,
// and the bound on what a flood of motion queues for the child.
#include <gtest/gtest.h>

#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "screen/selection.h"
#include "term/term.h"

// After gtest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>

namespace {

constexpr int FONT_WIDTH = 7, FONT_HEIGHT = 14, BORDER = 5;

// Pixel positions in the middle of a cell counted from 0.
int px(int col) { return BORDER + col * FONT_WIDTH + FONT_WIDTH / 2; }
int py(int row) { return BORDER + row * FONT_HEIGHT + FONT_HEIGHT / 2; }

void prepare(const std::string& modes) {
  reset_terminal(80, 24, 0);
  win_state.font_width = FONT_WIDTH;
  win_state.font_height = FONT_HEIGHT;
  win_state.border_width = BORDER;
  feed(modes);
  take_replies();
}

std::string encoded(const MouseReport& report, bool sgr) {
  char out[MOUSE_REPORT_SIZE];
  size_t n = encode_mouse_report(report, sgr, out);
  return std::string(out, n);
}

std::string legacy(unsigned code, int col, int row) {
  return std::string("\033[M") + static_cast<char>(32 + code) + static_cast<char>(32 + col) +
         static_cast<char>(32 + row);
}

TEST(MouseReport, EncodingsOfEachKindOfReport) {
  constexpr unsigned SHIFT = 4, META = 8, CONTROL = 16;
  struct Case {
    const char* name;
    MouseReport report;
    std::string legacy, sgr;
  } cases[] = {
      {"button 1 at the first cell", {0, 0, 1, 1, false, false}, legacy(0, 1, 1), "\033[<0;1;1M"},
      {"button 2 at column 10, row 5",
       {1, 0, 10, 5, false, false},
       legacy(1, 10, 5),
       "\033[<1;10;5M"},
      {"button 3 with Shift, Meta and Control",
       {2, SHIFT | META | CONTROL, 3, 4, false, false},
       legacy(30, 3, 4),
       "\033[<30;3;4M"},
      // The legacy release has lost its button; the SGR one keeps it.
      {"release of button 1", {0, 0, 2, 2, false, true}, legacy(3, 2, 2), "\033[<0;2;2m"},
      {"release of button 3 with Control",
       {2, CONTROL, 2, 2, false, true},
       legacy(19, 2, 2),
       "\033[<18;2;2m"},
      {"release, button untold", {3, 0, 1, 1, false, true}, legacy(3, 1, 1), "\033[<3;1;1m"},
      {"drag with button 1", {0, 0, 7, 8, true, false}, legacy(32, 7, 8), "\033[<32;7;8M"},
      {"drag with button 2 and Meta",
       {1, META, 7, 8, true, false},
       legacy(41, 7, 8),
       "\033[<41;7;8M"},
      {"motion with no button", {3, 0, 7, 8, true, false}, legacy(35, 7, 8), "\033[<35;7;8M"},
      {"wheel up", {64, 0, 4, 2, false, false}, legacy(64, 4, 2), "\033[<64;4;2M"},
      {"wheel down with Control",
       {65, CONTROL, 1, 1, false, false},
       legacy(81, 1, 1),
       "\033[<81;1;1M"},
      {"button 8", {128, 0, 1, 1, false, false}, legacy(128, 1, 1), "\033[<128;1;1M"},
      {"a high code stops at 255 in a byte",
       {250, SHIFT | CONTROL, 2, 2, false, false},
       std::string("\033[M\xff\x22\x22"),
       "\033[<270;2;2M"},
      // One byte carries 32 plus the cell: 223 is the last cell it can.
      {"column 222", {0, 0, 222, 1, false, false}, legacy(0, 222, 1), "\033[<0;222;1M"},
      {"row 223", {0, 0, 1, 223, false, false}, legacy(0, 1, 223), "\033[<0;1;223M"},
      {"column 224", {0, 0, 224, 1, false, false}, "", "\033[<0;224;1M"},
      {"column 230", {0, 0, 230, 3, false, false}, "", "\033[<0;230;3M"},
      {"row 230, a release", {0, 0, 3, 230, false, true}, "", "\033[<0;3;230m"},
      {"motion at column 1000", {0, 0, 1000, 1000, true, false}, "", "\033[<32;1000;1000M"},
      {"far past any window", {0, 0, INT32_MAX, 1, false, false}, "", "\033[<0;2147483647;1M"},
      {"no cell 0", {0, 0, 0, 5, false, false}, "", ""},
      {"no negative row", {0, 0, 5, -1, false, false}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.report, false), c.legacy);
    EXPECT_EQ(encoded(c.report, true), c.sgr);
    // Never a control byte inside a report.
    for (unsigned char byte : encoded(c.report, false) + encoded(c.report, true))
      EXPECT_TRUE(byte == 0x1B || byte >= 0x20) << static_cast<int>(byte);
  }
}

XButtonEvent button_event(int type, unsigned button, unsigned state, int col, int row) {
  XButtonEvent event = {};
  event.type = type;
  event.button = button;
  event.state = state;
  event.x = px(col);
  event.y = py(row);
  return event;
}

XMotionEvent motion_event(unsigned state, int col, int row) {
  XMotionEvent event = {};
  event.type = MotionNotify;
  event.state = state;
  event.x = px(col);
  event.y = py(row);
  return event;
}

void press(unsigned button, unsigned state, int col, int row) {
  XButtonEvent event = button_event(ButtonPress, button, state, col, row);
  report_mouse(&event);
}
void release(unsigned button, int col, int row) {
  XButtonEvent event = button_event(ButtonRelease, button, 0, col, row);
  report_mouse(&event);
}
void move(unsigned state, int col, int row) {
  XMotionEvent event = motion_event(state, col, row);
  report_mouse_motion(&event);
}

// A drag as the event dispatch hands it over, in each tracking mode and form.
TEST(MouseReport, DragsAndMotionUnderEachMode) {
  struct Case {
    const char* modes;
    std::string bytes;
  } cases[] = {
      // Press at column 2, a move inside the cell (nothing), two moves to
      // new cells, a move back into the same cell (nothing), the release.
      {"\033[?1002h", legacy(0, 3, 2) + legacy(32, 4, 2) + legacy(32, 4, 3) + legacy(3, 4, 3)},
      {"\033[?1002h\033[?1006h", "\033[<0;3;2M\033[<32;4;2M\033[<32;4;3M\033[<0;4;3m"},
      {"\033[?1003;1006h", "\033[<0;3;2M\033[<32;4;2M\033[<32;4;3M\033[<0;4;3m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    prepare(c.modes);
    press(Button1, 0, 2, 1);
    move(Button1Mask, 2, 1);
    move(Button1Mask, 3, 1);
    move(Button1Mask, 3, 2);
    move(Button1Mask, 3, 2);
    release(Button1, 3, 2);
    EXPECT_EQ(take_replies(), c.bytes);
  }

  // Without a button only any-event tracking reports motion, as button 3.
  prepare("\033[?1002;1006h");
  move(0, 5, 5);
  EXPECT_EQ(take_replies(), "");
  prepare("\033[?1003;1006h");
  move(0, 5, 5);
  move(0, 5, 5);
  move(ShiftMask | ControlMask, 6, 5);
  move(Button3Mask | Mod1Mask, 7, 5);
  move(Button2Mask | Button3Mask, 8, 5);
  EXPECT_EQ(take_replies(), "\033[<35;6;6M\033[<55;7;6M\033[<42;8;6M\033[<33;9;6M");

  // Left of the window a drag reports the first cell, once; past the legacy
  // limit nothing, in the SGR form the cell itself.
  prepare("\033[?1002h");
  move(Button1Mask, -3, 0);
  move(Button1Mask, -9, 0);
  move(Button1Mask, 240, 0);
  EXPECT_EQ(take_replies(), legacy(32, 1, 1));
  feed("\033[?1006h");
  move(Button1Mask, 239, 0);
  EXPECT_EQ(take_replies(), "\033[<32;240;1M");
}

// The wheel and the X10 presses in either form; releases with their button.
TEST(MouseReport, PressesReleasesAndTheWheelInTheSgrForm) {
  prepare("\033[?1000;1006h");
  press(Button4, 0, 0, 0);
  press(Button5, ControlMask, 9, 9);
  press(Button3, ShiftMask, 1, 1);
  release(Button3, 1, 1);
  XButtonEvent untold = button_event(0, AnyButton, 0, 0, 0);
  report_mouse(&untold);
  EXPECT_EQ(take_replies(), "\033[<64;1;1M\033[<81;10;10M\033[<6;2;2M\033[<2;2;2m\033[<3;1;1m");
  // Leaving the SGR form returns to the legacy bytes.
  feed("\033[?1006l");
  press(Button4, 0, 2, 3);
  EXPECT_EQ(take_replies(), legacy(64, 3, 4));
}

TEST(MouseReport, FocusReportsOnlyUnderMode1004) {
  prepare("");
  report_focus(true);
  EXPECT_EQ(take_replies(), "");
  feed("\033[?1004h");
  report_focus(false);
  report_focus(true);
  EXPECT_EQ(take_replies(), "\033[O\033[I");
  feed("\033[?1004l");
  report_focus(false);
  EXPECT_EQ(take_replies(), "");
}

// However far the pointer flies while the child reads nothing, the motion
// it queues stays within the reply bound, and a click after it still goes.
TEST(MouseReport, AFloodOfMotionIsBounded) {
  prepare("\033[?1003;1006h");
  for (int i = 0; i < 20000; i++) move(0, 10 + i % 150, 1 + (i / 150) % 20);
  size_t queued = 0;
  pty_pending_output(&queued);
  EXPECT_LE(queued, REPLY_QUEUE_LIMIT);
  EXPECT_GT(queued, REPLY_QUEUE_LIMIT - MOUSE_REPORT_SIZE);
  press(Button1, 0, 0, 0);
  release(Button1, 0, 0);
  const std::string click = "\033[<0;1;1M\033[<0;1;1m";
  std::string bytes = take_replies();
  ASSERT_GT(bytes.size(), click.size());
  EXPECT_EQ(bytes.substr(bytes.size() - click.size()), click);
}

}  // namespace
