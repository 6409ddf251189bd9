// The X event dispatch: every event taken off the queue is routed from here to
// the part of the terminal it concerns.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstdlib>

#include "core/main.h"
#include "input/command.h"
#include "menubar/menubar.h"
#include "menubar/menubar_draw.h"
#include "pixmap/pixmap.h"
#include "pty/pty.h"
#include "screen/screen.h"
#include "screen/selection.h"
#include "scrollbar/scrollbar.h"
#include "term/term.h"
#include "xwin/xwin.h"

char* big_font_key_name = nullptr;
char* small_font_key_name = nullptr;

int click_count = 0;
Time last_button_time = 0;
int last_button = 0;
unsigned mouse_bypass = 0;

// The last press was a Control+click on the text window, which only raises
// and focuses the terminal: its release is no report of its own either.
static bool focus_click = false;

inline constexpr Time MULTI_CLICK_MS = 500;
inline constexpr Time MOTION_DELAY_MS = 50;
// Lines one wheel turn moves the view; with Shift it moves a page.
inline constexpr int WHEEL_LINES = 5;

// Buttons 4 to 7 are wheel turns (up, down, left, right): each is a press
// that the server follows with its release at once.
static bool is_wheel(unsigned button) { return button >= Button4 && button <= 7; }

static bool our_window(Window w) {
  return w != 0 && (w == win_state.parent_window || w == win_state.text_window ||
                    w == menubar_window || w == scrollbar.window);
}

// The mouse-report modes in force for the current press: none while Shift or
// Meta bypasses them.
static unsigned report_modes_for(unsigned bypass) {
  return bypass ? 0 : private_modes & MODE_MOUSE_TRACKING;
}
static unsigned report_modes() { return report_modes_for(mouse_bypass); }

// A wheel turn on the text window: reported to a child that takes mouse
// reports, else the vertical wheel scrolls the view; on the scrollbar it
// scrolls unless reports are on (then the scrollbar's own reports hold,
// and false is returned).  It leaves the state of the other buttons alone,
// so turning the wheel in the middle of a drag or between two clicks
// changes neither the drag's bypass nor the click count.
static bool wheel_press(XButtonEvent* ev, bool on_text) {
  unsigned r = report_modes_for(ev->state & (ShiftMask | Mod1Mask));
  if (r != 0) {
    if (!on_text) return false;
    if (r & MODE_MOUSE_X10) ev->state = 0;
    report_mouse(ev);
    return true;
  }
  if (ev->button == Button4 || ev->button == Button5) {
    int lines = (ev->state & ShiftMask) ? win_state.nrow - 1 : WHEEL_LINES;
    if (view_page(ev->button == Button4 ? 0 : 1, lines) != 0) screen_current = 0;
  }
  return true;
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
    desktop_listen();
    return;
  }
  drop_queued_exposures(w);
  if (w == scrollbar.window && scrollbar.state != SB_HIDDEN) {
    scrollbar.state = SB_IDLE;
    scrollbar_draw(0);
  }
  if (w == menubar_window && menubar_visible) draw_menubar();
  desktop_listen();
}

static void handle_button_press(XButtonEvent* ev) {
  if (opt_flags & OPT_BORDERLESS)
    XSetInputFocus(dpy, RootWindow(dpy, DefaultScreen(dpy)), RevertToNone, CurrentTime);
  bool control_on_text = (ev->state & ControlMask) && ev->window == win_state.text_window;
  bool on_text = ev->window == win_state.text_window && ev->subwindow == None;
  bool on_scrollbar = ev->window == scrollbar.window && scrollbar.state != SB_HIDDEN;
  // Control with the wheel raises the window as with any button.
  if (!control_on_text && is_wheel(ev->button) && (on_text || on_scrollbar) &&
      wheel_press(ev, on_text))
    return;
  focus_click = control_on_text;
  if (focus_click) {
    xw_focus_and_raise();
    return;
  }
  mouse_bypass = ev->state & (ShiftMask | Mod1Mask);
  unsigned r = report_modes();

  if (ev->window == win_state.text_window && ev->subwindow == None) {
    if (r != 0) {
      if (r & MODE_MOUSE_X10) ev->state = 0;
      click_count = 1;
      report_mouse(ev);
    } else if (ev->button == Button1) {
      if (last_button == 1 && ev->time - last_button_time < MULTI_CLICK_MS)
        click_count++;
      else
        click_count = 1;
      sel_click(click_count, ev->x, ev->y);
      last_button = 1;
    } else if (ev->button == Button3) {
      if (last_button == 3 && ev->time - last_button_time < MULTI_CLICK_MS)
        sel_rotate(ev->x, ev->y);
      else
        sel_extend(ev->x, ev->y, 1);
      last_button = 3;
    }
    last_button_time = ev->time;
    return;
  }
  if (ev->window == scrollbar.window && scrollbar.state != SB_HIDDEN) {
    scrollbar_button_press(ev, r);
    return;
  }
  if (ev->window == menubar_window) menubar_event(reinterpret_cast<XEvent*>(ev));
}

static void handle_button_release(XButtonEvent* ev) {
  if (!our_window(ev->window)) return;
  // A wheel turn is whole at its press: its release ends no drag, hold or report.
  if (is_wheel(ev->button) && ev->window != menubar_window) return;
  unsigned r = report_modes();
  scrollbar_button_release();
  if (ev->window == win_state.text_window) {
    if (ev->subwindow != None) return;
    if (r != 0) {
      // Every mode but X10 reports releases, without modifiers; the SGR
      // form tells the button as well.
      if (!(r & MODE_MOUSE_X10) && !focus_click) {
        ev->state = mouse_bypass;
        report_mouse(ev);
      }
      return;
    }
    bool modes_on = (private_modes & MODE_MOUSE_TRACKING) != 0;
    if (modes_on && ev->button == Button1 && click_count <= 1) sel_extend(ev->x, ev->y, 0);
    if (ev->button == Button1 || ev->button == Button3)
      sel_finish(ev->time);
    else if (ev->button == Button2)
      sel_request_paste(ev->time, ev->x, ev->y);
    return;
  }
  if (ev->window == menubar_window) menubar_event(reinterpret_cast<XEvent*>(ev));
}

// The newest queued motion of the text window stands for all of them: its
// position, time and buttons count.
static void take_newest_motion(XMotionEvent* ev) {
  XEvent later;
  while (XCheckTypedWindowEvent(dpy, win_state.text_window, MotionNotify, &later))
    *ev = later.xmotion;
}

// Under button-event and any-event tracking the text window's motion goes to
// the child, unless the press of the drag bypassed the reports (or, with no
// button held, Shift or Meta is held now, as on the way to a Shift+click):
// then it selects as usual.
static bool pointer_motion_reported(XMotionEvent* ev) {
  if (!(private_modes & (MODE_MOUSE_BUTTON_EVENT | MODE_MOUSE_ANY_EVENT))) return false;
  unsigned held = ev->state & (Button1Mask | Button2Mask | Button3Mask);
  unsigned bypass = held ? mouse_bypass : ev->state & (ShiftMask | Mod1Mask);
  if (bypass != 0) return false;
  take_newest_motion(ev);
  // A Control+click only raised the window: its drag is no report either.
  if (!(held && focus_click)) report_mouse_motion(ev);
  return true;
}

static void handle_motion(XMotionEvent* ev) {
  if (ev->window == menubar_window) {
    menubar_event(reinterpret_cast<XEvent*>(ev));
    return;
  }
  if (!our_window(ev->window)) return;
  if (ev->window == win_state.text_window && pointer_motion_reported(ev)) return;
  if (report_modes() != 0) return;
  if (ev->window == win_state.text_window && (ev->state & (Button1Mask | Button3Mask))) {
    take_newest_motion(ev);
    Window root, child;
    int root_x, root_y, x, y;
    unsigned mask;
    if (!XQueryPointer(dpy, win_state.text_window, &root, &child, &root_x, &root_y, &x, &y, &mask))
      return;
    if (ev->time - last_button_time > MOTION_DELAY_MS)
      sel_extend(x, y, (ev->state & Button3Mask) ? 1 : 0);
    return;
  }
  if (ev->window == scrollbar.window) scrollbar_motion(ev);
}

static void handle_reparent(XReparentEvent* ev) {
  if (!(opt_flags & OPT_WATCH_DESKTOP)) return;
  if (ev->window == win_state.parent_window) {
    if (win_state.watched_ancestor[0] != None)
      XSelectInput(dpy, win_state.watched_ancestor[0], NoEventMask);
    win_state.watched_ancestor[0] = ev->parent;
    XSelectInput(dpy, ev->parent, StructureNotifyMask | SubstructureNotifyMask);
    return;
  }
  desktop_reparented(ev->window);
}

void dispatch_x_event(XEvent* event) {
  Window w = event->xany.window;
  switch (event->type) {
    case KeyPress:
      if (exit_on_key) exit(0);
      if (our_window(w)) translate_key(&event->xkey);
      break;
    case ButtonPress:
      if (our_window(w)) handle_button_press(&event->xbutton);
      break;
    case ButtonRelease:
      handle_button_release(&event->xbutton);
      break;
    case MotionNotify:
      handle_motion(&event->xmotion);
      break;
    case FocusIn:
      if (our_window(w) && win_state.focus == 0) {
        win_state.focus = 1;
        draw_menubar();
        report_focus(true);
      }
      break;
    case FocusOut:
      if (our_window(w) && win_state.focus == 1) {
        win_state.focus = 0;
        draw_menubar();
        report_focus(false);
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
    case ReparentNotify:
      handle_reparent(&event->xreparent);
      break;
    case ConfigureNotify:
      if (!our_window(w)) break;
      if (opt_flags & (OPT_TRANS | OPT_VIEWPORT_MODE)) {
        render_image_slot(win_state.text_window, background_image, background_slot,
                          SLOT_BACKGROUND);
        screen_area_exposed(0, 0, win_state.width + 2 * win_state.border_width,
                            win_state.height + 2 * win_state.border_width);
      }
      handle_configure();
      draw_menubar();
      break;
    case PropertyNotify:
      // Selections too large for one request move on with their properties.
      if (sel_property_changed(&event->xproperty)) break;
      desktop_property_changed(event->xproperty.atom);
      break;
    case SelectionClear:
      sel_cleared(&event->xselectionclear);
      break;
    case SelectionRequest:
      sel_answer_request(&event->xselectionrequest);
      break;
    case SelectionNotify:
      sel_paste_notify(&event->xselection);
      break;
    case ClientMessage:
      // The window manager's close request hangs up the child's process
      // group; the terminal ends when the child has gone.  Without a child
      // there is no group: -0 would be the terminal's own.
      if (our_window(w) && event->xclient.format == 32 && wm_delete_atom != None &&
          static_cast<Atom>(event->xclient.data.l[0]) == wm_delete_atom && child_pid > 0)
        kill(-child_pid, SIGHUP);
      break;
    case DestroyNotify:
      // A requestor of our selection that has gone takes its transfer along.
      sel_window_destroyed(event->xdestroywindow.window);
      // Another client destroyed the top-level window (our own windows are
      // destroyed only with the connection at exit).
      if (event->xdestroywindow.window == win_state.parent_window &&
          win_state.parent_window != None)
        on_top_window_destroyed();
      break;
    case MappingNotify:
      XRefreshKeyboardMapping(&event->xmapping);
      forget_numlock_mask();
      break;
    default:
      break;
  }
}
