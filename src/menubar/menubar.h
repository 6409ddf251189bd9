// Menubars, menus and the menu command language.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

extern Window menubar_window;
extern int16_t menubar_visible;  // set while the menubar window is mapped
// The menu images a theme may name; stored for the image code.
extern char* menu_background_image_name;
extern char* menu_selected_image_name;

// Maps or unmaps the menubar window; 1 if the state changed.
int set_menubar_visible(int show);
void draw_menubar();
void run_menu_command(const char* text);
