// The lines of the bevels and arrow triangles, recorded through the line hook
// instead of being drawn: which lines, in which order, with which context.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "xwin/bevel.h"

namespace {

// Equality is by member, so direction counts: a line drawn from its other end does not match,
// although it covers the same pixels.
struct Line {
  int x1, y1, x2, y2;
  char gc;  // 'L' light, 'D' dark
  bool operator==(const Line&) const = default;
};

// gtest finds this operator through the namespace of Line and uses it to print mismatched lists
// readably.
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << l.gc << "(" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ")";
}

// Two distinct context handles; the hook only compares them.
GC const LIGHT = reinterpret_cast<GC>(static_cast<uintptr_t>(0x10));
GC const DARK = reinterpret_cast<GC>(static_cast<uintptr_t>(0x20));

std::vector<Line> recorded;

void record(int x1, int y1, int x2, int y2, GC gc) {
  // An unexpected context is recorded as '?', which matches no expected line and so fails the
  // test.
  recorded.push_back({x1, y1, x2, y2, gc == LIGHT ? 'L' : gc == DARK ? 'D' : '?'});
}

class Bevel : public testing::Test {
 protected:
  void SetUp() override {
    recorded.clear();
    bevel_line_hook = record;
  }
  // Without this the hook would stay set for whatever runs next in the same program.
  void TearDown() override { bevel_line_hook = nullptr; }
};

TEST_F(Bevel, ShadowsDrawTwoPassesInwardsAndOneWhenFlat) {
  struct Case {
    const char* what;
    void (*draw)(int x, int y, int w, int h);
    int x, y, w, h;
    std::vector<Line> lines;
  };
  // These lambdas capture nothing, which is what lets them convert to the plain function pointer
  // in Case.
  auto top_left = [](int x, int y, int w, int h) { draw_shadow_top_left(0, LIGHT, x, y, w, h); };
  auto bottom_right = [](int x, int y, int w, int h) {
    draw_shadow_bottom_right(0, DARK, x, y, w, h);
  };
  auto both = [](int x, int y, int w, int h) { draw_shadow(0, LIGHT, DARK, x, y, w, h); };
  // The 10 by 5 rectangle at the origin has its far corner at (9, 4); the second pass is one pixel
  // further in, from (1, 1) to (8, 3). The dark lines stop one pixel short of the light edges. A
  // size of 0 leaves one pass whose far edge lies before the near one: x = 3 with width 0 ends at
  // 3 + 0 - 1 = 2.
  const Case cases[] = {
      {"top-left",
       top_left,
       0,
       0,
       10,
       5,
       {{0, 0, 9, 0, 'L'}, {0, 0, 0, 4, 'L'}, {1, 1, 8, 1, 'L'}, {1, 1, 1, 3, 'L'}}},
      {"bottom-right",
       bottom_right,
       0,
       0,
       10,
       5,
       {{9, 4, 9, 1, 'D'}, {9, 4, 1, 4, 'D'}, {8, 3, 8, 2, 'D'}, {8, 3, 2, 3, 'D'}}},
      {"top-left, width 0", top_left, 3, 4, 0, 6, {{3, 4, 2, 4, 'L'}, {3, 4, 3, 9, 'L'}}},
      {"bottom-right, height 0", bottom_right, 3, 4, 6, 0, {{8, 3, 8, 5, 'D'}, {8, 3, 4, 3, 'D'}}},
      {"raised bevel: light first, then dark",
       both,
       2,
       1,
       10,
       5,
       {{2, 1, 11, 1, 'L'},
        {2, 1, 2, 5, 'L'},
        {3, 2, 10, 2, 'L'},
        {3, 2, 3, 4, 'L'},
        {11, 5, 11, 2, 'D'},
        {11, 5, 3, 5, 'D'},
        {10, 4, 10, 3, 'D'},
        {10, 4, 4, 4, 'D'}}},
      {"bevel of width 0",
       both,
       0,
       0,
       0,
       3,
       {{0, 0, -1, 0, 'L'}, {0, 0, 0, 2, 'L'}, {-1, 2, -1, 1, 'D'}, {-1, 2, 1, 2, 'D'}}},
  };
  for (const Case& c : cases) {
    // record only appends, so lines of the previous case would otherwise count towards this one.
    recorded.clear();
    c.draw(c.x, c.y, c.w, c.h);
    EXPECT_EQ(recorded, c.lines) << c.what;
  }
}

// Half of 7 is 3, so the tips sit at y = 3 + 3 = 6 for 'r' and 'l', and at x = 2 + 3 = 5 for 'd'
// and 'u'. Right and down have two light sides and one dark, left and up the reverse. Other
// letters, capitals included, draw nothing.
TEST_F(Bevel, TrianglesPointTheirWayWithHalfTheSizeRoundedDown) {
  struct Case {
    char direction;
    std::vector<Line> lines;
  };
  // Size 7 at (2, 3): h = 3, the square runs to (9, 10).
  const Case cases[] = {
      {'r', {{2, 3, 2, 10, 'L'}, {2, 3, 9, 6, 'L'}, {2, 10, 9, 6, 'D'}}},
      {'l', {{9, 10, 9, 3, 'D'}, {9, 10, 2, 6, 'D'}, {2, 6, 9, 3, 'L'}}},
      {'d', {{2, 3, 5, 10, 'L'}, {2, 3, 9, 3, 'L'}, {9, 3, 5, 10, 'D'}}},
      {'u', {{9, 10, 5, 3, 'D'}, {9, 10, 2, 10, 'D'}, {2, 10, 5, 3, 'L'}}},
      {'x', {}},
      {'U', {}},
  };
  for (const Case& c : cases) {
    recorded.clear();
    draw_triangle(0, LIGHT, DARK, 2, 3, 7, c.direction);
    EXPECT_EQ(recorded, c.lines) << "direction " << c.direction;
  }
}

// Coordinates far out of the window's range must not overflow.
TEST_F(Bevel, ExtremeRectanglesStayDefined) {
  draw_shadow(0, LIGHT, DARK, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
  draw_triangle(0, LIGHT, DARK, INT32_MAX, INT32_MAX, INT32_MAX, 'u');
  // Two passes of two lines for each of the two shadows make 8, and the triangle adds 3. Only the
  // count is checked, not the coordinates.
  EXPECT_EQ(recorded.size(), 11u);
}

}  // namespace
