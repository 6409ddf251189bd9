// The UTF-8 decoding of child output through the real interpreter: the cells
// each input gives, box drawing through the application's character sets,
// malformed and split sequences, and the window-name conversions.
#include "input/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "screen/screen.h"

namespace {

// Feeds byte strings to the interpreter in a UTF-8 locale and compares the text, fonts, cursor and
// character sets left on a 40 by 5 screen. The locale has to be chosen before any input is fed,
// and both it and the terminal are global, so teardown returns to the C locale and the default
// screen. Cases that share a test reset the screen between them for the same reason.
class Utf8Output : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fatal, since without a UTF-8 locale the bytes would not be decoded and all the tests below
    // would fail for the wrong reason. After a fatal failure here the test body is skipped.
    ASSERT_TRUE(utf8_locale_init("C.UTF-8"));
    reset_terminal(40, 5);
  }
  void TearDown() override {
    utf8_locale_init("C");
    reset_terminal();
  }
};

// Per cell of row 0 up to the text's end: 'g' line-drawing glyph, 'u' UK
// set, '.' neither.
std::string fonts(int row, size_t length) {
  std::string s;
  const uint32_t* rend = screen_rend_row(row);
  for (size_t c = 0; c < length; c++) {
    uint32_t r = rend[c];
    // The UK bit decides first: a cell with both bits set is reported as 'u', and 'g' means the
    // graphics bit alone.
    s += (r & REND_FONT_GRAPHICS) && !(r & REND_FONT_UK) ? 'g' : (r & REND_FONT_UK) ? 'u' : '.';
  }
  return s;
}

struct CellCase {
  const char* label;
  const char* input;
  const char* text;  // row 0 as Latin-1 bytes
  // Checked apart from the text because the two can differ: when the cursor has been moved back,
  // the row is longer than the column.
  int col;           // the cursor column afterwards
};

const CellCase CELL_CASES[] = {
    {"Latin-1 letters", "caf\xc3\xa9 \xc3\x85ngstr\xc3\xb6m \xc3\xbf",
     "caf\xe9 \xc5ngstr\xf6m \xff", 15},
    {"no-break space and soft hyphen", "a\xc2\xa0\x62\xc2\xad", "a\xa0\x62\xad", 4},
    {"typographic quotes and dashes",
     "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x98it\xe2\x80\x99s\xe2\x80\x99 a\xe2\x80\x93"
     "b\xe2\x80\x94"
     "c",
     "\"q\" 'it's' a-b-c", 16},
    {"no one-cell transliteration", "\xe2\x82\xac|\xd0\x96|\xe2\x80\xa6", "?|?|?", 5},
    {"C1 controls dropped", "a\xc2\x85\x62\xc2\x9b\x63\xc2\x80", "abc", 3},
    {"CJK character: two cells", "a\xe4\xb8\xad\x62", "a??b", 4},
    {"combining accent: no cell", "e\xcc\x81x\xe2\x80\x8by", "exy", 3},
    {"emoji: two cells", "\xf0\x9f\x98\x80!",
     "?"
     "?!",
     3},
    {"CSI parameters pass", "\x1b[3C\xc3\xa9\x1b[1;2H\xe2\x80\x94", " - \xe9", 2},
    {"title text passes whole", "\x1b]2;caf\xc3\xa9 \xe2\x94\x80 \xe2\x82\xac\x07ok", "ok", 2},
    // Malformed input: one '?' per bad sequence, and nothing after it lost.
    {"lone continuation bytes", "a\x80\x62\xbf\xbf", "a?b??", 5},
    {"cut short before ASCII", "\xc3z\xe2\x82y\xf0\x9f\x98x", "?z?y?x", 6},
    {"cut short before a lead byte", "\xc3\xc3\xa9\xe2\xf0\x9f\x98\x80", "?\xe9???", 5},
    {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf", "???????????", 11},
    {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", "??????", 6},
    {"beyond U+10FFFF and bytes never used", "\xf4\x90\x80\x80\xf5\xfe\xff", "???????", 7},
    {"cut short before an escape", "\xe2\x82\x1b[2CX", "?  X", 4},
};

TEST_F(Utf8Output, EachInputGivesItsCells) {
  for (const CellCase& c : CELL_CASES) {
    reset_terminal(40, 5);
    feed(c.input);
    EXPECT_EQ(row_text(0), c.text) << c.label;
    EXPECT_EQ(screen.col, c.col) << c.label;
  }
}

// Bold shows that the sequence after the broken character was carried out and not merely dropped,
// which the text alone could not tell.
TEST_F(Utf8Output, AnEscapeCutShortStillEndsTheBadSequence) {
  feed("\xe2\x82\x1b[1mX");
  EXPECT_EQ(row_text(0), "?X");
  EXPECT_TRUE(screen_rend_row(0)[1] & REND_BOLD);
}

// The expected state after a row with box drawing. The fonts string has one letter per cell in the
// notation of fonts(), and its length sets how many cells are compared.
struct BoxCase {
  const char* label;
  const char* input;
  const char* text;
  const char* fonts;
  const char* designations;  // G0-G3 afterwards
  int selected;              // the slot in GL afterwards
};

// In the second row G0 is the UK set, so each # is a 'u' cell, while the vertical bar becomes the
// graphics glyph 'x' and the double corner and line become 'l' and 'q'. The designations still
// read ABBB afterwards: the glyphs borrow the graphics set without leaving it selected.
const BoxCase BOX_CASES[] = {
    {"plain G0", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90x", "lqkx", "ggg.", "BBBB", 0},
    {"G0 as the UK set", "\x1b(A#\xe2\x94\x82#\xe2\x95\x94\xe2\x95\x90#", "#x#lq#", "uguggu",
     "ABBB", 0},
    {"G0 already graphics", "\x1b(0q\xe2\x94\x80q", "qqq", "ggg", "0BBB", 0},
    {"G1 shifted in", "\x1b)A\x0e#\xe2\x94\xbc#\x0f#", "#n##", "ugu.", "BABB", 0},
    {"G2 locked in", "\x1bn\xe2\x94\x98\x1b*A\xe2\x94\x94x", "jmx", "ggu", "BBAB", 2},
    {"blocks and shades", "\xe2\x96\x88\xe2\x96\x91\xe2\x96\x81\xe2\x96\x94", "aaso", "gggg",
     "BBBB", 0},
    {"other graphics glyphs", "\xe2\x97\x86\xe2\x89\xa4\xcf\x80\xc2\xb0", "`y{\xb0", "ggg.", "BBBB",
     0},
    {"diagonals have no glyph", "\xe2\x95\xb1", "/", ".", "BBBB", 0},
};

TEST_F(Utf8Output, BoxDrawingUsesTheGlyphsAndKeepsTheCharacterSets) {
  for (const BoxCase& c : BOX_CASES) {
    reset_terminal(40, 5);
    feed(c.input);
    std::string text = row_text(0);
    EXPECT_EQ(text, c.text) << c.label;
    std::string want_fonts = c.fonts;
    // A space in the expected fonts is a cell whose font does not matter.
    std::string got = fonts(0, want_fonts.size());
    for (size_t i = 0; i < want_fonts.size(); i++)
      if (want_fonts[i] == ' ') got[i] = ' ';
    EXPECT_EQ(got, want_fonts) << c.label;
    // The four designations are plain bytes without a terminator, so they are read by count.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(charset_designations), 4), c.designations)
        << c.label;
    EXPECT_EQ(screen.charset, c.selected) << c.label;
  }
}

// After the glyph, G0 is switched to ASCII and the cursor restored, which has to bring the UK set
// back. The cursor is then at column 0, moves to 2 and writes the last #, giving "q##" with fonts
// "guu".
TEST_F(Utf8Output, BoxDrawingLeavesTheSavedCursorAndTheTextAfterIt) {
  // The saved cursor keeps the UK set, and text after the box is UK text.
  feed("\x1b(A\x1b\x37\xe2\x94\x80#\x1b(B\x1b\x38\x1b[2C#");
  EXPECT_EQ(row_text(0), "q##");
  EXPECT_EQ(fonts(0, 3), "guu");
  EXPECT_EQ(charset_designations[0], 'A');
}

// The uncut input supplies the expected result, and each possible cut must then reproduce it. A
// three-byte character between < and > makes five bytes and four cuts, two of them inside the
// character. The UK set is chosen first so that a split box glyph that failed to return to it
// would show in the fonts.
TEST_F(Utf8Output, ASequenceSplitAcrossReadsIsDecodedWhole) {
  const std::string inputs[] = {
      "\xc3\xa9",          // Latin-1
      "\xe2\x80\x94",      // transliterated
      "\xe4\xb8\xad",      // wide
      "\xf0\x9f\x98\x80",  // four bytes
      "\xe2\x94\x80",      // box drawing
      "\xcc\x81",          // zero width
  };
  for (const std::string& seq : inputs) {
    const std::string whole = "<" + seq + ">";
    reset_terminal(40, 5);
    feed("\x1b(A" + whole);
    const std::string want = row_text(0);
    const std::string want_fonts = fonts(0, want.size());
    for (size_t cut = 1; cut < whole.size(); cut++) {
      reset_terminal(40, 5);
      feed("\x1b(A" + whole.substr(0, cut));
      feed(whole.substr(cut));
      EXPECT_EQ(row_text(0), want) << "cut at " << cut << " of " << whole;
      EXPECT_EQ(fonts(0, want.size()), want_fonts) << "cut at " << cut << " of " << whole;
      EXPECT_EQ(screen.col, static_cast<int>(want.size())) << "cut at " << cut;
    }
  }
}

TEST_F(Utf8Output, LongBoxRunsAndLongTextFillTheBufferSafely) {
  // More output than one decoded buffer holds, box runs crossing its ends.
  std::string line;
  // With the bar in front and the e acute behind, 38 lines fill the 40 columns exactly. Each row
  // takes 121 bytes of input, 24200 in all.
  for (int i = 0; i < 38; i++) line += "\xe2\x94\x80";
  std::string input;
  for (int i = 0; i < 200; i++) input += "\r\n\xe2\x94\x82" + line + "\xc3\xa9";
  reset_terminal(40, 5);
  feed(input);
  EXPECT_EQ(row_text(4), "x" + std::string(38, 'q') + "\xe9");
  EXPECT_EQ(fonts(4, 40), std::string(39, 'g') + ".");
  EXPECT_EQ(charset_designations[0], 'B');
}

// Setup has chosen UTF-8, so the locale is changed back first. Each byte then fills its own cell,
// including 0x94 and 0x80, which lie in the C1 range.
TEST_F(Utf8Output, OtherLocalesLeaveTheBytesAlone) {
  utf8_locale_init("C");
  EXPECT_FALSE(utf8_locale);
  reset_terminal(40, 5);
  feed("caf\xc3\xa9 \xe2\x94\x80");
  EXPECT_EQ(row_text(0), "caf\xc3\xa9 \xe2\x94\x80");
}

// Every glyph of the line-drawing set is copied out as a character of its
// own, and that character, printed again, draws the same glyph.
TEST(Utf8CopyOut, LineDrawingGlyphsBecomeTheirCharacters) {
  struct Glyph {
    unsigned char byte;
    const char* utf8;
  };
  const Glyph spot_checks[] = {
      {'l', "\u250C"}, {'q', "\u2500"}, {'k', "\u2510"}, {'x', "\u2502"}, {'m', "\u2514"},
      {'j', "\u2518"}, {'n', "\u253C"}, {'t', "\u251C"}, {'u', "\u2524"}, {'v', "\u2534"},
      {'w', "\u252C"}, {'`', "\u25C6"}, {'a', "\u2592"}, {'f', "\u00B0"}, {'g', "\u00B1"},
      {'}', "\u00A3"}, {'~', "\u00B7"}, {'_', " "},
  };
  char out[4];
  for (const Glyph& g : spot_checks)
    EXPECT_EQ(std::string(out, cell_to_utf8(g.byte, true, out)), g.utf8) << g.byte;
  for (unsigned byte = 0x5F; byte <= 0x7E; byte++) {
    SCOPED_TRACE(static_cast<char>(byte));
    size_t n = cell_to_utf8(static_cast<unsigned char>(byte), true, out);
    ASSERT_GE(n, 1u);
    uint32_t code = static_cast<unsigned char>(out[0]);
    if (n == 2) code = ((code & 0x1Fu) << 6) | (static_cast<unsigned char>(out[1]) & 0x3Fu);
    if (n == 3)
      code = ((code & 0x0Fu) << 12) | ((static_cast<unsigned char>(out[1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(out[2]) & 0x3Fu);
    if (code <= 0xFF) continue;  // Latin-1 and the blank: a cell of their own
    Utf8Cells cells = utf8_cells(code);
    EXPECT_TRUE(cells.graphics);
    EXPECT_EQ(cells.byte, byte);
  }
  // Outside the set, and in any other cell, the byte is its Latin-1 character.
  EXPECT_EQ(std::string(out, cell_to_utf8('q', false, out)), "q");
  EXPECT_EQ(std::string(out, cell_to_utf8(0xE9, false, out)), "\xC3\xA9");
  EXPECT_EQ(std::string(out, cell_to_utf8('A', true, out)), "A");
}

// Names follow rules of their own: the euro sign becomes "EUR" and a wide character a single '?',
// where the screen shows one '?' and two. In the cut-off case E2 is kept as a Latin-1 letter,
// while 82, a C1 code, is dropped.
TEST(Utf8Names, LatinOneAndUtf8Forms) {
  ASSERT_TRUE(utf8_locale_init("C.UTF-8"));
  struct NameCase {
    const char* text;
    const char* latin1;
    const char* utf8;
  };
  const NameCase cases[] = {
      {"caf\xc3\xa9", "caf\xe9", "caf\xc3\xa9"},
      {"5 \xe2\x82\xac \xe2\x80\x93 \xe4\xb8\xad", "5 EUR - ?",
       "5 \xe2\x82\xac \xe2\x80\x93 \xe4\xb8\xad"},
      {"\xe9t\xe9", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},  // Latin-1 bytes stay their characters
      {"ab\xe2\x82", "ab\xe2", "ab\xc3\xa2"},  // a cut-off character: its lead byte as Latin-1
      {"a\xc2\x85\x62", "ab", "ab"},
  };
  for (const NameCase& c : cases) {
    char out[64];
    std::string text = c.text;
    // The result is exactly the number of bytes returned, and the string is built from that count
    // without relying on a terminator.
    size_t n = name_to_latin1(text.data(), text.size(), out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.latin1) << c.text;
    n = name_to_utf8(text.data(), text.size(), out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.utf8) << c.text;
  }
  // A cut leaves whole characters.
  char out[8];
  // With room for 3 bytes only the first two-byte character fits, so 2 is returned and no half
  // character is written. In the next line "EUR" would need bytes 2 to 4, so only the 'a' remains.
  EXPECT_EQ(name_to_utf8("\xc3\xa9\xc3\xa9", 4, out, 3), 2u);
  EXPECT_EQ(name_to_latin1("a\xe2\x82\xac", 4, out, 3), 1u);
  // The result can be longer than the input: four Latin-1 bytes become five, so a buffer of the
  // input's size is not enough.
  EXPECT_EQ(name_to_utf8("caf\xe9", 4, out, sizeof out), 5u);
  // This test doesn't use the fixture, so it has to return the global locale setting itself.
  utf8_locale_init("C");
}

}  // namespace
