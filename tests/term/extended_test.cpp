// Today's programs' forms: SGR 38 and 48 with their values (mapped onto the
// 16 colours as the palette holds them), the bright colours, the control
// strings that are consumed whole, and CSI sequences with an intermediate,
// the cursor style among them.  Bytes in, screen text, cell and cursor out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/term_fixture.h"
#include "input/command.h"
#include "screen/screen.h"
#include "xwin/xwin.h"

namespace {

// Limits a comparison to these four attributes, leaving out the colours held in the same word.
constexpr uint32_t ATTRIBUTE_BITS = REND_BOLD | REND_BLINK | REND_UNDERLINE | REND_REVERSE;

// Row 0 is the top of the shown screen. The scrollback rows come first in screen.rend, so they
// have to be skipped.
uint32_t cell(int row, int col) { return screen.rend[win_state.save_lines + row][col]; }
uint32_t fg_of(uint32_t rend) { return (rend & REND_FG_MASK) >> REND_FG_SHIFT; }
uint32_t bg_of(uint32_t rend) { return (rend & REND_BG_MASK) >> REND_BG_SHIFT; }

// An empty name continues the group of the named case above it. Index 0 is the default foreground
// and 1 the default background, so 0, 1, 0 means that nothing changed.
struct SgrCase {
  const char* name;
  // Only the first ESC [ and the last m are added around this, so a case may close the sequence
  // itself and open another: "1;31m", ESC 7, ESC 8, then ESC [ 22.
  const char* sgr;  // the parameters of ESC [ ... m
  uint32_t fg, bg, attributes;
};

// Each case writes an X in its rendition: nothing of the parameters may be
// printed, and the cell shows the colours and attributes.
void run_sgr_cases(const SgrCase* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const SgrCase& c = cases[i];
    // The parameters join the name in the trace because several names are empty.
    SCOPED_TRACE(std::string(c.name) + ": " + c.sgr);
    reset_terminal();
    feed(std::string("\033[") + c.sgr + "mX");
    EXPECT_EQ(row_text(0), "X");
    // The colours are read from the cell and not from current_rend, so this also covers how the
    // rendition is stored with the character.
    EXPECT_EQ(fg_of(cell(0, 0)), c.fg);
    EXPECT_EQ(bg_of(cell(0, 0)), c.bg);
    EXPECT_EQ(cell(0, 0) & ATTRIBUTE_BITS, c.attributes);
    EXPECT_EQ(take_replies(), "");
  }
}

// Foreground indexes: 2-9 the normal colours color0-color7, 10-17 the bright.
TEST(ExtendedSgr, IndexedAndDirectColours) {
  // Cube indexes are 16 + 36r + 6g + b with r, g, b from 0 to 5. 46 is 16 + 30, pure green, hence
  // bright green at 10 + 2 = 12; 208 is 16 + 180 + 12, so r 5, g 2, b 0, an orange closest to
  // color3 at 2 + 3 = 5. In the ':' form the number of fields decides: 38:2:0:0:205:0 has one more
  // than 38:2:0:205:0, so its first 0 is the colour space and both mean 0, 205, 0.
  const SgrCase cases[] = {
      {"0-7 are the normal colours", "38;5;1", 3, 1, 0},
      {"", "38;5;4", 6, 1, 0},
      {"", "38;5;7", 9, 1, 0},
      {"", "38;5;0", 2, 1, 0},
      {"8-15 are the bright colours", "38;5;8", 10, 1, 0},
      {"", "38;5;9", 11, 1, 0},
      {"", "38;5;15", 17, 1, 0},
      {"the cube: pure green is Green", "38;5;46", 12, 1, 0},
      {"the cube: pure red is Red", "38;5;196", 11, 1, 0},
      {"the cube: pure blue is Blue", "38;5;21", 14, 1, 0},
      {"the cube: white", "38;5;231", 17, 1, 0},
      {"the cube: orange is nearest Yellow3", "38;5;208", 5, 1, 0},
      {"the grey ramp: its darkest is Black", "38;5;232", 2, 1, 0},
      {"the grey ramp: its lightest is nearest AntiqueWhite", "38;5;255", 9, 1, 0},
      {"direct: near black", "38;2;1;4;7", 2, 1, 0},
      {"direct: Green3 itself", "38;2;0;205;0", 4, 1, 0},
      {"direct: a dark grey is Grey25", "38;2;70;70;70", 10, 1, 0},
      {"background indexed", "48;5;1", 0, 3, 0},
      {"background direct", "48;2;0;0;205", 0, 6, 0},
      {"background bright", "48;5;12", 0, 14, 0},
      {"both in one sequence", "38;5;1;48;5;4", 3, 6, 0},
      {"':' indexed", "38:5:1", 3, 1, 0},
      {"':' direct with a colour space", "38:2::1:4:7", 2, 1, 0},
      {"':' direct with a colour-space number", "38:2:0:0:205:0", 4, 1, 0},
      {"':' direct without a colour space", "38:2:0:205:0", 4, 1, 0},
      {"':' background", "48:5:4", 0, 6, 0},
      {"':' then more renditions", "38:5:1;4", 3, 1, REND_UNDERLINE},
      {"';' then more renditions", "38;5;1;7", 3, 1, REND_REVERSE},
      {"bold brightens a normal colour, as with 31", "1;38;5;1", 11, 1, REND_BOLD},
      {"", "38;5;1;1", 11, 1, REND_BOLD},
      {"blink brightens a normal background", "5;48;5;4", 0, 14, REND_BLINK},
      {"default foreground again", "38;5;1;39", 0, 1, 0},
  };
  run_sgr_cases(cases, std::size(cases));
}

// The values never act as renditions (5 is no blink, 1 no bold, 7 no
// reverse, 4 no underline), and a malformed form changes nothing.
TEST(ExtendedSgr, ValuesAndMalformedFormsAreNoRenditions) {
  // With ';' the question is how many parameters 38 takes. 38;5;999;4 loses the 5 and the 999
  // although the index is refused, and the 4 underlines; 38;9;4 loses only the 9. A direct colour
  // takes three values, so a fourth acts by itself. With ':' the group ends at the next ';' and is
  // refused as a whole.
  const SgrCase cases[] = {
      {"5;N: no blink, N no rendition", "38;5;5", 7, 1, 0},
      {"2;R;G;B: no rendition of its values", "38;2;1;4;7", 2, 1, 0},
      {"", "48;2;1;7;4", 0, 2, 0},
      {"38 alone", "38", 0, 1, 0},
      {"38;5 without an index", "38;5", 0, 1, 0},
      {"index out of range", "38;5;256", 0, 1, 0},
      {"index out of range, the next parameter still acts", "38;5;999;4", 0, 1, REND_UNDERLINE},
      {"direct with two values", "38;2;1;4", 0, 1, 0},
      {"direct out of range", "38;2;300;0;0", 0, 1, 0},
      {"direct: a fourth value is a rendition again", "38;2;1;2;3;4", 2, 1, REND_UNDERLINE},
      {"unknown selector: taken by 38, the next acts", "38;9;4", 0, 1, REND_UNDERLINE},
      {"':' without an index", "38:5", 0, 1, 0},
      {"':' index out of range", "38:5:300", 0, 1, 0},
      {"':' direct cut short", "38:2:1:2", 0, 1, 0},
      {"':' direct out of range", "38:2::1:999:7", 0, 1, 0},
      {"':' unknown selector", "38:7:1", 0, 1, 0},
      {"an earlier colour stays after a malformed one", "31;38;5;256", 3, 1, 0},
  };
  run_sgr_cases(cases, std::size(cases));
}

TEST(ExtendedSgr, BrightColoursAndUnderlineStyles) {
  // 91 and bold with 31 give the same index, 11, yet 22 may darken only the second: 1;31;22 ends
  // at 3, 1;91;22 stays at 11. The index alone cannot tell them apart, so where the brightness
  // came from has to be remembered, and kept by ESC 7 and ESC 8 too. A later normal colour ends
  // it: 91;31;1;22 gives 3. Blink and the background follow the same rule.
  const SgrCase cases[] = {
      {"90 bright black", "90", 10, 1, 0},
      {"97 bright white", "97", 17, 1, 0},
      {"100 bright black background", "100", 0, 10, 0},
      {"107 bright white background", "107", 0, 17, 0},
      {"bold off keeps a bright colour chosen for itself", "92;22", 12, 1, 0},
      {"blink off likewise", "102;25", 0, 12, 0},
      {"bold on and off keeps a bright colour chosen for itself", "91;1;22", 11, 1, 0},
      {"", "1;91;22", 11, 1, 0},
      {"", "1;38;5;196;22", 11, 1, 0},
      {"blink on and off likewise", "5;101;25", 0, 11, 0},
      {"bold off still darkens what bold brightened", "1;31;22", 3, 1, 0},
      {"", "91;31;1;22", 3, 1, 0},
      {"a bright colour chosen for itself stays so across a save and restore",
       "91m\0337\0338\033[1;22", 11, 1, 0},
      {"", "101m\0337\0338\033[5;25", 0, 11, 0},
      {"what bold brightened before a save is darkened after it", "1;31m\0337\0338\033[22", 3, 1,
       0},
      {"bold with a bright colour", "1;92", 12, 1, REND_BOLD},
      {"39 after 90", "90;39", 0, 1, 0},
      {"98 and 108 are nothing", "98;108", 0, 1, 0},
      {"4:1 to 4:5 underline", "4:3", 0, 1, REND_UNDERLINE},
      {"", "4:5", 0, 1, REND_UNDERLINE},
      {"4:0 underline off", "4;4:0", 0, 1, 0},
      {"4:6 is nothing", "4:6", 0, 1, 0},
      {"a sub-parameter of another rendition: the group is nothing", "1:2", 0, 1, 0},
      {"italic, faint, strike and the rest stay ignored", "2;3;9;21;53", 0, 1, 0},
  };
  run_sgr_cases(cases, std::size(cases));
}

// The colours beyond the 16 follow the palette as it holds them now: a
// theme that makes color1 green takes the green requests.
TEST(ExtendedSgr, ThePaletteAsItHoldsThemIsHonoured) {
  // The palette is shared by the whole program, so the old entries are kept and put back for the
  // tests that follow.
  const uint32_t saved_red = palette_rgb[1], saved_green = palette_rgb[10];
  // Entry 1 becomes a green only 31 away from 00FF00, nearer than Green3 with its 205, which is 50
  // away. Entry 10, the bright green that would otherwise win, is turned into a dark blue.
  palette_rgb[1] = 0x00E000;
  palette_rgb[10] = 0x000080;
  reset_terminal();
  feed("\033[38;2;0;255;0mA\033[38;5;46mB\033[38;5;1mC");
  // Putting the palette back before the checks is fine: the cells hold colour indexes, chosen
  // while the bytes were read.
  palette_rgb[1] = saved_red;
  palette_rgb[10] = saved_green;
  // A and B were matched by colour and reach entry 1, index 1 + 2 = 3. C names entry 1 directly
  // and gets it whatever colour it holds.
  EXPECT_EQ(fg_of(cell(0, 0)), 3u);
  EXPECT_EQ(fg_of(cell(0, 1)), 3u);
  EXPECT_EQ(fg_of(cell(0, 2)), 3u);
  EXPECT_EQ(row_text(0), "ABC");
}

// DCS, SOS, PM and APC up to ST; CAN and SUB abort; nothing of the string
// shows, the text after it does, and nothing is answered.
TEST(ControlStrings, AreConsumedWhole) {
  // The a before and the b after the string must end up side by side, which shows that the string
  // neither printed nor moved the cursor. The CAN and SUB literals are split before b because b is
  // a hex digit and would become part of the escape. Bytes 0x90, 0x9C and 0xFF are plain content
  // here; only the ESC after them begins the end.
  struct Case {
    const char* name;
    std::string bytes;
    std::string row0;
    int row, col;
  } cases[] = {
      {"DCS request status", "a\033P$q\"p\033\\b", "ab", 0, 2},
      {"DCS with parameters", "a\033P1;2|17/ab\033\\b", "ab", 0, 2},
      {"APC", "a\033_Gf=100;AAAA\033\\b", "ab", 0, 2},
      {"PM", "a\033^private\033\\b", "ab", 0, 2},
      {"SOS", "a\033Xstring\033\\b", "ab", 0, 2},
      {"control bytes inside are consumed", "a\033Px\r\ny\tz\bq\007\033\\b", "ab", 0, 2},
      {"CAN aborts",
       "a\033Pxx\x18"
       "b",
       "ab", 0, 2},
      {"SUB aborts",
       "a\033_xx\x1a"
       "b",
       "ab", 0, 2},
      {"ESC before another byte ends it, that byte is printed", "a\033Pxx\033yb", "ayb", 0, 3},
      {"a megabyte", "a\033P" + std::string(1 << 20, 'q') + "\033\\b", "ab", 0, 2},
      {"high bytes inside", "a\033P\x90\x9c\xff\033\\b", "ab", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    feed(c.bytes);
    EXPECT_EQ(row_text(0), c.row0);
    // Catches a line feed inside a string that was carried out, which would put the b on the next
    // row.
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(screen.row, c.row);
    EXPECT_EQ(screen.col, c.col);
    EXPECT_EQ(take_replies(), "");
  }
}

// An intermediate makes a sequence of its own: unknown ones do nothing (SL
// is no ICH), and CSI Ps SP q picks the cursor's shape.
TEST(Intermediates, DispatchOnIntermediateAndFinal) {
  // The state before the sequence is chosen so that the form without the intermediate would show.
  // With the cursor back at column 0, an ICH would push "abc" to the right; with underline on, a
  // plain SGR 0 would clear it, as the last case does.
  struct Case {
    const char* name;
    std::string bytes;
    std::string row0;
    int col;
    uint32_t attributes;
  } cases[] = {
      {"SL is no ICH", "abc\033[1G\033[2 @", "abc", 0, 0},
      {"SR does nothing", "abc\033[1G\033[2 A", "abc", 0, 0},
      {"CSI 5 SP ; 7 H is no CUP", "ab\033[5 ;7H", "ab", 2, 0},
      {"vim's probe CSI 0 % m is no SGR 0", "\033[4m\033[0%mx", "x", 1, REND_UNDERLINE},
      {"DECSCA CSI 1 \" q does nothing", "\033[4m\033[1\"qx", "x", 1, REND_UNDERLINE},
      {"DECSTR CSI ! p does nothing", "ab\033[!p", "ab", 2, 0},
      {"two intermediates", "\033[4m\033[0 !mx", "x", 1, REND_UNDERLINE},
      {"without an intermediate SGR still acts", "\033[4m\033[0mx", "x", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    feed(c.bytes);
    EXPECT_EQ(row_text(0), c.row0);
    EXPECT_EQ(screen.col, c.col);
    // Looks at the rendition now in force, since some cases print nothing after the sequence.
    EXPECT_EQ(current_rend & ATTRIBUTE_BITS, c.attributes);
    EXPECT_EQ(take_replies(), "");
  }
}

TEST(Intermediates, CursorStyle) {
  // The block is also the shape after a reset, so the cases that ask for it set the underline
  // first, and 7 and the huge number start from the bar: a shape that must stay has to differ from
  // the default.
  struct Case {
    const char* name;
    std::string bytes;
    int shape;
  } cases[] = {
      {"power-on: the block", "", CURSOR_BLOCK},
      {"0 block", "\033[4 q\033[0 q", CURSOR_BLOCK},
      {"no parameter: block", "\033[4 q\033[ q", CURSOR_BLOCK},
      {"1 block", "\033[4 q\033[1 q", CURSOR_BLOCK},
      {"2 block", "\033[4 q\033[2 q", CURSOR_BLOCK},
      {"3 underline", "\033[3 q", CURSOR_UNDERLINE},
      {"4 underline", "\033[4 q", CURSOR_UNDERLINE},
      {"5 bar", "\033[5 q", CURSOR_BAR},
      {"6 bar", "\033[6 q", CURSOR_BAR},
      {"7 changes nothing", "\033[5 q\033[7 q", CURSOR_BAR},
      {"a huge number changes nothing", "\033[5 q\033[99999 q", CURSOR_BAR},
      {"with a private marker: nothing", "\033[?4 q", CURSOR_BLOCK},
      {"another intermediate: nothing", "\033[4\"q", CURSOR_BLOCK},
      {"without the intermediate: nothing", "\033[4q", CURSOR_BLOCK},
      {"a full reset gives the block back", "\033[6 q\033c", CURSOR_BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_terminal();
    // The x must land in column 0, which shows that no byte of the sequence was printed, and that
    // the x itself was not taken as part of it.
    feed(c.bytes + "x");
    EXPECT_EQ(cursor_shape, c.shape);
    EXPECT_EQ(row_text(0), "x");
    EXPECT_EQ(take_replies(), "");
  }
}

}  // namespace
