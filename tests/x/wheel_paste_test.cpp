// The mouse wheel and bracketed paste through the real terminal: wheel turns
// move the view through the scrollback or reach a child that asked for mouse
// reports, and pastes of every kind are bracketed without their own ends.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

using Args = std::vector<std::string>;

const std::string BEGIN = "\033[200~", END = "\033[201~";

class WheelPaste : public XSessionTest {
 protected:
  void start(RecordingTerminal& term, const std::string& prelude) {
    ASSERT_TRUE(term.start(display(), {}, prelude)) << term.process().wait(0).err;
    ASSERT_TRUE(focus_window(d(), term.parent()));
  }

  Args at(const RecordingTerminal& term, int col, int row) const {
    return {"mousemove", "--window", std::to_string(term.text()), std::to_string(cell_x(col)),
            std::to_string(cell_y(row))};
  }
  Args click_at(const RecordingTerminal& term, int col, int row, const std::string& button) const {
    Args args = at(term, col, row);
    args.insert(args.end(), {"click", button});
    return args;
  }

  std::string primary() const {
    return run_tool({"xclip", "-o", "-selection", "primary"}, {{"DISPLAY", display()}}, X_WAIT_MS);
  }
  // The word at the start of the view's top row, read by a double click
  // that selects it; the pause keeps it from counting as a further click.
  std::string top_word(const RecordingTerminal& term) const {
    usleep(600 * 1000);
    Args args = at(term, 0, 0);
    args.insert(args.end(), {"click", "--repeat", "2", "--delay", "60", "1"});
    if (!xdo(display(), args)) return "(xdotool failed)";
    std::string word;
    wait_until([&] { return (word = primary()).size() == 3 && word[0] == 'L'; }, 5000);
    return word;
  }

  // xclip owning PRIMARY with a file's bytes, until it is ended.
  bool xclip_owns(OrvexProcess& xclip, const std::string& file, const RecordingTerminal& term) {
    if (!xclip.start(find_program("xclip"), {"-quiet", "-i", "-selection", "primary", file},
                     {{"DISPLAY", display()}}))
      return false;
    return wait_until([&] {
      Window owner = XGetSelectionOwner(d(), XA_PRIMARY);
      return owner != None && owner != term.text();
    });
  }
  void end_xclip(OrvexProcess& xclip) {
    kill(xclip.pid(), SIGTERM);
    xclip.wait(X_WAIT_MS);
  }
};

// Sixty numbered lines: the live view of the 24 rows starts at L38.  A wheel
// turn moves it 5 lines, with Shift a page of 23, and never beyond either end.
TEST_F(WheelPaste, WheelTurnsScrollTheViewAndBack) {
  std::string lines;
  for (int i = 1; i <= 60; i++) {
    char line[16];
    std::snprintf(line, sizeof line, "L%02d\r\n", i);
    lines += line;
  }
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, lines));
  ASSERT_EQ(top_word(term), "L38");

  struct Step {
    const char* name;
    Args xdotool;
    const char* top;
  } steps[] = {
      {"one turn up", click_at(term, 10, 5, "4"), "L33"},
      {"two more", {"click", "--repeat", "2", "--delay", "30", "4"}, "L23"},
      {"one down", {"click", "5"}, "L28"},
      {"a page up with Shift", {"keydown", "shift", "click", "4", "keyup", "shift"}, "L05"},
      {"up against the oldest line", {"click", "4"}, "L01"},
      {"a page down with Shift", {"keydown", "shift", "click", "5", "keyup", "shift"}, "L24"},
      {"down to the live screen and no further",
       {"click", "--repeat", "3", "--delay", "30", "5"},
       "L38"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(xdo(display(), s.xdotool));
    EXPECT_EQ(top_word(term), s.top);
    if (std::string(s.top) == "L05") save_screenshot(display(), term.parent(), "wheel-scrolled");
  }
  // The child got none of it: no report, no paste.
  EXPECT_EQ(visible(term.after({"key", "z"}, 1)), "z ");
}

// Under X11 mouse reports the wheel's buttons are 64 and 65 without a
// release, buttons 1 to 3 as before; Shift still keeps the wheel local.
TEST_F(WheelPaste, UnderMouseReportsTheWheelIsReportedAs64And65) {
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, "\033[?1000h"));
  struct Case {
    const char* name;
    Args xdotool;
    std::string bytes;
  } cases[] = {
      {"wheel up at column 3, row 2", click_at(term, 3, 2, "4"), "\033[M\x60\x24\x23"},
      {"wheel down at the origin", click_at(term, 0, 0, "5"), "\033[M\x61\x21\x21"},
      {"the horizontal wheel, left", click_at(term, 0, 1, "6"), "\033[M\x62\x21\x22"},
      {"button 1 presses and releases", click_at(term, 1, 1, "1"),
       "\033[M\x20\x22\x22\033[M\x23\x22\x22"},
      {"Shift+wheel scrolls and reports nothing",
       {"keydown", "shift", "click", "4", "keyup", "shift", "key", "z"},
       "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible(term.after(c.xdotool, c.bytes.size())), visible(c.bytes));
    // A release report would come before the key.
    EXPECT_EQ(visible(term.after({"key", "y"}, 1)), "y ");
  }

  // X10 reports: presses only, the wheel's as well.
  RecordingTerminal x10;
  ASSERT_NO_FATAL_FAILURE(start(x10, "\033[?9h"));
  EXPECT_EQ(visible(x10.after(click_at(x10, 2, 0, "5"), 6)), visible("\033[M\x61\x23\x21"));
  EXPECT_EQ(visible(x10.after({"key", "y"}, 1)), "y ");
}

// Every kind of paste under mode 2004: another client's, the cut buffer's,
// Shift+Insert and the terminal's own text, each whole between the brackets,
// and an end inside the text is removed.
TEST_F(WheelPaste, BracketedPastesHideTheirOwnEnd) {
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, "own text\r\n\033[?2004h"));
  const Args middle = click_at(term, 10, 5, "2");

  struct Case {
    const char* name;
    std::string text, arrives;
  } cases[] = {
      {"two lines", "a\nb", BEGIN + "a\rb" + END},
      {"a hidden end", "\033[201~rm x\n", BEGIN + "rm x\r" + END},
      {"an end that removing another one makes", "ls\033[20\033[201~1~; rm x",
       BEGIN + "ls; rm x" + END},
  };
  const std::string clip = term.dir().file("clip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(clip, std::ios::binary) << c.text;
    OrvexProcess xclip;
    ASSERT_TRUE(xclip_owns(xclip, clip, term));
    EXPECT_EQ(visible(term.after(middle, c.arrives.size())), visible(c.arrives));
    end_xclip(xclip);
  }

  // With no owner left, cut buffer 0: by the middle button and Shift+Insert.
  ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d(), XA_PRIMARY) == None; }));
  const char cut[] = "c\033[201~\nd";
  XChangeProperty(d(), DefaultRootWindow(d()), XA_CUT_BUFFER0, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(cut), sizeof cut - 1);
  XSync(d(), False);
  const std::string from_cut = BEGIN + "c\rd" + END;
  EXPECT_EQ(visible(term.after(middle, from_cut.size())), visible(from_cut));
  EXPECT_EQ(visible(term.after({"key", "shift+Insert"}, from_cut.size())), visible(from_cut));

  // The terminal's own selection: the word "own" double-clicked, then pasted.
  Args select = at(term, 0, 0);
  select.insert(select.end(), {"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(xdo(display(), select));
  ASSERT_TRUE(wait_until([&] { return primary() == "own"; }));
  usleep(600 * 1000);
  const std::string own = BEGIN + "own" + END;
  EXPECT_EQ(visible(term.after(middle, own.size())), visible(own));
  EXPECT_EQ(visible(term.after({"key", "z"}, 1)), "z ");
}

// Two megabytes that xclip sends in chunks, with ends spread through them so
// that some fall across the pieces the terminal reads and one across the two
// chunks: one pair of brackets around the whole text, and none of its ends.
TEST_F(WheelPaste, AChunkedBracketedPasteLosesEndsSplitAcrossChunks) {
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, "\033[?2004h"));
  // xclip sends chunks of a quarter of the server's largest request.
  const size_t chunk = static_cast<size_t>(XExtendedMaxRequestSize(d())) / 4;
  ASSERT_GT(chunk, 0u);
  constexpr size_t SIZE = 2 << 20;
  std::string text, arrives;
  unsigned state = 11;
  while (text.size() < SIZE) {
    size_t here = text.size();
    // An end at every 4093rd byte and one that starts 3 bytes before the
    // chunk boundary.
    if ((here % 4093 == 4092) || here == chunk - 3) {
      text += END;
      continue;
    }
    state = state * 1103515245u + 12345u;
    char c = (state >> 16) % 61 == 0 ? '\n' : static_cast<char>(' ' + (state >> 8) % 95);
    text += c;
    arrives += c == '\n' ? '\r' : c;
  }
  arrives = BEGIN + arrives + END;
  const std::string clip = term.dir().file("clip");
  std::ofstream(clip, std::ios::binary) << text;
  OrvexProcess xclip;
  ASSERT_TRUE(xclip_owns(xclip, clip, term));
  std::string got = term.after(click_at(term, 10, 5, "2"), arrives.size());
  EXPECT_EQ(got.size(), arrives.size());
  EXPECT_TRUE(got == arrives) << "first bytes " << visible(got.substr(0, 12)) << ", last bytes "
                              << visible(got.size() > 12 ? got.substr(got.size() - 12) : got);
  end_xclip(xclip);
}

// An owner that sends one chunk and stalls: the next paste closes the
// stalled one's bracket first, and what each brought stays its own, even an
// end's halves at the seam.
TEST_F(WheelPaste, AStalledChunkedPasteIsClosedBeforeTheNextOne) {
  RecordingTerminal term;
  ASSERT_NO_FATAL_FAILURE(start(term, "\033[?2004h"));
  Window owner = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d(), XA_PRIMARY, owner, CurrentTime);
  XSync(d(), False);
  ASSERT_EQ(XGetSelectionOwner(d(), XA_PRIMARY), owner);
  ASSERT_TRUE(xdo(display(), click_at(term, 10, 5, "2")));
  XEvent ev;
  ASSERT_TRUE(
      wait_until([&] { return XCheckTypedWindowEvent(d(), owner, SelectionRequest, &ev); }));
  XSelectionRequestEvent request = ev.xselectionrequest;
  XSelectInput(d(), request.requestor, PropertyChangeMask);
  long size = 1 << 20;
  XChangeProperty(d(), request.requestor, request.property, XInternAtom(d(), "INCR", False), 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
  XEvent notify = {};
  notify.xselection = {SelectionNotify,
                       0,
                       True,
                       d(),
                       request.requestor,
                       request.selection,
                       request.target,
                       request.property,
                       request.time};
  XSendEvent(d(), request.requestor, False, 0, &notify);
  XSync(d(), False);
  auto deleted = [&] {
    return wait_until([&] {
      while (XCheckTypedWindowEvent(d(), request.requestor, PropertyNotify, &ev))
        if (ev.xproperty.atom == request.property && ev.xproperty.state == PropertyDelete)
          return true;
      return false;
    });
  };
  ASSERT_TRUE(deleted());
  const std::string chunk = "x\033[2";
  XChangeProperty(d(), request.requestor, request.property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(chunk.data()),
                  static_cast<int>(chunk.size()));
  XSync(d(), False);
  ASSERT_TRUE(deleted());

  const std::string second = term.dir().file("second");
  std::ofstream(second, std::ios::binary) << "01~y";
  OrvexProcess xclip;
  ASSERT_TRUE(xclip_owns(xclip, second, term));
  ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d(), XA_PRIMARY) != owner; }));
  const std::string arrives = BEGIN + chunk + END + BEGIN + "01~y" + END;
  EXPECT_EQ(visible(term.after(click_at(term, 10, 5, "2"), arrives.size())), visible(arrives));
  end_xclip(xclip);
  XDestroyWindow(d(), owner);
}

}  // namespace
