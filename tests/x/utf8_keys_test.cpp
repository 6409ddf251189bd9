// Keys and selections of a terminal whose child runs in a UTF-8 locale,
// through the real binary: typed characters reach the child in UTF-8, a
// paste passes UTF-8 through and Latin-1 converted, and other clients read
// our selection as UTF8_STRING; under the C locale keys stay Latin-1.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

using Args = std::vector<std::string>;

const EnvChanges UTF8_LOCALE = {
    {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C.UTF-8"}};
const EnvChanges C_LOCALE = {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C"}};

// Shows bytes readably in failure messages.
std::string hex(const std::string& bytes) {
  std::string out;
  char part[4];
  for (unsigned char c : bytes) {
    std::snprintf(part, sizeof part, "%02X ", c);
    out += part;
  }
  return out;
}

class Utf8Keys : public XSessionTest {
 protected:
  void start(RecordingTerminal& term, const EnvChanges& locale, const std::string& prelude = "",
             const Args& options = {}) {
    ASSERT_TRUE(term.start(display(), options, prelude, locale)) << term.process().wait(0).err;
    ASSERT_TRUE(focus_window(d(), term.parent()));
    ASSERT_TRUE(xdo(display(), {"mousemove", "--window", std::to_string(term.text()),
                                std::to_string(cell_x(40)), std::to_string(cell_y(10))}));
  }

  // PRIMARY read by xclip as the given target.
  std::string primary_as(const std::string& target) const {
    return run_tool({"xclip", "-o", "-selection", "primary", "-t", target},
                    {{"DISPLAY", display()}}, X_WAIT_MS);
  }

  // xclip owning PRIMARY with a file's bytes, offered as one target only.
  bool xclip_owns(OrvexProcess& xclip, const std::string& file, const std::string& target) {
    if (!xclip.start(find_program("xclip"),
                     {"-quiet", "-i", "-selection", "primary", "-t", target, file},
                     {{"DISPLAY", display()}}))
      return false;
    return wait_until([&] { return XGetSelectionOwner(d(), XA_PRIMARY) != None; });
  }

  void finish(RecordingTerminal& term) {
    kill(term.process().pid(), SIGTERM);
    ProcessResult r = term.process().wait(X_WAIT_MS);
    EXPECT_EQ(r.err.find("XError"), std::string::npos) << r.err;
  }
};

// Typed characters: é and € (keysyms xdotool maps onto a spare key code)
// and dead-key results in UTF-8, ASCII and Meta's ESC as before.
TEST_F(Utf8Keys, TypedCharactersReachAUTF8ChildInUTF8) {
  RecordingTerminal term;
  start(term, UTF8_LOCALE);
  struct Case {
    const char* key;
    std::string want;
  } cases[] = {
      {"eacute", "\xC3\xA9"},         {"EuroSign", "\xE2\x82\xAC"}, {"a", "a"},
      {"alt+eacute", "\033\xC3\xA9"}, {"ctrl+c", "\003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string got = term.after({"key", "--clearmodifiers", c.key}, c.want.size());
    EXPECT_EQ(hex(got), hex(c.want));
  }
  finish(term);
}

// With the high-bit Meta a UTF-8 child gets the high-bit character in
// UTF-8, and a character of several bytes, which has no high bit to set,
// with the ESC prefix.
TEST_F(Utf8Keys, HighBitMetaInAUTF8Locale) {
  RecordingTerminal term;
  start(term, UTF8_LOCALE, "", {"--meta-8"});
  EXPECT_EQ(hex(term.after({"key", "alt+a"}, 2)), hex("\xC3\xA1"));
  EXPECT_EQ(hex(term.after({"key", "alt+eacute"}, 3)), hex("\033\xC3\xA9"));
  finish(term);
}

// The C locale keeps the 8-bit keyboard: é is the byte 0xE9, the euro
// sign, which Latin-1 lacks, sends nothing, and a dead key composes nothing
// (the lookup gives its spacing accent).
TEST_F(Utf8Keys, TypedCharactersStayLatinOneUnderTheCLocale) {
  RecordingTerminal term;
  start(term, C_LOCALE);
  EXPECT_EQ(hex(term.after({"key", "eacute"}, 1)), hex("\xE9"));
  EXPECT_EQ(hex(term.after({"key", "EuroSign", "a"}, 1)), hex("a"));
  EXPECT_EQ(hex(term.after({"key", "dead_acute", "e"}, 2)), hex("\xB4"
                                                                "e"));
  finish(term);
}

// A UTF-8 text owned by another client reaches the child byte for byte
// (line feeds as returns); an owner of STRING only is asked again for it,
// and its Latin-1 text arrives in UTF-8.
TEST_F(Utf8Keys, PastesReachAUTF8ChildInUTF8) {
  RecordingTerminal term;
  start(term, UTF8_LOCALE);
  const std::string middle = std::to_string(term.text());
  struct Case {
    const char* target;
    std::string text, want;
  } cases[] = {
      {"UTF8_STRING", "5 \xE2\x82\xAC caf\xC3\xA9\n\xE6\xBC\xA2",
       "5 \xE2\x82\xAC caf\xC3\xA9\r\xE6\xBC\xA2"},
      {"STRING", "caf\xE9 \xA3", "caf\xC3\xA9 \xC2\xA3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string source = term.dir().file("source");
    std::ofstream(source, std::ios::binary) << c.text;
    OrvexProcess xclip;
    ASSERT_TRUE(xclip_owns(xclip, source, c.target));
    std::string got = term.after({"mousemove", "--window", middle, std::to_string(cell_x(10)),
                                  std::to_string(cell_y(5)), "click", "2"},
                                 c.want.size());
    EXPECT_EQ(hex(got), hex(c.want));
    kill(xclip.pid(), SIGTERM);
    xclip.wait(X_WAIT_MS);
    ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d(), XA_PRIMARY) == None; }));
  }
  finish(term);
}

// Our selection of "café" is read by another client as UTF8_STRING in
// UTF-8 and as STRING in Latin-1, and TARGETS names both.  The child writes
// the word both ways, so that one of the rows shows "café" whether or not
// child output is decoded from UTF-8; that row is the one selected.
TEST_F(Utf8Keys, OurSelectionIsOfferedAsUTF8String) {
  RecordingTerminal term;
  start(term, UTF8_LOCALE, "caf\xE9\r\ncaf\xC3\xA9\r\n");
  const std::string text = std::to_string(term.text());
  std::string latin1;
  for (int row = 0; row < 2 && latin1 != "caf\xE9"; row++) {
    ASSERT_TRUE(xdo(display(),
                    {"mousemove", "--window", text, std::to_string(cell_x(1)),
                     std::to_string(cell_y(row)), "click", "--repeat", "2", "--delay", "80", "1"}));
    wait_until([&] { return XGetSelectionOwner(d(), XA_PRIMARY) != None; });
    wait_until([&] { return (latin1 = primary_as("STRING")).size() >= 4; });
  }
  ASSERT_EQ(hex(latin1), hex("caf\xE9"));
  EXPECT_EQ(hex(primary_as("UTF8_STRING")), hex("caf\xC3\xA9"));
  std::string targets = primary_as("TARGETS");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_NE(targets.find("STRING"), std::string::npos) << targets;
  finish(term);
}

}  // namespace
