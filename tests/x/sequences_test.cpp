// Today's programs' sequences in the real terminal with the default theme:
// 256-colour and direct colours drawn in the theme's own sixteen, control
// strings and ST-ended titles that leave no text, and the cursor styles.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "x_session.h"

namespace {

// Cells of the default theme's 7x14 font behind the default 5-pixel border.
inline constexpr int CELL_W = 7, CELL_H = 14, BORDER = 5;
inline constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000;

struct TouchAtEnd {
  std::string path;
  ~TouchAtEnd() {
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  }
};

class Sequences : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << "Xvfb could not be started";
    x_ = std::make_unique<XConnection>(server_.display());
    ASSERT_NE(x_->get(), nullptr);
    XWarpPointer(x_->get(), None, x_->root(), 0, 0, 0, 0, 1000, 700);
    XSetInputFocus(x_->get(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x_->get(), False);
  }
  void start(const std::string& script, const std::string& epilogue = "") {
    ASSERT_TRUE(term_.start(server_.display(), {}, script, true, {}, epilogue))
        << term_.process().wait(0).err;
    text_ = find_text_window(d(), term_.window());
    ASSERT_NE(text_, 0u);
  }
  void TearDown() override {
    if (term_.window() != 0) {
      ProcessResult r = term_.finish();
      EXPECT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
  }
  Display* d() { return x_->get(); }
  Pixels cells(int row, int col, int count) {
    return grab_pixels(d(), text_, BORDER + col * CELL_W, BORDER + row * CELL_H, count * CELL_W,
                       CELL_H);
  }
  void focus(bool on) {
    XSetInputFocus(d(), on ? term_.window() : PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d(), False);
  }

  XvfbServer server_;
  std::unique_ptr<XConnection> x_;
  RunningTerminal term_;
  Window text_ = 0;
};

// Each letter in the theme's colour for it, drawn once (no bold overstrike),
// with no underline and not reversed: exactly the plain glyph.
TEST_F(Sequences, ColoursBeyondTheSixteenUseTheThemesPalette) {
  start(
      "printf '\\033[?25l\\033[38;5;1mA \\033[38;5;4mB \\033[38;5;7mC \\033[38;2;1;4;7mD "
      "\\033[38;5;46mE\\033[0m\\n'");
  struct Case {
    const char* what;
    char letter;
    uint32_t colour;
  } cases[] = {
      {"38;5;1: color1 Red3", 'A', 0xCD0000},
      {"38;5;4: color4 Blue3", 'B', 0x0000CD},
      {"38;5;7: the theme's color7 Grey75", 'C', 0xBFBFBF},
      {"38;2;1;4;7: near black", 'D', BLACK},
      {"38;5;46: the cube's green", 'E', 0x00FF00},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Pixels expected = reference_text(d(), "7x14", std::string(1, c.letter) + " ", c.colour, WHITE,
                                     false, CELL_W, CELL_H);
    const int col = static_cast<int>(2 * i);
    EXPECT_TRUE(wait_until([&] { return cells(0, col, 2) == expected; }))
        << count_differences(cells(0, col, 2), expected) << " pixels differ";
  }
  save_screenshot(server_.display(), term_.window(), "colours_beyond_16");
}

TEST_F(Sequences, ControlStringsAndStEndedTitlesLeaveNoText) {
  start("printf '\\033[?25l\\033P$q\"p\\033\\\\\\033_app\\033\\\\\\033]0;t\\033\\\\'; echo x");
  Pixels expected =
      reference_text(d(), "7x14", "x" + std::string(15, ' '), BLACK, WHITE, false, CELL_W, CELL_H);
  EXPECT_TRUE(wait_until([&] { return cells(0, 0, 16) == expected; }))
      << count_differences(cells(0, 0, 16), expected) << " pixels differ";
  Pixels blank =
      reference_text(d(), "7x14", std::string(16, ' '), BLACK, WHITE, false, CELL_W, CELL_H);
  EXPECT_EQ(cells(1, 0, 16), blank) << "the line after x";
  auto title = [&] {
    char* name = nullptr;
    bool set = XFetchName(d(), term_.window(), &name) && name && std::strcmp(name, "t") == 0;
    if (name) XFree(name);
    return set;
  };
  EXPECT_TRUE(wait_until(title)) << "the title is t";
}

// The cursor on a blank cell: with the focus a block, an underline or a bar
// (in the text colour, the default theme naming no cursor colour), without
// it the hollow box whatever the style; a full reset brings the block back.
TEST_F(Sequences, CursorStylesDrawTheirShapes) {
  start("printf 'ab\\033[2 q'", "printf '\\033[4 q'\n" + shell_wait_for("bar") +
                                    "printf '\\033[6 q'\n" + shell_wait_for("reset") +
                                    "printf '\\033c'\n" + shell_wait_for("done"));
  TouchAtEnd done{term_.dir().file("done")};
  auto shape = [](auto inked) {
    Pixels p;
    p.width = CELL_W;
    p.height = CELL_H;
    for (int y = 0; y < CELL_H; y++)
      for (int x = 0; x < CELL_W; x++) p.rgb.push_back(inked(x, y) ? BLACK : WHITE);
    return p;
  };
  const Pixels block = shape([](int, int) { return true; });
  const Pixels underline = shape([](int, int y) { return y >= CELL_H - 2; });
  const Pixels bar = shape([](int x, int) { return x < 2; });
  const Pixels hollow =
      shape([](int x, int y) { return x == 0 || y == 0 || x == CELL_W - 1 || y == CELL_H - 1; });
  struct Step {
    const char* what;
    const char* file;  // touched first: lets the child write the step
    bool focus;
    int col;
    const Pixels& cell;
    const char* screenshot;
  } steps[] = {
      {"2: block", nullptr, true, 2, block, "cursor_block"},
      {"4: underline", "stop", true, 2, underline, "cursor_underline"},
      {"6: bar", "bar", true, 2, bar, "cursor_bar"},
      {"the bar without the focus: the hollow box", nullptr, false, 2, hollow, nullptr},
      {"the focus back: the bar", nullptr, true, 2, bar, nullptr},
      {"a full reset: the block", "reset", true, 0, block, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.file != nullptr) TouchAtEnd next{term_.dir().file(s.file)};
    focus(s.focus);
    EXPECT_TRUE(wait_until([&] { return cells(0, s.col, 1) == s.cell; }))
        << count_differences(cells(0, s.col, 1), s.cell) << " pixels differ";
    if (s.screenshot != nullptr) save_screenshot(server_.display(), term_.window(), s.screenshot);
  }
}

}  // namespace
