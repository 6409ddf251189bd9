// The X event dispatch: every event taken off the queue is routed from here to
// the part of the terminal it concerns.
#include <X11/Xlib.h>
#include <signal.h>

#include "input/command.h"

char* big_font_key_name = nullptr;
char* small_font_key_name = nullptr;

void dispatch_x_event(XEvent* event) {
  switch (event->type) {
    case ClientMessage:
      // The window manager's close request hangs up the child's process
      // group; the terminal ends when the child has gone.  Without a child
      // there is no group: -0 would be the terminal's own.
      if (event->xclient.format == 32 && wm_delete_atom != None &&
          static_cast<Atom>(event->xclient.data.l[0]) == wm_delete_atom && child_pid > 0)
        kill(-child_pid, SIGHUP);
      break;
    default:
      // Keys, buttons, motion, exposures, visibility, focus, configuration,
      // selections and desktop changes are routed here by the event layer.
      break;
  }
}
