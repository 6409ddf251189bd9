// Helpers for the menu tests: a clean model, commands in, and the model's
// bars, menus and items read back as plain text for comparison.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menubar/menubar.h"

// No bars, definitions closed, no pending output or input.
void reset_menus();
void cmd(const std::string& line);

// "name@x" for each top-level menu of the current bar, left to right.
std::vector<std::string> top_menus();
Menu* top_menu(const std::string& name);
// "name{right}=type:bytes" per item; a cascade item shows ">submenu".
std::vector<std::string> item_list(const Menu* menu);
std::string action_bytes(const ItemAction& action);
std::string pending_input();
std::string menu_error(const std::string& text);

// A clean model with a scratch directory as the working directory, where
// menu files are written and found.
class MenuDirTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void write(const std::string& name, const std::string& text);
  std::string dir_, old_cwd_;
};
