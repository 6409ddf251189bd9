// The word rules and the control-character notation, driven through the real
// helpers: text in, words, pointers and bytes out.
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/mem.h"

namespace {

using std::string_literals::operator""s;

// A mem_* block holding exactly the text, so that a write past its end shows
// under the address sanitizer.
char* block_of(const std::string& text) {
  char* block = static_cast<char*>(mem_alloc(text.size() + 1));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

std::string printable(const std::string& bytes) {
  std::string out;
  char hex[5];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

struct DecodeCase {
  const char* notation;
  std::string bytes;
};

TEST(DecodeEscapes, NotationBecomesBytes) {
  const DecodeCase cases[] = {
      {"M-x", "\x1bx\r"},     // meta prefix, then the CR tail
      {"m-X", "\x1bX\r"},     // either case of letters
      {"\\ex", "\x1bx\r"},    // ESC x written as a backslash escape
      {"M-x\\r", "\x1bx\r"},  // already ends in CR
      {"xM-x", "x\x1bx"},     // the tail only follows a leading ESC x
      {"^[[A", "\x1b[A"},     // caret and bracket
      {"^a", "\x01"},         // caret upper-cases its letter
      {"^?", "\x7f"},         // caret question mark is DEL
      {"^1", "\xf1"},         // below 0x40 the byte wraps
      {"C-c", "\x03"},        // control prefix
      {"c-[", "\x1b"},        //
      {"xterm-color",
       "xter\x1b"
       "color"},           // the meta prefix applies inside words
      {"\\033", "\x1b"},   // octal
      {"\\0101", "A"},     // every following octal digit is taken
      {"\\777", "\xff"},   // wraps at 8 bits
      {"\\1234", "\x9c"},  // 668 wraps to 0x9C
      {"\\08",
       "\x00"
       "8"s},  // 8 is no octal digit
      {"\\a\\b\\f\\n\\t\\v", "\a\b\f\n\t\v"},
      {"\\E\\N", "\x1b\n"},                       // backslash letters in either case
      {"\\cA\\c?", "\x01\x7f"},                   // backslash-c makes a control character
      {"\\\\", "\\"},                             // doubled backslash
      {"\\q\\8", "q8"},                           // any other character stands for itself
      {"abc\\", "abc"},                           // a trailing backslash ends the text
      {"abc^", "abc"},                            //
      {"abc\\c", "abc"},                          //
      {"abC-", "ab"},                             // a control prefix with nothing after it
      {"^@\\e]0;title", "\0\x1b]0;title\a"s},     // OSC for the terminal gets a BEL
      {"^@\\e]0;title\\a", "\0\x1b]0;title\a"s},  // but only one
      {"\\e]0;title", "\x1b]0;title"},            // no leading zero byte: no BEL
      {"^@x", "\0x"s},                            // zero byte not followed by ESC ]
      {"", ""},
  };
  for (const DecodeCase& c : cases) {
    char* text = block_of(c.notation);
    size_t length = decode_escapes(text);
    EXPECT_EQ(printable(std::string(text, length)), printable(c.bytes)) << "for " << c.notation;
    EXPECT_EQ(text[length], '\0') << "for " << c.notation;
    mem_free(text);
  }
}

// Raw bytes are copied one for one, so a text that already is ESC x has no
// room for the CR tail: it stays as it is instead of running past its block.
TEST(DecodeEscapes, RawBytesLeaveNoRoomForTheTail) {
  for (const char* raw : {"\x1bx", "\x1bxy"}) {
    char* text = block_of(raw);
    size_t length = decode_escapes(text);
    EXPECT_EQ(std::string(text, length), raw);
    mem_free(text);
  }
}

struct WordCase {
  unsigned long n;
  const char* text;
  std::optional<std::string> word;
};

TEST(Word, PicksTheNthWordWithoutQuotes) {
  const WordCase cases[] = {
      {2, "foreground 'light blue'", "light blue"},
      {2, "foreground \"light blue\"", "light blue"},
      {3, "foreground 'light blue'", std::nullopt},
      {1, "'a\\'b'", "a'b"},      // escaped quote inside a quoted word
      {1, "a\\\"b c", "a\"b"},    // and inside a bare word
      {1, "a\\nb", "a\\nb"},      // any other backslash is ordinary
      {1, "'it\"s' x", "it\"s"},  // the other quote character belongs to the word
      {1, "'open to the end", "open to the end"},
      {2, "'x y'z w", "z"},  // a word may follow a closing quote directly
      {1, " \t lead", "lead"},
      {2, "a ", ""},   // trailing whitespace makes one more, empty word
      {0, "abc", ""},  // index 0 yields an empty text
      {1, "", std::nullopt},
      {3, "a b", std::nullopt},
  };
  for (const WordCase& c : cases) {
    char* word = Word(c.n, c.text);
    if (c.word.has_value()) {
      ASSERT_NE(word, nullptr) << c.n << " of " << c.text;
      EXPECT_EQ(std::string(word), *c.word) << c.n << " of " << c.text;
    } else {
      EXPECT_EQ(word, nullptr) << c.n << " of " << c.text;
    }
    mem_free(word);
  }
}

struct PointerCase {
  unsigned long n;
  const char* text;
  std::optional<std::string> rest;
};

TEST(WordPointer, PointsAtTheRestOfTheLineIgnoringQuotes) {
  const PointerCase cases[] = {
      {2, "name 'x y' z", "x y' z"},  // opening quote stepped over
      {3, "name 'x y' z", "y' z"},    // quotes do not group while counting
      {1, "  start here", "start here"},
      {2, "a \"b c\"", "b c\""},
      {1, "", std::nullopt},
      {1, "   ", std::nullopt},
      {3, "a b", std::nullopt},
      {0, "a b", "a b"},  // no words to skip
  };
  for (const PointerCase& c : cases) {
    const char* p = word_pointer(c.n, c.text);
    if (c.rest.has_value()) {
      ASSERT_NE(p, nullptr) << c.n << " of " << c.text;
      EXPECT_EQ(std::string(p), *c.rest) << c.n << " of " << c.text;
      EXPECT_GE(p, c.text);
    } else {
      EXPECT_EQ(p, nullptr) << c.n << " of " << c.text;
    }
  }
  EXPECT_EQ(word_pointer(1, nullptr), nullptr);
}

TEST(WordCount, CountsQuotedAndBareWords) {
  const std::pair<const char*, unsigned long> cases[] = {
      {"foreground 'light blue'", 2},
      {"one two  three", 3},
      {"a ", 1},
      {"", 0},
      {" \t\r\n\v\f", 0},
      {"'x y'z", 2},
      {"'a\\' b'", 2},  // backslashes have no meaning here
      {"'unclosed quote", 1},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(word_count(text), count) << text;
}

TEST(FindNocase, FindsTheFirstOccurrenceInAnyCase) {
  const char* text = "Bold-Font and font";
  EXPECT_EQ(find_nocase(text, "FONT"), text + 5);
  EXPECT_EQ(find_nocase(text, "bold"), text);
  EXPECT_EQ(find_nocase("ab", "abc"), nullptr);
  EXPECT_EQ(find_nocase(text, "fonts"), nullptr);
  EXPECT_EQ(find_nocase("", "a"), nullptr);
  EXPECT_EQ(find_nocase(nullptr, "a"), nullptr);
}

struct EditCase {
  const char* in;
  const char* out;
};

TEST(CollapseWhitespace, SqueezesRunsAndDropsTheTrailingBlank) {
  const EditCase cases[] = {
      {"one\ntwo\n", "one two"},
      {"  a \t b  ", " a b"},  // leading whitespace keeps one blank
      {"   ", ""},
      {"", ""},
      {"plain", "plain"},
  };
  for (const EditCase& c : cases) {
    char* text = collapse_whitespace(block_of(c.in));
    EXPECT_STREQ(text, c.out) << "for \"" << c.in << '"';
    mem_free(text);
  }
}

TEST(TrimWhitespace, RemovesBothEnds) {
  const EditCase cases[] = {
      {"  a b \n", "a b"},
      {" \t\r\n\v\f", ""},
      {"x", "x"},
      {"", ""},
  };
  for (const EditCase& c : cases) {
    char* text = block_of(c.in);
    EXPECT_EQ(trim_whitespace(text), text);
    EXPECT_STREQ(text, c.out) << "for \"" << c.in << '"';
    mem_free(text);
  }
}

TEST(StripQuotes, RemovesEnclosingDoubleQuotes) {
  const EditCase cases[] = {
      {"  \"abc\"  ", "abc"}, {"abc\"", "abc\""},  // a quote only at the end stays
      {"\"abc", "abc"},       {"\"", ""},
      {"\"\"", ""},           {"'abc'", "'abc'"},  // single quotes are not touched
      {"  abc ", "abc"},      {"", ""},
  };
  for (const EditCase& c : cases) {
    char* text = block_of(c.in);
    EXPECT_EQ(strip_quotes(text), text);
    EXPECT_STREQ(text, c.out) << "for \"" << c.in << '"';
    mem_free(text);
  }
  EXPECT_EQ(strip_quotes(nullptr), nullptr);
}

TEST(PrefixLength, MatchesCaseSensitively) {
  EXPECT_EQ(prefix_length("Exec", "Ex"), 2u);
  EXPECT_EQ(prefix_length("Exec", "ex"), 0u);
  EXPECT_EQ(prefix_length("Ex", "Exec"), 0u);
  EXPECT_EQ(prefix_length("Exec", "Exec"), 4u);
  EXPECT_EQ(prefix_length("abc", ""), 0u);
  EXPECT_EQ(prefix_length(nullptr, "a"), 0u);
  EXPECT_EQ(prefix_length("a", nullptr), 0u);
}

// The small helpers the option parser, the configuration reader, startup,
// the menus and the background share.
TEST(SharedHelpers, NumbersWordsAndCopies) {
  EXPECT_EQ(number_value("0x10"), 16);
  EXPECT_EQ(number_value("010"), 8);
  EXPECT_EQ(number_value("12abc"), 12);
  EXPECT_EQ(number_value("none"), 0);
  EXPECT_EQ(number_value("4294967295"), -1);  // wraps into 32 bits
  EXPECT_EQ(number_value("4294967297"), 1);

  const char* const words[4] = {"on", "true", "yes", "1"};
  EXPECT_TRUE(is_one_of("YES", words));
  EXPECT_FALSE(is_one_of("ye", words));

  EXPECT_TRUE(is_quote('"') && is_quote('\''));
  EXPECT_FALSE(is_quote('`'));

  char* copy = copy_text("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  mem_free(copy);
  EXPECT_EQ(copy_text(nullptr), nullptr);
}

}  // namespace
