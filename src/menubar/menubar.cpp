// Menubar state shared with the layout and the interpreter: its window, its
// visibility, and the entry points of the menu command language.
#include "menubar/menubar.h"

#include "core/main.h"

Window menubar_window = 0;
int16_t menubar_visible = 0;
char* menu_background_image_name = nullptr;
char* menu_selected_image_name = nullptr;

int set_menubar_visible(int show) {
  if (dpy == nullptr || menubar_window == 0) return 0;
  if (show && !menubar_visible) {
    menubar_visible = 1;
    XMapWindow(dpy, menubar_window);
    return 1;
  }
  if (!show && menubar_visible) {
    menubar_visible = 0;
    XUnmapWindow(dpy, menubar_window);
    return 1;
  }
  return 0;
}

void draw_menubar() {
  if (menubar_delay > 0 || !menubar_visible) return;
  // The bar's menus are drawn here once menus exist; an empty bar shows its
  // window background.
}

void run_menu_command(const char* /*text*/) {
  // The menu command language arrives with the menubar; until then menu
  // commands from the child are read and dropped.
}
