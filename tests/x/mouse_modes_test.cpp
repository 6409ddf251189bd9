// The mouse modes of today's programs through a real server: drags under
// 1002 and every move under 1003 reach the child once per cell, in the
// legacy and the SGR form, focus changes under 1004, Shift still selects and
// reports nothing, and vim places its cursor by an SGR click on a row the
// legacy form cannot carry.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

using Args = std::vector<std::string>;

// A legacy report: ESC [ M and 32 plus the code, the column and the row
// (counted from 1).
std::string legacy(int code, int col, int row) {
  return std::string("\033[M") + static_cast<char>(32 + code) + static_cast<char>(32 + col) +
         static_cast<char>(32 + row);
}

class MouseModes : public XSessionTest {
 protected:

  // A recording terminal with the focus, whose prelude has set the modes;
  // whatever the start sent (the move of the pointer into the text, the
  // focus) is read away.
  void start(RecordingTerminal& term, const std::string& prelude) {
    ASSERT_TRUE(term.start(display(), {}, prelude)) << term.process().wait(0).err;
    ASSERT_TRUE(focus_window(d(), term.parent()));
    ASSERT_TRUE(xdo(display(), {"mousemove", "--window", std::to_string(term.text()),
                                std::to_string(cell_x(40)), std::to_string(cell_y(10))}));
    settle(term);
  }

  // Types z and reads until it has arrived: what came before it is returned.
  std::string settle(RecordingTerminal& term) {
    std::string got = term.after({"key", "z"}, 1);
    wait_until([&] {
      if (!got.empty() && got.back() == 'z') return true;
      got += term.after({}, 0);
      return false;
    });
    EXPECT_FALSE(got.empty() || got.back() != 'z') << got;
    return got.empty() ? got : got.substr(0, got.size() - 1);
  }

  // The chain of xdotool commands written as one line, with "@col,row" for
  // a move to the middle of that cell of the terminal's text.
  Args chain(const RecordingTerminal& term, const std::string& line) {
    Args out;
    size_t start = 0;
    while (start < line.size()) {
      size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(start, end - start);
      start = end + 1;
      if (word.empty()) continue;
      if (word[0] == '@') {
        size_t comma = word.find(',');
        int col = std::stoi(word.substr(1, comma - 1)), row = std::stoi(word.substr(comma + 1));
        out.insert(out.end(), {"mousemove", "--window", std::to_string(term.text()),
                               std::to_string(cell_x(col)), std::to_string(cell_y(row))});
      } else {
        out.push_back(word);
      }
    }
    return out;
  }

  std::string primary() const {
    return run_tool({"xclip", "-o", "-selection", "primary"}, {{"DISPLAY", display()}}, X_WAIT_MS);
  }
};

// A drag with button 1 from column 2 to 5 and down to row 3: the press,
// one report per cell entered (a move inside the press's cell tells
// nothing), the release; moves with no button held are not told.
TEST_F(MouseModes, DragsUnder1002AreReportedOncePerCell) {
  const std::string drag =
      "@2,1 sleep 0.1 mousedown 1 sleep 0.1 mousemove_relative 1 1 sleep 0.1 @5,1 sleep 0.1 @5,3 "
      "sleep 0.1 mouseup 1 sleep 0.1 @9,9";
  struct Case {
    const char* prelude;
    std::string bytes;
  } cases[] = {
      {"\033[?1002h", legacy(0, 3, 2) + legacy(32, 6, 2) + legacy(32, 6, 4) + legacy(3, 6, 4)},
      {"\033[?1002;1006h", "\033[<0;3;2M\033[<32;6;2M\033[<32;6;4M\033[<0;6;4m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prelude + 1);  // past the ESC
    RecordingTerminal term;
    ASSERT_NO_FATAL_FAILURE(start(term, c.prelude));
    EXPECT_EQ(term.after(chain(term, drag), c.bytes.size()), c.bytes);
    EXPECT_EQ(settle(term), "");
  }

  // Button 3 in the SGR form keeps its code in the release.
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, "\033[?1002;1006h"));
  const std::string bytes = "\033[<2;1;1M\033[<34;2;1M\033[<2;2;1m";
  EXPECT_EQ(
      term.after(chain(term, "@0,0 mousedown 3 sleep 0.1 @1,0 sleep 0.1 mouseup 3"), bytes.size()),
      bytes);
  EXPECT_EQ(settle(term), "");
}

// Under 1003 the pointer's moves are told without a button too, as button
// 3 plus 32, with Control's 16 while it is held.
TEST_F(MouseModes, AnyMotionUnder1003) {
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, "\033[?1003;1006h"));
  const std::string bytes = "\033[<35;4;3M\033[<35;5;3M\033[<51;7;3M";
  EXPECT_EQ(term.after(chain(term,
                             "@3,2 sleep 0.1 mousemove_relative 1 1 sleep 0.1 @4,2 "
                             "sleep 0.1 keydown ctrl @6,2 keyup ctrl"),
                       bytes.size()),
            bytes);
  EXPECT_EQ(settle(term), "");
}

TEST_F(MouseModes, FocusChangesAreReportedUnder1004) {
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, "\033[?1004h"));
  Window other = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 600, 400, 100, 100, 0, 0, 0);
  XMapWindow(d(), other);
  XSync(d(), False);
  const std::string away = std::to_string(other), back = std::to_string(term.parent());
  EXPECT_EQ(term.after({"windowfocus", "--sync", away}, 3), "\033[O");
  EXPECT_EQ(term.after({"windowfocus", "--sync", back}, 3), "\033[I");
  EXPECT_EQ(settle(term), "");
  XDestroyWindow(d(), other);
  XSync(d(), False);
}

// Shift+drag selects under the tracking modes as without them, and the
// child hears of neither the drag nor the moves on the way to it.
TEST_F(MouseModes, ShiftStillSelectsAndReportsNothing) {
  for (const char* modes : {"\033[?1002h", "\033[?1003;1006h", "\033[?1000;1006h"}) {
    SCOPED_TRACE(modes + 1);  // past the ESC
    RecordingTerminal term;
    ASSERT_NO_FATAL_FAILURE(start(term, std::string("word one\r\n") + modes));
    EXPECT_EQ(term.after(chain(term,
                               "sleep 0.6 keydown shift @0,0 sleep 0.1 mousedown 1 "
                               "sleep 0.2 @3,0 sleep 0.1 @6,0 sleep 0.1 mouseup 1 "
                               "@8,3 keyup shift"),
                         0),
              "");
    EXPECT_TRUE(wait_until([&] { return primary() == "word o"; })) << primary();
    EXPECT_EQ(settle(term), "");
  }
}

// vim with SGR reports in a window of 240 rows: a click on row 231 (the
// legacy form ends at 223) and on the widest column places its cursor
// there.  A line holds at most 200 columns, so the far row stands for what
// the SGR form reaches beyond the legacy limit.
TEST_F(MouseModes, VimPlacesTheCursorByAnSgrClickPastTheLegacyLimit) {
  TempDir dir;
  constexpr int FONT_W = 5, FONT_H = 7, BORDER = 5;
  {
    std::ofstream text(dir.file("wide.txt"));
    for (int line = 1; line <= 300; line++)
      text << std::string(250, static_cast<char>('a' + line % 26)) << "\n";
  }
  std::ofstream(dir.file("vimrc"))
      << "set nocompatible mouse=a ttymouse=sgr nowrap laststatus=0 noruler shortmess+=I\n"
      << "set ttimeout ttimeoutlen=20\n"
      << "nnoremap Q :call writefile([line('.') . ',' . col('.')], '" << dir.file("pos")
      << "')<CR>\n"
      << "autocmd VimEnter * call writefile(['ready'], '" << dir.file("ready") << "')\n";
  std::ofstream(dir.file("run.sh"))
      << "echo \"$WINDOWID\" > " << dir.file("wid.part") << " && mv " << dir.file("wid.part") << " "
      << dir.file("wid") << "\n"
      << "exec vim -u " << dir.file("vimrc") << " -i NONE " << dir.file("wide.txt") << "\n";
  // Its bottom on the screen's bottom: the far rows are on the screen (the
  // rows above 133 are not, and the pointer cannot reach them).
  OrvexProcess orvex;
  ASSERT_TRUE(orvex.start(ORVEX_BINARY,
                          {"--font", "5x7", "--border-width", std::to_string(BORDER), "-g",
                           "200x240+0-0", "-e", "sh", dir.file("run.sh")},
                          {{"HOME", dir.path()},
                           {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
                           {"DISPLAY", display()}}));
  ASSERT_TRUE(wait_for_file_text(dir.file("wid"), "\n", X_WAIT_MS)) << orvex.wait(0).err;
  Window parent = static_cast<Window>(std::stoul(read_file(dir.file("wid"))));
  Window text = 0;
  ASSERT_TRUE(wait_until([&] { return (text = find_text_window(d(), parent)) != 0; }));
  ASSERT_TRUE(focus_window(d(), parent));
  ASSERT_TRUE(wait_for_file_text(dir.file("ready"), "ready", X_WAIT_MS));

  struct Click {
    int col, row;
    const char* position;  // line,column in vim
  } clicks[] = {{199, 230, "231,200\n"}, {9, 150, "151,10\n"}, {150, 225, "226,151\n"}};
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.position);
    // vim may turn its mouse on just after it has started: the first click
    // is made again until it lands.
    bool placed = wait_until(
        [&] {
          std::remove(dir.file("pos").c_str());
          xdo(display(), {"mousemove", "--window", std::to_string(text),
                          std::to_string(BORDER + c.col * FONT_W + FONT_W / 2),
                          std::to_string(BORDER + c.row * FONT_H + FONT_H / 2), "click", "1",
                          "sleep", "0.1", "key", "Q"});
          return wait_for_file_text(dir.file("pos"), "\n", 2000) &&
                 read_file(dir.file("pos")) == c.position;
        },
        X_WAIT_MS);
    EXPECT_TRUE(placed) << read_file(dir.file("pos"));
  }
  save_screenshot(display(), parent, "mouse-vim-sgr");
  ASSERT_TRUE(xdo(display(), {"type", "--delay", "20", ":qa!\n"}));
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

}  // namespace
