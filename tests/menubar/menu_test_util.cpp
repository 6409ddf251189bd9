// Helpers for the menu tests: resetting the model and reading it back.
#include "menu_test_util.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "common/term_fixture.h"
#include "input/command.h"

void reset_menus() {
  reset_terminal();
  remove_menubars("*");
  definitions_closed = 1;
  // Both pointers are cleared after the bars are removed, so neither can still refer to a menu of
  // the previous case.
  target_menu = nullptr;
  open_menu = nullptr;
  pty_discard_output();
  // Equal pointers mean an empty buffer: pending_input() then returns only what is injected after
  // the reset.
  input_ptr = input_end = input_buffer;
}

void cmd(const std::string& line) { run_menu_command(line.c_str()); }

std::vector<std::string> top_menus() {
  std::vector<std::string> names;
  if (CurrentBar == nullptr) return names;
  for (const Menu* m = CurrentBar->head; m != nullptr; m = m->next)
    names.push_back(std::string(m->name) + "@" + std::to_string(m->x));
  return names;
}

Menu* top_menu(const std::string& name) {
  if (CurrentBar == nullptr) return nullptr;
  for (Menu* m = CurrentBar->head; m != nullptr; m = m->next)
    if (name == m->name) return m;
  return nullptr;
}

std::string action_bytes(const ItemAction& action) {
  if (action.type != MenuToChild && action.type != MenuToTerminal) return "";
  if (action.str == nullptr) return "";
  // Built from the stored length, not up to a NUL, so an action holding a zero byte is compared
  // whole.
  return std::string(reinterpret_cast<const char*>(action.str), action.length);
}

// An item defined as "{first} 1" reads back as "first=1:1": name, numeric action type, action
// bytes. A null menu gives an empty list, the same as a menu without items.
std::vector<std::string> item_list(const Menu* menu) {
  std::vector<std::string> items;
  if (menu == nullptr) return items;
  for (const MenuItem* item = menu->head; item != nullptr; item = item->next) {
    std::string s = item->name;
    if (item->right_text != nullptr) s += "{" + std::string(item->right_text) + "}";
    if (item->entry.type == MenuCascade)
      s += ">" + std::string(item->entry.menu != nullptr ? item->entry.menu->name : "?");
    else
      s += "=" + std::to_string(item->entry.type) + ":" + action_bytes(item->entry);
    items.push_back(s);
  }
  return items;
}

std::string pending_input() {
  return std::string(reinterpret_cast<const char*>(input_ptr),
                     static_cast<size_t>(input_end - input_ptr));
}

std::string menu_error(const std::string& text) { return "Orvex:  menu error <" + text + ">\n\n"; }

void MenuDirTest::SetUp() {
  reset_menus();
  // A writable array, because mkdtemp() replaces the X's in place.
  char name[] = "/tmp/orvex-menu-test-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  dir_ = name;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  // Menu files are named without a directory in the tests' [read:] commands, so the scratch
  // directory has to be the working one. The old directory is saved first for TearDown().
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void MenuDirTest::TearDown() {
  // A test may have set this to act as the user; left set, it would give later tests' commands the
  // user's rights.
  menu_commands_from_user = 0;
  reset_menus();
  EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  std::string rm = "rm -rf '" + dir_ + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

void MenuDirTest::write(const std::string& name, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // command reads it.
  std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
}
