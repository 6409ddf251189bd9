// The default theme's menubar: every item of themes/Orvex/Orvex.menu is read
// as written and its action is carried out through the real interpreter,
// with the effects the model shows without a display checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "menu_test_util.h"
#include "pixmap/pixmap.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

// One expected item. The menu path is part of its identity, since "None" occurs both in Background
// and in Background/Shade.
struct ThemeItem {
  const char* menu;  // path of the menu from the top
  const char* name;
  uint16_t type;
  // The action as stored after the menu file's own notation has been translated, so control
  // characters stand here as real bytes.
  const char* bytes;
};

// The rows are looked up by path and name, so their order is free, but their number is compared
// with the items found in the file: an item added to or removed from the theme needs the same
// change here.
const ThemeItem THEME_ITEMS[] = {
    {"Terminal", "Larger font", MenuToTerminal, "\033]50;#+\a"},
    {"Terminal", "Smaller font", MenuToTerminal, "\033]50;#-\a"},
    {"Terminal/Font", "6x10", MenuToTerminal, "\033]50;6x10\a"},
    {"Terminal/Font", "6x13", MenuToTerminal, "\033]50;6x13\a"},
    {"Terminal/Font", "7x14", MenuToTerminal, "\033]50;7x14\a"},
    {"Terminal/Font", "8x13", MenuToTerminal, "\033]50;8x13\a"},
    {"Terminal/Font", "9x15", MenuToTerminal, "\033]50;9x15\a"},
    {"Terminal", "Scrollbar", MenuToTerminal, "\033[?30t"},
    {"Terminal", "Hide menubar", MenuToTerminal, "\033[?10l"},
    {"Terminal", "Reverse video", MenuToTerminal, "\033[?5t"},
    {"Terminal", "Reset", MenuToTerminal, "\033c"},
    {"Terminal", "Exit", MenuToChild, "exit\r"},
    {"Background", "None", MenuToTerminal, "\033]10;[pixmap:;]\a"},
    {"Background", "Dots", MenuToTerminal, "\033]10;[pixmap:dots.xpm]\a"},
    {"Background", "Stripes", MenuToTerminal, "\033]10;[pixmap:stripes.xpm]\a"},
    {"Background", "Transparent", MenuToTerminal, "\033]6;0;on\a"},
    {"Background", "Opaque", MenuToTerminal, "\033]6;0;off\a"},
    {"Background/Shade", "None", MenuToTerminal, "\033]6;1;0\a"},
    {"Background/Shade", "25%", MenuToTerminal, "\033]6;1;25\a"},
    {"Background/Shade", "50%", MenuToTerminal, "\033]6;1;50\a"},
    {"Background/Shade", "75%", MenuToTerminal, "\033]6;1;75\a"},
    {"Edit", "Clear screen", MenuToTerminal, "\033[H\033[2J"},
    {"Edit", "Clear with scrollback", MenuToTerminal, "\033c"},
    {"Help", "Version", MenuToTerminal, "\033]10;[apptitle:Orvex-0.8.8]\a"},
    {"Help", "Background", MenuToTerminal, "\033[9n"},
    {"Help", "Dump menus", MenuToTerminal, "\033]10;[dump]\a"},
};

const std::string THEME_MENU = std::string(ORVEX_SOURCE_DIR) + "/themes/Orvex/Orvex.menu";

class ThemeMenu : public testing::Test {
 protected:
  void SetUp() override {
    reset_menus();
    run_menu_command(("[read:" + THEME_MENU + "]").c_str());
  }
  // The Background items change transparency and shading, which are globals outside the menu
  // model, so they are put back here to keep one test's choice out of the next.
  void TearDown() override {
    reset_menus();
    opt_flags &= ~OPT_TRANS;
    shade_percent = 0;
    tint_mask = 0xffffff;
  }
};

// Finds an item by its menu's path, without the leading slash: "Terminal/Font" is resolved as
// "/Terminal/Font".
MenuItem* item_at(const char* path, const char* name) {
  Menu* menu = nullptr;
  // resolve_menu_path() returns the part of the path it could not follow; anything left over means
  // that a menu on the way does not exist.
  if (*resolve_menu_path(&menu, (std::string("/") + path).c_str()) != '\0') return nullptr;
  return find_item(menu, name);
}

// Carries out the item as a choice in the menu does; what goes to the
// terminal itself is interpreted next, as the loop would.
void choose(const MenuItem* item) {
  // Emptied first, so that what pending_input() returns below comes from this action alone.
  input_ptr = input_end = input_buffer;
  ASSERT_EQ(run_action(&item->entry), 0) << item->name;
  std::string injected = pending_input();
  // The bytes were copied out above; dropping them from the buffer keeps them from being
  // interpreted a second time beside feed(). An action for the child injects nothing here, and its
  // bytes are left for take_replies().
  input_ptr = input_end = input_buffer;
  feed(injected);
}

TEST_F(ThemeMenu, BarAsTheThemeDefinesIt) {
  ASSERT_NE(CurrentBar, nullptr);
  EXPECT_STREQ(CurrentBar->name, "Orvex");
  EXPECT_STREQ(CurrentBar->title, "%n");
  // Each menu starts two columns after the end of the name before it: Terminal has 8 letters, so
  // Background is at 10; its 10 letters put Edit at 22, and Edit's 4 put Help at 28.
  EXPECT_EQ(top_menus(),
            (std::vector<std::string>{"Terminal@0", "Background@10", "Edit@22", "Help@28"}));
  EXPECT_EQ(definitions_closed, 1);
  EXPECT_EQ(menubar_visible, 0);  // the theme's bar starts hidden

  size_t actions = 0;
  for (const ThemeItem& t : THEME_ITEMS) {
    MenuItem* item = item_at(t.menu, t.name);
    ASSERT_NE(item, nullptr) << t.menu << "/" << t.name;
    EXPECT_EQ(item->entry.type, t.type) << t.name;
    EXPECT_EQ(action_bytes(item->entry), t.bytes) << t.name;
  }
  // Nothing in the file beyond the table, apart from separators and submenus.
  std::vector<Menu*> menus;
  for (Menu* m = CurrentBar->head; m != nullptr; m = m->next) menus.push_back(m);
  // The list grows while it is walked, as each submenu found is appended and visited later. That
  // is why it goes by index: push_back() may move the elements and would invalidate iterators.
  for (size_t i = 0; i < menus.size(); i++)
    for (MenuItem* item = menus[i]->head; item != nullptr; item = item->next) {
      if (item->entry.type == MenuCascade)
        menus.push_back(item->entry.menu);
      else if (item->name[0] != '\0')
        actions++;
    }
  // Every row was found above and no two rows name the same item, so equal counts leave no room
  // for an item missing from the table.
  EXPECT_EQ(actions, std::size(THEME_ITEMS));
  EXPECT_STREQ(item_at("Terminal", "Larger font")->right_text, "Ctrl+>");
  EXPECT_STREQ(item_at("Terminal", "Exit")->right_text, "^D");
}

TEST_F(ThemeMenu, EveryItemRunsThroughTheInterpreter) {
  std::string dump = "/tmp/Orvex-" + std::to_string(getpid());
  testing::internal::CaptureStderr();  // images do not load without a display
  for (const ThemeItem& t : THEME_ITEMS) {
    // Each item starts from a fresh terminal, because items such as "Hide menubar" or "Reset"
    // alter the state the next one would run in.
    reset_terminal(80, 24, 50);
    pty_discard_output();
    choose(item_at(t.menu, t.name));
    // For terminal items this test checks only that run_action() succeeds and that the interpreter
    // gets through the bytes; their effects are looked at in the tests below.
    if (t.type == MenuToChild) {
      EXPECT_EQ(take_replies(), t.bytes) << t.name;
    }
  }
  testing::internal::GetCapturedStderr();
  // "Dump menus" is among the items run, and it leaves this file behind.
  unlink(dump.c_str());
}

TEST_F(ThemeMenu, TerminalAndEditItemsChangeTheTerminal) {
  reset_terminal(80, 24, 50);
  uint32_t modes = private_modes;
  choose(item_at("Terminal", "Reverse video"));
  // The exclusive or keeps just the bits that differ, so equality shows that this mode flipped and
  // no other did. Choosing the item again must restore the first value.
  EXPECT_EQ(private_modes ^ modes, MODE_REVERSE_VIDEO);
  choose(item_at("Terminal", "Reverse video"));
  EXPECT_EQ(private_modes, modes);
  choose(item_at("Terminal", "Scrollbar"));
  EXPECT_EQ(private_modes ^ modes, MODE_SCROLLBAR);
  // The bit is set beforehand, as otherwise the check could pass without the item having cleared
  // anything.
  private_modes |= MODE_MENUBAR;
  choose(item_at("Terminal", "Hide menubar"));
  EXPECT_EQ(private_modes & MODE_MENUBAR, 0u);

  feed("one\r\ntwo");
  choose(item_at("Edit", "Clear screen"));
  EXPECT_EQ(row_text(0), "");
  EXPECT_EQ(row_text(1), "");

  // On 24 rows, starting from the top, the first 23 line feeds only move the cursor down; the
  // other 17 scroll lines into the history, which gives the next item something to clear.
  for (int i = 0; i < 40; i++) feed("line\r\n");
  EXPECT_GT(win_state.history_lines, 0);
  choose(item_at("Edit", "Clear with scrollback"));
  EXPECT_EQ(win_state.history_lines, 0);
  EXPECT_EQ(row_text(0), "");
}

TEST_F(ThemeMenu, BackgroundItemsChangeTheBackground) {
  // The theme's images are found beside the menu file, where the terminal
  // works once it has read the theme.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((std::string(ORVEX_SOURCE_DIR) + "/themes/Orvex").c_str()), 0);
  reset_terminal();
  testing::internal::CaptureStderr();  // without a display no image loads
  // The steps build on each other, and each row gives the whole state expected after it: shading
  // leaves transparency on, and "None" under Shade returns the percentage to 0 without turning
  // transparency off.
  struct Step {
    const char* menu;
    const char* name;
    const char* image;  // nullptr: not looked at
    bool trans;
    int shade;
  } steps[] = {
      {"Background", "Dots", "dots.xpm", false, 0},
      {"Background", "Stripes", "stripes.xpm", false, 0},
      {"Background", "Transparent", nullptr, true, 0},
      {"Background/Shade", "75%", nullptr, true, 75},
      {"Background/Shade", "25%", nullptr, true, 25},
      {"Background/Shade", "50%", nullptr, true, 50},
      {"Background/Shade", "None", nullptr, true, 0},
      {"Background", "Opaque", nullptr, false, 0},
      {"Background", "None", "", false, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    choose(item_at(step.menu, step.name));
    if (step.image != nullptr) {
      // The name is recorded even though the image itself cannot be loaded here, so it can show
      // which file the item asked for.
      ASSERT_NE(background_pixmap_name, nullptr);
      EXPECT_STREQ(background_pixmap_name, step.image);
    }
    EXPECT_EQ((opt_flags & OPT_TRANS) != 0, step.trans);
    EXPECT_EQ(shade_percent, step.shade);
  }
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ThemeMenu, HelpItemsReachTheMenuCommands) {
  std::string name = "/tmp/Orvex-" + std::to_string(getpid());
  // A file left from an earlier run with the same process number would make the check below pass
  // by itself.
  unlink(name.c_str());
  choose(item_at("Help", "Dump menus"));
  EXPECT_EQ(access(name.c_str(), F_OK), 0);
  unlink(name.c_str());
  // The version and background titles go to the window, which needs a
  // display; here they must only leave the menus as they were.
  choose(item_at("Help", "Version"));
  choose(item_at("Help", "Background"));
  EXPECT_STREQ(CurrentBar->name, "Orvex");
  EXPECT_EQ(top_menus().size(), 4u);
}

}  // namespace
