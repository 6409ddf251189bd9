// The drawn image after exposures: cells the server cleared become blank,
// cells it only touched are marked for redrawing.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/main.h"
#include "screen/screen.h"
#include "screen_helpers.h"

namespace {

// 10 x 4 cells of 6 x 13 pixels behind a 5-pixel border; the drawn image
// starts as 'x' with a rendition no exposure produces.
void prepare() {
  reset_terminal(10, 4, 0);
  win_state.font_width = 6;
  win_state.font_height = 13;
  win_state.border_width = 5;
  // Width and height cover the cells without the border: 10 times 6 is 60 and 4 times 13 is 52.
  win_state.width = 60;
  win_state.height = 52;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 10; c++) {
      shown_text[r][c] = 'x';
      shown_rend[r][c] = REND_BLINK;
    }
}

// One character per drawn cell: '.' blank, 'd' dirty, 'x' untouched.
std::vector<std::string> drawn_map() {
  std::vector<std::string> map;
  for (int r = 0; r < 4; r++) {
    std::string line;
    for (int c = 0; c < 10; c++) {
      // The dirty mark is tested first because it lives in the rendition alone, and the character
      // in such a cell may be anything.
      if (shown_rend[r][c] == REND_DIRTY)
        line += 'd';
      else if (shown_text[r][c] == ' ' && shown_rend[r][c] == REND_DEFAULT)
        line += '.';
      else
        line += 'x';
    }
    map.push_back(line);
  }
  return map;
}

// Cell 2 of row 1 starts at x = 5 + 2 * 6 = 17 and y = 5 + 13 = 18, so 18 by 26 pixels cover three
// columns and two rows exactly. Starting at x = 20 instead cuts through columns 2 and 5, which
// become dirty, while 3 and 4 are fully covered and become blank. The huge rectangle ends at
// INT_MIN + INT_MAX = -1, left of and above the window, so it touches nothing.
TEST(Exposure, CellsInsideAndTheRing) {
  struct Case {
    const char* name;
    int x, y, width, height;
    std::vector<std::string> map;
  } cases[] = {
      {"whole cells", 17, 18, 18, 26, {"xxxxxxxxxx", "xx...xxxxx", "xx...xxxxx", "xxxxxxxxxx"}},
      {"half cells left and right",
       20,
       18,
       18,
       13,
       {"xxxxxxxxxx", "xxd..dxxxx", "xxxxxxxxxx", "xxxxxxxxxx"}},
      {"half cells above and below",
       17,
       24,
       18,
       26,
       {"xxxxxxxxxx", "xxdddxxxxx", "xx...xxxxx", "xxdddxxxxx"}},
      {"inside one cell", 6, 6, 2, 2, {"dxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx"}},
      {"right border only", 65, 0, 5, 62, {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx"}},
      {"top border only", 0, 0, 70, 5, {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx"}},
      {"beyond the window",
       -100,
       -100,
       1000,
       1000,
       {"..........", "..........", "..........", ".........."}},
      {"huge rectangle",
       INT_MIN,
       INT_MIN,
       INT_MAX,
       INT_MAX,
       {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx"}},
      {"empty", 17, 18, 0, 0, {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare();
    screen_area_exposed(c.x, c.y, c.width, c.height);
    EXPECT_EQ(drawn_map(), c.map);
  }
}

TEST(Exposure, MarkAllLeavesNoCellAsItWas) {
  prepare();
  screen_mark_all();
  for (const std::string& line : drawn_map()) EXPECT_EQ(line.find('x'), std::string::npos) << line;
}

TEST(Exposure, NothingWithoutFontOrImage) {
  prepare();
  win_state.font_width = 0;
  screen_area_exposed(0, 0, 100, 100);
  EXPECT_EQ(drawn_map(), std::vector<std::string>(4, "xxxxxxxxxx"));
  // With the drawn image gone, drawn_map would read null rows, so the last two calls only have to
  // return.
  screen_release();
  screen_area_exposed(0, 0, 100, 100);
  screen_mark_all();
}

TEST(Refresh, WithoutWindowChangesNothing) {
  prepare();
  put("abc");
  screen_refresh(4);
  screen_refresh(8);
  EXPECT_EQ(drawn_map(), std::vector<std::string>(4, "xxxxxxxxxx"));
  // The cursor stands at column 3 after the three characters, and a refresh without a window must
  // not mark that cell.
  EXPECT_EQ(rend_at(0, 3) & REND_CURSOR, 0u);
}

}  // namespace
