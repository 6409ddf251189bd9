// The menubar on screen: the bar, its pop-up menus and arrow buttons, and the
// pointer that drives them; shared by the drawing, the pointer handling and
// the event dispatch.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

#include "menubar/menubar.h"

extern int arrows_x;  // pixel x of the first arrow button; 0 while none is shown
extern GC menu_text_gc;
extern GC neutral_gc;
extern GC bottom_shadow_gc;
extern GC top_shadow_gc;
extern int last_focus_drawn;  // -1 until the first draw sets the colours
extern int drag_window_x, drag_window_y;
extern int drag_pointer_x, drag_pointer_y;

// Button and motion events of the menubar window.
void menubar_event(XEvent* event);

// Opening, redrawing and closing menus.
void show_open_menu();
void close_all_menus();
void close_menu_level();
int track_open_menu(XEvent* event);  // 1 when the open menu changed
void handle_bar_pointer(XEvent* event);

// The pieces of the bar and the menus; state +1, -1 or 0 (see each).
void draw_bar_box(int column, int length, int state);
void draw_item_box(int y, int state);
void draw_submenu_mark(int menu_width, int y, int state);
void draw_bar_arrows(char letter, int state);

// ---- geometry shared by the drawing and the pointer ----

// The bar title with %n (the application name), %v (the version) and %%
// expanded into out (at most 255 characters); returns its length.
size_t expand_bar_title(const char* title, char* out, size_t size);
// Columns of a top-level menu's bar cell as drawn: the name cut so that the
// cell ends at the right edge of a bar of the given columns.
int bar_cell_length(const Menu* menu, int columns);
// The top-level menu whose bar cell holds the pixel (x, y) of the menubar
// window, or nullptr.
Menu* menu_at_bar_point(int x, int y);
// The arrow button (0-3 for 'l', 'u', 'd', 'r') at pixel x, or -1.
int arrow_at_bar_point(int x);
// Pixel heights of a menu's items and of the whole menu window.
int menu_item_height(const MenuItem* item);
int menu_window_height(const Menu* menu);
int menu_window_width(const Menu* menu);
// The non-separator item whose band holds py (relative to the menu window),
// with its band's top in *item_y; nullptr outside the items.
MenuItem* menu_item_at(const Menu* menu, int px, int py, int* item_y);
// The top of an item's band in its menu window.
int menu_item_top(const Menu* menu, const MenuItem* item);
// Where the open menu's window stands on the screen.
void menu_screen_position(const Menu* menu, int* x, int* y);
// Waits the 0.25 seconds of a pressed or chosen look, without handling events.
void menu_pause();
