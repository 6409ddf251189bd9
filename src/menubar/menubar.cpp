// The menubar window and its visibility, shared with the window layout; the
// bar's drawing entry points until the drawing code takes them over.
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
