// Menubars, menus and the menu command language.
#pragma once

extern int menubar_mapped;

void run_menu_command(const char* text);
