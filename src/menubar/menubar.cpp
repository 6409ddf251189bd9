// The menubar window and its visibility, shared with the window layout, and
// the menu image names a theme may set; the drawing lives in menubar_draw.cpp.
#include "menubar/menubar.h"

#include "core/main.h"

Window menubar_window = 0;
int16_t menubar_visible = 0;
char* menu_background_image_name = nullptr;
char* menu_selected_image_name = nullptr;
