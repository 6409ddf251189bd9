// The menu command language without a display: bars, menus, items, removals,
// paths, arrows and actions, driven through run_menu_command as the child and
// the menu files drive it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "input/command.h"
#include "menu_test_util.h"

namespace {

using Items = std::vector<std::string>;

class MenuLanguage : public testing::Test {
 protected:
  void SetUp() override { reset_menus(); }
  void TearDown() override { reset_menus(); }
};

TEST_F(MenuLanguage, MenuAndTitleOnOneLine) {
  cmd("[menu:edit][title:Editing]");
  ASSERT_NE(CurrentBar, nullptr);
  EXPECT_STREQ(CurrentBar->name, "edit");
  EXPECT_STREQ(CurrentBar->title, "Editing");
  EXPECT_EQ(definitions_closed, 0);
  EXPECT_EQ(menubar_count, 1);
  // An empty title removes it; [done] closes definitions and then titles are ignored.
  cmd("[title:]");
  EXPECT_EQ(CurrentBar->title, nullptr);
  cmd("[done][title:Late]");
  EXPECT_EQ(CurrentBar->title, nullptr);
  EXPECT_EQ(definitions_closed, 1);
}

TEST_F(MenuLanguage, ArrivesThroughTheMenuOperatingSystemCommand) {
  feed("\033]10;[menu:osc][title:a;b]\007");
  ASSERT_NE(CurrentBar, nullptr);
  EXPECT_STREQ(CurrentBar->name, "osc");
  EXPECT_STREQ(CurrentBar->title, "a;b");
}

TEST_F(MenuLanguage, FileMenuWithRightTextAndSeparator) {
  cmd("[menu]");
  EXPECT_STREQ(CurrentBar->name, "default");
  cmd("+/File/*");
  cmd("{Quit}{^Q} exit\\r");
  cmd("{-}");
  EXPECT_EQ(top_menus(), (Items{"File@0"}));
  Menu* file = top_menu("File");
  EXPECT_EQ(item_list(file), (Items{"Quit{^Q}=1:exit\r", "=0:"}));
  EXPECT_EQ(file->width, 6);
  EXPECT_EQ(file->head->name_length, 4);
  EXPECT_EQ(file->head->right_length, 2);
  // The same name again reuses the item: new right text and action.
  cmd("{Quit}{^X} bye\\r");
  EXPECT_EQ(item_list(file), (Items{"Quit{^X}=1:bye\r", "=0:"}));
  // A leading '.' hides the name; ".." does not.
  cmd("{.hidden} a");
  cmd("{..shown} b");
  EXPECT_EQ(file->tail->prev->name_length, 0);
  EXPECT_EQ(file->tail->name_length, 7);
}

TEST_F(MenuLanguage, EmptyActionTakesTheRightText) {
  cmd("[menu:m]");
  cmd("/Cmd/*");
  cmd("{List}{ls\\r}");
  Menu* menu = top_menu("Cmd");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(item_list(menu), (Items{"List{ls\\r}=1:ls\r"}));
  EXPECT_EQ(run_action(&menu->head->entry), 0);
  EXPECT_EQ(take_replies(), "ls\r");
}

TEST_F(MenuLanguage, CaretAtActionsGoToTheTerminalItself) {
  cmd("[menu:m]");
  cmd("/Font/*");
  cmd("{Bigger}  ^@\\E]50;#+\\a");
  cmd("{Empty} ^@");
  cmd("{Label}");
  Menu* menu = top_menu("Font");
  EXPECT_EQ(item_list(menu), (Items{"Bigger=2:\033]50;#+\a", "Empty=1:", "Label=0:"}));
  EXPECT_EQ(menu->head->next->entry.length, 0);

  EXPECT_EQ(run_action(&menu->head->entry), 0);
  EXPECT_EQ(pending_input(), "\033]50;#+\a");
  EXPECT_EQ(take_replies(), "");
  // "^@" alone and a label send nothing.
  EXPECT_EQ(run_action(&menu->head->next->entry), -1);
  EXPECT_EQ(run_action(&menu->tail->entry), -1);
  EXPECT_EQ(take_replies(), "");

  // An injected menu command is interpreted as if the child had sent it.
  input_ptr = input_end = input_buffer;
  cmd("{Title} ^@\\E]10;[title:Changed]\\a");
  EXPECT_EQ(run_action(&menu->tail->entry), 0);
  std::string injected = pending_input();
  input_ptr = input_end = input_buffer;
  feed(injected);
  EXPECT_STREQ(CurrentBar->title, "Changed");
}

TEST_F(MenuLanguage, RemovalsShiftLaterMenusLeft) {
  cmd("[menu:m]");
  for (const char* line :
       {"/A/*", "/File/*", "{Open} o", "{Quit} q", "./Recent/*", "{one} 1", "../", "/Bb/*", "/C/*"})
    cmd(line);
  EXPECT_EQ(top_menus(), (Items{"A@0", "File@3", "Bb@9", "C@13"}));
  EXPECT_EQ(item_list(top_menu("File")), (Items{"Open=1:o", "Quit=1:q", "Recent>Recent"}));

  cmd("-/File/{Quit}");
  EXPECT_EQ(item_list(top_menu("File")), (Items{"Open=1:o", "Recent>Recent"}));
  // A cascade item is not removed by name, only through its path.
  cmd("-/File/{Recent}");
  EXPECT_EQ(item_list(top_menu("File")), (Items{"Open=1:o", "Recent>Recent"}));
  cmd("-/File/Recent/");
  EXPECT_EQ(item_list(top_menu("File")), (Items{"Open=1:o"}));

  cmd("+/File/Recent/*");
  cmd("-/File/");
  EXPECT_EQ(top_menus(), (Items{"A@0", "Bb@3", "C@7"}));
  // A path that does not exist removes nothing.
  cmd("-/Nope/");
  EXPECT_EQ(top_menus(), (Items{"A@0", "Bb@3", "C@7"}));
  // "/Bb/*" clears the items of Bb; "-/*" clears the whole bar.
  cmd("/Bb/{x} y");
  EXPECT_EQ(item_list(top_menu("Bb")), (Items{"x=1:y"}));
  cmd("-/Bb/*");
  EXPECT_EQ(item_list(top_menu("Bb")), Items{});
  cmd("-/*");
  EXPECT_EQ(top_menus(), Items{});
}

TEST_F(MenuLanguage, NinthBarReusesTheNextInTheRing) {
  for (int i = 1; i <= 8; i++) {
    cmd("[menu:bar" + std::to_string(i) + "]");
    cmd("/M" + std::to_string(i) + "/*");
  }
  EXPECT_EQ(menubar_count, 8);
  EXPECT_STREQ(CurrentBar->name, "bar8");
  EXPECT_STREQ(CurrentBar->next->name, "bar1");

  EXPECT_EQ(select_menubar("ninth"), -1);
  EXPECT_EQ(menubar_count, 8);
  EXPECT_STREQ(CurrentBar->name, "ninth");
  EXPECT_EQ(CurrentBar->head, nullptr);  // bar1's menus are gone
  EXPECT_EQ(find_menubar("bar1"), nullptr);
  EXPECT_STREQ(CurrentBar->prev->name, "bar8");

  // An existing name is selected, not created.
  EXPECT_EQ(select_menubar("bar3"), 1);
  EXPECT_STREQ(CurrentBar->name, "bar3");
  EXPECT_EQ(top_menus(), (Items{"M3@0"}));
  // A bar without menus is reused for a new name.
  cmd("[menu:ninth][menu:renamed]");
  EXPECT_EQ(find_menubar("ninth"), nullptr);
  EXPECT_EQ(menubar_count, 8);
}

TEST_F(MenuLanguage, BarNamesAreCutToFifteen) {
  const std::string twenty = "abcdefghijklmnopqrst";
  cmd("[menu:" + twenty + "]");
  EXPECT_STREQ(CurrentBar->name, "abcdefghijklmno");
  cmd("/M/*");
  // The full name matches nothing stored: another bar is made.
  cmd("[menu:" + twenty + "]");
  EXPECT_EQ(menubar_count, 2);
  EXPECT_STREQ(CurrentBar->name, "abcdefghijklmno");
  EXPECT_EQ(CurrentBar->head, nullptr);
}

TEST_F(MenuLanguage, RingCommands) {
  cmd("[menu:a]/A/*");
  cmd("/A/*");
  cmd("[menu:b]");
  cmd("/B/*");
  cmd("[menu:c]");
  cmd("/C/*");
  // The ring is a, b, c with c current.
  cmd("[next]");
  EXPECT_STREQ(CurrentBar->name, "a");
  EXPECT_EQ(definitions_closed, 1);
  cmd("[prev][prev]");
  EXPECT_STREQ(CurrentBar->name, "b");
  cmd("[swap]");  // b and a trade places; a is current
  EXPECT_STREQ(CurrentBar->name, "a");
  EXPECT_STREQ(CurrentBar->prev->name, "b");
  EXPECT_STREQ(CurrentBar->next->name, "c");
  EXPECT_STREQ(CurrentBar->prev->prev->name, "c");

  cmd("[rm:b]");
  EXPECT_EQ(menubar_count, 2);
  EXPECT_STREQ(CurrentBar->name, "c");  // b's predecessor
  cmd("[rmx]");                         // "rm" with anything else does nothing
  EXPECT_EQ(menubar_count, 2);
  cmd("[rm]");
  EXPECT_EQ(menubar_count, 1);
  EXPECT_STREQ(CurrentBar->name, "a");
  cmd("[menu:d][rm:*]");
  EXPECT_EQ(menubar_count, 0);
  EXPECT_EQ(CurrentBar, nullptr);
  // Commands that need a bar do nothing without one.
  cmd("[next][swap][title:x][clear]");
  cmd("+/X/*");
  EXPECT_EQ(CurrentBar, nullptr);
}

TEST_F(MenuLanguage, BracketCommandsAndDefinitionsState) {
  cmd("[menu:m]/Ignored/*");  // the rest of a line after a bracket command is ignored
  EXPECT_EQ(top_menus(), Items{});
  cmd("[done]");
  cmd("+/Closed/*");
  EXPECT_EQ(top_menus(), Items{});
  // "[:" runs its text with definitions open, then closes them again.
  cmd("[:+/Open/*:]");
  EXPECT_EQ(top_menus(), (Items{"Open@0"}));
  EXPECT_EQ(definitions_closed, 1);
  // [echo:] types only for the user (the startup menu file, say).
  menu_commands_from_user = 1;
  cmd("[echo:hello][unknown][echo:again]");
  EXPECT_EQ(take_replies(), "hello\ragain\r");
  // A '[' without its ']' ends the line silently.
  cmd("[echo:one][echo:two");
  EXPECT_EQ(take_replies(), "one\r");
  menu_commands_from_user = 0;
  cmd("[menu][show][hide]");  // no display: nothing to map, definitions closed
  EXPECT_EQ(definitions_closed, 1);
  cmd("[menu:*]");
  EXPECT_STREQ(CurrentBar->name, "m");
  EXPECT_EQ(definitions_closed, 0);
  cmd("[clear]");
  EXPECT_EQ(top_menus(), Items{});
  EXPECT_EQ(definitions_closed, 0);
}

// The definitions state after each bracket command, with a bar and without.
TEST_F(MenuLanguage, EachBracketCommandLeavesTheDefinitionsState) {
  struct Case {
    bool bar;
    int closed_before;
    const char* command;
    int closed_after;
  };
  const Case cases[] = {
      {true, 0, "[clear]", 0},    {true, 1, "[clear]", 1},      {true, 0, "[done]", 1},
      {true, 0, "[done:m]", 1},   {true, 0, "[show]", 1},       {true, 0, "[hide]", 1},
      {true, 0, "[echo:x]", 0},   {true, 1, "[apptitle:t]", 1}, {true, 0, "[title:t]", 0},
      {true, 0, "[rm:other]", 1}, {true, 1, "[menu]", 0},       {true, 1, "[menu:n]", 0},
      {true, 0, "[next]", 1},     {true, 0, "[prev]", 1},       {true, 0, "[swap]", 1},
      {true, 0, "[unknown]", 0},  {true, 0, "[doneX]", 0},      {true, 0, "[shows]", 0},
      {false, 0, "[next]", 0},    {false, 0, "[prev]", 0},      {false, 0, "[swap]", 0},
      {false, 1, "[menu:]", 1},   {false, 1, "[menu:*]", 1},    {false, 1, "[menu]", 0},
  };
  for (const Case& c : cases) {
    reset_menus();
    if (c.bar) cmd("[menu:m]");
    definitions_closed = c.closed_before;
    cmd(c.command);
    EXPECT_EQ(definitions_closed, c.closed_after) << c.command << (c.bar ? " with a bar" : "");
  }
}

TEST_F(MenuLanguage, MalformedBracesAreReported) {
  cmd("[menu:m]");
  cmd("/File/*");
  cmd("{Keep} k");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"+{Quit", "{Quit"},
      {"+Quit}", "Quit}"},
      {"+{}", "{}"},
      {"+/File{Quit}", "/File{Quit}"},
      {"+{Quit}{^Q", "{Quit}{^Q"},
      {"-/File/{Keep", "/File/{Keep"},
      {"{A", "{A"},
  };
  for (const auto& [line, shown] : cases) {
    testing::internal::CaptureStderr();
    cmd(line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), menu_error(shown)) << line;
  }
  EXPECT_EQ(top_menus(), (Items{"File@0"}));
  EXPECT_EQ(item_list(top_menu("File")), (Items{"Keep=1:k"}));
}

TEST_F(MenuLanguage, PathsResolveAndCreate) {
  cmd("[menu:m]");
  cmd("/File/*");
  cmd("./Sub/*");
  cmd("./Deep/*");
  Menu* file = top_menu("File");
  ASSERT_NE(file, nullptr);
  Menu* sub = file->head->entry.menu;
  Menu* deep = sub->head->entry.menu;
  EXPECT_EQ(deep->parent, sub);
  EXPECT_EQ(sub->parent, file);

  struct Case {
    Menu* from;
    const char* path;
    Menu* reached;
    const char* rest;
  };
  const Case cases[] = {
      {nullptr, "/File/Sub", sub, ""}, {nullptr, "File/Sub/Deep", deep, ""},
      {deep, "..", sub, ""},           {deep, "../../", file, ""},
      {deep, "./", deep, ""},          {deep, "/File", file, ""},
      {deep, "x//File/Sub/", sub, ""}, {nullptr, "/File/Nope/Deep", file, "Nope/Deep"},
      {nullptr, "/File/*", file, "*"}, {sub, "", sub, ""},
  };
  for (const Case& c : cases) {
    Menu* m = c.from;
    EXPECT_STREQ(resolve_menu_path(&m, c.path), c.rest) << c.path;
    EXPECT_EQ(m, c.reached) << c.path;
  }

  // add_menu_path makes every component; ".." and "." as the last one return
  // the parent's parent and the parent.
  Menu* made = add_menu_path(nullptr, "/New/Inner");
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->name, "Inner");
  EXPECT_STREQ(made->parent->name, "New");
  EXPECT_EQ(add_menu_path(made, ".."), made->parent);
  EXPECT_EQ(add_menu_path(made, "."), made);
  EXPECT_EQ(add_menu_path(made, "a//b"), nullptr);
  EXPECT_EQ(top_menus(), (Items{"File@0", "New@6"}));

  // Adding through a partly resolved path creates the rest under the last menu found.
  cmd("+/File/Sub/Other/*");
  EXPECT_EQ(item_list(sub), (Items{"Deep>Deep", "Other>Other"}));
  cmd("../{Back} b");
  EXPECT_EQ(item_list(sub), (Items{"Deep>Deep", "Other>Other", "Back=1:b"}));
  EXPECT_EQ(sub->width, 5);
}

TEST_F(MenuLanguage, ItemNamedLikeASubmenuReplacesIt) {
  cmd("[menu:m]");
  cmd("/File/*");
  cmd("./Sub/*");
  cmd("{inner} i");
  cmd("../");
  cmd("{Sub} plain");
  EXPECT_EQ(item_list(top_menu("File")), (Items{"Sub=1:plain"}));
}

// The other way round: an item with an action (here its right text's)
// becomes a submenu of the same name; its right text stays, its action
// string is let go (the leak checker of the sanitizer build sees it).
TEST_F(MenuLanguage, SubmenuNamedLikeAnItemReplacesIt) {
  cmd("[menu:m]");
  cmd("/File/*");
  cmd("{Sub}{A}");
  cmd("./Sub/*");
  cmd("{inner} i");
  EXPECT_EQ(item_list(top_menu("File")), (Items{"Sub{A}>Sub"}));
}

TEST_F(MenuLanguage, ArrowDefinitions) {
  cmd("[menu:m]");
  cmd("<b>\\E[<u>A<d>B<r>C<l>D");  // a begin text without "<e>": ignored
  for (const ItemAction& a : CurrentBar->arrows) EXPECT_EQ(a.type, MenuLabel);

  cmd("<b>\\E[<u>A<d>B<r>C<l>D<e>");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[arrow_index('l')]), "\033[D");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[arrow_index('u')]), "\033[A");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[arrow_index('d')]), "\033[B");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[arrow_index('r')]), "\033[C");

  // Without begin or end text only the named arrows change; an end text
  // applies to all four and clears the others first.
  cmd("<u>\\E[5~<x>ignored<d>\\E[6~");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[1]), "\033[5~");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[2]), "\033[6~");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[0]), "\033[D");
  cmd("<l>h<e>\\r");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[0]), "h\r");
  EXPECT_EQ(CurrentBar->arrows[1].type, MenuLabel);
  EXPECT_EQ(run_action(&CurrentBar->arrows[0]), 0);
  EXPECT_EQ(take_replies(), "h\r");
  EXPECT_EQ(run_action(&CurrentBar->arrows[1]), -1);
  EXPECT_EQ(std::string(default_arrow_strings[1].str, default_arrow_strings[1].length), "\033[A");

  // The third character must be '>'.
  cmd("<ux>A");
  EXPECT_EQ(CurrentBar->arrows[1].type, MenuLabel);
  clear_arrow(0);
  for (const ItemAction& a : CurrentBar->arrows) EXPECT_EQ(a.type, MenuLabel);
}

}  // namespace
