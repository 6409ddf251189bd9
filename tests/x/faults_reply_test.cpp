// What a hostile or careless child cannot do through the real terminal: make
// the terminal's replies press Enter in a shell, turn a click far down a tall
// window into control bytes, or make an overlong title disappear.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

class ReplyFaults : public XSessionTest {
 protected:
  // The window's name property as stored, whatever its length; present
  // tells an absent name from an empty one.
  std::string name_of(Window w, Atom property, bool* present) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    *present = false;
    std::string out;
    if (XGetWindowProperty(d(), w, property, 0, 1 << 22, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_STRING && format == 8) {
      *present = true;
      out.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }
};

int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// A file that asks for every reply at once, the cursor placed so that the
// replies fill a shell's line: none of them may end that line.
TEST_F(ReplyFaults, RepliesNeverRunACommandInTheShell) {
  TempDir dir;
  const std::string inject = dir.file("inject"), marker = dir.file("marker");
  const std::string prompts = dir.file("prompts"), hist = dir.file("hist");
  std::ofstream(inject, std::ios::binary) << "\033[5;9H\033[6n\033Z\033[5n\033GQ";
  OrvexProcess orvex;
  Window parent = start_bash(orvex, display(), dir);
  ASSERT_NE(parent, 0u) << orvex.wait(0).err;
  ASSERT_TRUE(wait_until([&] { return find_text_window(d(), parent) != 0; }));
  ASSERT_TRUE(focus_window(d(), parent));
  ASSERT_TRUE(wait_for_file_text(prompts, "\n", X_WAIT_MS));

  ASSERT_TRUE(xdo(display(), {"type", "--delay", "10", "cat " + inject + "; echo x > " + marker}));
  ASSERT_TRUE(xdo(display(), {"key", "Return"}));
  ASSERT_TRUE(wait_for_file_text(marker, "x\n", X_WAIT_MS));
  ASSERT_TRUE(wait_for_file_text(prompts, "\n\n", X_WAIT_MS));
  // The replies reach the shell after cat ends; a line end among them would
  // run their text as a command and print one more prompt.
  usleep(1500 * 1000);
  save_screenshot(display(), parent, "faults-replies-in-bash");
  EXPECT_EQ(count_lines(read_file(prompts)), 2) << "a reply ran a command";
  // The replies that the tty echoed while cat ran hide neither the prompt
  // nor the line after it (the prompt is on the row the file moved to).
  Window text = find_text_window(d(), parent);
  EXPECT_TRUE(wait_until([&] { return row_has_ink(d(), text, 4); })) << "the prompt is hidden";

  // What the replies typed stays on the line until it is discarded; the
  // history then holds the two typed commands only.
  ASSERT_TRUE(xdo(display(), {"key", "ctrl+e", "ctrl+u"}));
  ASSERT_TRUE(xdo(display(), {"type", "--delay", "10", "history > " + hist}));
  ASSERT_TRUE(xdo(display(), {"key", "Return"}));
  ASSERT_TRUE(wait_for_file_text(hist, "history", X_WAIT_MS));
  std::string history = read_file(hist);
  EXPECT_EQ(count_lines(history), 2) << history;
  EXPECT_EQ(history.find("9R"), std::string::npos) << history;
  ASSERT_TRUE(xdo(display(), {"type", "--delay", "10", "exit"}));
  ASSERT_TRUE(xdo(display(), {"key", "Return"}));
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// A tall window of a small font, moved up and left past the screen's edge
// so that rows and columns beyond 222 lie under the pointer: their reports
// keep every byte a printable one; a cell past 223 is not sent at all (the
// click after it shows that nothing came before).
TEST_F(ReplyFaults, MouseReportsBeyondCell222StayPrintable) {
  constexpr int FONT_W = 5, FONT_H = 7, BORDER = 5;
  constexpr int WIN_X = -400, WIN_Y = -1300;
  RecordingTerminal term;
  ASSERT_TRUE(term.start(display(), {"--font", "5x7", "--geometry", "100x260+0+0"}, "\033[?1000h"))
      << term.process().wait(0).err;
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d(), term.text(), &a));
  ASSERT_GE(a.height, BORDER + 260 * FONT_H) << "the window is not tall enough";
  XMoveWindow(d(), term.parent(), WIN_X, WIN_Y);
  XSync(d(), False);
  ASSERT_TRUE(wait_until([&] {
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(d(), term.text(), DefaultRootWindow(d()), 0, 0, &x, &y, &child);
    return x < WIN_X + 20 && y < WIN_Y + 20;
  }));
  auto at = [&](int col, int row) {
    return std::vector<std::string>{"mousemove", "--window", std::to_string(term.text()),
                                    std::to_string(BORDER + col * FONT_W + FONT_W / 2),
                                    std::to_string(BORDER + row * FONT_H + FONT_H / 2)};
  };
  auto chain = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Step {
    const char* what;
    std::vector<std::string> xdotool;
    std::string bytes;
  };
  const Step steps[] = {
      {"row 221 is the last one below the bound", chain(at(90, 221), {"click", "1"}),
       "\033[M \x7b\xfe\033[M#\x7b\xfe"},
      {"row 222 gives 255", chain(at(90, 222), {"click", "1"}), "\033[M \x7b\xff\033[M#\x7b\xff"},
      {"row 233 used to give a line feed",
       chain(chain(at(91, 233), {"click", "3"}), chain(at(90, 221), {"click", "1"})),
       "\033[M \x7b\xfe\033[M#\x7b\xfe"},
      // The release of a drag out of the window to column 239 is reported
      // to the text window, which holds the implicit grab.
      {"a release at column 239",
       chain(chain(chain(at(92, 222), {"mousedown", "1"}), chain(at(239, 222), {"mouseup", "1"})),
             chain(at(90, 221), {"click", "1"})),
       "\033[M \x7d\xff\033[M \x7b\xfe\033[M#\x7b\xfe"},
  };
  for (const Step& s : steps) {
    std::string got = term.after(s.xdotool, s.bytes.size());
    EXPECT_EQ(visible(got), visible(s.bytes)) << s.what;
    for (unsigned char c : got) {
      EXPECT_TRUE(c == 0x1B || c >= 0x20) << s.what << ": " << visible(got);
    }
  }
}

// A title too long for the window-name request is cut, not lost; from the
// command line and from the child.
TEST_F(ReplyFaults, OverlongTitlesArePublishedCut) {
  std::string title(70000, 'a');
  for (size_t i = 0; i < title.size(); i += 7) title[i] = static_cast<char>('b' + i % 20);
  RunningTerminal term;
  ASSERT_TRUE(term.start(display(), {"--title", title}, "", true, {},
                         "printf '\\033]2;T%s\\007' \"$(cat " + std::string("$HOME/osc") +
                             ")\"\n"
                             "i=0; while [ ! -e \"$HOME/done\" ] && [ $i -lt 600 ]; do sleep 0.05; "
                             "i=$((i+1)); done"))
      << term.process().wait(0).err;
  std::ofstream(term.dir().file("osc")) << title;
  bool present = false;
  std::string name = name_of(term.window(), XA_WM_NAME, &present);
  ASSERT_TRUE(present) << "no WM_NAME";
  EXPECT_GE(name.size(), 60000u);
  EXPECT_LT(name.size(), title.size());
  EXPECT_EQ(title.compare(0, name.size(), name), 0) << "not a prefix of the title";
  std::string icon = name_of(term.window(), XA_WM_ICON_NAME, &present);
  EXPECT_TRUE(present) << "no WM_ICON_NAME";

  // The child's title: the command's text is kept up to its own bound.
  if (FILE* f = std::fopen(term.dir().file("stop").c_str(), "w")) std::fclose(f);
  std::string expected = "T" + title.substr(0, 510);
  EXPECT_TRUE(wait_until([&] { return name_of(term.window(), XA_WM_NAME, &present) == expected; }))
      << name_of(term.window(), XA_WM_NAME, &present).size();
  EXPECT_EQ(name_of(term.window(), XA_WM_ICON_NAME, &present), expected);
  if (FILE* f = std::fopen(term.dir().file("done").c_str(), "w")) std::fclose(f);
  ProcessResult r = term.process().wait(X_WAIT_MS);
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
