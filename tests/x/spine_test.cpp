// The terminal binary from start to end: usage and option errors, a display
// that cannot be opened, and under a test X server the child's size and
// environment, its exit, a command that cannot be executed, and SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/xvfb.h"
#include "x_session.h"

namespace {

// Runs the built terminal as a separate process and judges it from outside, by its exit status,
// its standard error and the files its child writes. base_env gives a run its scratch HOME, the
// repository's themes and a display name, and tests add to that list or to the arguments. The
// tests in the UnderXvfb fixture take their display from server_, the others pass a name of their
// own. Each test asserts r.exited before it checks the status, so a timeout or a fatal signal is
// reported as such.
inline constexpr int RUN_MS = 20000;

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test must come first: with a tail longer than the text the unsigned subtraction would
  // wrap and compare would throw.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A scratch directory for HOME and the files the child writes.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/orvex-x-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~ScratchDir() {
    // rmdir removes only an empty directory, so the files go first. A name registered twice, or
    // never created, just makes unlink fail harmlessly.
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(path_.c_str());
  }
  // Creates nothing: it builds the path and registers it for removal by the destructor.
  std::string file(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Orvex without a user configuration, finding the repository's themes.
EnvChanges base_env(const ScratchDir& home, const std::string& display) {
  return {{"HOME", home.path()},
          {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
          {"DISPLAY", display}};
}

const char* const USAGE_END =
    "\nPlease consult the Orvex(1) man page for more detailed\n"
    "information on command line options.\n\n";

TEST(Usage, HelpPrintsTheUsageAndExitsOne) {
  ScratchDir home;
  ProcessResult r = run_orvex(ORVEX_BINARY, {"-h"}, base_env(home, ":0"), RUN_MS);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("Orvex Terminal Emulator for X Windows\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Usage for Orvex 0.8.8:\n\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("     -h, --help"), std::string::npos) << r.err;
  EXPECT_TRUE(ends_with(r.err, USAGE_END)) << r.err;
}

TEST(Usage, ThreeBadArgumentsReachTheErrorThreshold) {
  ScratchDir home;
  ProcessResult r =
      run_orvex(ORVEX_BINARY, {"--bogus", "-q", "extra"}, base_env(home, ":0"), RUN_MS);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_status, 1);
  const std::string again =
      "Orvex:  attempting to continue, but performance may be unpredictable\n";
  // One contiguous string, so the order counts too: the first two errors are each followed by the
  // "attempting to continue" line, the third by the threshold message instead.
  const std::string expected = "Orvex:  unrecognized long option --bogus\n" + again +
                               "Orvex:  unrecognized option -q\n" + again +
                               "Orvex:  unexpected argument extra -- expected option\n"
                               "Orvex:  error threshold exceeded, giving up\n"
                               "Orvex Terminal Emulator for X Windows\n";
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_TRUE(ends_with(r.err, USAGE_END)) << r.err;
}

TEST(Display, ADisplayThatCannotBeOpenedEndsWithStatusOne) {
  ScratchDir home;
  std::string display = ":" + std::to_string(free_display_number(97));
  ProcessResult r = run_orvex(ORVEX_BINARY, {}, base_env(home, display), RUN_MS);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(ends_with(r.err, "Orvex:  can't open display " + display + "\n")) << r.err;
}

class UnderXvfb : public XServerTest {
 protected:
  // gtest builds a new fixture for each test, so tests share no directory, but the runs inside one
  // test do.
  ScratchDir home_;
};

TEST_F(UnderXvfb, ChildSeesTheConfiguredSizeAndACleanEnvironment) {
  struct Case {
    std::vector<std::string> options;
    std::string size;
    std::string term;
  };
  // Geometry is columns by rows, while stty size prints rows first: 100x40 becomes "40 100". The
  // +10+20 offset plays no part in the size.
  const Case cases[] = {
      // The default theme names the terminal's own terminfo entry.
      {{}, "24 80", "orvex"},
      {{"-g", "100x40"}, "40 100", "orvex"},
      {{"--geometry=90x30+10+20"}, "30 90", "orvex"},
      {{"--term-name", "vt220"}, "24 80", "vt220"},
  };
  for (const Case& c : cases) {
    std::string out = home_.file("out");
    // The cases share one path, and two of them expect "24 80"; a stale file could pass for the
    // output of a child that wrote nothing.
    unlink(out.c_str());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-e", "sh", "-c", "{ stty size; env; } > " + out});
    EnvChanges env = base_env(home_, server_.display());
    // 50 and 132 match no case's size, and all three variables must be gone from the child's
    // environment below.
    env.insert(env.end(), {{"LINES", "50"}, {"COLUMNS", "132"}, {"TERMCAP", "xx:"}});
    ProcessResult r = run_orvex(ORVEX_BINARY, args, env, RUN_MS);
    ASSERT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;  // ends when the command ends
    std::string text = read_file(out);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.size) << text;
    // The leading newline ties the match to a line start, so COLORTERM= cannot pass for TERM=. It
    // works even for the first variable, because the stty line precedes it.
    EXPECT_NE(text.find("\nTERM=" + c.term + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCOLORTERM=Orvex-pixmap\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nDISPLAY=" + server_.display() + "\n"), std::string::npos) << text;
    for (const char* gone : {"\nLINES=", "\nCOLUMNS=", "\nTERMCAP="})
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
  }
}

// The child that cannot execute its command waits 3 seconds and then sends
// SIGTERM to the terminal, which ends with the signal's message and number,
// whether or not it leads its process group.
TEST_F(UnderXvfb, ACommandThatCannotBeExecutedEndsTheTerminal) {
  for (bool own_group : {true, false}) {
    ProcessResult r = run_orvex(ORVEX_BINARY, {"-e", "/nonexistent/orvex-command"},
                                base_env(home_, server_.display()), RUN_MS, own_group);
    ASSERT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exit_status, SIGTERM) << r.err;
    EXPECT_TRUE(ends_with(r.err, "Orvex:  Received terminal signal SIGTERM (15)\n")) << r.err;
  }
}

TEST_F(UnderXvfb, TerminationSignalEndsTheTerminalWithItsNumber) {
  std::string marker = home_.file("child");
  OrvexProcess orvex;
  // exec keeps the shell's process id, so the number written by echo $$ is also that of sleep.
  ASSERT_TRUE(orvex.start(ORVEX_BINARY,
                          {"-e", "sh", "-c", "echo $$ > " + marker + "; exec sleep 30"},
                          base_env(home_, server_.display())));
  // Waiting for the newline ensures the whole number is there. A failure is asserted only after
  // the cleanup, since ASSERT_TRUE would leave the test at once.
  bool started = wait_for_file_text(marker, "\n", RUN_MS);
  // Zero means no known child and must not reach kill, which would signal the test's own process
  // group.
  pid_t child = started ? static_cast<pid_t>(std::atoi(read_file(marker).c_str())) : 0;
  kill(orvex.pid(), SIGTERM);
  ProcessResult r = orvex.wait(RUN_MS);
  // The child loses its terminal with orvex; end it here in case it lingers.
  if (child > 0 && kill(child, 0) == 0 &&
      read_file("/proc/" + std::to_string(child) + "/comm") == "sleep\n")
    kill(child, SIGKILL);
  ASSERT_TRUE(started) << r.err;
  ASSERT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exit_status, 15);
  EXPECT_TRUE(ends_with(r.err, "Orvex:  Received terminal signal SIGTERM (15)\n")) << r.err;
}

}  // namespace
