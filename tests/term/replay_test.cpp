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

// A file that can't be opened reads as an empty string, so a missing path shows up as a failed
// comparison and not as an error here.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkstemp creates the file as well as choosing its name; it stays on disk, empty, until the caller
// removes it.
std::string temp_path() {
  char name[] = "/tmp/orvex-replay-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

struct ReplayResult {
  int status;
  std::string out, err;
};

// Runs orvex-replay with the options on a file holding the bytes.
ReplayResult replay(const std::string& options, const std::string& bytes) {
  std::string input = temp_path(), out = temp_path(), err = temp_path();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(input, std::ios::binary) << bytes;
  // The options go in unquoted so that the shell splits them into words; a value with special
  // characters must bring its own quotes. The input path comes last, right behind the options.
  std::string command = std::string("'") + ORVEX_REPLAY + "' " + options + " '" + input + "' >'" +
                        out + "' 2>'" + err + "'";
  int status = std::system(command.c_str());
  // Both outputs have to be read before the files are removed below. A status of -1 means the
  // shell did not exit normally.
  ReplayResult run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  std::remove(input.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

TEST(Replay, PrintsScreenAndCursor) {
  ReplayResult run = replay("", "abc\033[2;5Hxyz\033[1;1H\033[K");
  EXPECT_EQ(run.status, 0);
  // The first row is erased again and trailing blanks are dropped, so it prints empty; with the
  // xyz row and 22 empty ones that makes 24 rows. The cursor is counted from 0.
  EXPECT_EQ(run.out, "\n    xyz\n" + std::string(22, '\n') + "cursor 0 0\n");
  EXPECT_EQ(run.err, "");
}

TEST(Replay, SizeOptions) {
  ReplayResult run = replay("--cols 20 --rows 3", "\033[99;999Hz");
  EXPECT_EQ(run.status, 0);
  // The position is clamped to the last cell, and the cursor stays on column 19 after the z is
  // written there.
  EXPECT_EQ(run.out, "\n\n" + std::string(19, ' ') + "z\ncursor 2 19\n");
}

TEST(Replay, ScrollbackOldestFirst) {
  ReplayResult run = replay("--rows 2 --save-lines 10 --scrollback", "1\r\n2\r\n3\r\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1\n2\n3\n\ncursor 1 0\n");
}

TEST(Replay, LocaleDecodesTheRecording) {
  ReplayResult run = replay("--rows 1 --locale C.UTF-8", "caf\xc3\xa9 \xe4\xb8\xad.");
  EXPECT_EQ(run.status, 0);
  // The two bytes of the e-acute come out as one Latin-1 byte, and the wide character fills two
  // cells, each printed as a question mark: 4 + 1 + 2 + 1 cells put the cursor at 8.
  EXPECT_EQ(run.out, "caf\xe9 ??.\ncursor 0 8\n");
  run = replay("--rows 1", "caf\xc3\xa9");
  EXPECT_EQ(run.out, "caf\xc3\xa9\ncursor 0 5\n");
}

TEST(Replay, RepliesGoToStderrEscaped) {
  ReplayResult run = replay("", "\033[6n\033Z\033GQ");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "\\e[1;1R\\e[?1;2c\\eG0\n");
}

TEST(Replay, SeedHeaderGivesSizeScrollbackAndLocale) {
  // 4 columns, 2 rows, 2 lines of scrollback (the oldest line is gone); the
  // header itself is not shown.
  ReplayResult run = replay("--seed --scrollback --cols 80",
                            std::string("\x03\x01\x02\xff") + "abcdefgh\r\nx\r\ny\r\nz");
  EXPECT_EQ(run.status, 0);
  // The header's sizes are stored less one: 3 gives 4 columns, despite --cols 80. The text wraps
  // to abcd, efgh, x, y, z; two rows are on screen, two are kept, and abcd is dropped.
  EXPECT_EQ(run.out, "efgh\nx\ny\nz\ncursor 1 1\n");
  // The top bit of the third byte: a UTF-8 child.
  run = replay("--seed", std::string("\x09\x00\x80\x00", 4) + "caf\xc3\xa9");
  EXPECT_EQ(run.out, "caf\xe9\ncursor 0 4\n");
  run = replay("--seed", "\x09\x00\x80");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("shorter than a seed's header"), std::string::npos);
}

TEST(Replay, BeforeLastStopsAtTheLastMarker) {
  ReplayResult run = replay("--rows 1 --before-last END", "one END two END three");
  // The blank before the last marker is replayed too: it is trimmed from the row but counted by
  // the cursor, 12 and not 11.
  EXPECT_EQ(run.out, "one END two\ncursor 0 12\n");
  run = replay("--rows 1 --before-last none", "all of it");
  EXPECT_EQ(run.out, "all of it\ncursor 0 9\n");
}

TEST(Replay, AttributesListRenditionRunsPerRow) {
  ReplayResult run =
      replay("--cols 20 --rows 3 --attributes",
             "\033[1;31mab\033[0m c\033[4;44md\033[m\r\n\033[7m   \033[0;32;45mx\033[m\033[?25l");
  EXPECT_EQ(run.status, 0);
  // Cells in the default rendition, such as columns 2 and 3 of row 0, are not listed, and a row
  // without any other gets no line.
  EXPECT_EQ(run.out,
            "ab cd\n   x\n\ncursor 1 4\nrenditions\nscreen primary, cursor hidden\n"
            "0: 0-1 fg=bright-red bold; 4 bg=blue underline\n"
            "1: 0-2 reverse; 3 fg=green bg=magenta\n");
  // Without the option the output is the screen and cursor alone.
  run = replay("--cols 20 --rows 1", "\033[1mab");
  EXPECT_EQ(run.out, "ab\ncursor 0 2\n");
}

// The kept screen of a recording is what the tool prints for it.
TEST(Replay, PrintsTheKeptScreenOfARecording) {
  std::string seed =
      slurp(std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_interpreter/rec_vim");
  // The single quotes carry the marker's escape byte, bracket and question mark through the shell
  // unchanged.
  ReplayResult run = replay("--seed --scrollback --attributes --before-last '\033[?1049l'", seed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, slurp(std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/screens/rec_vim"));
}

TEST(Replay, UsageErrorsExit2) {
  for (const char* options :
       {"--cols 0", "--cols 201", "--rows x", "--bogus", "--rows", "--before-last"}) {
    SCOPED_TRACE(options);
    ReplayResult run = replay(options, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: orvex-replay"), std::string::npos);
  }
  // The helper appends an input file to whatever it is given, so a run without arguments needs its
  // own command.
  std::string command = std::string("'") + ORVEX_REPLAY + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
