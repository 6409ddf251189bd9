// Input through a real server: typed keys reach the child as the keyboard
// protocol's bytes, the mouse selects, exports and pastes text, mouse reports
// reach applications that ask for them, and a paused terminal ends on a key.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

using Args = std::vector<std::string>;

class Input : public XSessionTest {
 protected:
  // The key code of a keysym: keypad keys are pressed by code, so that the
  // NumLock state, not xdotool, decides what they mean.
  std::string code_of(KeySym keysym) const { return std::to_string(XKeysymToKeycode(d(), keysym)); }

  // A recording terminal with the keyboard focus and the pointer in its text.
  void start(RecordingTerminal& term, const Args& options, const std::string& prelude,
             const EnvChanges& env = {}) {
    ASSERT_TRUE(term.start(display(), options, prelude, env)) << term.process().wait(0).err;
    ASSERT_TRUE(focus_window(d(), term.parent()));
    ASSERT_TRUE(xdo(display(), {"mousemove", "--window", std::to_string(term.text()),
                                std::to_string(cell_x(40)), std::to_string(cell_y(10))}));
  }

  // PRIMARY as another client reads it (xclip asks for UTF8_STRING, which
  // the terminal offers in a UTF-8 locale only, and falls back to STRING).
  std::string primary() const {
    return run_tool({"xclip", "-o", "-selection", "primary"}, {{"DISPLAY", display()}}, X_WAIT_MS);
  }
  bool primary_becomes(const std::string& text) const {
    return wait_until([&] { return primary() == text; });
  }
  Window primary_owner() const { return XGetSelectionOwner(d(), XA_PRIMARY); }
};

std::string pointer_at(const RecordingTerminal& term, int col, int row) {
  return "mousemove --window " + std::to_string(term.text()) + " " + std::to_string(cell_x(col)) +
         " " + std::to_string(cell_y(row));
}

// Splits a command chain written as one line into xdotool's arguments.
Args words(const std::string& chain) {
  Args out;
  size_t start = 0;
  while (start < chain.size()) {
    size_t end = chain.find(' ', start);
    if (end == std::string::npos) end = chain.size();
    if (end > start) out.push_back(chain.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct KeyCase {
  std::string keys;   // xdotool key arguments
  std::string bytes;  // what the child receives
};

void expect_keys(RecordingTerminal& term, const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    Args args = {"key", "--delay", "20"};
    for (const std::string& w : words(c.keys)) args.push_back(w);
    EXPECT_EQ(visible(term.after(args, c.bytes.size())), visible(c.bytes)) << c.keys;
  }
}

// Each case checks as well that the one before sent nothing more; the
// closing z does it for the last one.  With the modified keys off the table
// is the built-in one; Delete keeps the default theme's mapping.
TEST_F(Input, TypedKeysReachTheChildAsTheKeyTable) {
  RecordingTerminal term;
  start(term, {"--modified-keys=off"}, "");
  const std::string kp7 = code_of(XK_KP_7), kp5 = code_of(XK_KP_5), kp_dot = code_of(XK_KP_Decimal);
  const std::vector<KeyCase> cases = {
      {"Return", "\r"},
      {"BackSpace", "\b"},
      {"shift+BackSpace ctrl+BackSpace", "\177\177"},
      {"Tab", "\t"},
      {"shift+Tab", "\033[Z"},
      {"Escape", "\033"},
      {"ctrl+a ctrl+minus", "\001\037"},
      {"Up Left", "\033[A\033[D"},
      {"shift+Right", "\033[c"},
      {"ctrl+Down", "\033Ob"},
      {"F1 F5 F6 F12", "\033[11~\033[15~\033[17~\033[24~"},
      {"shift+F1", "\033[23~"},
      {"ctrl+F1", "\033[11^"},
      {"ctrl+shift+F1", "\033[23^"},
      {"Home End Prior Next Insert Delete", "\033[7~\033[8~\033[5~\033[6~\033[2~\033[3~"},
      {"shift+End ctrl+Home ctrl+shift+Prior", "\033[8$\033[7^\033[5@"},
      {"alt+a", "\033a"},
      {"alt+Up", "\033\033[A"},
      {"alt+F5", "\033\033[15~"},
      // NumLock never seen on: the keypad is in application mode from the start.
      {kp7 + " " + kp5 + " " + kp_dot, "\033Ow\033Ou\033On"},
      {"KP_Enter KP_Add KP_Multiply", "\033OM\033Ok\033Oj"},
      {"Num_Lock", ""},
      {kp7 + " " + kp5 + " " + kp_dot, "75."},
      {"KP_Enter KP_Add KP_Multiply", "\r+*"},
      {"Num_Lock", ""},
      {kp7 + " KP_Enter", "\033Ow\033OM"},
      {"z", "z"},
  };
  expect_keys(term, cases);
}

// The default theme sends Shift, Alt and Ctrl with the cursor, editing and
// function keys as today's terminals do, in either cursor mode and with
// either Meta form; plain keys and Shift+Prior's paging stay as they were.
TEST_F(Input, ModifiedKeysOfTheDefaultTheme) {
  struct Setting {
    const char* what;
    Args options;
    std::string prelude;
    std::string plain_arrows;  // Left Right Up Down without modifiers
  } settings[] = {
      {"Meta as ESC, normal cursor keys", {}, "", "\033[D\033[C\033[A\033[B"},
      {"Meta as the high bit, application cursor keys",
       {"--meta-8"},
       "\033[?1h",
       "\033OD\033OC\033OA\033OB"},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.what);
    RecordingTerminal term;
    start(term, setting.options, setting.prelude);
    const std::vector<KeyCase> cases = {
        {"shift+Left shift+Right shift+Up shift+Down", "\033[1;2D\033[1;2C\033[1;2A\033[1;2B"},
        {"alt+Left alt+Right alt+Up alt+Down", "\033[1;3D\033[1;3C\033[1;3A\033[1;3B"},
        {"shift+alt+Up", "\033[1;4A"},
        {"ctrl+Left ctrl+Right ctrl+Up ctrl+Down", "\033[1;5D\033[1;5C\033[1;5A\033[1;5B"},
        {"ctrl+shift+Left ctrl+alt+Right ctrl+alt+shift+Down", "\033[1;6D\033[1;7C\033[1;8B"},
        {"Left Right Up Down", setting.plain_arrows},
        {"ctrl+Home ctrl+End shift+Delete ctrl+Insert ctrl+Prior alt+Next",
         "\033[7;5~\033[8;5~\033[3;2~\033[2;5~\033[5;5~\033[6;3~"},
        {"Home End Delete", "\033[7~\033[8~\033[3~"},
        {"shift+F1 ctrl+F5 alt+F12", "\033[11;2~\033[15;5~\033[24;3~"},
        {"F1", "\033[11~"},
        // Shift+Prior pages the scrollback and sends nothing.
        {"shift+Prior z", "z"},
    };
    expect_keys(term, cases);
  }
}

TEST_F(Input, HighBitMetaAndApplicationCursorKeys) {
  RecordingTerminal term;
  // The high bit as the 8-bit terminal of the C locale sets it.
  start(term, {"--meta-8", "--modified-keys=off"}, "\033[?1h",
        {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C"}});
  const std::vector<KeyCase> cases = {
      {"alt+a", "\341"},
      {"alt+Return", "\215"},
      {"alt+F5", "\033[15\376"},  // the high bit on the last byte only
      {"Up Down Right Left", "\033OA\033OB\033OC\033OD"},
      {"shift+Up ctrl+Left", "\033OA\033OD"},
      {"alt+Up", "\033O\301"},
      {"z", "z"},
  };
  expect_keys(term, cases);
}

TEST_F(Input, SelectionIsExportedAndPastedWithReturns) {
  RecordingTerminal term;
  start(term, {}, "alpha beta gamma\r\nline two here\r\nthird line\r\n");
  const std::string middle_click = pointer_at(term, 40, 10) + " click 2";

  // A double click selects the word, as PRIMARY and in cut buffer 0.
  EXPECT_EQ(term.after(words(pointer_at(term, 7, 0) + " click --repeat 2 --delay 80 1"), 0), "");
  EXPECT_TRUE(primary_becomes("beta")) << primary();
  EXPECT_NE(run_tool({"xprop", "-root", "CUT_BUFFER0"}, {{"DISPLAY", display()}}, X_WAIT_MS)
                .find("CUT_BUFFER0(STRING) = \"beta\""),
            std::string::npos);

  // A drag over three lines past the end of the last one; the wait first
  // keeps the press from counting as a third click, and motion extends only
  // once 50 ms have passed since the press.
  EXPECT_EQ(term.after(words("sleep 0.6 " + pointer_at(term, 2, 0) + " mousedown 1 sleep 0.2 " +
                             pointer_at(term, 5, 1) + " sleep 0.1 " + pointer_at(term, 30, 2) +
                             " sleep 0.1 mouseup 1"),
                       0),
            "");
  const std::string three_lines = "pha beta gamma\nline two here\nthird line\n";
  EXPECT_TRUE(primary_becomes(three_lines)) << primary();

  // The terminal's own text is pasted with every line feed made a return.
  const std::string pasted = "pha beta gamma\rline two here\rthird line\r";
  EXPECT_EQ(visible(term.after(words(middle_click), pasted.size())), visible(pasted));

  // Another client's PRIMARY is converted and pasted.
  const std::string clip = term.dir().file("clip");
  std::ofstream(clip) << "x\ny\n";
  OrvexProcess xclip;
  ASSERT_TRUE(xclip.start(find_program("xclip"),
                          {"-i", "-quiet", "-t", "STRING", "-selection", "primary", clip},
                          {{"DISPLAY", display()}}));
  ASSERT_TRUE(wait_until([&] {
    Window owner = primary_owner();
    return owner != None && owner != term.text();
  }));
  EXPECT_EQ(visible(term.after(words(middle_click), 4)), visible("x\ry\r"));
  kill(xclip.pid(), SIGTERM);
  xclip.wait(X_WAIT_MS);

  // With no owner left, cut buffer 0 is pasted; Shift+Insert pastes as well.
  ASSERT_TRUE(wait_until([&] { return primary_owner() == None; }));
  const char cut[] = "c\nd";
  XChangeProperty(d(), DefaultRootWindow(d()), XA_CUT_BUFFER0, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(cut), 3);
  XSync(d(), False);
  EXPECT_EQ(visible(term.after(words(middle_click), 3)), visible("c\rd"));
  EXPECT_EQ(visible(term.after({"key", "shift+Insert"}, 3)), visible("c\rd"));
  EXPECT_EQ(visible(term.after({"key", "z"}, 1)), "z ");
}

// The position of a window among the root's children, bottom first.
int stacking_index(Display* d, Window w) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  int index = -1;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return index;
  for (unsigned i = 0; i < count; i++)
    if (children[i] == w) index = static_cast<int>(i);
  if (children != nullptr) XFree(children);
  return index;
}

TEST_F(Input, X11MouseReportsAndTheirBypasses) {
  RecordingTerminal term;
  start(term, {}, "word one\r\n\033[?1000h");

  // A window of the test's own, above the terminal and holding the focus,
  // beside the cells clicked below.
  Window other = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 300, 0, 400, 300, 0, 0, 0);
  XMapWindow(d(), other);
  XSync(d(), False);
  ASSERT_TRUE(focus_window(d(), other));
  ASSERT_GT(stacking_index(d(), other), stacking_index(d(), term.parent()));

  struct Step {
    std::string chain;
    std::string bytes;
  };
  const Step steps[] = {
      // Button code, then column and row, each plus 32 and 1.
      {pointer_at(term, 0, 0) + " click 1", "\033[M !!\033[M#!!"},
      {pointer_at(term, 1, 0) + " click 3", "\033[M\"\"!\033[M#\"!"},
      {pointer_at(term, 2, 1) + " click 2", "\033[M!#\"\033[M##\""},
      // Control+click raises and focuses the window and reports nothing,
      // neither the press nor its release.
      {"keydown ctrl " + pointer_at(term, 0, 0) + " click 1 keyup ctrl", ""},
  };
  for (const Step& s : steps)
    EXPECT_EQ(visible(term.after(words(s.chain), s.bytes.size())), visible(s.bytes)) << s.chain;
  EXPECT_TRUE(wait_until([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d(), &focus, &revert);
    return focus == term.parent() &&
           stacking_index(d(), term.parent()) > stacking_index(d(), other);
  })) << "the Control+click neither raised nor focused the terminal";

  // Meta and Shift bypass the reports: the pointer selects.
  EXPECT_EQ(term.after(words("sleep 0.6 keydown alt " + pointer_at(term, 1, 0) +
                             " click --repeat 2 --delay 80 1 keyup alt"),
                       0),
            "");
  EXPECT_TRUE(primary_becomes("word")) << primary();
  // A single Shift click's release extends the selection to the release point.
  EXPECT_EQ(term.after(words("sleep 0.6 keydown shift " + pointer_at(term, 0, 0) + " mousedown 1 " +
                             pointer_at(term, 5, 0) + " mouseup 1 keyup shift"),
                       0),
            "");
  EXPECT_TRUE(primary_becomes("word ")) << primary();
  EXPECT_EQ(visible(term.after({"key", "z"}, 1)), "z ");
  XDestroyWindow(d(), other);
  XSync(d(), False);
}

TEST_F(Input, X10MouseReportsPressesOnly) {
  RecordingTerminal term;
  start(term, {}, "\033[?9h");
  const std::vector<std::pair<std::string, std::string>> steps = {
      {pointer_at(term, 0, 0) + " click 1", "\033[M !!"},
      {pointer_at(term, 3, 2) + " mousedown 1 sleep 0.2 " + pointer_at(term, 9, 4) +
           " sleep 0.1 mouseup 1",
       "\033[M $#"},
      {pointer_at(term, 1, 0) + " click 3", "\033[M\"\"!"},
      {"key z", "z"},
  };
  for (const auto& [chain, bytes] : steps)
    EXPECT_EQ(visible(term.after(words(chain), bytes.size())), visible(bytes)) << chain;
}

TEST_F(Input, PausedTerminalEndsOnAModifierKeyWithStatusZero) {
  TempDir dir;
  Args args = cell_options();
  args.insert(args.end(), {"--pause", "-e", "sh", "-c",
                           "echo \"$WINDOWID\" > " + dir.file("wid.part") + " && mv " +
                               dir.file("wid.part") + " " + dir.file("wid") + "; exit 3"});
  OrvexProcess orvex;
  ASSERT_TRUE(orvex.start(ORVEX_BINARY, args,
                          {{"HOME", dir.path()},
                           {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
                           {"DISPLAY", display()}}));
  ASSERT_TRUE(wait_for_file_text(dir.file("wid"), "\n", X_WAIT_MS));
  Window parent = static_cast<Window>(std::stoul(read_file(dir.file("wid"))));
  Window text = 0;
  ASSERT_TRUE(wait_until([&] { return (text = find_text_window(d(), parent)) != 0; }));
  // The pause message appears on the line below the cursor once the child is gone.
  ASSERT_TRUE(wait_until([&] { return row_has_ink(d(), text, 1); }));
  save_screenshot(display(), parent, "input-pause");
  EXPECT_TRUE(orvex.running());
  ASSERT_TRUE(focus_window(d(), parent));
  ASSERT_TRUE(xdo(display(), {"key", "shift"}));
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
