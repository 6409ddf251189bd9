// Reading operating-system commands: what ends, abandons or survives the text
// shows in what the terminal prints after it.
#include <gtest/gtest.h>

#include <string>

#include "common/term_fixture.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

// Feeds whole command sequences followed by ordinary characters, and judges from row 0 where the
// interpreter stopped reading the command and resumed printing. A second test calls
// run_osc_command directly, past the byte reader, to cover commands that arrive with no text.
TEST(Osc, ReadingRules) {
  struct Case {
    const char* name;
    // A std::string can carry the NUL case, whose explicit length of 9 counts every byte from ESC
    // to the final x; a plain C string would end at the NUL.
    std::string bytes;
    std::string row0;
  } cases[] = {
      {"title and icon", "\033]0;abc\007after", "after"},
      {"title", "\033]2;abc\007after", "after"},
      {"icon name", "\033]1;abc\007after", "after"},
      {"HT is part of the text", "\033]2;a\tb\007x", "x"},
      {"NUL is skipped inside the text", std::string("\033]2;a\0b\007x", 9), "x"},
      {"ST ends the text and nothing of it is printed", "\033]2;title\033\\x", "x"},
      {"ESC before another byte abandons it, that byte is printed", "\033]2;title\033yx", "yx"},
      {"LF abandons the command and is consumed", "\033]2;a\nb\007x", "bx"},
      {"no ';' after the number: that byte is consumed", "\033]2xyz", "yz"},
      {"no number", "\033];abc\007x", "x"},
      {"overlong text", "\033]2;" + std::string(600, 'a') + "\007x", "x"},
      {"text with every high byte", "\033]2;\x80\xff\x7f\007x", "x"},
      {"menu command with semicolons", "\033]10;a;b;c\007x", "x"},
      {"huge command number", "\033]99999999999;t\007x", "x"},
      {"window, font and background commands print nothing",
       "\033]5;x\007\033]6;0\007\033]20;;\007\033]50;fixed\007\033]777;z\007ok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    feed(c.bytes);
    EXPECT_EQ(row_text(0), c.row0);
    // None of these commands may send bytes back to the child.
    EXPECT_EQ(take_replies(), "");
  }
}

TEST(Osc, CommandsWithoutTextDoNothing) {
  reset_terminal();
  // The null text must be tolerated for known numbers and for -1 alike.
  for (int op : {0, 1, 2, 5, 6, 10, 20, 50, -1}) run_osc_command(op, nullptr);
  run_osc_command(2, "title");
  feed("ok");
  EXPECT_EQ(row_text(0), "ok");
}

}  // namespace
