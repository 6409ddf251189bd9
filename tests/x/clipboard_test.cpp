// The selections the binary offers other clients, read as a user's other
// programs read them (xclip): the clipboard a child sets with OSC 52, large
// ones in parts, never read back to the child; and a copied line-drawing
// frame, which pastes as box-drawing characters in a UTF-8 locale.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

const EnvChanges UTF8_LOCALE = {
    {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C.UTF-8"}};

class Clipboard : public XSessionTest {
 protected:
  std::string selection(const std::string& which) const {
    return run_tool({"xclip", "-o", "-selection", which}, {{"DISPLAY", display()}}, X_WAIT_MS);
  }
  Window owner(const char* which) const {
    return XGetSelectionOwner(d(), XInternAtom(d(), which, False));
  }
  void finish(RecordingTerminal& term) {
    kill(term.process().pid(), SIGTERM);
    term.process().wait(X_WAIT_MS);
  }
};

// The child's text becomes the clipboard other clients paste, and a read
// request written before the status request gets nothing back: the status
// reply is the first byte the child receives.
TEST_F(Clipboard, OscSetsTheClipboardAndNeverAnswersARead) {
  RecordingTerminal term;
  ASSERT_TRUE(term.start(display(), {},
                         "\033]52;c;aGVsbG8gY2xpcGJvYXJk\007"  // "hello clipboard"
                         "\033]52;p;cHJpbWFyeQ==\007"          // "primary"
                         "\033]52;c;?\007\033]52;p;?\007\033]52;;?\007"))
      << term.process().wait(0).err;
  EXPECT_EQ(read_file(term.dir().file("rec")).find("\033[0n"), 0u)
      << read_file(term.dir().file("rec"));
  EXPECT_EQ(owner("CLIPBOARD"), term.text());
  EXPECT_EQ(selection("clipboard"), "hello clipboard");
  EXPECT_EQ(selection("primary"), "primary");
  finish(term);
}

// A clipboard larger than one request goes to the requestor in parts.
TEST_F(Clipboard, ALargeClipboardIsServedInParts) {
  RunningTerminal term;
  ASSERT_TRUE(term.start(display(), {},
                         "seq 1 100000 > \"$HOME/numbers\"; "
                         "printf '\\033]52;c;%s\\007' \"$(base64 -w0 < \"$HOME/numbers\")\"; "
                         "echo ok > \"$HOME/sent\""))
      << term.process().wait(0).err;
  ASSERT_TRUE(wait_for_file_text(term.dir().file("sent"), "ok", X_WAIT_MS));
  const std::string numbers = read_file(term.dir().file("numbers"));
  ASSERT_GT(numbers.size(), 500000u);
  ASSERT_TRUE(wait_until([&] { return owner("CLIPBOARD") != None; }));
  const std::string got = selection("clipboard");
  EXPECT_EQ(got.size(), numbers.size());
  EXPECT_TRUE(got == numbers);
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Switched off, the child's text reaches no selection.
TEST_F(Clipboard, TheOptionSwitchesItOff) {
  RecordingTerminal term;
  ASSERT_TRUE(term.start(display(), {"--no-osc52"}, "\033]52;c;aGVsbG8=\007"))
      << term.process().wait(0).err;
  EXPECT_EQ(owner("CLIPBOARD"), static_cast<Window>(None));
  EXPECT_NE(selection("clipboard"), "hello");
  finish(term);
}

// A frame drawn through the line-drawing set (as mc draws it) and one
// printed as UTF-8 box-drawing characters (as tree prints it) are copied
// out as box-drawing characters, and pasted so.
TEST_F(Clipboard, ACopiedFramePastesAsBoxDrawing) {
  RecordingTerminal term;
  ASSERT_TRUE(term.start(display(), {},
                         "\033[H\033[2J\033(0lqk\033(B\r\n\xe2\x94\x9c\xe2\x94\x80\xe2\x94\xa4",
                         UTF8_LOCALE))
      << term.process().wait(0).err;
  ASSERT_TRUE(focus_window(d(), term.parent()));
  const std::string text = std::to_string(term.text());
  ASSERT_TRUE(xdo(display(), {"mousemove", "--window", text, std::to_string(cell_x(0)),
                              std::to_string(cell_y(0)), "mousedown", "1", "sleep", "0.2",
                              "mousemove", "--window", text, std::to_string(cell_x(6)),
                              std::to_string(cell_y(1)), "sleep", "0.1", "mouseup", "1"}));
  const std::string frame = "\u250C\u2500\u2510\n\u251C\u2500\u2524\n";
  std::string got;
  EXPECT_TRUE(wait_until([&] { return (got = selection("primary")) == frame; })) << got;
  save_screenshot(display(), term.parent(), "clipboard-frame");
  // Pasted back into the child, as UTF-8.
  EXPECT_EQ(term.after({"click", "2"}, 20), "\u250C\u2500\u2510\r\u251C\u2500\u2524\r");
  finish(term);
}

}  // namespace
