// The compiled terminfo entry against the code it describes: every key
// capability is what translate_keysym sends in the modes the entry's smkx
// sets, the mouse prefix is the one reports start with, and the screen
// sequences the entry names do what programs expect of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/term_fixture.h"
#include "common/xvfb.h"
#include "config/options.h"
#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "screen/selection.h"
#include "support/mem.h"
#include "term/term.h"

// After gtest: Xlib's macros would clash with its names.
#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Undoes the escapes of terminfo source notation.
std::string decode(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c == '^' && i + 1 < value.size()) {
      char n = value[++i];
      out += n == '?' ? '\177' : static_cast<char>(n & 0x1F);
    } else if (c == '\\' && i + 1 < value.size()) {
      char n = value[++i];
      if (n >= '0' && n <= '7') {
        int v = 0;
        for (int k = 0; k < 3 && i < value.size() && value[i] >= '0' && value[i] <= '7'; k++, i++)
          v = v * 8 + (value[i] - '0');
        i--;
        out += v == 0 ? '\200' : static_cast<char>(v);  // \0 stands for NUL as 0200
      } else {
        switch (n) {
          case 'E':
          case 'e':
            out += '\033';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 's':
            out += ' ';
            break;
          default:
            out += n;  // \\ \^ \, \:
            break;
        }
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The string capabilities of the compiled entry, decoded; the boolean and
// numeric ones with an empty value.
std::map<std::string, std::string> compiled_entry() {
  std::string text =
      run_tool({"infocmp", "-x", "-1", "-A", ORVEX_TERMINFO_DIR, "orvex"}, {}, 15000);
  std::map<std::string, std::string> caps;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] != '\t') continue;  // comments and the name line
    line = line.substr(1);
    if (!line.empty() && line.back() == ',') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      caps[line.substr(0, line.find('#'))] = "";
    else
      caps[line.substr(0, eq)] = decode(line.substr(eq + 1));
  }
  return caps;
}

std::string sent(const KeyResult& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes), static_cast<size_t>(r.length));
}

struct KeyCap {
  const char* cap;
  unsigned long keysym;
  unsigned state;
};

// Which key each key capability describes.
constexpr KeyCap key_caps[] = {
    {"kbs", XK_BackSpace, 0},     {"kcbt", XK_Tab, ShiftMask}, {"kcub1", XK_Left, 0},
    {"kcud1", XK_Down, 0},        {"kcuf1", XK_Right, 0},      {"kcuu1", XK_Up, 0},
    {"kdch1", XK_Delete, 0},      {"kend", XK_End, 0},         {"kent", XK_KP_Enter, 0},
    {"kfnd", XK_Find, 0},         {"khome", XK_Home, 0},       {"kich1", XK_Insert, 0},
    {"knp", XK_Next, 0},          {"kpp", XK_Prior, 0},        {"kslt", XK_Select, 0},
    {"ka1", XK_KP_Home, 0},       {"ka3", XK_KP_Prior, 0},     {"kb2", XK_KP_Begin, 0},
    {"kc1", XK_KP_End, 0},        {"kc3", XK_KP_Next, 0},      {"kri", XK_Up, ShiftMask},
    {"kind", XK_Down, ShiftMask},
};

// The modified keys by the naming of ncurses: the name, then the suffix of
// the modifiers (none for Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl ... 8 all three).
struct ModifiedCap {
  const char* name;
  unsigned long keysym;
  bool shift_is_local;  // Shift with it is an action of the terminal
};
constexpr ModifiedCap modified_caps[] = {
    {"kDC", XK_Delete, false}, {"kDN", XK_Down, false},  {"kEND", XK_End, false},
    {"kHOM", XK_Home, false},  {"kIC", XK_Insert, true}, {"kLFT", XK_Left, false},
    {"kNXT", XK_Next, true},   {"kPRV", XK_Prior, true}, {"kRIT", XK_Right, false},
    {"kUP", XK_Up, false},
};
constexpr unsigned modifier_states[] = {ShiftMask,
                                        Mod1Mask,
                                        ShiftMask | Mod1Mask,
                                        ControlMask,
                                        ShiftMask | ControlMask,
                                        Mod1Mask | ControlMask,
                                        ShiftMask | Mod1Mask | ControlMask};

// The settings of the default theme, read from the repository by the
// configuration reader itself: the entry describes the keys as they are
// with it.  The working directory and the search variables are restored.
void read_default_theme() {
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : {"HOME", "ORVEXPATH", "PATH", "ORVEX_THEME_ROOT"}) {
    const char* value = getenv(name);
    saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("HOME", "/nonexistent", 1);
  setenv("ORVEXPATH", ORVEX_SOURCE_DIR "/themes", 1);
  unsetenv("PATH");
  theme_name = nullptr;
  config_file_name = nullptr;
  read_config();
  EXPECT_EQ(getenv("ORVEX_THEME_ROOT"), std::string(ORVEX_SOURCE_DIR "/themes/Orvex"));
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  ASSERT_EQ(chdir(here), 0);
}

class TerminfoEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    caps_ = compiled_entry();
    ASSERT_FALSE(caps_.empty()) << "infocmp found no orvex entry in " << ORVEX_TERMINFO_DIR;
    reset_terminal(80, 24, 100);
    saved_flags_ = opt_flags;
  }
  void TearDown() override {
    opt_flags = saved_flags_;
    for (unsigned char*& entry : key_string_map) {
      mem_free(entry);
      entry = nullptr;
    }
  }
  uint32_t saved_flags_ = 0;
  const std::string& cap(const std::string& name) {
    EXPECT_TRUE(caps_.count(name)) << name << " is missing";
    return caps_[name];
  }
  std::map<std::string, std::string> caps_;
};

// A parameterised capability of the compiled entry as ncurses expands it.
std::string expanded(const std::vector<std::string>& cap_and_parameters) {
  std::vector<std::string> argv = {"tput", "-T", "orvex"};
  argv.insert(argv.end(), cap_and_parameters.begin(), cap_and_parameters.end());
  return run_tool(argv, {{"TERMINFO", ORVEX_TERMINFO_DIR}}, 15000);
}

TEST_F(TerminfoEntry, EveryKeyCapabilityIsWhatTheKeySendsAfterSmkx) {
  read_default_theme();
  ASSERT_TRUE(opt_flags & OPT_MODIFIED_KEYS) << "the default theme sends today's modified keys";
  // The key modes are whatever the entry's own smkx leaves set.
  feed(cap("smkx"));
  ASSERT_TRUE(private_modes & MODE_APP_CURSOR);

  std::map<std::string, KeyCap> expected;
  for (const KeyCap& k : key_caps) expected[k.cap] = k;
  // kf1 ... kf12: F1 ... F12; then F1 ... F12 with Shift (kf13 ...), Ctrl,
  // Ctrl+Shift, Alt and Alt+Shift (up to kf63), as ncurses names them.
  const unsigned f_states[] = {0,        ShiftMask,           ControlMask, ControlMask | ShiftMask,
                               Mod1Mask, Mod1Mask | ShiftMask};
  std::vector<std::string> names;
  names.reserve(63 + std::size(modified_caps) * std::size(modifier_states));
  for (int n = 1; n <= 63; n++) {
    names.push_back("kf" + std::to_string(n));
    expected[names.back()] = {names.back().c_str(), XK_F1 + static_cast<unsigned long>(n - 1) % 12,
                              f_states[(n - 1) / 12]};
  }
  // kLFT, kLFT3 ... kLFT8 and the others; the Shift forms only of the keys
  // that Shift does not turn into an action of the terminal.
  std::set<std::string> local;
  for (const ModifiedCap& key : modified_caps) {
    for (int m = 2; m <= 8; m++) {
      names.push_back(key.name + (m == 2 ? std::string() : std::to_string(m)));
      if (m == 2 && key.shift_is_local) {
        local.insert(names.back());
        continue;
      }
      expected[names.back()] = {names.back().c_str(), key.keysym, modifier_states[m - 2]};
    }
  }
  for (const std::string& name : local) EXPECT_EQ(caps_.count(name), 0u) << name << " is no key";

  std::set<std::string> seen;
  for (const auto& [name, value] : caps_) {
    if (name.size() < 2 || name[0] != 'k' || value.empty() || name == "kmous") continue;
    SCOPED_TRACE(name);
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << "the entry names a key this test does not know";
    KeyResult r = translate_keysym(it->second.keysym, nullptr, 0, it->second.state);
    EXPECT_EQ(r.action, KEY_SEND);
    EXPECT_EQ(sent(r), value);
    seen.insert(name);
  }
  for (const auto& [name, key] : expected) EXPECT_TRUE(seen.count(name)) << name << " is missing";

  // rmkx returns to the normal cursor keys, which the entry does not describe.
  feed(cap("rmkx"));
  EXPECT_FALSE(private_modes & MODE_APP_CURSOR);
  EXPECT_EQ(sent(translate_keysym(XK_Left, nullptr, 0, 0)), "\033[D");
}

// XM turns on X11 reports in the SGR form, which ncurses then expects; their
// prefix is kmous, and XM with 0 turns them off again.
TEST_F(TerminfoEntry, MouseReportsStartWithKmous) {
  feed(expanded({"XM", "1"}));
  EXPECT_EQ(private_modes & (MODE_MOUSE_TRACKING | MODE_MOUSE_SGR),
            MODE_MOUSE_X11 | MODE_MOUSE_SGR);
  EXPECT_EQ(cap("xm").substr(0, cap("kmous").size()), cap("kmous"));
  XButtonEvent press = {};
  press.type = ButtonPress;
  press.button = Button1;
  report_mouse(&press);
  EXPECT_EQ(take_replies(), cap("kmous") + "0;1;1M");
  feed(expanded({"XM", "0"}));
  EXPECT_EQ(private_modes & (MODE_MOUSE_TRACKING | MODE_MOUSE_SGR), 0u);
}

// BE and BD switch bracketed paste on and off, and a paste then arrives
// between PS and PE.
TEST_F(TerminfoEntry, BracketedPasteAsTheEntryDescribesIt) {
  const unsigned char text[] = "ls\n";
  feed(cap("BE"));
  paste_bytes(text, 3);
  EXPECT_EQ(take_replies(), cap("PS") + "ls\r" + cap("PE"));
  feed(cap("BD"));
  paste_bytes(text, 3);
  EXPECT_EQ(take_replies(), "ls\r");
  // A wheel turn is a report the same prefix starts.
  feed(expanded({"XM", "1"}));
  XButtonEvent wheel = {};
  wheel.type = ButtonPress;
  wheel.button = Button4;
  report_mouse(&wheel);
  EXPECT_EQ(take_replies(), cap("kmous") + "64;1;1M");
}

// A full-screen program's session as the entry has it written: its screen is
// gone after rmcup, the shell's lines and cursor are back, and no rendition
// or character set of the program is left on.
TEST_F(TerminfoEntry, FullScreenProgramsLeaveTheShellAsItWas) {
  feed("$ one\r\n$ two\r\n$ ");
  feed(cap("smcup") + cap("clear") + "\033[4;1H" + cap("smul") + cap("bold") + cap("smacs") +
       "program screen" + cap("rmacs") + cap("sgr0") + cap("smul"));
  EXPECT_EQ(row_text(3), "program screen");
  feed(cap("rmcup"));
  EXPECT_EQ(row_text(0), "$ one");
  EXPECT_EQ(row_text(1), "$ two");
  EXPECT_EQ(row_text(2), "$");
  EXPECT_EQ(row_text(3), "");
  EXPECT_EQ(screen.row, 2);
  EXPECT_EQ(screen.col, 2);
  EXPECT_EQ(current_rend, REND_DEFAULT) << std::hex << current_rend;
  EXPECT_EQ(win_state.history_lines, 0);

  // The next time the alternate screen starts empty.
  feed(cap("smcup"));
  EXPECT_EQ(row_text(3), "");
  feed(cap("rmcup"));
}

// Ss with the style numbers programs send gives their shapes; Se the block.
TEST_F(TerminfoEntry, CursorStylesAsTheEntryDescribesThem) {
  const std::string ss = cap("Ss");
  const size_t at = ss.find("%p1%d");
  ASSERT_NE(at, std::string::npos) << ss;
  const struct {
    int style;
    int shape;
  } cases[] = {{1, CURSOR_BLOCK},     {2, CURSOR_BLOCK}, {3, CURSOR_UNDERLINE},
               {4, CURSOR_UNDERLINE}, {5, CURSOR_BAR},   {6, CURSOR_BAR}};
  for (const auto& c : cases) {
    // From another shape than the one expected, so that the change shows.
    feed(cap("Se") + (c.shape == CURSOR_UNDERLINE ? "\033[6 q" : "\033[4 q"));
    feed(ss.substr(0, at) + std::to_string(c.style) + ss.substr(at + 5));
    EXPECT_EQ(cursor_shape, c.shape) << c.style;
    feed(cap("Se"));
    EXPECT_EQ(cursor_shape, CURSOR_BLOCK) << c.style;
  }
  EXPECT_EQ(take_replies(), "");
}

// The clipboard capability tmux uses, filled in as tmux fills it: the text
// becomes the clipboard's, and nothing goes back to the program.
TEST_F(TerminfoEntry, ClipboardAsTheEntryDescribesIt) {
  auto filled = [&](const std::string& targets, const std::string& data) {
    std::string value = cap("Ms");
    value.replace(value.find("%p1%s"), 5, targets);
    value.replace(value.find("%p2%s"), 5, data);
    return value;
  };
  feed(filled("c", "aGVsbG8="));
  ASSERT_NE(clipboard_text.latin1, nullptr);
  EXPECT_EQ(
      std::string(reinterpret_cast<char*>(clipboard_text.latin1), clipboard_text.latin1_length),
      "hello");
  feed(filled("c", "?"));
  EXPECT_EQ(take_replies(), "");
  sel_set_child_text(SEL_SET_CLIPBOARD, nullptr, 0);
  EXPECT_EQ(clipboard_text.latin1, nullptr);
}

// A program that saves its own cursor on the alternate screen still leaves
// the shell's cursor where it was.
TEST_F(TerminfoEntry, AProgramsOwnSavedCursorStaysItsOwn) {
  feed("$ ls\r\n$ ");
  feed(cap("smcup") + "\033[10;10H" + cap("sc") + cap("home") + "x" + cap("rc") + cap("rmcup"));
  EXPECT_EQ(row_text(0), "$ ls");
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.col, 2);
}

TEST_F(TerminfoEntry, OnlySequencesTheInterpreterCarriesOut) {
  // Repeat, scrolling by a count and the other mouse modes are ignored by
  // the interpreter, so the entry must not offer them.
  for (const char* absent : {"rep", "indn", "rin", "dim", "sitm", "invis", "E3"})
    EXPECT_EQ(caps_.count(absent), 0u) << absent;
  for (const auto& [name, value] : caps_) {
    EXPECT_EQ(value.find("1002"), std::string::npos) << name;
    if (name != "XM") {
      EXPECT_EQ(value.find("1006"), std::string::npos) << name;
    }
  }
}

}  // namespace
