// Selecting with the pointer on prepared screens: characters, words and lines
// turned into exported text, the highlight, pastes and mouse reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/utf8.h"
#include "screen/screen.h"
#include "screen/selection.h"
#include "screen_helpers.h"
#include "support/mem.h"

// After gtest: Xlib's macros would clash with its names.
#include <X11/Xatom.h>

namespace {

// prepare stores these same three numbers in win_state, so a pixel built by px or py falls into
// the cell that the tested code works out from it.
constexpr int FONT_WIDTH = 7, FONT_HEIGHT = 14, BORDER = 5;

// Pixel positions in the middle of a cell.
int px(int col) { return BORDER + col * FONT_WIDTH + FONT_WIDTH / 2; }
// Cells outside the window work too: py(1) is 5 + 14 + 7 = 26, and py(-40) is 5 - 560 + 7 = -548,
// a pointer above the window as the mouse report cases need it.
int py(int row) { return BORDER + row * FONT_HEIGHT + FONT_HEIGHT / 2; }

// The selection, cut_chars and the terminal are globals shared by these tests. A test calls
// prepare before its pointer steps, and the teardown drops the selection and puts the separators
// back. It does not restore utf8_locale: a test that sets it has to clear it itself.
class SelectionText : public ::testing::Test {
 protected:
  void SetUp() override { saved_cut_chars_ = cut_chars; }
  void TearDown() override {
    sel_lost();
    cut_chars = saved_cut_chars_;
  }

  // A terminal of the given size holding text fed through the interpreter.
  void prepare(int cols, int rows, int save_lines, const std::string& text, unsigned opts = 0) {
    // The reset has to come first. Options are only OR-ed in below, so a case without
    // OPT_SELECT_LINE or OPT_XTERM_SELECT relies on the reset to clear those of the case before.
    reset_terminal(cols, rows, save_lines);
    sel_lost();
    opt_flags |= opts;
    win_state.font_width = FONT_WIDTH;
    win_state.font_height = FONT_HEIGHT;
    win_state.border_width = BORDER;
    // The text area without its border: 20 columns give 20 * 7 = 140 pixels, so an x equal to
    // width is the first position to the right of the text.
    win_state.width = static_cast<int16_t>(cols * FONT_WIDTH);
    win_state.height = static_cast<int16_t>(rows * FONT_HEIGHT);
    feed(text);
    // Throws away whatever the fed text made the terminal answer, so that the next take_replies
    // returns just what the test itself causes.
    take_replies();
  }

 private:
  char* saved_cut_chars_ = nullptr;
};

std::string exported() {
  if (selection.data == nullptr) return "<none>";
  return std::string(reinterpret_cast<const char*>(selection.data), selection.length);
}

// The characters of the highlighted cells, trailing blanks of each row
// dropped, rows joined by "|".
std::string highlighted() {
  std::string out;
  bool any = false;
  // Negative rows are scrollback lines, so a highlight that has scrolled off the screen is still
  // found: with two history lines the scan starts at row -2.
  for (int r = -win_state.history_lines; r < win_state.nrow; r++) {
    std::string row;
    for (int c = 0; c < win_state.ncol; c++)
      if (rend_at(r, c) & REND_SELECTED) row += static_cast<char>(char_at(r, c));
    if (row.empty()) continue;
    // A row whose highlighted cells are all blank adds an empty piece but still counts as a row.
    // That is why the flag is used instead of testing out for emptiness: a blank row followed by
    // "ab" gives "|ab".
    size_t end = row.find_last_not_of(' ');
    if (any) out += "|";
    out += end == std::string::npos ? "" : row.substr(0, end + 1);
    any = true;
  }
  return out;
}

// One pointer action of a test case.
struct Step {
  char kind;  // c click, m motion, e button-3 extend, r rotate, f release
  // Row comes before column, here and in the helpers below. Rows are display rows, so in a view
  // scrolled back by two, row 0 means buffer row -2. The count matters for clicks and is 0 for the
  // other kinds.
  int row, col, count;
};
Step click(int count, int row, int col) { return {'c', row, col, count}; }
Step move(int row, int col) { return {'m', row, col, 0}; }
Step extend(int row, int col) { return {'e', row, col, 0}; }
Step rotate(int row, int col) { return {'r', row, col, 0}; }
constexpr Step release = {'f', 0, 0, 0};

void run(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case 'c':
        sel_click(s.count, px(s.col), py(s.row));
        break;
      case 'm':
        // The last argument tells a plain drag (0) from a button 3 extension (1), which may move
        // either end of the existing selection.
        sel_extend(px(s.col), py(s.row), 0);
        break;
      case 'e':
        sel_extend(px(s.col), py(s.row), 1);
        break;
      case 'r':
        sel_rotate(px(s.col), py(s.row));
        break;
      default:
        // The release carries no position: the selection ends where the last click, motion or
        // extension left it.
        sel_finish(CurrentTime);
        break;
    }
  }
}

// The end column is excluded: a drag from column 2 to 7 over "hello world" takes columns 2 to 6,
// "llo w". With the pointer past the row's text the newline is taken as well. Button 3 inside a
// selection moves the nearer end, but around the middle the end wins: with start 2 and end 9, a
// click at 5 is three cells from the start and four from the end, yet it moves the end and leaves
// "cde".
TEST_F(SelectionText, PointerActionsMakeText) {
  const std::string lines = "one\r\ntwo\r\nthree";
  const std::string words = "one two three four";
  struct Case {
    const char* name;
    int cols;
    std::string screen;
    unsigned opts;
    std::vector<Step> steps;
    std::string text, highlight;
  } cases[] = {
      {"drag within a line",
       20,
       "hello world",
       0,
       {click(1, 0, 2), move(0, 7), release},
       "llo w",
       "llo w"},
      {"drag past the text takes the newline",
       20,
       "hello world",
       0,
       {click(1, 0, 2), move(0, 15), release},
       "llo world\n",
       "llo world"},
      {"drag backwards", 20, lines, 0, {click(1, 1, 2), move(0, 1), release}, "ne\ntw", "ne|tw"},
      {"backwards from past a row's text starts on the next row",
       20,
       lines,
       0,
       {click(1, 1, 2), move(0, 8), release},
       "tw",
       "tw"},
      {"three lines keep their line breaks",
       20,
       lines,
       0,
       {click(1, 0, 0), move(2, 10), release},
       "one\ntwo\nthree\n",
       "one|two|three"},
      {"ending inside the last line",
       20,
       lines,
       0,
       {click(1, 0, 0), move(2, 3), release},
       "one\ntwo\nthr",
       "one|two|thr"},
      {"written spaces are copied, blank space is not",
       20,
       "ab   \r\ncd",
       0,
       {click(1, 0, 0), move(1, 9), release},
       "ab   \ncd\n",
       "ab|cd"},
      {"a line one short of the width ends with its newline",
       10,
       "abcdefghi",
       0,
       {click(1, 0, 0), move(0, 10), release},
       "abcdefghi\n",
       "abcdefghi"},
      {"wrapped rows join without a newline",
       10,
       "0123456789abc",
       0,
       {click(1, 0, 5), move(1, 3), release},
       "56789abc",
       "56789|abc"},
      {"double click takes a word", 20, "a foo;bar", 0, {click(2, 0, 3), release}, "foo", "foo"},
      {"double click dragged extends by words",
       20,
       words,
       0,
       {click(2, 0, 5), move(0, 9), release},
       "two three",
       "two three"},
      {"triple click runs from the word to the end of the line",
       20,
       "hello big world",
       0,
       {click(3, 0, 7), release},
       "big world\n",
       "big world"},
      {"triple click with select-line takes the line",
       20,
       "hello big world",
       OPT_SELECT_LINE,
       {click(3, 0, 7), release},
       "hello big world\n",
       "hello big world"},
      {"triple click dragged over lines",
       20,
       lines,
       OPT_SELECT_LINE,
       {click(3, 0, 1), move(1, 0), release},
       "one\ntwo\n",
       "one|two"},
      {"a fourth click selects characters again",
       20,
       "hello world",
       0,
       {click(4, 0, 2), move(0, 5), release},
       "llo",
       "llo"},
      {"button 3 past the end moves the end",
       20,
       "abcdefghij",
       0,
       {click(1, 0, 2), move(0, 8), release, extend(0, 9), release},
       "cdefghi",
       "cdefghi"},
      {"button 3 before the start moves the start",
       20,
       "abcdefghij",
       0,
       {click(1, 0, 2), move(0, 8), release, extend(0, 0), release},
       "abcdefgh",
       "abcdefgh"},
      {"button 3 inside, nearer the start",
       20,
       "abcdefghij",
       0,
       {click(1, 0, 2), move(0, 8), release, extend(0, 3), release},
       "defgh",
       "defgh"},
      {"button 3 inside, nearer the end",
       20,
       "abcdefghij",
       0,
       {click(1, 0, 2), move(0, 8), release, extend(0, 6), release},
       "cdef",
       "cdef"},
      {"button 3 halfway moves the end",
       20,
       "abcdefghij",
       0,
       {click(1, 0, 2), move(0, 9), release, extend(0, 5), release},
       "cde",
       "cde"},
      {"button 3 after a double click extends by words",
       20,
       words,
       0,
       {click(2, 0, 5), release, extend(0, 15), release},
       "two three four",
       "two three four"},
      {"rotate from characters to words",
       20,
       words,
       0,
       {click(1, 0, 5), move(0, 10), release, rotate(0, 10), release},
       "two three",
       "two three"},
      {"rotate on to lines",
       20,
       words,
       OPT_SELECT_LINE,
       {click(1, 0, 5), move(0, 10), release, rotate(0, 10), rotate(0, 10), release},
       "one two three four\n",
       "one two three four"},
      {"a drag back to its starting cell selects nothing",
       20,
       "hello world",
       0,
       {click(1, 0, 2), move(0, 6), move(0, 2), release},
       "<none>",
       ""},
      {"a click without motion keeps the previous text",
       20,
       "a foo;bar",
       0,
       {click(2, 0, 3), release, click(1, 0, 7), release},
       "foo",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.cols, 4, 0, c.screen, c.opts);
    run(c.steps);
    // Text and highlight are compared separately because they can differ: a copied newline has no
    // highlighted cell, and a click without motion clears the highlight while the earlier text
    // stays exported.
    EXPECT_EQ(exported(), c.text);
    EXPECT_EQ(highlighted(), c.highlight);
    // A drag back to its starting cell and a click without motion must also end in the finished
    // state, although they select nothing.
    EXPECT_EQ(selection.state, SEL_DONE);
  }
}

// By default a lone space joins the words on both sides, so column 2 of "ab cd" gives "ab cd",
// while the xterm rules take just the run of the clicked character. In the wrapped cases ten
// columns hold "xxxxxx wor" and the "d" falls on row 1, so a click on either row has to cross the
// row boundary to find "word".
TEST_F(SelectionText, DoubleClickWordBoundaries) {
  // cut_chars is a plain char pointer, which a string literal cannot initialise. The array is
  // static because TearDown still runs with cut_chars pointing at it.
  static char dash[] = "-";
  struct Case {
    const char* name;
    int cols;
    std::string screen;
    unsigned opts;
    char* separators;
    Pos at;
    std::string word;
  } cases[] = {
      {"a word between separators", 20, "a foo;bar", 0, nullptr, {0, 3}, "foo"},
      {"the same with xterm rules", 20, "a foo;bar", OPT_XTERM_SELECT, nullptr, {0, 3}, "foo"},
      {"a space between words takes both", 20, "ab cd", 0, nullptr, {0, 2}, "ab cd"},
      {"with xterm rules only the space", 20, "ab cd", OPT_XTERM_SELECT, nullptr, {0, 2}, " "},
      {"a separator run takes the word beside it", 20, "x;;  y", 0, nullptr, {0, 1}, "x;;  "},
      {"xterm rules stop at a different separator",
       20,
       "x;;  y",
       OPT_XTERM_SELECT,
       nullptr,
       {0, 1},
       ";;"},
      {"inside a run of spaces only the run", 20, "ab   cd", 0, nullptr, {0, 3}, "   "},
      {"the configured separators", 20, "a b-c", 0, dash, {0, 0}, "a b"},
      {"a wrapped word clicked on its second row", 10, "xxxxxx word", 0, nullptr, {1, 0}, "word"},
      {"a wrapped word clicked on its first row", 10, "xxxxxx word", 0, nullptr, {0, 8}, "word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.cols, 4, 0, c.screen, c.opts);
    // Null stands for the built-in separators, which split at the space and the semicolon here.
    // With "-" set instead, a space is part of the word, so "a b-c" gives "a b".
    cut_chars = c.separators;
    run({click(2, c.at.row, c.at.col), release});
    EXPECT_EQ(exported(), c.word);
  }
}

TEST_F(SelectionText, SelectsInTheScrolledBackView) {
  prepare(20, 3, 10, "l0\r\nl1\r\nl2\r\nl3\r\nl4");
  // Five lines on three rows push l0 and l1 into the scrollback as rows -2 and -1. The view offset
  // set next is meaningful only if both were kept.
  ASSERT_EQ(win_state.history_lines, 2);
  win_state.view_offset = 2;  // display row 0 shows scrollback line -2
  run({click(1, 0, 0), move(1, 5), release});
  EXPECT_EQ(exported(), "l0\nl1\n");
  // The selection stores buffer rows, not display rows: the click on display row 0 at view offset
  // 2 is kept as 0 - 2 = -2.
  EXPECT_EQ(selection.first.row, -2);
  EXPECT_EQ(highlighted(), "l0|l1");
}

TEST_F(SelectionText, FollowsItsTextWhenItScrolls) {
  prepare(20, 3, 10, "alpha beta\r\ngamma");
  run({click(2, 0, 7), release});
  ASSERT_EQ(exported(), "beta");

  feed("\r\n\r\n\r\n");  // the two lines scroll into the scrollback
  // The cursor stood on row 1, so the first line feed only moves it to the bottom row and the
  // other two scroll. The selected row goes from 0 to -2, and both ends have to move with it.
  EXPECT_EQ(selection.first.row, -2);
  EXPECT_EQ(selection.last.row, -2);
  EXPECT_EQ(highlighted(), "beta");

  // Extended in the scrolled-back view, it still starts at its word.
  win_state.view_offset = 2;
  // Display row 1 is now buffer row -1, "gamma". The selection began with a double click, so the
  // extension goes by words and takes all of "gamma" although the pointer is at column 2.
  run({extend(1, 2), release});
  EXPECT_EQ(exported(), "beta\ngamma");
}

TEST_F(SelectionText, OutputOverTheSelectionDropsOnlyTheHighlight) {
  prepare(20, 3, 0, "alpha beta");
  run({click(2, 0, 7), release});
  // The sequence counts from 1, so column 8 is column 7 from 0: the X lands on the "e" of "beta",
  // inside the selection.
  feed("\033[1;8HX");
  EXPECT_EQ(selection.state, SEL_NONE);
  EXPECT_EQ(highlighted(), "");
  // The exported text is a copy made when the selection finished, so overwriting the cells cannot
  // change it.
  EXPECT_EQ(exported(), "beta");
}

TEST_F(SelectionText, PasteTurnsLineFeedsIntoReturns) {
  struct Case {
    std::string bytes, written;
  } cases[] = {
      {"a\nb\n", "a\rb\r"},
      {"\n\nx", "\r\rx"},
      {"no break", "no break"},
  };
  // Bracketed paste is off after the reset, so the expected bytes are the bare text. Each line
  // feed becomes its own return, also when two follow each other.
  prepare(20, 3, 0, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    paste_bytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(take_replies(), c.written);
  }

  // The program's own selection is pasted directly, inside the text area only.
  prepare(20, 3, 0, "one\r\ntwo");
  run({click(1, 0, 0), move(1, 9), release});
  // The first pixel to the right of the text area must paste nothing, while the same request at 0,
  // 0 delivers the text.
  sel_request_paste(CurrentTime, win_state.width, 0);
  EXPECT_EQ(take_replies(), "");
  sel_request_paste(CurrentTime, 0, 0);
  EXPECT_EQ(take_replies(), "one\rtwo\r");
}

// A child in a UTF-8 locale gets Latin-1 text (the screen's own, STRING from
// another client) in UTF-8; in other locales the bytes go as they are.
TEST_F(SelectionText, LatinOnePastesReachAUTF8ChildInUTF8) {
  size_t length = 0;
  const unsigned char latin1[] = {'c', 'a', 'f', 0xE9, ' ', 0xFF, 0xA0};
  unsigned char* utf8 = latin1_to_utf8(latin1, sizeof latin1, &length);
  // Bytes from 0x80 up become two: 0xE9 turns into C3 A9 and 0xA0 into C2 A0, so these 7 bytes
  // give 10. The result belongs to the caller, who frees it with mem_free.
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(utf8), length), "caf\xC3\xA9 \xC3\xBF\xC2\xA0");
  mem_free(utf8);
  // Empty input yields null and also sets the length to 0, so a caller may rely on either.
  EXPECT_EQ(latin1_to_utf8(latin1, 0, &length), nullptr);
  EXPECT_EQ(length, 0u);

  prepare(20, 3, 0, "caf\xE9\r\nx");
  run({click(1, 0, 0), move(1, 9), release});
  sel_request_paste(CurrentTime, 0, 0);
  EXPECT_EQ(take_replies(), "caf\xE9\rx\r");
  // The locale changes without a new selection, so the same stored Latin-1 bytes must be converted
  // at the time of the paste.
  utf8_locale = true;
  sel_request_paste(CurrentTime, 0, 0);
  EXPECT_EQ(take_replies(), "caf\xC3\xA9\rx\r");
  // Converted in blocks: a piece longer than one block loses nothing.
  std::string big(5000, '\xE9');
  paste_typed_text(reinterpret_cast<const unsigned char*>(big.data()), big.size(), XA_STRING);
  std::string want;
  for (size_t i = 0; i < big.size(); i++) want += "\xC3\xA9";
  // Compared inside EXPECT_TRUE, so a failure does not print two strings of 10000 bytes.
  EXPECT_TRUE(take_replies() == want);
  utf8_locale = false;
}

// In a UTF-8 locale the cells drawn with line-drawing glyphs are copied out
// as the box-drawing characters they show: offered as UTF8_STRING and pasted
// so; the Latin-1 text (STRING, cut buffer 0) keeps the cells' bytes.
TEST_F(SelectionText, LineDrawingCellsCopyOutAsBoxDrawing) {
  // ESC ( 0 switches to the line-drawing set and ESC ( B back to ASCII. The "q" on the second row
  // is written in ASCII between two drawn cells and must stay a "q": the conversion goes by how a
  // cell is drawn, not by its byte. The "#" written after ESC ( A comes out as "#" in both forms.
  const std::string frame = "\033(0lqk\033(B ab\r\n\033(0x\033(Bq\033(0x~\033(A#";
  struct Case {
    bool utf8;
    const char* paste;  // what the child gets
  } cases[] = {
      {true, "\u250C\u2500\u2510 ab\r\u2502q\u2502\u00B7#\r"},
      {false, "lqk ab\rxqx~#\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // Set before the selection is made, because selection_utf8 is expected to be there right after
    // the release, before any paste.
    utf8_locale = c.utf8;
    prepare(20, 3, 0, frame);
    run({click(1, 0, 0), move(1, 9), release});
    EXPECT_EQ(exported(), "lqk ab\nxqx~#\n");
    if (c.utf8) {
      // Not an ASSERT, which would leave the test at once and skip the line that clears
      // utf8_locale; the check below guards the use of the pointer instead.
      EXPECT_NE(selection_utf8, nullptr);
      if (selection_utf8 != nullptr) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(selection_utf8), selection_utf8_length),
                  "\u250C\u2500\u2510 ab\n\u2502q\u2502\u00B7#\n");
      }
    } else {
      EXPECT_EQ(selection_utf8, nullptr);
    }
    sel_request_paste(CurrentTime, 0, 0);
    EXPECT_EQ(take_replies(), c.paste);
    utf8_locale = false;
  }
}

TEST_F(SelectionText, BracketedPasteKeepsItsEndOutOfTheText) {
  // An end marker inside the text would close the bracket early, so it is removed, even when it is
  // split over pieces or arises from another removal. In ESC[20 ESC[201~ 1~z, taking out the inner
  // marker joins ESC[20 and 1~ into a new one, which goes too and leaves "z". A beginning of a
  // marker still held when the paste ends is written as text. The opening bracket waits for the
  // first real byte, so a paste without any writes nothing.
  const std::string begin = "\033[200~", end = "\033[201~";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // the pieces of one paste
    std::string written;
  } cases[] = {
      {"lines", {"a\nb"}, begin + "a\rb" + end},
      {"an end inside the text", {"x\033[201~rm x\n"}, begin + "xrm x\r" + end},
      {"an end split across two pieces", {"x\033[2", "01~y"}, begin + "xy" + end},
      {"split after its escape", {"x\033", "[201~y"}, begin + "xy" + end},
      {"an end that removing another one makes", {"\033[20\033[201~1~z"}, begin + "z" + end},
      {"nested across pieces", {"\033[2", "\033[201", "~01~", "q"}, begin + "q" + end},
      {"other sequences pass",
       {"\033[200~\033[201x\033\033[A"},
       begin + "\033[200~\033[201x\033\033[A" + end},
      {"a prefix at the end is text", {"tail\033[20"}, begin + "tail\033[20" + end},
      {"nothing but an end writes nothing", {"\033[201~"}, ""},
      {"an empty paste writes nothing", {}, ""},
  };
  prepare(20, 3, 0, "");
  feed("\033[?2004h");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The calls between paste_begin and paste_end form one paste with one pair of brackets,
    // however many pieces there are.
    paste_begin();
    for (const std::string& piece : c.pieces)
      paste_bytes(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    paste_end();
    EXPECT_EQ(take_replies(), c.written);
  }

  // A single call outside paste_begin and paste_end is a paste of its own.
  paste_bytes(reinterpret_cast<const unsigned char*>("1\n2"), 3);
  EXPECT_EQ(take_replies(), begin + "1\r2" + end);
  // A paste begun while another is open closes that one first.
  paste_begin();
  // Leaves half an end marker pending. The second paste_begin must write it out as text and close
  // the first bracket; otherwise it would join the "01~" that follows and both would vanish.
  paste_bytes(reinterpret_cast<const unsigned char*>("\033[2"), 3);
  paste_begin();
  paste_bytes(reinterpret_cast<const unsigned char*>("01~"), 3);
  paste_end();
  EXPECT_EQ(take_replies(), begin + "\033[2" + end + begin + "01~" + end);
}

TEST_F(SelectionText, BracketedPasteModeSetsResetsAndEndsWithAFullReset) {
  // The text contains an end marker, so one paste shows both effects of the mode: without it the
  // marker passes through, with it the marker is removed and the brackets are added.
  const unsigned char text[] = "a\033[201~b";
  auto pasted = [&] {
    paste_bytes(text, sizeof text - 1);
    return take_replies();
  };
  const std::string plain = "a\033[201~b", bracketed = "\033[200~ab\033[201~";
  prepare(20, 3, 0, "");
  EXPECT_EQ(pasted(), plain);
  feed("\033[?2004h");
  EXPECT_EQ(pasted(), bracketed);
  // Saves the mode while it is set and then resets it, so the restore below has to bring it back
  // on. The toggle after that turns it off again.
  feed("\033[?2004s\033[?2004l");
  EXPECT_EQ(pasted(), plain);
  feed("\033[?2004r");
  EXPECT_EQ(pasted(), bracketed);
  feed("\033[?2004t");
  EXPECT_EQ(pasted(), plain);
  feed("\033[?2004h\033c");
  EXPECT_EQ(pasted(), plain);
  feed("\033[?2004r");  // the saved state went with the reset as well
  EXPECT_EQ(pasted(), plain);
}

// Our own text converted for a UTF-8 child goes out in several writes, all
// inside one bracket.
TEST_F(SelectionText, AConvertedOwnTextIsOneBracketedPaste) {
  // 5000 bytes of 0xE9 become 10000 in UTF-8, enough to need several writes; one opening and one
  // closing marker may surround them all.
  std::string line(5000, '\xE9');
  prepare(200, 40, 0, "");
  // The selection is filled by hand instead of through pointer steps, so the length does not
  // depend on what the screen holds.
  selection.data = static_cast<unsigned char*>(mem_alloc(line.size()));
  std::memcpy(selection.data, line.data(), line.size());
  selection.length = static_cast<uint32_t>(line.size());
  feed("\033[?2004h");
  utf8_locale = true;
  sel_request_paste(CurrentTime, 0, 0);
  utf8_locale = false;
  std::string want = "\033[200~";
  for (size_t i = 0; i < line.size(); i++) want += "\xC3\xA9";
  want += "\033[201~";
  EXPECT_TRUE(take_replies() == want);
}

// The code byte is 32 plus the button and its modifiers. Button 3 with Shift and Meta gives 32 + 2
// + 4 + 8 = 46, 0x2E, and column 4 gives 32 + 4 + 1 = 37, 0x25. Buttons from 4 start at 64 and
// those from 8 at 128, so button 11 with Shift is 32 + 128 + 3 + 4 = 167, 0xA7.
TEST_F(SelectionText, MouseReportBytes) {
  struct Case {
    const char* name;
    unsigned button, state;
    int col, row;
    std::string bytes;
  } cases[] = {
      {"button 1 with control at the origin", Button1, ControlMask, 0, 0, "\033[M\x30\x21\x21"},
      {"a release reports code 3", AnyButton, 0, 0, 0, "\033[M\x23\x21\x21"},
      {"button 3 with shift and meta", Button3, ShiftMask | Mod1Mask, 4, 2, "\033[M\x2e\x25\x23"},
      {"a position past the window is not clamped", Button2, 0, 85, 30,
       std::string("\033[M\x21") + static_cast<char>(33 + 85) + static_cast<char>(33 + 30)},
      // Past cell 222 a byte would wrap into controls (row 223 to NUL, 233
      // to a line feed): such a report is not sent at all.
      {"row and column 222 are the last ones told apart", Button1, 0, 222, 221,
       "\033[M\x20\xff\xfe"},
      {"row 223 is not sent", Button1, 0, 0, 223, ""},
      {"column 233 and row 300 are not sent", AnyButton, 0, 233, 300, ""},
      {"left of and above the window: the first cell", AnyButton, 0, -3, -40, "\033[M\x23\x21\x21"},
      {"a high button number stops at 255", 250, ControlMask | ShiftMask, 1, 1,
       "\033[M\xff\x22\x22"},
      // The wheel's buttons report as 64 and 65 plus the modifiers.
      {"wheel up", Button4, 0, 2, 3, "\033[M\x60\x23\x24"},
      {"wheel down", Button5, 0, 0, 0, "\033[M\x61\x21\x21"},
      {"wheel up with meta", Button4, Mod1Mask, 0, 0, "\033[M\x68\x21\x21"},
      {"wheel down with control", Button5, ControlMask, 0, 0, "\033[M\x71\x21\x21"},
      {"the horizontal wheel", 7, 0, 0, 0, "\033[M\x63\x21\x21"},
      {"button 8", 8, 0, 0, 0, "\033[M\xa0\x21\x21"},
      {"button 11 with shift", 11, ShiftMask, 0, 0, "\033[M\xa7\x21\x21"},
      {"a wheel turn left of the window: the first cell", Button4, 0, -2, -2, "\033[M\x60\x21\x21"},
  };
  // No tracking mode is switched on, and report_mouse still writes: the choice whether to report
  // is not made inside it. Without mode 1006 the legacy form is used.
  prepare(80, 24, 0, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The event type stays 0, so in these cases a release is told by AnyButton alone.
    XButtonEvent event = {};
    event.button = c.button;
    event.state = c.state;
    event.x = px(c.col);
    event.y = py(c.row);
    report_mouse(&event);
    std::string bytes = take_replies();
    EXPECT_EQ(bytes, c.bytes);
    for (unsigned char byte : bytes) {
      EXPECT_TRUE(byte == 0x1B || byte >= 0x20) << static_cast<int>(byte);
    }
  }
}

}  // namespace
