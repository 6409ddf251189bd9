// What a child's output can do to the real terminal's standard error and
// reading: floods of failing commands give a few lines and a count after the
// quiet time, the user's own configuration errors are all printed, and a child
// that closes its terminal and opens it again later is read and answered,
// without the terminal spinning meanwhile.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/misc.h"
#include "x_session.h"

namespace {

inline constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000;
inline constexpr int BORDER = 5, CELL_W = 7, CELL_H = 14;
// The bound of a run that interprets a million sequences on a slow machine.
inline constexpr int FLOOD_WAIT_MS = 240000;

void touch(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

// The messages of a standard error text: each starts with the program's name
// (the desktop message runs over two lines).
std::vector<std::string> messages_of(const std::string& err) {
  std::vector<std::string> out;
  for (size_t at = 0; at < err.size();) {
    size_t next = err.find("\nOrvex:  ", at);
    size_t end = next == std::string::npos ? err.size() : next + 1;
    out.push_back(err.substr(at, end - at));
    at = end;
  }
  return out;
}

class ChildFloods : public XSessionTest {
 protected:
  std::string title(Window w) const {
    char* name = nullptr;
    std::string out;
    if (XFetchName(d(), w, &name) && name != nullptr) out = name;
    if (name != nullptr) XFree(name);
    return out;
  }
};

// A flood of one failing command from the child.
struct Flood {
  const char* name;  // the test's name
  int count;
  std::string before;  // sent once ahead of the flood
  std::string (*unit)(int i);
  std::string first;            // the first message, exactly; "%d" stands for the terminal's pid
  bool every_one_tried = true;  // false: the terminal itself takes only one a second
};

const std::string DESKTOP_MESSAGE =
    "Orvex:  Unable to locate desktop window.  If you are running Quillmere, please\n"
    "restart.  If not, please set your background image with Rootpaint, then try again.\n";

const Flood FLOODS[] = {
    {"OneMissingImage", 1000000, "", [](int) { return std::string("\033]20;missing\007"); },
     "Orvex:  couldn't load image file \"missing\"\n"},
    {"ManyMissingImages", 100000, "",
     [](int i) { return "\033]20;missing-" + std::to_string(i) + "\007"; },
     "Orvex:  couldn't load image file \"missing-0\"\n"},
    {"RefusedMenuDumps", 10000,
     "\033]10;[menu:Demo]\007\033]10;/File\007\033]10;{Quit}exit\\r\007\033]10;[done]\007",
     [](int) { return std::string("\033]10;[dump]\007"); },
     "Orvex:  unable to write the menu dump /tmp/Orvex-%d (Is a directory)\n", false},
    {"TransparencyWithoutADesktop", 10000, "", [](int) { return std::string("\033]6;0;on\007"); },
     DESKTOP_MESSAGE},
};

class ChildFlood : public ChildFloods, public ::testing::WithParamInterface<Flood> {};

// The flood is interpreted in full (the title says so), then after twice the
// quiet time one more failing command starts a new burst: the count must have
// come out before it, not only at the exit.
TEST_P(ChildFlood, GivesAFewLinesAndOneCount) {
  const Flood& f = GetParam();
  RunningTerminal term;
  std::string bytes = f.before;
  for (int i = 0; i < f.count; i++) bytes += f.unit(i);
  bytes += "\033]2;flooded\007";
  std::ofstream(term.dir().file("flood"), std::ios::binary) << bytes;
  bytes.clear();
  // A small screen: each failing image command redraws it.
  ASSERT_TRUE(term.start(server_.display(), {"-g", "20x3"}, "", true, {{"PATH", "/usr/bin:/bin"}},
                         shell_wait_for("go") + "cat \"$HOME/flood\"\n" + shell_wait_for("again") +
                             "printf '\\033]20;after the quiet time\\007\\033]2;done\\007'\n" +
                             shell_wait_for("end")))
      << term.process().wait(0).err;
  // The dump's name is taken by a directory.
  const int pid = static_cast<int>(term.process().pid());
  const std::string dump = "/tmp/Orvex-" + std::to_string(pid);
  rmdir(dump.c_str());
  ASSERT_EQ(mkdir(dump.c_str(), 0700), 0);
  touch(term.dir().file("stop"));
  touch(term.dir().file("go"));
  EXPECT_TRUE(wait_until([&] { return title(term.window()) == "flooded"; }, FLOOD_WAIT_MS));
  usleep(2 * MESSAGE_QUIET_MS * 1000);
  touch(term.dir().file("again"));
  EXPECT_TRUE(wait_until([&] { return title(term.window()) == "done"; }));
  touch(term.dir().file("end"));
  ProcessResult r = term.finish();
  rmdir(dump.c_str());
  EXPECT_EQ(r.exit_status, 0);

  char first[256];
  std::snprintf(first, sizeof first, f.first.c_str(), pid);
  std::vector<std::string> m = messages_of(r.err);
  std::printf("%d sequences: %zu messages, %zu lines on standard error\n", f.count, m.size(),
              static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')));
  ASSERT_GE(m.size(), f.every_one_tried ? 3u : 2u) << r.err;
  EXPECT_EQ(m[0], first);
  EXPECT_EQ(m.back(), "Orvex:  couldn't load image file \"after the quiet time\"\n");
  // Bursts of at most MESSAGE_BURST_LINES texts, each closed by its count.
  // One burst is expected; a loaded machine that stalls the terminal for the
  // quiet time in the middle of the flood may split it once or twice.
  EXPECT_LE(m.size(), 3 * (MESSAGE_BURST_LINES + 1) + 1) << r.err.substr(0, 4000);
  const std::regex summary("Orvex:  (\\d+) more messages? suppressed\n");
  unsigned long counted = 0, printed = 0, run = 0;
  for (size_t i = 0; i + 1 < m.size(); i++) {
    std::smatch count;
    if (std::regex_match(m[i], count, summary)) {
      counted += std::stoul(count[1]);
      run = 0;
    } else {
      printed++;
      EXPECT_LE(++run, MESSAGE_BURST_LINES) << "message " << i;
    }
  }
  if (f.every_one_tried) {
    EXPECT_TRUE(std::regex_match(m[m.size() - 2], summary)) << m[m.size() - 2];
    EXPECT_EQ(counted + printed, static_cast<unsigned long>(f.count));
  } else {
    // One attempt a second of the flood's time.
    EXPECT_GE(counted + printed, 1u);
    EXPECT_LE(counted + printed, 100u) << r.err.substr(0, 4000);
  }
}

INSTANTIATE_TEST_SUITE_P(Floods, ChildFlood, ::testing::ValuesIn(FLOODS),
                         [](const ::testing::TestParamInfo<Flood>& info) {
                           return std::string(info.param.name);
                         });

// The user's configuration file is read at startup: every error in it is
// printed, however many and however alike.
TEST_F(ChildFloods, StartupMessagesAreAllPrinted) {
  RunningTerminal term;
  const int bad_lines = 300;
  std::string config = "<Orvex-0.8.8>\nbegin main\nbegin attributes\n";
  for (int i = 0; i < bad_lines; i++) config += "bogus value\n";
  config += "end\nend\n";
  mkdir(term.dir().file(".Orvex").c_str(), 0700);
  mkdir(term.dir().file(".Orvex/themes").c_str(), 0700);
  mkdir(term.dir().file(".Orvex/themes/Orvex").c_str(), 0700);
  std::ofstream(term.dir().file(".Orvex/themes/Orvex/MAIN")) << config;
  ASSERT_TRUE(term.start(server_.display(), {}, "", true,
                         {{"ORVEXPATH", std::nullopt}, {"PATH", "/usr/bin:/bin"}}));
  ProcessResult r = term.finish();
  std::string expected;
  for (int i = 0; i < bad_lines; i++)
    expected += "Orvex:  parse error in file MAIN, line " + std::to_string(4 + i) +
                ":  Attribute \"bogus value\" is not valid within context attributes\n";
  EXPECT_EQ(r.err, expected);
}

// CPU time of a process in clock ticks, from /proc.
long cpu_ticks(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::istringstream fields(stat.substr(at + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; i++) fields >> field;
  fields >> utime >> stime;
  return utime + stime;
}

// The child closes every descriptor of its terminal, sleeps, then opens
// /dev/tty, writes text and asks for the cursor position.
TEST_F(ChildFloods, AChildThatReopensItsTerminalIsServed) {
  RunningTerminal term;
  const std::string reply = term.dir().file("reply");
  ASSERT_TRUE(term.start(server_.display(), {"--font", "7x14", "--border-width", "5"},
                         "printf '\\033[?25lready'", true, {},
                         "exec 0<&- 1>&- 2>&-\ntouch \"$HOME/closed\"\n" + shell_wait_for("wake") +
                             "exec 3<>/dev/tty\nstty raw -echo <&3\n"
                             "printf '\\033[2;1Hreopened\\033[6n' >&3\n"
                             "dd bs=32 count=1 <&3 > \"$HOME/reply.part\" 2>/dev/null\n"
                             "mv \"$HOME/reply.part\" \"$HOME/reply\"\n" +
                             shell_wait_for("end")))
      << term.process().wait(0).err;
  touch(term.dir().file("stop"));
  struct stat st;
  ASSERT_TRUE(wait_until([&] { return stat(term.dir().file("closed").c_str(), &st) == 0; }));
  // While the terminal is hung up it must not spin: a busy loop would use
  // about all of the two seconds.
  usleep(200 * 1000);
  pid_t pid = term.process().pid();
  long before = cpu_ticks(pid);
  usleep(2000 * 1000);
  long after = cpu_ticks(pid);
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 2) << "CPU ticks during the hang-up";
  touch(term.dir().file("wake"));

  EXPECT_TRUE(wait_until([&] { return read_file(reply) == "\033[2;9R"; })) << read_file(reply);
  Window text = find_text_window(d(), term.window());
  Pixels shown;
  Pixels expected = reference_text(d(), "7x14", "reopened", BLACK, WHITE, false, CELL_W, CELL_H);
  EXPECT_TRUE(wait_until([&] {
    shown = grab_pixels(d(), text, BORDER, BORDER + CELL_H, 8 * CELL_W, CELL_H);
    return shown == expected;
  })) << count_differences(shown, expected)
      << " pixels differ";
  save_screenshot(server_.display(), term.window(), "reopened_terminal");
  touch(term.dir().file("end"));
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
