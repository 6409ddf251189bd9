// OSC 52: the child sets CLIPBOARD or PRIMARY from base64 text, bounded in
// size, and never learns what they hold.  Bytes in, the selections' texts and
// the replies out.
#include <gtest/gtest.h>

#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/utf8.h"
#include "screen/screen.h"
#include "screen/selection.h"

namespace {

std::string text_of(const unsigned char* data, size_t length) {
  if (data == nullptr) return "<none>";
  return std::string(reinterpret_cast<const char*>(data), length);
}
std::string clipboard() { return text_of(clipboard_text.latin1, clipboard_text.latin1_length); }
std::string primary() { return text_of(selection.data, selection.length); }

std::string osc52(const std::string& body) { return "\033]52;" + body + "\007"; }

class OscClipboard : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override {
    clear();
    utf8_locale = false;
  }
  void clear() {
    reset_terminal(20, 3);
    sel_set_child_text(SEL_SET_CLIPBOARD | SEL_SET_PRIMARY, nullptr, 0);
    sel_lost();
  }
};

TEST_F(OscClipboard, SetsTheNamedSelections) {
  const std::string old = osc52("c;b2xk") + osc52("p;b2xk");  // "old" in both
  struct Case {
    const char* label;
    std::string bytes;
    std::string clipboard;
    std::string primary;
  } cases[] = {
      {"c", osc52("c;aGVsbG8="), "hello", "<none>"},
      {"p", osc52("p;aGVsbG8="), "<none>", "hello"},
      {"s is PRIMARY", osc52("s;aGVsbG8="), "<none>", "hello"},
      {"no targets: s", osc52(";aGVsbG8="), "<none>", "hello"},
      {"both", osc52("pc;aGVsbG8="), "hello", "hello"},
      {"no padding", osc52("c;aGk"), "hi", "<none>"},
      {"one byte padded", osc52("c;aA=="), "h", "<none>"},
      {"binary", osc52("c;AAEK/w=="), std::string("\0\1\n\xff", 4), "<none>"},
      {"secondary and cut buffers are ignored", old + osc52("q07;aGVsbG8="), "old", "old"},
      {"no separator", old + osc52("aGVsbG8="), "old", "old"},
      {"empty data gives them up", old + osc52("c;"), "<none>", "old"},
      {"empty data, PRIMARY", old + osc52("p;"), "old", "<none>"},
      {"not base64", old + osc52("c;aGV$bG8="), "old", "old"},
      {"a blank inside", old + osc52("c;aGVs\tbG8="), "old", "old"},
      {"padding inside", old + osc52("c;aA==aA=="), "old", "old"},
      {"too much padding", old + osc52("c;a==="), "old", "old"},
      {"a length no encoder makes", old + osc52("c;aGVsb"), "old", "old"},
      {"abandoned by a control byte", old + "\033]52;c;aGVs\raGk=\007", "old", "old"},
      {"the read request", old + osc52("c;?"), "old", "old"},
      {"another command number", old + "\033]53;c;aGk=\007\033]5;c;aGk=\007", "old", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clear();
    feed(c.bytes);
    EXPECT_EQ(clipboard(), c.clipboard);
    EXPECT_EQ(primary(), c.primary);
    EXPECT_EQ(take_replies(), "");
  }
}

// A read request is never answered, whatever the selections hold.
TEST_F(OscClipboard, NeverAnswersARead) {
  feed(osc52("c;c2VjcmV0") + osc52("p;c2VjcmV0"));
  for (const char* body : {"c;?", "p;?", ";?", "s0;?", "cpqs01234567;?"}) {
    feed(osc52(body));
    EXPECT_EQ(take_replies(), "") << body;
  }
  EXPECT_EQ(clipboard(), "secret");
  EXPECT_EQ(primary(), "secret");
}

TEST_F(OscClipboard, BoundedInSize) {
  std::string at_limit;
  for (int i = 0; i < 1048576 / 4; i++) at_limit += "QUJD";  // "ABC"
  feed(osc52("c;" + at_limit));
  EXPECT_EQ(clipboard_text.latin1_length, 786432u);
  EXPECT_EQ(clipboard().substr(0, 6), "ABCABC");
  // One byte more is dropped whole, not cut into another text, and the
  // bytes after it are read as usual.
  feed(osc52("c;b2xk") + osc52("c;" + at_limit + "QUJD") + "after");
  EXPECT_EQ(clipboard(), "old");
  EXPECT_EQ(row_text(0), "after");
}

TEST_F(OscClipboard, SwitchedOffByTheOption) {
  opt_flags |= OPT_NO_OSC52;
  feed(osc52("c;aGVsbG8=") + osc52("p;aGVsbG8="));
  EXPECT_EQ(clipboard(), "<none>");
  EXPECT_EQ(primary(), "<none>");
  opt_flags &= ~OPT_NO_OSC52;
  feed(osc52("c;aGVsbG8="));
  EXPECT_EQ(clipboard(), "hello");
}

// In a UTF-8 locale the text is offered as it came, in UTF-8, and in
// Latin-1 for the clients that ask for STRING; elsewhere it is Latin-1.
TEST_F(OscClipboard, TheTextInBothForms) {
  utf8_locale = true;
  feed(osc52("c;4pSM4pSA4pSQIGNhZsOp"));  // "┌─┐ café"
  EXPECT_EQ(text_of(clipboard_text.utf8, clipboard_text.utf8_length),
            "\u250C\u2500\u2510 caf\u00E9");
  EXPECT_EQ(clipboard().substr(clipboard().size() - 5), " caf\xE9");
  // A byte that starts no UTF-8 sequence stands for its Latin-1 character.
  feed(osc52("p;6Q=="));
  EXPECT_EQ(primary(), "\xE9");
  EXPECT_EQ(text_of(selection_utf8, selection_utf8_length), "\u00E9");
  utf8_locale = false;
  feed(osc52("c;4pSM"));
  EXPECT_EQ(clipboard(), "\xE2\x94\x8C");
  EXPECT_EQ(clipboard_text.utf8, nullptr);
}

// A child's PRIMARY is pasted as the user's own selection would be: only
// when the user pastes.
TEST_F(OscClipboard, PrimaryIsPastedOnlyByTheUser) {
  win_state.width = 100;
  win_state.height = 100;
  feed(osc52("p;bHMK"));  // "ls\n"
  EXPECT_EQ(take_replies(), "");
  sel_request_paste(CurrentTime, 1, 1);
  EXPECT_EQ(take_replies(), "ls\r");
}

}  // namespace
