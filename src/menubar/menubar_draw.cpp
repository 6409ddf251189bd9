// Drawing the menubar: the bar's boxes, names, title and arrow buttons, the
// pop-up menu windows with their items, and showing or hiding the bar.
// Everything is measured in the terminal's character cells and drawn with
// core X requests and the bevels of the support code.
#include "menubar/menubar_draw.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/main.h"
#include "menubar/menubar.h"
#include "xwin/bevel.h"
#include "xwin/window.h"
#include "xwin/xwin.h"

int arrows_x = 0;
GC menu_text_gc = nullptr;
GC neutral_gc = nullptr;
GC bottom_shadow_gc = nullptr;
GC top_shadow_gc = nullptr;
int last_focus_drawn = -1;
int drag_window_x = 0, drag_window_y = 0;
int drag_pointer_x = 0, drag_pointer_y = 0;

namespace {

inline constexpr size_t TITLE_LIMIT = 255;
inline constexpr char ARROW_LETTERS[4] = {'l', 'u', 'd', 'r'};

// A top-level menu's column stays in its x for the bar's layout, so the
// root position its window was placed at is kept here (one is open at most).
int top_menu_root_x = 0, top_menu_root_y = 0;

int fw() { return win_state.font_width; }
int fh() { return win_state.font_height; }

bool can_draw() { return dpy != nullptr && menubar_window != 0; }

bool is_separator(const MenuItem* item) { return item->name == nullptr || item->name[0] == '\0'; }

// The unfocused colours, when the unfocused scrollbar colour is named; an
// unnamed one has no pixel of its own (0, black, with black shades), so the
// bar then keeps its focused look.
bool unfocused_look(int focused) {
  return !focused && color_names[COLOR_UNFOCUSED_SCROLLBAR] != nullptr;
}

// The bar's background follows the focus; a screen of depth 2 or less has
// only its two colours in those entries.
unsigned long bar_background(int focused) {
  return palette_pixels[unfocused_look(focused) ? COLOR_UNFOCUSED_SCROLLBAR : COLOR_SCROLLBAR];
}

void create_gcs() {
  XGCValues v;
  v.foreground = palette_pixels[display_depth < 3 ? COLOR_FG : COLOR_MENU_TEXT];
  v.background = bar_background(1);
  v.font = win_state.font->fid;
  v.graphics_exposures = False;
  menu_text_gc = XCreateGC(dpy, menubar_window,
                           GCForeground | GCBackground | GCFont | GCGraphicsExposures, &v);
  v.foreground = bar_background(1);
  neutral_gc = XCreateGC(dpy, menubar_window, GCForeground | GCGraphicsExposures, &v);
  v.foreground = palette_pixels[COLOR_BOTTOM_SHADOW];
  bottom_shadow_gc =
      XCreateGC(dpy, menubar_window, GCForeground | GCFont | GCGraphicsExposures, &v);
  v.foreground = palette_pixels[COLOR_TOP_SHADOW];
  top_shadow_gc = XCreateGC(dpy, menubar_window, GCForeground | GCGraphicsExposures, &v);
}

void set_focus_colors(int focused) {
  unsigned long bg = bar_background(focused);
  XSetForeground(dpy, neutral_gc, bg);
  XSetBackground(dpy, menu_text_gc, bg);
  XSetWindowBackground(dpy, menubar_window, bg);
  bool unfocused = unfocused_look(focused);
  XSetForeground(dpy, top_shadow_gc,
                 palette_pixels[unfocused ? COLOR_UNFOCUSED_TOP_SHADOW : COLOR_TOP_SHADOW]);
  XSetForeground(dpy, bottom_shadow_gc,
                 palette_pixels[unfocused ? COLOR_UNFOCUSED_BOTTOM_SHADOW : COLOR_BOTTOM_SHADOW]);
  last_focus_drawn = focused;
}

// The two contexts of a bevel: +1 raised, -1 sunken, 0 erased.
void bevel_pair(int state, GC* light, GC* dark) {
  if (state > 0) {
    *light = top_shadow_gc;
    *dark = bottom_shadow_gc;
  } else if (state < 0) {
    *light = bottom_shadow_gc;
    *dark = top_shadow_gc;
  } else {
    *light = *dark = neutral_gc;
  }
}

void draw_text(Window w, GC gc, int x, int y, const char* text, int length) {
  if (length > 0) XDrawString(dpy, w, gc, x, y, text, length);
}

int screen_width() { return DisplayWidth(dpy, DefaultScreen(dpy)); }
int screen_height() { return DisplayHeight(dpy, DefaultScreen(dpy)); }

// A menu window stays on the screen: moved back so that it ends at the
// right or bottom edge, and never starting left of or above it.
int keep_on_screen(int pos, int size, int screen) {
  if (pos + size >= screen) pos = screen - size;
  return pos < 0 ? 0 : pos;
}

// Sets a submenu's size and screen position from its cascade item in the
// menu being drawn (at root position menu_x, menu_y, w pixels wide).
void place_submenu(Menu* sub, int menu_x, int menu_y, int w, int item_y) {
  sub->w = static_cast<uint16_t>(menu_window_width(sub));
  sub->h = static_cast<uint16_t>(menu_window_height(sub));
  int half = w / 2;
  int x = menu_x + (half > sub->w ? 2 * half - sub->w : half);
  int y = menu_y + item_y;
  sub->x = static_cast<int16_t>(x < 0 ? 0 : x);
  sub->y = static_cast<int16_t>(y < 0 ? 0 : y);
}

void create_menu_window(Menu* menu, int x, int y) {
  int scr = DefaultScreen(dpy);
  XSetWindowAttributes attrs = window_attrs;
  attrs.override_redirect = True;
  attrs.background_pixel = bar_background(win_state.focus);
  attrs.border_pixel = palette_pixels[COLOR_BG];
  attrs.colormap = DefaultColormap(dpy, scr);
  menu->window = XCreateWindow(
      dpy, RootWindow(dpy, scr), x, y, menu->w, menu->h, 0, DefaultDepth(dpy, scr), InputOutput,
      DefaultVisual(dpy, scr),
      CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWBackingStore | CWSaveUnder | CWColormap,
      &attrs);
  XMapWindow(dpy, menu->window);
}

}  // namespace

// ---- geometry ----

size_t expand_bar_title(const char* title, char* out, size_t size) {
  size_t limit = size > 0 ? size - 1 : 0;
  if (limit > TITLE_LIMIT) limit = TITLE_LIMIT;
  size_t n = 0;
  auto put = [&](const char* text) {
    for (; *text != '\0' && n < limit; text++) out[n++] = *text;
  };
  for (const char* p = title; p != nullptr && *p != '\0' && n < limit; p++) {
    if (*p != '%') {
      out[n++] = *p;
      continue;
    }
    p++;
    if (*p == 'n')
      put(app_name != nullptr ? app_name : "");
    else if (*p == 'v')
      put(ORVEX_VERSION);
    else if (*p == '%')
      put("%");
    if (*p == '\0') break;  // a '%' at the very end gives nothing
  }
  if (size > 0) out[n] = '\0';
  return n;
}

int bar_cell_length(const Menu* menu, int columns) {
  int n = menu->name_length;
  if (menu->x + n + 2 >= columns) n = columns - 2 - menu->x;
  return n;
}

Menu* menu_at_bar_point(int x, int y) {
  if (CurrentBar == nullptr || y < 0 || y > fh() + 2) return nullptr;
  for (Menu* m = CurrentBar->head; m != nullptr; m = m->next) {
    if (x >= m->x * fw() && x < (m->x + m->name_length + 2) * fw()) return m;
    if (m->x + m->name_length + 2 >= win_state.ncol) break;  // the later ones are not drawn
  }
  return nullptr;
}

int arrow_at_bar_point(int x) {
  if (arrows_x == 0 || x < arrows_x) return -1;
  for (int i = 0; i < 4; i++)
    if (x >= arrows_x + (5 * i * fw()) / 4 && x < arrows_x + ((5 * i + 4) * fw()) / 4) return i;
  return -1;
}

int menu_item_height(const MenuItem* item) { return is_separator(item) ? 6 : fh() + 4; }

// A window side as the protocol and the menu's 16-bit fields carry it; a
// child may define more items than that.
static int window_side(long pixels) { return static_cast<int>(std::clamp(pixels, 1L, 65535L)); }

int menu_window_height(const Menu* menu) {
  long h = 8;
  for (const MenuItem* item = menu->head; item != nullptr && h <= 65535; item = item->next)
    h += menu_item_height(item);
  return window_side(h);
}

int menu_window_width(const Menu* menu) {
  return window_side((static_cast<long>(menu->width) + 6) * fw() + 4);
}

MenuItem* menu_item_at(const Menu* menu, int px, int py, int* item_y) {
  if (px < 0 || px > menu->w - 2) return nullptr;
  int y = 0;
  for (MenuItem* item = menu->head; item != nullptr; item = item->next) {
    int h = menu_item_height(item);
    if (!is_separator(item) && py >= y && py < y + h) {
      if (item_y != nullptr) *item_y = y;
      return item;
    }
    y += h;
  }
  return nullptr;
}

int menu_item_top(const Menu* menu, const MenuItem* item) {
  int y = 0;
  for (const MenuItem* i = menu->head; i != nullptr && i != item; i = i->next)
    y += menu_item_height(i);
  return y;
}

void menu_screen_position(const Menu* menu, int* x, int* y) {
  if (menu->parent == nullptr) {
    *x = top_menu_root_x;
    *y = top_menu_root_y;
  } else {
    *x = menu->x;
    *y = menu->y;
  }
}

void menu_pause() {
  if (dpy != nullptr) XFlush(dpy);
  timespec wait = {0, 250 * 1000 * 1000};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

// ---- the bar ----

void draw_bar_box(int column, int length, int state) {
  if (!can_draw() || menu_text_gc == nullptr) return;
  int x = column * fw();
  int w = (length + 2) * fw();
  if (x < 0 || x >= win_state.width) return;
  if (x + w >= win_state.width) w = win_state.width + 2 * win_state.border_width - x;
  GC light, dark;
  bevel_pair(state, &light, &dark);
  draw_shadow(menubar_window, light, dark, x, 0, w, fh() + 6);
}

void draw_bar_arrows(char letter, int state) {
  if (arrows_x == 0 || !can_draw() || menu_text_gc == nullptr) return;
  GC light, dark;
  bevel_pair(state, &light, &dark);
  for (int i = 0; i < 4; i++)
    if (letter == 0 || letter == ARROW_LETTERS[i])
      draw_triangle(menubar_window, light, dark, arrows_x + (5 * i * fw()) / 4,
                    (fh() - (fw() - 6)) / 2, fw(), ARROW_LETTERS[i]);
  XFlush(dpy);
}

void draw_menubar() {
  if (menubar_delay > 0 || !menubar_visible || !can_draw() || win_state.font == nullptr) return;
  if (menu_text_gc == nullptr) create_gcs();
  if (win_state.focus != last_focus_drawn) set_focus_colors(win_state.focus);
  XSetFont(dpy, menu_text_gc, win_state.font->fid);
  XSetFont(dpy, bottom_shadow_gc, win_state.font->fid);

  XClearWindow(dpy, menubar_window);
  close_all_menus();

  const int columns = win_state.ncol;
  int c = 0;
  if (CurrentBar != nullptr) {
    for (Menu* m = CurrentBar->head; m != nullptr; m = m->next) {
      int n = bar_cell_length(m, columns);
      c = m->x + m->name_length + 2;
      draw_bar_box(m->x, n, +1);
      draw_text(menubar_window, menu_text_gc, (m->x + 1) * fw(), fh() + 1, m->name, n);
      if (c >= columns) break;
    }
  }
  draw_bar_box(c, columns, CurrentBar != nullptr ? +1 : -1);

  // The arrows take the last five columns when the menus leave them free;
  // a bar full of menus has none (and no stale buttons to hit).
  arrows_x = 0;
  int limit = columns;
  if (c < columns) {
    if (c < columns - 5) {
      arrows_x = fw() * (columns - 5);
      limit = columns - 5;
    }
    draw_bar_arrows(0, +1);
  }

  char title[TITLE_LIMIT + 1];
  const char* source =
      CurrentBar != nullptr && CurrentBar->title != nullptr ? CurrentBar->title : "%n";
  int t = static_cast<int>(expand_bar_title(source, title, sizeof title));
  int f = limit - 2 - (c + t);
  if (t > 0 && f >= 0)
    draw_text(menubar_window, menu_text_gc, c * fw() + ((f + 2) * fw()) / 2, fh() + 1, title, t);
  XFlush(dpy);
}

int set_menubar_visible(int show) {
  if (!can_draw()) return 0;
  if (!show && menubar_visible) {
    draw_menubar();  // closes its menus
    menubar_visible = 0;
    XUnmapWindow(dpy, menubar_window);
    return 1;
  }
  if (show && !menubar_visible) {
    menubar_visible = 1;
    XMapWindow(dpy, menubar_window);
    return 1;
  }
  draw_menubar();
  return 0;
}

// ---- the menus ----

void draw_item_box(int y, int state) {
  if (open_menu == nullptr || open_menu->window == 0 || !can_draw()) return;
  GC light, dark;
  // In a menu the sunken look marks the item under the pointer and the raised
  // one the item just chosen.
  bevel_pair(-state, &light, &dark);
  draw_shadow(open_menu->window, light, dark, 2, y + 2, open_menu->w - 4, fh() + 8);
  XFlush(dpy);
}

void draw_submenu_mark(int menu_width, int y, int state) {
  if (open_menu == nullptr || open_menu->window == 0 || !can_draw()) return;
  GC light, dark;
  bevel_pair(-state, &light, &dark);
  int s = (fh() + 4) / 2;
  draw_triangle(open_menu->window, light, dark, menu_width - 4 - (3 * s) / 2, y + s / 2 + 4, s,
                'r');
}

void show_open_menu() {
  Menu* menu = open_menu;
  if (menu == nullptr || !can_draw() || menu_text_gc == nullptr) return;
  if (menu->parent == nullptr) {
    draw_bar_box(menu->x, bar_cell_length(menu, win_state.ncol), -1);
    menu->y = 1;
    menu->w = static_cast<uint16_t>(menu_window_width(menu));
    menu->h = static_cast<uint16_t>(menu_window_height(menu));
  }

  if (menu->window == 0) {
    int x, y;
    if (menu->parent == nullptr) {
      Window child;
      int rx = 0, ry = 0;
      XTranslateCoordinates(dpy, win_state.text_window, RootWindow(dpy, DefaultScreen(dpy)), 0, 0,
                            &rx, &ry, &child);
      x = keep_on_screen(menu->x * fw() + rx, menu->w, screen_width());
      y = keep_on_screen(menu->y + ry, menu->h, screen_height());
      top_menu_root_x = x;
      top_menu_root_y = y;
    } else {
      // A submenu's place is already a screen position, set by its parent.
      x = keep_on_screen(menu->x, menu->w, screen_width());
      y = keep_on_screen(menu->y, menu->h, screen_height());
      menu->x = static_cast<int16_t>(x);
      menu->y = static_cast<int16_t>(y);
    }
    create_menu_window(menu, x, y);
  }

  const int w = menu->w;
  draw_shadow(menu->window, top_shadow_gc, bottom_shadow_gc, 0, 0, w, menu->h);

  int right = 0;
  for (const MenuItem* item = menu->head; item != nullptr; item = item->next)
    if (item->right_length > right) right = item->right_length;

  int menu_x, menu_y;
  menu_screen_position(menu, &menu_x, &menu_y);
  int y = 0;
  for (MenuItem* item = menu->head; item != nullptr; item = item->next) {
    if (is_separator(item)) {
      draw_shadow(menu->window, top_shadow_gc, bottom_shadow_gc, fw() + 2, y + 7,
                  w - 2 * (fw() + 2), 0);
      y += 6;
      continue;
    }
    GC gc = item->entry.type == MenuLabel ? bottom_shadow_gc : menu_text_gc;
    const char* name = item->name;
    int length = item->name_length;
    if (item->entry.type == MenuCascade) {
      draw_submenu_mark(w, y, +1);
      Menu* sub = item->entry.menu;
      if (sub != nullptr) {
        name = sub->name;
        length = sub->name_length;
        place_submenu(sub, menu_x, menu_y, w, y);
      }
    } else if (item->entry.type != MenuLabel && item->right_text != nullptr &&
               std::strcmp(item->right_text, item->name) == 0) {
      length = 0;  // the right text already shows it
    }
    draw_text(menu->window, gc, fw() + 2, y + fh() + 4, name, length);
    if (item->right_text != nullptr)
      draw_text(menu->window, gc, w - (right * fw() + fw() + 2), y + fh() + 4, item->right_text,
                item->right_length);
    y += fh() + 4;
  }
  XFlush(dpy);
}

// Closes the innermost open menu; its parent becomes the open menu.
static void close_one_level() {
  Menu* menu = open_menu;
  if (menu == nullptr) return;
  if (menu->window != 0 && dpy != nullptr) XDestroyWindow(dpy, menu->window);
  menu->window = 0;
  menu->selected = nullptr;
  if (menu->parent == nullptr) draw_bar_box(menu->x, bar_cell_length(menu, win_state.ncol), +1);
  open_menu = menu->parent;
}

void close_all_menus() {
  while (open_menu != nullptr) close_one_level();
  if (dpy != nullptr) XFlush(dpy);
}

void close_menu_level() {
  close_one_level();
  show_open_menu();
}
