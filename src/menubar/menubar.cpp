// Menubar state shared with the layout and the interpreter.
#include "menubar/menubar.h"

int menubar_mapped = 0;

void run_menu_command(const char* /*text*/) {
  // The menu command language arrives with the menubar; until then menu
  // commands from the child are read and dropped.
}
