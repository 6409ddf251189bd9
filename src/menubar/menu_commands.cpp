// The menu command language: bracket commands, item definitions and removals,
// and arrow definitions, each one line of text from a menu file or the child.
// The commands change the model and then ask for the bar to be redrawn.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "input/command.h"
#include "menubar/menubar.h"
#include "support/effects.h"
#include "support/mem.h"
#include "support/misc.h"
#include "support/strings.h"
#include "term/term.h"
#include "xwin/xwin.h"

namespace {

// The word after a prefix, or nullptr when word does not start with it.
const char* argument_of(const char* word, const char* prefix) {
  size_t n = std::strlen(prefix);
  return std::strncmp(word, prefix, n) == 0 ? word + n : nullptr;
}

// What follows "rm" decides: nothing or ":" removes the current bar, "*" or ":*" removes the whole
// ring, and ":name" removes that bar. Other text removes nothing, though the caller still closes
// the definitions.
void remove_bar_command(const char* rest) {
  if (rest[0] == '\0' || std::strcmp(rest, ":") == 0) {
    remove_menubars("");
  } else if (std::strcmp(rest, "*") == 0 || std::strcmp(rest, ":*") == 0) {
    remove_menubars("*");
  } else if (rest[0] == ':') {
    remove_menubars(rest + 1);
  }
}

// Exchanges the current bar with the one before it and makes that neighbour current, so CurrentBar
// keeps its place in the ring but names the other bar.
void swap_bars() {
  MenuBar* bar = CurrentBar;
  MenuBar* before = bar->prev;
  if (before == bar) return;
  // With two bars, p would be bar and n would be before, and the relinking below would leave links
  // from a bar to itself.
  if (before->prev != bar) {
    // ... p, before, bar, n ...  becomes  ... p, bar, before, n ...
    MenuBar* p = before->prev;
    MenuBar* n = bar->next;
    p->next = bar;
    bar->prev = p;
    bar->next = before;
    before->prev = bar;
    before->next = n;
    n->prev = before;
  }
  // With two bars the ring reads the same either way round.
  CurrentBar = before;
}

// ---- bracket commands ----

void bracket_clear(const char*) { clear_menubar(); }
void bracket_nothing(const char*) {}
void bracket_show(const char*) { show_menubar(1); }
void bracket_hide(const char*) { show_menubar(0); }
void bracket_read(const char* file) { read_menu_file(file); }

void bracket_echo(const char* text) {
  // Typed text is the user's: from the child, or from a file the child
  // named, it would run commands in the child's shell.
  if (!menu_commands_from_user) return;
  pty_write_as(WriteCause::Menu, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  pty_write_as(WriteCause::Menu, reinterpret_cast<const unsigned char*>("\r"), 1);
}

void bracket_apptitle(const char* text) { run_osc_command(2, text); }

void bracket_title(const char* text) {
  if (CurrentBar == nullptr || definitions_closed) return;
  mem_free(CurrentBar->title);
  CurrentBar->title = nullptr;
  if (text[0] != '\0') CurrentBar->title = copy_text(text);
}

void bracket_pixmap(const char* spec) { run_osc_command(20, spec); }

void bracket_menu(const char* rest) {
  if (rest[0] == ':') {
    if (rest[1] != '\0' && std::strcmp(rest + 1, "*") != 0) select_menubar(rest + 1);
  } else if (CurrentBar == nullptr) {
    select_menubar("default");
  }
}

void bracket_dump(const char*) {
  // The child's output may ask for a dump once a second: each one writes
  // every menu, and a few bytes of output must not write megabytes.
  static SecondAllowance child_dumps;
  if (!menu_commands_from_user && !allowance_take(&child_dumps, monotonic_second(), 1, 1)) return;
  const char* name = dump_menus_to_file();
  if (name != nullptr) run_osc_command(2, name);
}

void bracket_next(const char*) {
  if (CurrentBar != nullptr) CurrentBar = CurrentBar->next;
}

void bracket_prev(const char*) {
  if (CurrentBar != nullptr) CurrentBar = CurrentBar->prev;
}

void bracket_swap(const char*) {
  if (CurrentBar != nullptr) swap_bars();
}

enum class Match : uint8_t {
  EXACT,   // the whole word is the command
  PREFIX,  // the word starts with the command; the rest is its argument
};

// What a command does to definitions_closed once it has run.
enum class Definitions : uint8_t {
  UNCHANGED,
  CLOSE,
  OPEN_WITH_BAR,   // opened when a bar exists afterwards
  CLOSE_WITH_BAR,  // closed when a bar exists
};

struct BracketCommand {
  const char* word;
  Match match;
  void (*run)(const char* argument);  // "" for an exact match
  Definitions definitions;
  const char* label;
};

// Tried in order, the first match wins.  "[:" text ":]" is no word and is
// handled by run_bracket_commands; a word that matches none does nothing.
const BracketCommand bracket_commands[] = {
    {"clear", Match::EXACT, bracket_clear, Definitions::UNCHANGED, "remove the bar's menus"},
    {"done", Match::EXACT, bracket_nothing, Definitions::CLOSE, "close definitions"},
    {"done:", Match::PREFIX, bracket_nothing, Definitions::CLOSE, "close definitions"},
    {"show", Match::EXACT, bracket_show, Definitions::CLOSE, "map the menubar"},
    {"hide", Match::EXACT, bracket_hide, Definitions::CLOSE, "unmap the menubar"},
    {"read:", Match::PREFIX, bracket_read, Definitions::UNCHANGED, "read a menu file"},
    {"echo:", Match::PREFIX, bracket_echo, Definitions::UNCHANGED, "type text and a return"},
    {"apptitle:", Match::PREFIX, bracket_apptitle, Definitions::UNCHANGED, "set the window title"},
    {"title:", Match::PREFIX, bracket_title, Definitions::UNCHANGED, "set the bar's title"},
    {"pixmap:", Match::PREFIX, bracket_pixmap, Definitions::UNCHANGED, "change the background"},
    {"rm", Match::PREFIX, remove_bar_command, Definitions::CLOSE, "remove bars"},
    {"menu", Match::PREFIX, bracket_menu, Definitions::OPEN_WITH_BAR, "select or create a bar"},
    {"dump", Match::EXACT, bracket_dump, Definitions::UNCHANGED, "dump the menus to a file"},
    {"next", Match::EXACT, bracket_next, Definitions::CLOSE_WITH_BAR, "the next bar"},
    {"prev", Match::EXACT, bracket_prev, Definitions::CLOSE_WITH_BAR, "the previous bar"},
    {"swap", Match::EXACT, bracket_swap, Definitions::CLOSE_WITH_BAR, "swap with the previous bar"},
};

// One bracket word, the text between '[' and ']'.
void run_bracket_word(const char* word) {
  for (const BracketCommand& command : bracket_commands) {
    const char* argument = command.match == Match::EXACT
                               ? (std::strcmp(word, command.word) == 0 ? "" : nullptr)
                               : argument_of(word, command.word);
    if (argument == nullptr) continue;
    command.run(argument);
    switch (command.definitions) {
      case Definitions::UNCHANGED:
        break;
      case Definitions::CLOSE:
        definitions_closed = 1;
        break;
      case Definitions::OPEN_WITH_BAR:
        if (CurrentBar != nullptr) definitions_closed = 0;
        break;
      case Definitions::CLOSE_WITH_BAR:
        if (CurrentBar != nullptr) definitions_closed = 1;
        break;
    }
    return;
  }
}

// Runs commands such as "[menu:main][show]" one after another, cutting the text in place at each
// closing bracket. Text that does not go on with '[' or has no closing bracket ends the run.
void run_bracket_commands(char* text) {
  while (text[0] == '[') {
    char* next;
    if (text[1] == ':') {
      char* end = std::strstr(text + 2, ":]");
      if (end == nullptr) return;
      *end = '\0';
      next = end + 2;
      // The form "[:command:]" runs a whole command with definitions open, even after "[done]".
      // The earlier state comes back afterwards, whatever the inner command did to it.
      int saved = definitions_closed;
      definitions_closed = 0;
      run_menu_command(text + 2);
      definitions_closed = saved;
    } else {
      char* end = std::strchr(text + 1, ']');
      if (end == nullptr) return;
      *end = '\0';
      next = end + 1;
      run_bracket_word(text + 1);
    }
    // The command may have switched to another bar, so neither pointer may outlive it. A relative
    // path that comes next starts at the top level again.
    open_menu = nullptr;
    target_menu = nullptr;
    draw_menubar();
    text = next;
  }
}

// The parts of an item definition; all point into the command's text.
struct Definition {
  char* path;
  char* name;   // nullptr without braces
  char* right;  // nullptr without a second pair
  char* action;
};

// Splits "/File/{Open}{^O} abc" into path "/File", name "Open", right text "^O" and action "abc".
// The terminators are written only after the last check that can fail, so a rejected text is still
// whole for the error message.
bool parse_definition(char* text, Definition* d) {
  *d = Definition{text, nullptr, nullptr, nullptr};
  char* open = std::strchr(text, '{');
  if (open == nullptr) {
    if (std::strchr(text, '}') != nullptr) return false;
    // Without braces the whole text is a path, and the action is the empty string at its end, not
    // nullptr.
    d->action = text + std::strlen(text);
    return true;
  }
  // A brace must open the text or follow a slash: "/File{Open}" is rejected.
  if (open != text && open[-1] != '/') return false;
  char* close = std::strchr(open + 1, '}');
  if (close == nullptr || close == open + 1) return false;
  char* after = close + 1;
  if (after[0] == '{') {
    char* close2 = std::strchr(after + 1, '}');
    if (close2 == nullptr) return false;
    *close2 = '\0';
    d->right = after + 1;
    after = close2 + 1;
  }
  *close = '\0';
  d->name = open + 1;
  // The path's closing '/' belongs to the syntax, not to the path.
  if (open != text) open[-1] = '\0';
  *open = '\0';
  while (*after == ' ' || *after == '\t') after++;
  d->action = after;
  return true;
}

void add_definition(Definition& d) {
  if (d.path[0] != '\0') {
    // The offset turns the returned const pointer back into a writable one, so the rest can be cut
    // below. target_menu now stands at the deepest menu that exists already.
    char* rest = d.path + (resolve_menu_path(&target_menu, d.path) - d.path);
    if (rest[0] == '*') {
      clear_menu_items(target_menu);
      return;
    }
    size_t n = std::strlen(rest);
    if (n > 1 && rest[n - 2] == '/' && rest[n - 1] == '*') rest[n - 2] = '\0';
    if (rest[0] != '\0') target_menu = add_menu_path(target_menu, rest);
  }
  if (d.name != nullptr && d.name[0] != '\0') {
    // The model marks a separator by an empty name, written as "-" in the language.
    const char* name = std::strcmp(d.name, "-") == 0 ? "" : d.name;
    add_item(target_menu, name, d.right, d.action);
  }
}

void remove_definition(Definition& d) {
  if (d.name == nullptr && std::strcmp(d.path, "/*") == 0) {
    clear_menubar();
    target_menu = nullptr;
    draw_menubar();
    return;
  }
  if (d.path[0] != '\0') {
    Menu* menu = target_menu;
    const char* rest = resolve_menu_path(&menu, d.path);
    size_t n = std::strlen(rest);
    if (rest[0] == '*') {
      clear_menu_items(menu);
      return;
    }
    if (n > 1 && rest[n - 2] == '/' && rest[n - 1] == '*') return;
    if (n > 0) {
      target_menu = nullptr;
      return;
    }
    target_menu = menu;
  }
  if (target_menu == nullptr) return;
  if (d.name == nullptr) {
    target_menu = delete_menu(target_menu);
  } else {
    const char* name = std::strcmp(d.name, "-") == 0 ? "" : d.name;
    MenuItem* item = find_item(target_menu, name);
    if (item != nullptr && item->entry.type != MenuCascade) {
      delete_item(target_menu, item);
      size_t width = 0;
      for (MenuItem* i = target_menu->head; i != nullptr; i = i->next) {
        work_counts.items++;
        if (i->name_length + i->right_length > width) width = i->name_length + i->right_length;
      }
      target_menu->width = static_cast<uint16_t>(width > 0xFFFF ? 0xFFFF : width);
    }
  }
  draw_menubar();
}

void run_definition(char* text, bool add) {
  if (CurrentBar == nullptr || definitions_closed) return;
  Definition d;
  if (!parse_definition(text, &d)) {
    report_error("menu error <%s>\n", text);
    return;
  }
  if (add)
    add_definition(d);
  else
    remove_definition(d);
}

}  // namespace

const char* bracket_command_word(size_t index, bool* exact) {
  if (index >= std::size(bracket_commands)) return nullptr;
  if (exact != nullptr) *exact = bracket_commands[index].match == Match::EXACT;
  return bracket_commands[index].word;
}

void run_menu_command(const char* command) {
  if (command == nullptr) return;
  // Any command first closes the open menus.
  if (menubar_visible && open_menu != nullptr)
    draw_menubar();
  else
    open_menu = nullptr;

  size_t length = std::strlen(command);
  // The parsers write terminators into the text, so they get a private copy. Each nested call,
  // from a menu file or "[:...:]", has its own as well.
  char* text = static_cast<char*>(mem_alloc(length + 1));
  if (text == nullptr) return;
  std::memcpy(text, command, length + 1);

  switch (text[0]) {
    case '[':
      run_bracket_commands(text);
      break;
    case '<':
      // Arrows need a current bar and a full tag such as "<l>", but do not depend on
      // definitions_closed.
      if (CurrentBar != nullptr && length >= 3 && text[2] == '>') set_arrows(text);
      break;
    case '+':
      run_definition(text + 1, true);
      break;
    case '-':
      run_definition(text + 1, false);
      break;
    case '.':
    case '/':
    case '{':
      // These characters are part of the path or name, so nothing is skipped, unlike the sign in
      // "+/File/{Open}".
      run_definition(text, true);
      break;
    default:
      break;
  }
  mem_free(text);
}
