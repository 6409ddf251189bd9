// Where the menubar's pieces lie, without a display: the expanded title, the
// bar cells and arrow buttons under a pointer, cut-off names, and the item
// bands and sizes of a menu window, in the character cells of a 7x14 font.
#include <gtest/gtest.h>

#include <string>

#include "core/main.h"
#include "menu_test_util.h"
#include "menubar/menubar_draw.h"

namespace {

class MenubarGeometry : public testing::Test {
 protected:
  void SetUp() override {
    reset_menus();
    saved_ = win_state;
    saved_name_ = app_name;
    app_name = name_;
    win_state.font_width = 7;
    win_state.font_height = 14;
    win_state.ncol = 80;
    arrows_x = 0;
  }
  void TearDown() override {
    reset_menus();
    win_state = saved_;
    app_name = saved_name_;
    arrows_x = 0;
  }
  WindowState saved_;
  char* saved_name_ = nullptr;
  char name_[12] = "Orvex 0.8.8";
};

TEST_F(MenubarGeometry, TitleExpansion) {
  struct Case {
    const char* title;
    std::string shown;
  } cases[] = {
      {"%n", app_name}, {"v%v", "v0.8.8"}, {"100%% %n!", std::string("100% ") + app_name + "!"},
      {"a%xb", "ab"},  // any other character after '%' gives nothing
      {"end%", "end"},  {"", ""},
  };
  char out[256];
  for (const Case& c : cases) {
    EXPECT_EQ(expand_bar_title(c.title, out, sizeof out), c.shown.size()) << c.title;
    EXPECT_EQ(std::string(out), c.shown) << c.title;
  }
  // At most 255 characters, also when %n would go past them.
  std::string long_title(250, 'x');
  EXPECT_EQ(expand_bar_title((long_title + "%n").c_str(), out, sizeof out), 255u);
  EXPECT_EQ(std::string(out), long_title + std::string(app_name).substr(0, 5));
  char small[4];
  EXPECT_EQ(expand_bar_title("%v", small, sizeof small), 3u);
  EXPECT_STREQ(small, "0.8");
}

TEST_F(MenubarGeometry, BarCellsAndArrowsUnderThePointer) {
  cmd("[menu:test]");
  cmd("/File/*");
  cmd("/Edit/*");
  cmd("/");
  Menu* file = top_menu("File");
  Menu* edit = top_menu("Edit");
  ASSERT_NE(edit, nullptr);
  struct Case {
    int x, y;
    Menu* menu;
  } cases[] = {
      {0, 0, file},      {41, 16, file},    {42, 10, edit},
      {83, 10, edit},    {84, 10, nullptr}, {10, 17, nullptr},  // below the cells' rows
      {10, -1, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(menu_at_bar_point(c.x, c.y), c.menu) << c.x << "," << c.y;

  // Four buttons 1.25 cells apart, each a cell wide; none while not shown.
  EXPECT_EQ(arrow_at_bar_point(530), -1);
  arrows_x = 75 * 7;
  struct Hit {
    int x, arrow;
  } hits[] = {{524, -1}, {525, 0},  {531, 0}, {532, -1}, {533, 1}, {539, 1},
              {540, -1}, {541, -1}, {542, 2}, {551, 3},  {557, 3}, {558, -1}};
  for (const Hit& h : hits) EXPECT_EQ(arrow_at_bar_point(h.x), h.arrow) << h.x;
}

TEST_F(MenubarGeometry, ANamePastTheRightEdgeIsCutAtColumnsLessTwo) {
  cmd("[menu:test]");
  cmd("/" + std::string(70, 'a') + "/*");
  cmd("/Widescreen/*");
  cmd("/");
  Menu* first = CurrentBar->head;
  Menu* wide = top_menu("Widescreen");
  ASSERT_EQ(wide->x, 72);
  EXPECT_EQ(bar_cell_length(first, 80), 70);
  EXPECT_EQ(bar_cell_length(wide, 80), 80 - 2 - 72);
  EXPECT_EQ(bar_cell_length(wide, 90), 10);  // it fits
  EXPECT_EQ(bar_cell_length(first, 60), 58);
  // With 72 columns the first menu fills the bar and Widescreen is not
  // drawn: the border beside the text does not reach it either.
  EXPECT_EQ(menu_at_bar_point(72 * 7 + 3, 5), wide);
  win_state.ncol = 72;
  EXPECT_EQ(menu_at_bar_point(72 * 7 + 3, 5), nullptr);
  EXPECT_EQ(menu_at_bar_point(71 * 7, 5), first);
}

TEST_F(MenubarGeometry, ItemBandsAndMenuSize) {
  cmd("[menu:test]");
  cmd("/File/*");
  cmd("{Open}{^O}  o");
  cmd("{-}");
  cmd("{Quit}  q");
  cmd("/");
  Menu* file = top_menu("File");
  EXPECT_EQ(menu_window_width(file), (6 + 6) * 7 + 4);
  EXPECT_EQ(menu_window_height(file), 18 + 6 + 18 + 8);
  file->w = static_cast<uint16_t>(menu_window_width(file));
  MenuItem* open = file->head;
  MenuItem* quit = file->tail;
  struct Case {
    int px, py;
    MenuItem* item;
    int top;
  } cases[] = {
      {10, 0, open, 0},
      {10, 17, open, 0},
      {10, 18, nullptr, 0},  // the separator
      {10, 23, nullptr, 0},
      {10, 24, quit, 24},
      {10, 41, quit, 24},
      {10, 42, nullptr, 0},
      {-1, 5, nullptr, 0},
      {file->w - 2, 5, open, 0},
      {file->w - 1, 5, nullptr, 0},
  };
  for (const Case& c : cases) {
    int top = -1;
    EXPECT_EQ(menu_item_at(file, c.px, c.py, &top), c.item) << c.px << "," << c.py;
    if (c.item != nullptr) {
      EXPECT_EQ(top, c.top) << c.px << "," << c.py;
    }
  }
  EXPECT_EQ(menu_item_top(file, quit), 24);
}

}  // namespace
