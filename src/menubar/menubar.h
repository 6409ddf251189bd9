// Menubars, menus and the menu command language: the model the menu files,
// the child's menu commands and the menubar drawing all share.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What an item or an arrow button does (ItemAction.type).
inline constexpr uint16_t MenuLabel = 0;       // no action
inline constexpr uint16_t MenuToChild = 1;     // write the string to the child
inline constexpr uint16_t MenuToTerminal = 2;  // feed the string to our own input
inline constexpr uint16_t MenuCascade = 3;     // open a submenu

inline constexpr int MENUBAR_LIMIT = 8;  // bars in the ring at most
// Every item and menu costs memory, and the child may define them: a menu
// holds at most MENU_ITEM_LIMIT items (a bar as many top-level menus), and
// all bars together at most MENU_TOTAL_LIMIT items and menus.  Further adds
// are refused with "menu full <name>".
inline constexpr int MENU_ITEM_LIMIT = 1024;
inline constexpr int MENU_TOTAL_LIMIT = 16384;
inline constexpr size_t MENUBAR_NAME_SIZE = 16;  // 15 characters and the NUL

struct Menu;

struct ItemAction {
  uint16_t type;
  uint16_t length;  // bytes of str; the string may hold NUL bytes
  union {
    unsigned char* str;  // owned, for MenuToChild and MenuToTerminal
    Menu* menu;          // owned, for MenuCascade
  };
};

struct MenuItem {
  MenuItem* prev;
  MenuItem* next;
  char* name;            // owned; empty for a separator
  char* right_text;      // owned, or nullptr
  uint16_t name_length;  // 0 when a leading '.' (not "..") hides the name
  uint16_t right_length;
  ItemAction entry;
};

struct Menu {
  Menu* parent;  // menu holding the cascade item that opens this one
  Menu* prev;    // neighbouring top-level menus, left to right
  Menu* next;
  MenuItem* head;
  MenuItem* tail;
  MenuItem* selected;  // item under the pointer while open
  char* name;          // owned
  uint16_t name_length;
  uint16_t width;  // largest name length + right length of its items
  Window window;   // while open, else 0
  // A top-level menu's x is its column in the bar; y, w, h and a submenu's x
  // are pixels set when it is shown.
  int16_t x, y;
  uint16_t w, h;
  int item_count;  // bounded by MENU_ITEM_LIMIT
};

struct MenuBar {
  Menu* head;
  Menu* tail;
  char* title;                   // owned, or nullptr
  char name[MENUBAR_NAME_SIZE];  // cut to 15 characters
  MenuBar* next;                 // ring neighbours; a lone bar is its own
  MenuBar* prev;
  ItemAction arrows[4];  // 'l', 'u', 'd', 'r'; type 0 uses the built-in string
  int menu_count;        // top-level menus, bounded by MENU_ITEM_LIMIT
};

struct ArrowString {
  char letter;
  uint16_t length;
  const char* str;
};

extern Window menubar_window;
extern int16_t menubar_visible;  // set while the menubar window is mapped
// The menu images a theme may name; stored for the image code.
extern char* menu_background_image_name;
extern char* menu_selected_image_name;

extern MenuBar* CurrentBar;                         // nullptr before the first bar exists
extern int menubar_count;                           // bars in the ring
extern Menu* target_menu;                           // where item definitions go; nullptr: top level
extern int definitions_closed;                      // item definitions and "title:" ignored
extern Menu* open_menu;                             // innermost open menu, or nullptr
extern const ArrowString default_arrow_strings[4];  // 'l', 'u', 'd', 'r'
// Set while the commands that run are the user's own: the startup menu file
// (and the files it reads), and a menu command that a menu action the user
// chose fed to the terminal.  Only then does [echo:] write to the child.
extern int menu_commands_from_user;

// The command language. run_menu_command works on its own copy of the text.
void run_menu_command(const char* text);
int select_menubar(const char* name);  // 1, -1 when a bar was reused, 0
MenuBar* find_menubar(const char* name);
void remove_menubars(const char* name);
void clear_menubar();
// The bracket commands' words in the order they are tried (nullptr past the
// last), for the manual's check; *exact tells whether the whole word must
// match, else the word starts with it and the rest is the argument.
const char* bracket_command_word(size_t index, bool* exact);

// Walks path from *menu; *menu is left at the menu reached and the result is
// the unresolved rest of path (a pointer into it; "" when all resolved).
const char* resolve_menu_path(Menu** menu, const char* path);
Menu* add_menu_path(Menu* parent, const char* path);
Menu* delete_menu(Menu* menu);  // returns its parent
void clear_menu_items(Menu* menu);

MenuItem* add_item(Menu* menu, const char* name, const char* right_text, const char* action);
MenuItem* find_item(Menu* menu, const char* name);
void delete_item(Menu* menu, MenuItem* item);

// Decodes string (a mem_alloc block) in place and stores it in action, which
// then owns it; on failure (-1) the block is freed and action is untouched.
int classify_action(ItemAction* action, char* string);
int run_action(const ItemAction* action);  // 0 when something was sent
void set_arrows(const char* text);
void clear_arrow(char letter);  // 0 clears all four
int arrow_index(char letter);   // 0-3 for 'l', 'u', 'd', 'r', else -1

// Menu files and dumps.  One read (a file and the files it reads in turn)
// takes at most MENU_FILE_LIMIT bytes, each file it reads in turn counting
// MENU_FILE_NAME_COST of them; the rest is ignored with a warning.
inline constexpr size_t MENU_FILE_LIMIT = 4 * 1024 * 1024;
inline constexpr size_t MENU_FILE_NAME_COST = 4096;
void read_menu_file(const char* spec);  // "file" or "file;tag"
void write_menu_dump(FILE* out);
void dump_menu(FILE* out, const Menu* menu);
void dump_action(FILE* out, const ItemAction* action);
// Writes the dump to "/tmp/Orvex-<pid>" (refusing anything but our own
// regular file) and returns the name, or nullptr when nothing was written.
const char* dump_menus_to_file();

// Drawing and showing, owned by the menubar drawing code; both do nothing
// without a display.
// Maps or unmaps the menubar window; 1 if the state changed.
int set_menubar_visible(int show);
void draw_menubar();
