// The pointer on the menubar: opening menus from the bar, following the
// pointer through menus and submenus, choosing items, pressing the arrow
// buttons and dragging the terminal window by the bar.
#include <X11/Xlib.h>

#include "core/main.h"
#include "input/command.h"
#include "menubar/menubar.h"
#include "menubar/menubar_draw.h"
#include "support/effects.h"

namespace {

// The presses since the last release started a drag of the window.
bool dragging = false;

// Bounds the re-tracking after a menu opened or closed under the pointer.
inline constexpr int TRACK_LIMIT = 16;

void store_point(XEvent* event, int x, int y) {
  if (event->type == MotionNotify) {
    event->xmotion.x = x;
    event->xmotion.y = y;
  } else {
    event->xbutton.x = x;
    event->xbutton.y = y;
  }
}
int event_x(const XEvent* event) {
  return event->type == MotionNotify ? event->xmotion.x : event->xbutton.x;
}
int event_y(const XEvent* event) {
  return event->type == MotionNotify ? event->xmotion.y : event->xbutton.y;
}

bool query_pointer(Window w, int* root_x, int* root_y, int* x, int* y) {
  Window root, child;
  unsigned mask;
  return XQueryPointer(dpy, w, &root, &child, root_x, root_y, x, y, &mask) != 0;
}

bool is_action(const MenuItem* item) {
  return item->entry.type == MenuToChild || item->entry.type == MenuToTerminal;
}

// Unmarks the open menu's selected item.
void erase_selected(Menu* menu) {
  MenuItem* old = menu->selected;
  if (old == nullptr) return;
  int y = menu_item_top(menu, old);
  draw_item_box(y, 0);
  if (old->entry.type == MenuCascade) draw_submenu_mark(menu->w, y, +1);
}

// Whether the root point lies on the right half of the cascade item in
// menu's parent that opens menu: there the parent would open it again at once.
bool on_opening_item(const Menu* menu, int root_x, int root_y) {
  const Menu* parent = menu->parent;
  if (parent == nullptr || parent->window == 0) return false;
  int x, y;
  menu_screen_position(parent, &x, &y);
  int px = root_x - x, py = root_y - y;
  MenuItem* item = menu_item_at(parent, px, py, nullptr);
  return item != nullptr && item->entry.type == MenuCascade && item->entry.menu == menu &&
         px > parent->w / 2 && py > 0;
}

// The root position of the window the window manager moves: the frame
// around the top-level window, or the window itself without a frame.
bool window_root_position(int* x, int* y) {
  Window w = win_state.parent_window;
  for (;;) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &up, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (up == root || up == None) break;
    w = up;
  }
  Window root;
  unsigned width, height, border, depth;
  return XGetGeometry(dpy, w, &root, x, y, &width, &height, &border, &depth) != 0;
}

void open_top_menu(Menu* menu) {
  if (menu == open_menu) return;
  close_all_menus();
  open_menu = menu;
  show_open_menu();
}

void press_arrow(int i) {
  static const char letters[4] = {'l', 'u', 'd', 'r'};
  draw_bar_arrows(letters[i], -1);
  menu_pause();
  draw_bar_arrows(letters[i], +1);
  if (CurrentBar != nullptr && run_action(&CurrentBar->arrows[i]) == 0) return;
  const ArrowString& s = default_arrow_strings[i];
  pty_write_as(WriteCause::Menu, reinterpret_cast<const unsigned char*>(s.str), s.length);
}

void follow_drag() {
  if (!dragging || open_menu != nullptr || !(opt_flags & OPT_MENUBAR_MOVE)) return;
  int root_x, root_y, x, y;
  if (!query_pointer(menubar_window, &root_x, &root_y, &x, &y)) return;
  if (root_x == drag_pointer_x && root_y == drag_pointer_y) return;
  drag_window_x += root_x - drag_pointer_x;
  drag_window_y += root_y - drag_pointer_y;
  XMoveWindow(dpy, win_state.parent_window, drag_window_x, drag_window_y);
  drag_pointer_x = root_x;
  drag_pointer_y = root_y;
}

}  // namespace

int track_open_menu(XEvent* event) {
  Menu* menu = open_menu;
  if (menu == nullptr || menu->window == 0 || dpy == nullptr) return 0;
  int root_x, root_y, px, py;
  if (!query_pointer(menu->window, &root_x, &root_y, &px, &py)) return 0;
  store_point(event, px, py);

  if (menu->parent != nullptr && (px < 0 || py < 0) && !on_opening_item(menu, root_x, root_y)) {
    close_menu_level();
    return 1;
  }

  int item_y = 0;
  MenuItem* item = menu_item_at(menu, px, py, &item_y);
  const bool release = event->type == ButtonRelease;

  if (release) {
    // The release chooses only the item that the pointer's motion marked: a
    // menu that opened under a still pointer (one taller than the screen
    // covers the bar) must not run what happens to lie under a plain click
    // on its title.  Nothing stays open once the grab has ended.
    if (item != nullptr && is_action(item) && menu->selected == item) {
      draw_item_box(item_y, -1);
      menu_pause();
      close_all_menus();
      run_action(&item->entry);
    } else {
      close_all_menus();
    }
    return 0;
  }

  if (menu->selected != nullptr) {
    if (menu->selected == item) {
      if (item->entry.type != MenuCascade) return 0;
    } else {
      erase_selected(menu);
    }
  }
  menu->selected = item;
  if (item == nullptr) return 0;
  if (item->entry.type != MenuLabel) draw_item_box(item_y, +1);
  if (item->entry.type == MenuCascade) {
    draw_submenu_mark(menu->w, item_y, -1);
    if (px > menu->w / 2 && py > 0 && item->entry.menu != nullptr) {
      open_menu = item->entry.menu;
      show_open_menu();
      return 1;
    }
  }
  return 0;
}

void handle_bar_pointer(XEvent* event) {
  if (dpy == nullptr) return;
  const int x = event_x(event), y = event_y(event);
  Menu* menu = menu_at_bar_point(x, y);
  switch (event->type) {
    case ButtonRelease:
      close_all_menus();
      return;
    case ButtonPress:
      if (menu != nullptr) {
        open_top_menu(menu);
        return;
      }
      if (arrows_x != 0 && x >= arrows_x) {
        int i = arrow_at_bar_point(x);
        if (i >= 0)
          press_arrow(i);
        else
          follow_drag();  // between the arrows: as a motion there
        return;
      }
      if (open_menu == nullptr && (opt_flags & OPT_MENUBAR_MOVE)) {
        if (!window_root_position(&drag_window_x, &drag_window_y)) return;
        // Where the press happened, not where the pointer is by now: a quick
        // drag may already have moved on.
        drag_pointer_x = event->xbutton.x_root;
        drag_pointer_y = event->xbutton.y_root;
        dragging = true;
      }
      return;
    case MotionNotify:
      if (menu != nullptr)
        open_top_menu(menu);
      else
        follow_drag();
      return;
    default:
      if (menu != nullptr) open_top_menu(menu);
      return;
  }
}

void menubar_event(XEvent* event) {
  if (dpy == nullptr || menubar_window == 0) return;
  switch (event->type) {
    case ButtonRelease:
      if (event->xbutton.button != Button1) return;
      dragging = false;
      for (int i = 0; i < TRACK_LIMIT && track_open_menu(event) == 1; i++) {
      }
      close_all_menus();  // the grab has ended: no menu waits for the pointer
      return;
    case ButtonPress:
      if (event->xbutton.button != Button1) return;
      dragging = false;
      handle_bar_pointer(event);
      return;
    case MotionNotify: {
      XEvent later;
      while (XCheckTypedWindowEvent(dpy, menubar_window, MotionNotify, &later)) *event = later;
      bool outside = true;
      if (open_menu != nullptr) {
        for (int i = 0; i < TRACK_LIMIT && track_open_menu(event) == 1; i++) {
        }
        // Above the menu, or beside it: a menu moved up to stay on the
        // screen may cover the bar's row, and the bar's other cells stay
        // within reach.
        const int px = event->xmotion.x, py = event->xmotion.y;
        outside =
            open_menu == nullptr || py < 0 || px < 0 || px >= open_menu->w || py >= open_menu->h;
      }
      if (!outside) return;
      int root_x, root_y, x, y;
      if (!query_pointer(menubar_window, &root_x, &root_y, &x, &y)) return;
      store_point(event, x, y);
      handle_bar_pointer(event);
      return;
    }
    default:
      return;
  }
}
