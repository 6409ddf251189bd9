// What pointer presses, releases and drags on the scrollbar window do: page or
// drag the view, hold an arrow for the auto-repeat, or, while an application
// asks for mouse reports, send it the keys that stand for them.
#include <X11/Xlib.h>

#include <cstddef>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "support/effects.h"

int scrollbar_grab_offset = 0;

namespace {

inline constexpr int ARROW_REPEAT_DELAY = 40;  // loop passes before a held arrow repeats

void send(const char* bytes, size_t length) {
  pty_write_as(WriteCause::Pointer, reinterpret_cast<const unsigned char*>(bytes), length);
}

// The view moved: the loop's idle pass redraws the screen and the anchor.
void view_moved() { screen_current = 0; }

void report_press(int y, unsigned button) {
  if (y < scrollbar.trough_top)
    send("\033[A", 3);
  else if (y > scrollbar.trough_bottom)
    send("\033[B", 3);
  else if (button == Button1)
    send("\033[6~", 4);
  else if (button == Button2)
    send("\f", 1);
  else if (button == Button3)
    send("\033[5~", 4);
}

// A press on an arrow pages one line and holds the arrow when the view moved.
void press_arrow(int direction, int16_t held) {
  arrow_repeat_countdown = ARROW_REPEAT_DELAY;
  if (view_page(direction, 1) != 0) {
    scrollbar.state = held;
    view_moved();
  }
}

// Moves the view so that the anchor's top lies grab_offset above y.
void follow_pointer(int y) {
  if (view_set_from_trough(y - scrollbar.trough_top - scrollbar_grab_offset,
                           scrollbar.trough_bottom - scrollbar.trough_top) != 0)
    view_moved();
}

}  // namespace

void scrollbar_button_press(XButtonEvent* ev, unsigned report_mode) {
  if (scrollbar.state == SB_HIDDEN) return;
  scrollbar.state = SB_IDLE;
  int y = ev->y;
  if (report_mode != 0) {
    report_press(y, ev->button);
    return;
  }
  if (y < scrollbar.trough_top) {
    press_arrow(0, SB_UP_HELD);
    return;
  }
  if (y > scrollbar.trough_bottom) {
    press_arrow(1, SB_DOWN_HELD);
    return;
  }
  switch (ev->button) {
    case Button2:
      scrollbar_grab_offset = (scrollbar.anchor_bottom - scrollbar.anchor_top) / 2;
      if (y < scrollbar.anchor_top || y > scrollbar.anchor_bottom) follow_pointer(y);
      scrollbar.state = SB_DRAGGING;
      break;
    case Button1:
      scrollbar_grab_offset = y - scrollbar.anchor_top;
      if (scrollbar_grab_offset < 1) scrollbar_grab_offset = 1;
      [[fallthrough]];
    case Button3: {
      int page = win_state.nrow - 1;
      if (y < scrollbar.anchor_top) {
        if (view_page(0, page) != 0) view_moved();
      } else if (y > scrollbar.anchor_bottom) {
        if (view_page(1, page) != 0) view_moved();
      } else {
        scrollbar.state = SB_DRAGGING;
      }
      break;
    }
    default:
      break;
  }
}

void scrollbar_button_release() {
  scrollbar_grab_offset = 0;
  if (scrollbar.state == SB_UP_HELD || scrollbar.state == SB_DOWN_HELD) {
    scrollbar.state = SB_IDLE;
    scrollbar_draw(0);
  }
}

void scrollbar_motion(XMotionEvent* ev) {
  if (scrollbar.state != SB_DRAGGING) return;
  int y = ev->y;
  if (dpy != nullptr && scrollbar.window != 0) {
    // The latest pointer position wins over every queued motion.
    XEvent later;
    while (XCheckTypedWindowEvent(dpy, scrollbar.window, MotionNotify, &later)) {
    }
    Window root, child;
    int root_x, root_y, win_x, win_y;
    unsigned mask;
    if (XQueryPointer(dpy, scrollbar.window, &root, &child, &root_x, &root_y, &win_x, &win_y,
                      &mask))
      y = win_y;
  }
  view_set_from_trough(y - scrollbar.trough_top - scrollbar_grab_offset,
                       scrollbar.trough_bottom - scrollbar.trough_top);
  refresh_screens = 0;
  lines_since_refresh = 0;
  screen_refresh(refresh_mode);
  scrollbar_draw(scrollbar_grab_offset);
}
