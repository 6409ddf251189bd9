// orvex-replay as a program: a recorded byte file in, screen rows, cursor and
// escaped replies out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkstemp creates the file and fills in the X's. Only the name is kept, and the caller must remove
// the file.
std::string temp_path() {
  char name[] = "/tmp/orvex-replay-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

struct ReplayResult {
  // The exit code, or -1 when the shell did not exit normally.
  int status;
  std::string out, err;
};

// Runs orvex-replay with the options on a file holding the bytes.
ReplayResult replay(const std::string& options, const std::string& bytes) {
  std::string input = temp_path(), out = temp_path(), err = temp_path();
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the command runs.
  std::ofstream(input, std::ios::binary) << bytes;
  // The options stay unquoted so that the shell splits them into separate arguments.
  std::string command = std::string("'") + ORVEX_REPLAY + "' " + options + " '" + input + "' >'" +
                        out + "' 2>'" + err + "'";
  int status = std::system(command.c_str());
  ReplayResult run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  std::remove(input.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

TEST(Replay, PrintsScreenAndCursor) {
  // xyz starts in the fifth column of the second row, then the cursor goes home and erases abc.
  // That leaves 1 empty row, xyz and 22 more empty rows.
  ReplayResult run = replay("", "abc\033[2;5Hxyz\033[1;1H\033[K");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n    xyz\n" + std::string(22, '\n') + "cursor 0 0\n");
  EXPECT_EQ(run.err, "");
}

TEST(Replay, SizeOptions) {
  ReplayResult run = replay("--cols 20 --rows 3", "\033[99;999Hz");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n\n" + std::string(19, ' ') + "z\ncursor 2 19\n");
}

TEST(Replay, ScrollbackOldestFirst) {
  // Two rows hold 3 and the blank line after it, so 1 and 2 have scrolled off.
  ReplayResult run = replay("--rows 2 --save-lines 10 --scrollback", "1\r\n2\r\n3\r\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1\n2\n3\n\ncursor 1 0\n");
}

TEST(Replay, LocaleDecodesTheRecording) {
  ReplayResult run = replay("--rows 1 --locale C.UTF-8", "caf\xc3\xa9 \xe4\xb8\xad.");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "caf\xe9 ??.\ncursor 0 8\n");
  run = replay("--rows 1", "caf\xc3\xa9");
  EXPECT_EQ(run.out, "caf\xc3\xa9\ncursor 0 5\n");
}

TEST(Replay, RepliesGoToStderrEscaped) {
  ReplayResult run = replay("", "\033[6n\033Z\033GQ");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "\\e[1;1R\\e[?1;2c\\eG0\n");
}

TEST(Replay, UsageErrorsExit2) {
  // After the bare --rows comes the input path, which is then read as its number.
  for (const char* options : {"--cols 0", "--cols 201", "--rows x", "--bogus", "--rows"}) {
    SCOPED_TRACE(options);
    ReplayResult run = replay(options, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: orvex-replay"), std::string::npos);
  }
  // Run directly, because replay() puts an input file on every command line.
  std::string command = std::string("'") + ORVEX_REPLAY + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
