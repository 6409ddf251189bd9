// The X event dispatch: every event taken off the queue is routed from here to
// the part of the terminal it concerns.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstdlib>

#include "core/main.h"
#include "input/command.h"
#include "menubar/menubar.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "xwin/xwin.h"

char* big_font_key_name = nullptr;
char* small_font_key_name = nullptr;

static bool our_window(Window w) {
  return w != 0 && (w == win_state.parent_window || w == win_state.text_window ||
                    w == menubar_window || w == scrollbar.window);
}

// Takes the further queued Expose and GraphicsExpose events of a window off
// the queue: one redraw covers them all.
static void drop_queued_exposures(Window w) {
  XEvent ev;
  while (XCheckTypedWindowEvent(dpy, w, Expose, &ev) ||
         XCheckTypedWindowEvent(dpy, w, GraphicsExpose, &ev)) {
  }
}

static void handle_expose(XEvent* event) {
  Window w = event->xany.window;
  if (w == win_state.text_window) {
    if (event->type == Expose)
      screen_area_exposed(event->xexpose.x, event->xexpose.y, event->xexpose.width,
                          event->xexpose.height);
    else
      screen_area_exposed(event->xgraphicsexpose.x, event->xgraphicsexpose.y,
                          event->xgraphicsexpose.width, event->xgraphicsexpose.height);
    return;
  }
  drop_queued_exposures(w);
  if (w == scrollbar.window && scrollbar.state != SB_HIDDEN) {
    scrollbar.state = SB_IDLE;
    scrollbar_draw(0);
  }
  if (w == menubar_window && menubar_visible) draw_menubar();
  // With a watched desktop the background source's property changes are
  // selected here once transparency exists.
}

void dispatch_x_event(XEvent* event) {
  Window w = event->xany.window;
  switch (event->type) {
    case KeyPress:
      if (exit_on_key) exit(0);
      if (!our_window(w)) break;
      // Key translation is called here.
      break;
    case FocusIn:
      if (our_window(w) && win_state.focus == 0) {
        win_state.focus = 1;
        draw_menubar();
      }
      break;
    case FocusOut:
      if (our_window(w) && win_state.focus == 1) {
        win_state.focus = 0;
        draw_menubar();
      }
      break;
    case Expose:
    case GraphicsExpose:
      if (our_window(w)) handle_expose(event);
      break;
    case VisibilityNotify:
      if (!our_window(w)) break;
      switch (event->xvisibility.state) {
        case VisibilityUnobscured:
          refresh_mode = 8;
          break;
        case VisibilityPartiallyObscured:
          refresh_mode = 4;
          break;
        default:
          refresh_mode = 0;
          break;
      }
      break;
    case ConfigureNotify:
      if (!our_window(w)) break;
      // With transparency or a viewport image the background is re-rendered
      // here once images exist.
      handle_configure();
      draw_menubar();
      break;
    case ClientMessage:
      // The window manager's close request hangs up the child's process
      // group; the terminal ends when the child has gone.  Without a child
      // there is no group: -0 would be the terminal's own.
      if (our_window(w) && event->xclient.format == 32 && wm_delete_atom != None &&
          static_cast<Atom>(event->xclient.data.l[0]) == wm_delete_atom && child_pid > 0)
        kill(-child_pid, SIGHUP);
      break;
    case MappingNotify:
      XRefreshKeyboardMapping(&event->xmapping);
      break;
    default:
      // Buttons, motion, selections and desktop changes are routed here with
      // the selection, scrollbar and background handling.
      break;
  }
}
