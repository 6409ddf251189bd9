// The menu model: the ring of menubars, their menus, items and arrow actions,
// and the command language that builds and changes them.
// Pure: drawing goes through draw_menubar and set_menubar_visible only.
#include "menubar/menubar.h"

MenuBar* CurrentBar = nullptr;
int menubar_count = 0;
Menu* target_menu = nullptr;
int definitions_closed = 1;
Menu* open_menu = nullptr;

const ArrowString default_arrow_strings[4] = {
    {'l', 3, "\033[D"},
    {'u', 3, "\033[A"},
    {'d', 3, "\033[B"},
    {'r', 3, "\033[C"},
};

void run_menu_command(const char* /*text*/) {}
