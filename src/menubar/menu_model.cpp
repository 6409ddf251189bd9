// The menu model: the ring of menubars, their menus, items and arrow actions,
// and the procedures that build, search, change and free them.
// Pure: it reaches the screen only through draw_menubar, which needs a display.
#include <algorithm>
#include <cstring>

#include "input/command.h"
#include "menubar/menubar.h"
#include "support/mem.h"
#include "support/strings.h"

// The bars form a ring linked both ways, in which a single bar is its own neighbour. nullptr means
// that there are no bars.
MenuBar* CurrentBar = nullptr;
int menubar_count = 0;
// Where definitions with a relative path or none apply; nullptr stands for the top level of the
// current bar.
Menu* target_menu = nullptr;
// Starts at 1: item definitions are ignored until a "[menu]" command or a menu file opens them.
int definitions_closed = 1;
Menu* open_menu = nullptr;

// The order matters: entry i gives the letter of arrows[i] in every bar.
const ArrowString default_arrow_strings[4] = {
    {'l', 3, "\033[D"},  // cursor left
    {'u', 3, "\033[A"},  // cursor up
    {'d', 3, "\033[B"},  // cursor down
    {'r', 3, "\033[C"},  // cursor right
};

namespace {

char* copy_text(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(mem_alloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// Caps instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
uint16_t length16(size_t length) { return static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF)); }

bool is_string_action(const ItemAction& action) {
  return action.type == MenuToChild || action.type == MenuToTerminal;
}

// The string is freed only for the two types that own one. A cascade must be taken apart by the
// caller first, or its submenu pointer would be lost here.
void free_action_string(ItemAction* action) {
  if (is_string_action(*action)) mem_free(action->str);
  action->str = nullptr;
  action->type = MenuLabel;
  action->length = 0;
}

// Declared ahead because items free their submenus and menus free their items, down to the deepest
// level.
void free_menu_tree(Menu* menu);

// Frees what an item owns, including a submenu, but not the item itself.
void free_item_contents(MenuItem* item) {
  if (item->entry.type == MenuCascade) {
    Menu* sub = item->entry.menu;
    item->entry.menu = nullptr;
    item->entry.type = MenuLabel;
    if (sub != nullptr) free_menu_tree(sub);
  } else {
    free_action_string(&item->entry);
  }
  mem_free(item->name);
  mem_free(item->right_text);
  item->name = nullptr;
  item->right_text = nullptr;
}

// Frees a menu that is already unlinked from its bar or its parent's item.
void free_menu_tree(Menu* menu) {
  // The global pointers are dropped for each menu of the tree as the recursion reaches it, so
  // neither is left pointing into freed memory.
  if (open_menu == menu) open_menu = nullptr;
  if (target_menu == menu) target_menu = nullptr;
  MenuItem* item = menu->head;
  while (item != nullptr) {
    MenuItem* next = item->next;
    free_item_contents(item);
    mem_free(item);
    item = next;
  }
  mem_free(menu->name);
  mem_free(menu);
}

// Columns of the top-level menus: each starts two cells after the previous
// one's name, as when they were appended.
void place_top_menus(MenuBar* bar) {
  // For names of 4 and 6 cells, the first three menus stand at columns 0, 6 and 14. The cap keeps
  // the value within the signed 16-bit field.
  int x = 0;
  for (Menu* m = bar->head; m != nullptr; m = m->next) {
    m->x = static_cast<int16_t>(std::min(x, 0x7FFF));
    x = std::min(x + m->name_length + 2, 0x7FFF);
  }
}

void recompute_width(Menu* menu) {
  size_t width = 0;
  for (MenuItem* item = menu->head; item != nullptr; item = item->next)
    width = std::max<size_t>(width, item->name_length + item->right_length);
  menu->width = length16(width);
}

// Empties the bar but leaves it in the ring under its name. Each menu is unlinked before it is
// freed, so the list is valid at every step.
void clear_bar(MenuBar* bar) {
  while (bar->tail != nullptr) {
    Menu* menu = bar->tail;
    bar->tail = menu->prev;
    if (bar->tail != nullptr)
      bar->tail->next = nullptr;
    else
      bar->head = nullptr;
    free_menu_tree(menu);
  }
  mem_free(bar->title);
  bar->title = nullptr;
  for (ItemAction& arrow : bar->arrows) free_action_string(&arrow);
}

MenuBar* new_bar() {
  MenuBar* bar = static_cast<MenuBar*>(mem_calloc(1, sizeof(MenuBar)));
  if (bar == nullptr) return nullptr;
  // A ring of one from the start, so code that walks or relinks the ring needs no test for null
  // neighbours.
  bar->next = bar->prev = bar;
  return bar;
}

void store_bar_name(MenuBar* bar, const char* name) {
  // A longer name is cut to leave room for the terminator.
  size_t n = strnlen(name, MENUBAR_NAME_SIZE - 1);
  std::memcpy(bar->name, name, n);
  bar->name[n] = '\0';
}

// The top-level menu or submenu named name at the level of menu.
Menu* find_menu_at(Menu* menu, const char* name, size_t length) {
  // The search runs from the tail, so among menus of the same name the latest one wins. The length
  // is passed because the name is usually a piece of a longer path, with no terminator of its own.
  if (menu == nullptr) {
    if (CurrentBar == nullptr) return nullptr;
    for (Menu* m = CurrentBar->tail; m != nullptr; m = m->prev)
      if (std::strlen(m->name) == length && std::memcmp(m->name, name, length) == 0) return m;
    return nullptr;
  }
  for (MenuItem* item = menu->tail; item != nullptr; item = item->prev) {
    if (item->entry.type != MenuCascade || item->entry.menu == nullptr) continue;
    const char* sub = item->entry.menu->name;
    if (std::strlen(sub) == length && std::memcmp(sub, name, length) == 0) return item->entry.menu;
  }
  return nullptr;
}

bool component_is(const char* s, size_t length, const char* word) {
  return std::strlen(word) == length && std::memcmp(s, word, length) == 0;
}

// One component of add_menu_path: ".." the parent's parent, "." or empty the
// parent, any other name a new menu under *menu (or in the bar). False when
// the menu could not be made.
bool add_menu_component(Menu** menu, const char* name, size_t length) {
  // Nothing is looked up here: a plain name makes a new menu even if one exists. Callers therefore
  // pass only the part of a path that resolve_menu_path could not find.
  Menu* parent = *menu;
  if (component_is(name, length, "..")) {
    *menu = parent != nullptr ? parent->parent : nullptr;
    return true;
  }
  if (length == 0 || component_is(name, length, ".")) return true;
  if (parent == nullptr && CurrentBar == nullptr) return false;

  Menu* made = static_cast<Menu*>(mem_calloc(1, sizeof(Menu)));
  if (made == nullptr) return false;
  made->name = static_cast<char*>(mem_alloc(length + 1));
  if (made->name == nullptr) {
    mem_free(made);
    return false;
  }
  std::memcpy(made->name, name, length);
  made->name[length] = '\0';
  made->name_length = length16(length);
  made->parent = parent;

  if (parent == nullptr) {
    MenuBar* bar = CurrentBar;
    made->prev = bar->tail;
    if (bar->tail != nullptr)
      bar->tail->next = made;
    else
      bar->head = made;
    bar->tail = made;
    // The same rule as in place_top_menus, applied to the appended menu alone.
    int x = 0;
    if (made->prev != nullptr) x = std::min(made->prev->x + made->prev->name_length + 2, 0x7FFF);
    made->x = static_cast<int16_t>(x);
    *menu = made;
    return true;
  }

  // An existing item of this name is reused, losing its action or old submenu; otherwise a new one
  // is appended. If this fails, the menu has no owner yet and is freed here.
  MenuItem* item = add_item(parent, made->name, nullptr, nullptr);
  if (item == nullptr) {
    mem_free(made->name);
    mem_free(made);
    return false;
  }
  // The item's action (its right text's, say) shares its place with the submenu.
  free_action_string(&item->entry);
  item->entry.type = MenuCascade;
  item->entry.length = 0;
  item->entry.menu = made;
  *menu = made;
  return true;
}

}  // namespace

int arrow_index(char letter) {
  for (int i = 0; i < 4; i++)
    if (default_arrow_strings[i].letter == letter) return i;
  return -1;
}

// ---------------------------------------------------------------- the ring

MenuBar* find_menubar(const char* name) {
  if (CurrentBar == nullptr || name == nullptr) return nullptr;
  if (name[0] == '\0' || std::strcmp(name, "*") == 0) return CurrentBar;
  MenuBar* bar = CurrentBar;
  // A ring has no end to test for, so the walk stops when it is back at its start.
  do {
    if (std::strcmp(bar->name, name) == 0) return bar;
    bar = bar->next;
  } while (bar != CurrentBar);
  return nullptr;
}

// Returns 1 when the bar was found or set up, 0 when the first bar could not be allocated, and -1
// when an existing bar had to be given up for the new name.
int select_menubar(const char* name) {
  if (name == nullptr) name = "";
  int result = 1;
  if (CurrentBar == nullptr) {
    MenuBar* bar = new_bar();
    if (bar == nullptr) return 0;
    CurrentBar = bar;
    menubar_count = 1;
    clear_bar(CurrentBar);
  } else {
    MenuBar* found = find_menubar(name);
    if (found != nullptr) {
      CurrentBar = found;
    } else {
      // A current bar without menus is reused for the new name, so selecting several names in a
      // row without defining anything does not fill the ring.
      if (CurrentBar->head != nullptr) {
        MenuBar* bar = menubar_count < MENUBAR_LIMIT ? new_bar() : nullptr;
        if (bar != nullptr) {
          // The new bar goes in right after the current one. The old neighbour's back link must be
          // set before CurrentBar->next is overwritten, since it is reached through it.
          bar->prev = CurrentBar;
          bar->next = CurrentBar->next;
          CurrentBar->next->prev = bar;
          CurrentBar->next = bar;
          menubar_count++;
          CurrentBar = bar;
        } else {
          // At the limit, or without memory, the next bar in the ring is taken over: its contents
          // are cleared below and it gets the new name.
          CurrentBar = CurrentBar->next;
          result = -1;
        }
      }
      clear_bar(CurrentBar);
    }
  }
  store_bar_name(CurrentBar, name);
  return result;
}

void remove_menubars(const char* name) {
  if (name == nullptr) return;
  // For "*", find_menubar returns the current bar on each pass, so the loop takes bars off until
  // the ring is empty. Any other name removes one bar.
  bool all = std::strcmp(name, "*") == 0;
  do {
    MenuBar* bar = find_menubar(name);
    if (bar == nullptr) return;
    CurrentBar = bar;
    clear_bar(bar);
    if (open_menu != nullptr) open_menu = nullptr;
    // Read before the bar is unlinked and freed; the previous bar becomes the current one.
    MenuBar* prev = bar->prev;
    if (bar->next == bar) {
      CurrentBar = nullptr;
      menubar_count = 0;
    } else {
      bar->prev->next = bar->next;
      bar->next->prev = bar->prev;
      CurrentBar = prev;
      menubar_count--;
    }
    mem_free(bar);
  } while (all && CurrentBar != nullptr);
}

void clear_menubar() {
  if (CurrentBar == nullptr) return;
  clear_bar(CurrentBar);
  open_menu = nullptr;
}

// ---------------------------------------------------------------- menus

const char* resolve_menu_path(Menu** menu, const char* path) {
  // Follows the path as far as menus exist, leaves *menu at the deepest one and returns the rest.
  // With only File present, "/File/New/Doc" gives File and "New/Doc"; an empty rest means that the
  // whole path was found.
  if (path == nullptr || path[0] == '\0') return path;
  // A "//" restarts the path at its second slash.
  for (const char* p = path; (p = std::strstr(p, "//")) != nullptr; p++) path = p + 1;
  if (path[0] == '/') {
    path++;
    *menu = nullptr;
  }
  const char* slash;
  while ((slash = std::strchr(path, '/')) != nullptr) {
    size_t length = static_cast<size_t>(slash - path);
    if (component_is(path, length, ".")) {
      // stays
    } else if (component_is(path, length, "..")) {
      if (*menu != nullptr) *menu = (*menu)->parent;
    } else {
      Menu* found = find_menu_at(*menu, path, length);
      if (found == nullptr) return path;
      *menu = found;
    }
    path = slash + 1;
  }
  // The last component has no slash after it. It may name a menu still to be made, or be "*", so
  // failing to find it simply returns it to the caller.
  size_t length = std::strlen(path);
  if (component_is(path, length, "..")) {
    if (*menu != nullptr) *menu = (*menu)->parent;
    return path + length;
  }
  Menu* found = find_menu_at(*menu, path, length);
  if (found != nullptr) {
    *menu = found;
    return path + length;
  }
  return path;
}

// Makes each component inside the one before: "New/Doc" under File adds New to File, then Doc to
// New, and returns Doc. On failure it returns nullptr, and menus already made stay.
Menu* add_menu_path(Menu* parent, const char* path) {
  if (path == nullptr) return nullptr;
  if (path[0] == '/') {
    path++;
    parent = nullptr;
  }
  const char* slash;
  while ((slash = std::strchr(path, '/')) != nullptr) {
    // An empty component in front of a slash is refused, but an empty last one is accepted: "New/"
    // returns New.
    if (slash == path) return nullptr;
    if (!add_menu_component(&parent, path, static_cast<size_t>(slash - path))) return nullptr;
    path = slash + 1;
  }
  if (!add_menu_component(&parent, path, std::strlen(path))) return nullptr;
  return parent;
}

// Returns the parent, which the caller can use as its next target, or nullptr for a top-level
// menu.
Menu* delete_menu(Menu* menu) {
  if (menu == nullptr) return nullptr;
  Menu* parent = menu->parent;
  if (parent == nullptr) {
    MenuBar* bar = CurrentBar;
    // A top-level menu belongs to the current bar; make sure before unlinking.
    bool in_bar = false;
    if (bar != nullptr)
      for (Menu* m = bar->head; m != nullptr && !in_bar; m = m->next) in_bar = m == menu;
    if (!in_bar) return nullptr;
    if (menu->prev != nullptr)
      menu->prev->next = menu->next;
    else
      bar->head = menu->next;
    if (menu->next != nullptr)
      menu->next->prev = menu->prev;
    else
      bar->tail = menu->prev;
    // The menus to the right move left to close the gap. The deleted menu is already out of the
    // list and so takes no columns.
    place_top_menus(bar);
    free_menu_tree(menu);
    return nullptr;
  }
  for (MenuItem* item = parent->head; item != nullptr; item = item->next) {
    if (item->entry.type == MenuCascade && item->entry.menu == menu) {
      // delete_item frees the submenu with the item.
      delete_item(parent, item);
      recompute_width(parent);
      return parent;
    }
  }
  free_menu_tree(menu);
  return parent;
}

void clear_menu_items(Menu* menu) {
  // delete_item does not touch the width, so it is set to 0 once the items are gone.
  if (menu == nullptr) return;
  while (menu->tail != nullptr) delete_item(menu, menu->tail);
  menu->width = 0;
}

// ---------------------------------------------------------------- items

MenuItem* find_item(Menu* menu, const char* name) {
  if (menu == nullptr || name == nullptr) return nullptr;
  // As with menus, the latest of several equal names is found. A cascade item is known by its
  // submenu's name.
  for (MenuItem* item = menu->tail; item != nullptr; item = item->prev) {
    if (item->entry.type == MenuCascade) {
      if (item->entry.menu != nullptr && std::strcmp(item->entry.menu->name, name) == 0)
        return item;
    } else if (std::strcmp(item->name, name) == 0) {
      return item;
    }
  }
  return nullptr;
}

// Adds an item, or redefines the one of the same name in its old position. An empty name makes a
// separator, and as those are never looked up, a menu can hold several.
MenuItem* add_item(Menu* menu, const char* name, const char* right_text, const char* action) {
  if (menu == nullptr || name == nullptr) return nullptr;
  if (right_text != nullptr && right_text[0] == '\0') right_text = nullptr;

  MenuItem* item = name[0] != '\0' ? find_item(menu, name) : nullptr;
  if (item != nullptr) {
    // Only a new right text replaces the old; a redefinition that gives none keeps it.
    if (right_text != nullptr) {
      mem_free(item->right_text);
      item->right_text = nullptr;
      item->right_length = 0;
    }
    // A reused cascade item lets go of its submenu: nothing else holds it.
    if (item->entry.type == MenuCascade) {
      Menu* sub = item->entry.menu;
      item->entry.menu = nullptr;
      if (sub != nullptr) free_menu_tree(sub);
    } else {
      free_action_string(&item->entry);
    }
    item->entry.type = MenuLabel;
    item->entry.length = 0;
    item->entry.str = nullptr;
  } else {
    item = static_cast<MenuItem*>(mem_calloc(1, sizeof(MenuItem)));
    if (item == nullptr) return nullptr;
    item->name = copy_text(name);
    if (item->name == nullptr) {
      mem_free(item);
      return nullptr;
    }
    // A name such as ".x" counts as 0 columns, while "..x" counts in full.
    bool hidden = name[0] == '.' && name[1] != '.';
    item->name_length = hidden ? 0 : length16(std::strlen(name));
    item->prev = menu->tail;
    if (menu->tail != nullptr)
      menu->tail->next = item;
    else
      menu->head = item;
    menu->tail = item;
    // A separator has no right text and no action.
    if (name[0] == '\0') return item;
  }

  if (right_text != nullptr && item->right_text == nullptr) {
    item->right_text = copy_text(right_text);
    item->right_length = item->right_text != nullptr ? length16(std::strlen(right_text)) : 0;
  }

  item->entry.type = MenuLabel;
  // Without an action the right text serves as one: "{Quit}{q}" sends "q" when chosen.
  if (action == nullptr || action[0] == '\0') action = item->right_text;
  if (action != nullptr && action[0] != '\0') {
    char* string = copy_text(action);
    // classify_action takes over the copy, and frees it if it cannot be used. The item then stays
    // a plain label.
    if (string != nullptr) classify_action(&item->entry, string);
  }
  // The width only grows here; shrinking needs a pass over all items, as in recompute_width.
  menu->width = std::max(menu->width, length16(item->name_length + item->right_length));
  return item;
}

// Unlinks the item before freeing it with any submenu it holds. The menu's width is left to the
// caller.
void delete_item(Menu* menu, MenuItem* item) {
  if (menu == nullptr || item == nullptr) return;
  if (menu->selected == item) menu->selected = nullptr;
  if (item->prev != nullptr)
    item->prev->next = item->next;
  else
    menu->head = item->next;
  if (item->next != nullptr)
    item->next->prev = item->prev;
  else
    menu->tail = item->prev;
  free_item_contents(item);
  mem_free(item);
}

// ---------------------------------------------------------------- actions

int classify_action(ItemAction* action, char* string) {
  // The string belongs to this function from the call on: it is either stored in the action or
  // freed, so the caller must not use it afterwards.
  if (action == nullptr || string == nullptr) {
    mem_free(string);
    return -1;
  }
  size_t length = decode_escapes(string);
  // The decoded text may contain zero bytes, so its length is stored instead of measured later.
  // One too long for the 16-bit field is refused, since a capped length would cut the action.
  if (length == 0 || length > 0xFFFF) {
    mem_free(string);
    return -1;
  }
  uint16_t type = MenuToChild;
  if (string[0] == '\0') {
    // "^@" first: the rest is for the terminal itself.
    std::memmove(string, string + 1, length);  // with the terminator
    length--;
    // "^@ab" decodes to three bytes and becomes "ab" for the terminal. "^@" alone leaves an empty
    // string of type MenuToChild, which run_action does not send.
    if (length > 0) type = MenuToTerminal;
  }
  // The old string goes only now, when the new one is accepted; a refused text leaves the action
  // as it was.
  if (is_string_action(*action)) mem_free(action->str);
  action->type = type;
  action->length = static_cast<uint16_t>(length);
  action->str = reinterpret_cast<unsigned char*>(string);
  return 0;
}

int run_action(const ItemAction* action) {
  if (action == nullptr || action->length == 0 || action->str == nullptr) return -1;
  switch (action->type) {
    case MenuToChild:
      pty_write(action->str, action->length);
      return 0;
    case MenuToTerminal:
      inject_input(action->str, action->length);
      return 0;
    default:
      return -1;
  }
}

void clear_arrow(char letter) {
  // Letter 0 clears all four arrows of the current bar.
  if (CurrentBar == nullptr) return;
  for (int i = 0; i < 4; i++)
    if (letter == 0 || default_arrow_strings[i].letter == letter)
      free_action_string(&CurrentBar->arrows[i]);
}

// Joins the begin text, an arrow's own text and the end text for each arrow named:
// "<b>A<l>1<r>2<e>Z" sets left to "A1Z" and right to "A2Z". The whole line is parsed before
// anything is changed.
void set_arrows(const char* text) {
  if (CurrentBar == nullptr || text == nullptr) return;
  struct Section {
    const char* start = nullptr;
    size_t length = 0;
  };
  Section begin, end, arrows[4];
  // Tells a tag with empty text from a missing tag: "<l>" alone clears the left arrow, while
  // arrows that are not named keep theirs.
  bool has_text[4] = {false, false, false, false};

  const char* p = text;
  while (p[0] == '<' && p[1] != '\0' && p[2] == '>') {
    char letter = p[1];
    const char* body = p + 3;
    if (letter == 'e') {
      // The end text runs to the end of the line.
      end.start = body;
      end.length = std::strlen(body);
      break;
    }
    // The section runs up to the next tag: '<', any character, '>'.
    const char* next = body;
    while (next[0] != '\0' && !(next[0] == '<' && next[1] != '\0' && next[2] == '>')) next++;
    Section section{body, static_cast<size_t>(next - body)};
    int i = letter == 'b' ? -1 : arrow_index(letter);
    if (letter != 'b' && i < 0) {
      p = next;  // a tag of another letter is skipped with its text
      continue;
    }
    // A begin text needs an end tag after it; without one nothing is set.
    if (next[0] == '\0' && (begin.start != nullptr || letter == 'b')) return;
    if (letter == 'b') {
      begin = section;
    } else {
      arrows[i] = section;
      has_text[i] = true;
    }
    p = next;
  }

  // A begin or end text redefines the whole set, so arrows not named are cleared too.
  if (begin.length > 0 || end.length > 0) {
    clear_arrow(0);
  } else {
    for (int i = 0; i < 4; i++)
      if (has_text[i]) clear_arrow(default_arrow_strings[i].letter);
  }
  for (int i = 0; i < 4; i++) {
    if (!has_text[i]) continue;
    size_t n = begin.length + arrows[i].length + end.length;
    char* string = static_cast<char*>(mem_alloc(n + 1));
    if (string == nullptr) continue;
    char* out = string;
    // The length tests also keep the null start of an absent section away from memcpy.
    if (begin.length > 0)
      out = static_cast<char*>(std::memcpy(out, begin.start, begin.length)) + begin.length;
    if (arrows[i].length > 0)
      out = static_cast<char*>(std::memcpy(out, arrows[i].start, arrows[i].length)) +
            arrows[i].length;
    if (end.length > 0)
      out = static_cast<char*>(std::memcpy(out, end.start, end.length)) + end.length;
    *out = '\0';
    ItemAction action{};
    // This slot was cleared above, so the plain assignment loses no string; the bar now owns the
    // new one.
    if (classify_action(&action, string) == 0) CurrentBar->arrows[i] = action;
  }
}
