// The terminal under faults from outside: terminal signals at random moments
// of a stream of output and while the X server is stopped, a large paste into
// a child that reads late, a child that floods it with status requests and
// never reads, and its window destroyed by another client.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int ms_until(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

// The processor time the process has used, in clock ticks, or -1.
long cpu_ticks(pid_t pid) {
  std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t at = text.rfind(')');
  if (at == std::string::npos) return -1;
  // After the name: state, then fields 4 to 13, then user and system time.
  const char* p = text.c_str() + at + 2;
  char* end = nullptr;
  for (int field = 3; field <= 13; field++) {
    p = std::strchr(p, ' ');
    if (p == nullptr) return -1;
    p++;
  }
  long user = std::strtol(p, &end, 10);
  long system = std::strtol(end, nullptr, 10);
  return user + system;
}

class SignalFaults : public XSessionTest {
 protected:
  EnvChanges env(const TempDir& home) const {
    return {{"HOME", home.path()},
            {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
            {"DISPLAY", server_.display()}};
  }
  // The terminal running a script that first writes its window's id to
  // <dir>/ready; returns that id, 0 when the script did not start in time.
  Window start(OrvexProcess& orvex, const TempDir& dir, const std::string& script,
               const EnvChanges& extra = {}) {
    EnvChanges environment = env(dir);
    environment.insert(environment.end(), extra.begin(), extra.end());
    const std::string ready = dir.file("ready");
    if (!orvex.start(
            ORVEX_BINARY,
            {"-e", "sh", "-c",
             "echo $WINDOWID > " + ready + ".part; mv " + ready + ".part " + ready + "; " + script},
            environment))
      return 0;
    if (!wait_for_file_text(ready, "\n", X_WAIT_MS)) return 0;
    return static_cast<Window>(std::strtoul(read_file(ready).c_str(), nullptr, 10));
  }
};

const char* const STREAM = "while :; do seq 1 2000; done";

// Each terminal signal, sent at a random moment of a stream of output, ends
// the terminal within 2 seconds through its exit handlers, with its message
// and its number as status.
// Several terminals run at once, each with its own moment.
TEST_F(SignalFaults, TerminalSignalsDuringOutputEndTheTerminalSoon) {
  std::vector<int> signals(30, SIGTERM);
  signals.insert(signals.end(), 8, SIGINT);
  signals.insert(signals.end(), 8, SIGQUIT);
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> moment_ms(50, 700);
  constexpr size_t AT_ONCE = 6;
  for (size_t first = 0; first < signals.size(); first += AT_ONCE) {
    size_t count = std::min(AT_ONCE, signals.size() - first);
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<OrvexProcess>> terms;
    std::vector<Clock::time_point> sent(count);
    for (size_t i = 0; i < count; i++) {
      dirs.push_back(std::make_unique<TempDir>());
      terms.push_back(std::make_unique<OrvexProcess>());
      ASSERT_NE(start(*terms[i], *dirs[i], STREAM, {{"ORVEX_BENCH_STATS", "1"}}), 0u)
          << terms[i]->wait(0).err;
    }
    for (size_t i = 0; i < count; i++) {
      usleep(static_cast<useconds_t>(moment_ms(random)) * 1000 / static_cast<useconds_t>(count));
      sent[i] = Clock::now();
      kill(terms[i]->pid(), signals[first + i]);
    }
    for (size_t i = 0; i < count; i++) {
      int number = signals[first + i];
      SCOPED_TRACE("run " + std::to_string(first + i) + ", signal " + std::to_string(number));
      ProcessResult r = terms[i]->wait(ms_until(sent[i] + std::chrono::milliseconds(2000)));
      ASSERT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n"
                            << r.err;
      EXPECT_EQ(r.exit_status, number);
      std::string name = number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : "SIGQUIT";
      // The counters that the exit handlers print follow the message: the
      // process ended through exit, not through the overdue alarm.
      const std::string message = "Orvex:  Received terminal signal " + name + " (" +
                                  std::to_string(number) + ")\norvex-stats ";
      EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
  }
}

// Continues a stopped server whatever the test's outcome.
struct Continue {
  pid_t pid;
  ~Continue() { kill(pid, SIGCONT); }
};

// A server that stops answering keeps the loop inside Xlib; the terminal
// still ends soon after SIGTERM, with the message and the status.
TEST_F(SignalFaults, TerminationSignalWhileTheServerIsStopped) {
  TempDir dir;
  OrvexProcess orvex;
  ASSERT_NE(start(orvex, dir, STREAM), 0u) << orvex.wait(0).err;
  usleep(300 * 1000);
  ASSERT_EQ(kill(server_.pid(), SIGSTOP), 0);
  Continue resume{server_.pid()};
  usleep(300 * 1000);  // long enough for the terminal to block on the server
  auto sent = Clock::now();
  kill(orvex.pid(), SIGTERM);
  ProcessResult r = orvex.wait(2500);
  auto took = Clock::now() - sent;
  ASSERT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exit_status, SIGTERM);
  EXPECT_TRUE(ends_with(r.err, "Orvex:  Received terminal signal SIGTERM (15)\n")) << r.err;
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// A paste of 1 MB into a child that reads only a second later arrives whole
// and in order within a few seconds; every line feed becomes a return.
TEST_F(SignalFaults, ALargePasteReachesAChildThatReadsLate) {
  constexpr size_t PASTE_SIZE = 1 << 20;
  std::string text, expected;
  for (size_t i = 0; i < PASTE_SIZE; i++) {
    char c = i % 100 == 99 ? '\n' : static_cast<char>('a' + (i * 7) % 26);
    text += c;
    expected += c == '\n' ? '\r' : c;
  }
  // Cut buffer 0 is pasted while nobody owns PRIMARY.
  XChangeProperty(d(), DefaultRootWindow(d()), XA_CUT_BUFFER0, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(d(), False);
  ASSERT_EQ(XGetSelectionOwner(d(), XA_PRIMARY), static_cast<Window>(None));

  TempDir dir;
  OrvexProcess orvex;
  const std::string out = dir.file("out");
  Window top = start(orvex, dir,
                     "stty raw -echo; sleep 1; head -c " + std::to_string(PASTE_SIZE) + " > " +
                         out + "; mv " + out + " " + dir.file("done") + "; sleep 30");
  ASSERT_NE(top, 0u) << orvex.wait(0).err;
  Window text_window = 0;
  ASSERT_TRUE(wait_until([&] { return (text_window = find_text_window(d(), top)) != 0; }));
  auto clicked = Clock::now();
  ASSERT_TRUE(xdo(server_.display(), {"mousemove", "--window", std::to_string(text_window), "40",
                                      "40", "click", "2"}));
  ASSERT_TRUE(wait_until([&] { return access(dir.file("done").c_str(), F_OK) == 0; }, 6000))
      << "arrived: " << read_file(out).size() << " bytes";
  EXPECT_LT(Clock::now() - clicked, std::chrono::seconds(6));
  EXPECT_TRUE(read_file(dir.file("done")) == expected) << read_file(dir.file("done")).size();
  kill(orvex.pid(), SIGTERM);
  orvex.wait(X_WAIT_MS);
}

// A raw-mode child that never reads prints status requests without end: the
// answers it never takes are bounded, and so is the terminal's memory.
TEST_F(SignalFaults, AFloodOfRequestsFromAChildThatNeverReadsKeepsMemoryBounded) {
  constexpr long BOUND_KB = 32 * 1024;
  TempDir dir;
  OrvexProcess orvex;
  ASSERT_NE(start(orvex, dir,
                  "stty raw -echo; yes \"$(printf '\\033Z')\" | tr -d '\\n' | head -c 100000000; "
                  ": > " +
                      dir.file("done") + "; sleep 30"),
            0u)
      << orvex.wait(0).err;
  long peak = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        long rss = status_kb(orvex.pid(), "VmRSS");
        if (rss > peak) peak = rss;
        return access(dir.file("done").c_str(), F_OK) == 0 || rss > BOUND_KB;
      },
      60000));
  long high_water = status_kb(orvex.pid(), "VmHWM");
  EXPECT_EQ(access(dir.file("done").c_str(), F_OK), 0) << "resident " << peak << " kB";
  EXPECT_LT(peak, BOUND_KB);
  EXPECT_LT(high_water, BOUND_KB);
  // With the answers still queued and the child not reading, the terminal
  // waits for the pty instead of trying it over and over.
  long before = cpu_ticks(orvex.pid());
  usleep(1000 * 1000);
  long used = cpu_ticks(orvex.pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "ticks in one idle second";
  kill(orvex.pid(), SIGTERM);
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_EQ(r.exit_status, SIGTERM) << r.err;
  std::printf("ESC Z flood: resident peak %ld kB, high water %ld kB\n", peak, high_water);
}

// Another client destroying the top-level window ends the terminal as the
// window manager's close request does: the child's group is hung up, and the
// terminal ends with it, without a message for the requests that were on
// their way to the vanished windows.  Both a quiet and a busy child.
TEST_F(SignalFaults, ADestroyedWindowHangsUpTheChildAndEndsTheTerminal) {
  const char* const bodies[] = {"while :; do sleep 0.05; done", "while :; do seq 1 300; done"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    TempDir dir;
    OrvexProcess orvex;
    const std::string hup = dir.file("hup");
    Window top = start(orvex, dir, "trap ': > " + hup + "; exit 0' HUP; " + body);
    ASSERT_NE(top, 0u) << orvex.wait(0).err;
    usleep(300 * 1000);
    ASSERT_TRUE(xdo(server_.display(), {"windowclose", std::to_string(top)}));
    ProcessResult r = orvex.wait(5000);
    ASSERT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n"
                          << r.err.substr(0, 2000);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(access(hup.c_str(), F_OK), 0);
    EXPECT_EQ(r.err.find("XError"), std::string::npos) << r.err.substr(0, 2000);
  }
}

}  // namespace
