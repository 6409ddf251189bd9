// The pty and the child on a real pseudo-terminal: terminal modes, backspace
// mode, the child's window size, environment, descriptors, session and shell,
// and a command that cannot be executed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "menubar/menubar.h"
#include "pty/pty.h"
#include "scrollbar/scrollbar.h"
#include "term/term.h"

// Drives the pty code from both ends of real pseudo-terminals: the modes are checked in the
// termios struct that prepare_tty_modes fills, and a spawned child is judged by what it prints on
// the master. The program's globals are the inputs and some of the results, so tests set
// private_modes, win_state, utf8_locale and the like before the call and read child_pid or
// saved_private_modes after it. A spawn test usually starts a child, reads up to a marker, reaps
// the child and then closes the master. Reads and reaping work against deadlines, so a stuck child
// becomes a failure instead of a hang.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". Less than a whole
// millisecond left also counts as time up.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads fd until the text contains marker, the other side closes, or the time
// is up; returns everything read.
std::string read_until(int fd, const std::string& marker, int timeout_ms) {
  std::string text;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // An empty marker means "read until the other side closes". It needs its own test because
  // find("") matches at position 0 and would end the loop before the first read.
  while (marker.empty() || text.find(marker) == std::string::npos) {
    int left = remaining_ms(deadline);
    if (left == 0) break;
    pollfd p = {fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline alone decides
    // whether to stop.
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // On Linux a master whose last slave has closed fails with EIO instead of returning 0, so
    // errors other than the two transient ones count as the end of the text.
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      break;
  }
  return text;
}

// Waits for a child to end, killing it when it overstays; returns the status.
int reap(pid_t pid, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  // With WNOHANG, 0 means the child is still running; its pid or an error ends the loop.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (remaining_ms(deadline) == 0) {
      // SIGKILL cannot be caught or ignored, so the blocking wait that follows is sure to collect
      // the child. The failure recorded is not fatal, and the caller still gets a status and can
      // clean up.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "process " << pid << " did not end in time";
      return status;
    }
    usleep(5000);
  }
  return status;
}

// Standard input replaced for the lifetime of the object.
class StdinAs {
 public:
  // The original is duplicated in the initialiser, before the body overwrites descriptor 0. The
  // caller keeps ownership of fd and may close it at once, since descriptor 0 is then a reference
  // of its own.
  explicit StdinAs(int fd) : saved_(dup(0)) { dup2(fd, 0); }
  ~StdinAs() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

// A master and slave pair open in this process, both closed with the object. O_NOCTTY keeps either
// end from becoming the test's controlling terminal.
struct PtyPair {
  int master = -1, slave = -1;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    // The slave can be opened only after grantpt and unlockpt have run on the master.
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PtyPair() {
    close(slave);
    close(master);
  }
};

// Runs spawn_child with the given argument vector and returns the master.
int spawn(std::vector<const char*> args) {
  // The vector is taken by value so that the null pointer an exec argument list must end with goes
  // into the copy.
  args.push_back(nullptr);
  return spawn_child(const_cast<char**>(args.data()));
}

// Compared for equality, not as a minimum, so a stray flag such as TOSTOP fails the tests as
// surely as a lacking one.
constexpr tcflag_t CHILD_LFLAGS = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;

TEST(TtyModes, BuiltInModesWithoutATerminal) {
  int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  // /dev/null is not a terminal, so no modes can be read from standard input and the built-in ones
  // have to be used.
  StdinAs in(null_fd);
  close(null_fd);
  private_modes = MODE_DEFAULTS | MODE_BACKSPACE;
  // A UTF-8 locale adds only IUTF8.
  for (bool utf8 : {true, false}) {
    utf8_locale = utf8;
    struct termios modes;
    // The filler makes a field that prepare_tty_modes leaves unwritten show up as a wrong value
    // instead of a lucky zero.
    std::memset(&modes, 0xA5, sizeof modes);
    prepare_tty_modes(&modes);
    utf8_locale = false;
    EXPECT_EQ(modes.c_iflag, static_cast<tcflag_t>(ICRNL | IXON | (utf8 ? IUTF8 : 0))) << utf8;
  }
  struct termios modes;
  std::memset(&modes, 0xA5, sizeof modes);
  prepare_tty_modes(&modes);
  EXPECT_EQ(modes.c_iflag, static_cast<tcflag_t>(ICRNL | IXON));
  EXPECT_EQ(modes.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));  // no tab expansion
  // The extensions that give word erase and literal next, and the echo of
  // control characters and killed lines a desktop's terminals have.
  EXPECT_EQ(modes.c_lflag, CHILD_LFLAGS);
  // The character size is a field of several bits, so it is masked and compared whole.
  EXPECT_EQ(modes.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(modes.c_cflag & (CREAD | PARENB | HUPCL),
            static_cast<tcflag_t>(CREAD | PARENB | HUPCL));
  EXPECT_EQ(cfgetospeed(&modes), static_cast<speed_t>(B9600));
  // A control character is its key's code with only the low five bits kept: C is 0x43 and gives
  // 0x03, backslash is 0x5C and gives 0x1C, U is 0x55 and gives 0x15.
  EXPECT_EQ(modes.c_cc[VINTR], 0x03);
  EXPECT_EQ(modes.c_cc[VQUIT], 0x1C);
  // The erase character is the byte BackSpace sends, not the built-in DEL.
  EXPECT_EQ(modes.c_cc[VERASE], 0x08);
  EXPECT_EQ(modes.c_cc[VKILL], 0x15);
  EXPECT_EQ(modes.c_cc[VEOF], 0x04);
  EXPECT_EQ(modes.c_cc[VEOL], 0);
  EXPECT_EQ(modes.c_cc[VMIN], 1);
  EXPECT_NE(private_modes & MODE_BACKSPACE, 0u);
}

// Whatever erase character the terminal we were started from has, the
// child's is the byte the BackSpace key sends, and backspace mode is on.
TEST(TtyModes, ModesFromTheTerminalWithForcedFlagsAndBackspaceErase) {
  // The expected erase byte comes from the key translation itself, so the two cannot drift apart.
  // It must be one byte long because a c_cc entry holds just one.
  KeyResult backspace = translate_keysym(0xFF08 /* BackSpace */, nullptr, 0, 0);
  ASSERT_EQ(backspace.length, 1);
  for (cc_t erase : {cc_t{0x08}, cc_t{0x7F}, cc_t{0x15}}) {
    PtyPair pty;
    ASSERT_GE(pty.slave, 0);
    struct termios own;
    ASSERT_EQ(tcgetattr(pty.slave, &own), 0);
    // The flags set here must be gone from the result and the two cleared below must be back,
    // which shows that they are forced and not copied.
    own.c_iflag |= IGNCR | IXOFF | IUTF8;
    own.c_oflag |= OCRNL;
    own.c_lflag |= TOSTOP | ECHONL;
    own.c_lflag &= ~(IEXTEN | ECHOCTL);
    own.c_cc[VERASE] = erase;
    own.c_cc[VINTR] = 0x05;
    // Differs from the built-in 9600, as 0x05 differs from the built-in interrupt character, so
    // the checks below can tell values read from the terminal from defaults.
    cfsetospeed(&own, B38400);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &own), 0);

    StdinAs in(pty.slave);
    private_modes = MODE_DEFAULTS;
    // IUTF8 follows the child's locale, not the terminal we came from.
    bool utf8 = erase == 0x7F;
    // True only in the 0x7F round. The terminal has IUTF8 set in all three rounds, yet the result
    // may carry it only in that one.
    utf8_locale = utf8;
    struct termios modes;
    prepare_tty_modes(&modes);
    utf8_locale = false;
    EXPECT_EQ(modes.c_iflag, static_cast<tcflag_t>(ICRNL | IXON | (utf8 ? IUTF8 : 0)));
    EXPECT_EQ(modes.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
    EXPECT_EQ(modes.c_lflag, CHILD_LFLAGS);
    // Control flags and the other characters keep what was read.
    EXPECT_EQ(cfgetospeed(&modes), static_cast<speed_t>(B38400));
    EXPECT_EQ(modes.c_cc[VINTR], 0x05);
    EXPECT_EQ(modes.c_cc[VERASE], backspace.bytes[0]) << "erase " << int(erase);
    EXPECT_NE(private_modes & MODE_BACKSPACE, 0u) << "erase " << int(erase);
  }
}

TEST(WindowSize, PassedToThePtyAndIgnoredForNoDescriptor) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  // Two different numbers, so that swapped rows and columns would be noticed.
  win_state.nrow = 37;
  win_state.ncol = 121;
  send_window_size(pty.master);
  struct winsize size = {};
  // The size belongs to the pair, so what was set through the master is read back from the slave.
  ASSERT_EQ(ioctl(pty.slave, TIOCGWINSZ, &size), 0);
  EXPECT_EQ(size.ws_row, 37);
  EXPECT_EQ(size.ws_col, 121);
  EXPECT_EQ(size.ws_xpixel, 0);
  EXPECT_EQ(size.ws_ypixel, 0);
  send_window_size(-1);  // nothing to do, nothing to break
}

// Gives each test /dev/null as standard input, a 24 by 80 window and both bars hidden. The
// replacement is held by pointer because it has to begin in SetUp and end in TearDown.
class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int null_fd = open("/dev/null", O_RDONLY);
    stdin_ = new StdinAs(null_fd);
    close(null_fd);
    win_state.nrow = 24;
    win_state.ncol = 80;
    scrollbar.state = SB_HIDDEN;
    menubar_visible = 0;
    initial_cwd[0] = 0;
  }
  void TearDown() override {
    delete stdin_;
    // A spawn leaves signal handlers in this process, as the SIGTERM report in the FailedExec test
    // shows, so the defaults are put back for the tests that follow.
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
  }
  StdinAs* stdin_ = nullptr;
};

TEST_F(SpawnTest, ChildSeesSizeCleanEnvironmentOwnSessionAndArguments) {
  // These three must be missing in the child, where ${LINES-unset} prints "unset" only for a
  // variable that does not exist. The fourth shows that other variables get through.
  setenv("LINES", "99", 1);
  setenv("COLUMNS", "77", 1);
  setenv("TERMCAP", "xx", 1);
  setenv("ORVEX_TEST_KEEP", "kept", 1);
  int extra = open("/dev/null", O_RDONLY);  // inherited without close-on-exec
  ASSERT_GE(extra, 3);
  char dir_template[] = "/tmp/orvex-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::snprintf(initial_cwd, sizeof initial_cwd, "%s", dir_template);
  win_state.nrow = 33;
  win_state.ncol = 101;

  // Fields 1, 5 and 6 of the stat line are the process, its group and its session. The final read
  // holds the shell until a newline arrives, so the second stty runs only after the test has
  // changed the size.
  std::string script =
      "stty size; "
      "echo \"L=${LINES-unset} C=${COLUMNS-unset} T=${TERMCAP-unset} K=${ORVEX_TEST_KEEP-}\"; "
      "if [ -e /dev/fd/" +
      std::to_string(extra) +
      " ]; then echo extra=open; "
      "else echo extra=closed; fi; "
      "set -- $(cat /proc/$$/stat); echo \"ids=$1/$5/$6\"; "
      "echo \"tty=$(tty)\"; echo \"cwd=$(pwd)\"; "
      "printf '[%s]' \"$0\"; echo; "
      "read line; stty size; echo done";
  int fd = spawn({"/bin/sh", "-c", script.c_str(), "a b"});
  ASSERT_GE(fd, 0);
  pid_t pid = child_pid;
  // The marker is the last thing printed before the script blocks, so everything checked below has
  // arrived by then.
  std::string out = read_until(fd, "[a b]", 5000);

  EXPECT_NE(out.find("33 101\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("L=unset C=unset T=unset K=kept\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("extra=closed"), std::string::npos) << out;
  // Three equal numbers mean that the child leads both its process group and its session.
  std::string ids = std::to_string(pid);
  EXPECT_NE(out.find("ids=" + ids + "/" + ids + "/" + ids), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("tty=") + tty_name + "\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("cwd=") + dir_template + "\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[a b]"), std::string::npos) << out;

  // A new size reaches the running child.
  win_state.nrow = 40;
  win_state.ncol = 120;
  // The size must change before the newline is written, since the newline releases the second
  // stty.
  send_window_size(fd);
  ASSERT_EQ(write(fd, "\n", 1), 1);
  out = read_until(fd, "done", 5000);
  EXPECT_NE(out.find("40 120\r\n"), std::string::npos) << out;

  // grantpt's permissions are left alone: other users may not write to the terminal.
  struct stat now;
  ASSERT_EQ(stat(tty_name, &now), 0);
  EXPECT_EQ(now.st_mode & 0002, 0u) << std::oct << now.st_mode;
  EXPECT_EQ(now.st_mode & 07777, tty_stat.st_mode & 07777);
  // Reaped before the master is closed, because closing it hangs up the terminal and could turn a
  // clean exit into a death by signal.
  int status = reap(pid, 5000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fd);
  close(extra);
  rmdir(dir_template);
  initial_cwd[0] = 0;
  for (const char* name : {"LINES", "COLUMNS", "TERMCAP", "ORVEX_TEST_KEEP"}) unsetenv(name);
}

TEST_F(SpawnTest, OnlyTheFirstOfTwoLinesEntriesIsRemoved) {
  char first[] = "LINES=1";
  char second[] = "LINES=2";
  char path[] = "PATH=/usr/bin:/bin";
  // Built by hand because setenv keeps one entry for a name and could not produce the duplicate.
  // PATH is there so that the shell finds env and grep.
  char* env[] = {first, path, second, nullptr};
  char** saved = environ;
  environ = env;
  int fd = spawn({"/bin/sh", "-c", "env | grep '^LINES='; echo end"});
  environ = saved;
  ASSERT_GE(fd, 0);
  std::string out = read_until(fd, "end", 5000);
  EXPECT_EQ(out, "LINES=2\r\nend\r\n");
  reap(child_pid, 5000);
  close(fd);
}

TEST_F(SpawnTest, ShellChoiceAndItsNameArgument) {
  char dir_template[] = "/tmp/orvex-shells-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  for (const char* name : {"x11sh", "plainsh", "os2sh"})
    ASSERT_EQ(symlink("/bin/sh", (dir + "/" + name).c_str()), 0);
  // A null pointer stands for an unset variable; name is what the shell must report as $0.
  struct Case {
    const char* x11shell;
    const char* shell;
    const char* os2shell;
    const char* name;
  };
  // Each row drops the winner of the row before, which fixes the order of preference down to
  // /bin/sh.
  const Case cases[] = {
      {"x11sh", "plainsh", "os2sh", "x11sh"},
      {nullptr, "plainsh", "os2sh", "plainsh"},
      {nullptr, nullptr, "os2sh", "os2sh"},
      {nullptr, nullptr, nullptr, "sh"},  // /bin/sh
  };
  for (const Case& c : cases) {
    const char* names[] = {"X11SHELL", "SHELL", "OS2_SHELL"};
    const char* values[] = {c.x11shell, c.shell, c.os2shell};
    for (int i = 0; i < 3; i++) {
      if (values[i] != nullptr)
        setenv(names[i], (dir + "/" + values[i]).c_str(), 1);
      else
        unsetenv(names[i]);
    }
    int fd = spawn_child(nullptr);
    ASSERT_GE(fd, 0);
    const char command[] = "echo \"zero=<$0>\"; exit\n";
    ASSERT_EQ(write(fd, command, sizeof command - 1), static_cast<ssize_t>(sizeof command - 1));
    // The terminal echoes the typed command too, but the echo holds a literal $0, so only the
    // shell's own output can match the expanded name.
    std::string expected = std::string("zero=<") + c.name + ">\r\n";
    std::string out = read_until(fd, expected, 5000);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    reap(child_pid, 5000);
    close(fd);
  }
  for (const char* name : {"X11SHELL", "SHELL", "OS2_SHELL"}) unsetenv(name);
  for (const char* name : {"x11sh", "plainsh", "os2sh"}) unlink((dir + "/" + name).c_str());
  rmdir(dir_template);
}

TEST_F(SpawnTest, ShownScrollbarAndMenubarStartAsSetAndSavedModes) {
  struct Case {
    int16_t scrollbar_state;
    int menubar;
    uint32_t set;
  };
  const Case cases[] = {
      {SB_HIDDEN, 0, 0},
      {SB_IDLE, 0, MODE_SCROLLBAR},
      {SB_HIDDEN, 1, MODE_MENUBAR},
      {SB_IDLE, 1, MODE_SCROLLBAR | MODE_MENUBAR},
  };
  for (const Case& c : cases) {
    scrollbar.state = c.scrollbar_state;
    menubar_visible = c.menubar;
    private_modes = MODE_DEFAULTS;
    saved_private_modes = 0;
    int fd = spawn({"true"});
    ASSERT_GE(fd, 0);
    const uint32_t both = MODE_SCROLLBAR | MODE_MENUBAR;
    // Only these two bits are compared, since a spawn may set others, such as the backspace mode.
    EXPECT_EQ(private_modes & both, c.set);
    EXPECT_EQ(saved_private_modes & both, c.set);
    reap(child_pid, 5000);
    close(fd);
  }
  scrollbar.state = SB_HIDDEN;
  menubar_visible = 0;
}

TEST_F(SpawnTest, BackspaceModeIsSaved) {
  PtyPair pty;
  struct termios own;
  ASSERT_EQ(tcgetattr(pty.slave, &own), 0);
  own.c_cc[VERASE] = 0x7F;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &own), 0);
  // Nested over the fixture's replacement. It ends with the test body, before TearDown, so the two
  // are undone in the right order.
  StdinAs in(pty.slave);
  private_modes = MODE_DEFAULTS;
  saved_private_modes = 0;
  int fd = spawn({"/bin/sh", "-c", "stty -a; echo end"});
  ASSERT_GE(fd, 0);
  EXPECT_NE(private_modes & MODE_BACKSPACE, 0u);
  EXPECT_NE(saved_private_modes & MODE_BACKSPACE, 0u);
  std::string out = read_until(fd, "end", 5000);
  // stty writes a control byte as a caret and the byte plus 0x40: 0x08 becomes 0x48, which is H.
  // The DEL set above must not appear.
  EXPECT_NE(out.find("erase = ^H"), std::string::npos) << out;
  reap(child_pid, 5000);
  close(fd);
}

// A child that cannot start its program reports it on the terminal, waits,
// and then ends the terminal with the termination signal, whether or not the
// terminal leads its process group.  Each case runs the terminal side in a
// helper process, since the signal is meant to end it.
TEST(FailedExec, MessageOnTheTerminalThenTerminationOfTheParent) {
  struct Case {
    bool group_leader;
    const char* command;  // NULL: the shell from SHELL
    const char* message;
  };
  const Case cases[] = {
      {true, "/nonexistent/orvex-cmd",
       "Orvex:  execvp() failed, cannot execute \"/nonexistent/orvex-cmd\": No such file or "
       "directory\r\n"},
      {false, "orvex-no-such-command",
       "Orvex:  execvp() failed, cannot execute \"orvex-no-such-command\": No such file or "
       "directory\r\n"},
      {true, nullptr,
       "Orvex:  execlp() failed, cannot execute \"/nonexistent/sh\": No such file or "
       "directory\r\n"},
  };
  struct Helper {
    pid_t pid;
    int out, err;
  };
  // The helpers are all started before any is collected, so their waits overlap instead of adding
  // up.
  std::vector<Helper> helpers;
  for (const Case& c : cases) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    // Empties the stdio buffers first, or the helper would inherit a copy of any pending output
    // and could print it again.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(out[0]);
      close(err[0]);
      dup2(err[1], 2);
      if (c.group_leader) setpgid(0, 0);
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      unsetenv("X11SHELL");
      setenv("SHELL", "/nonexistent/sh", 1);
      const char* argv[] = {c.command, nullptr};
      int fd = spawn_child(c.command != nullptr ? const_cast<char**>(argv) : nullptr);
      if (fd < 0) _exit(98);
      // The text is collected and passed on while the failed child is still waiting, before its
      // signal ends this process.
      std::string text = read_until(fd, "directory\r\n", 6000);
      if (write(out[1], text.data(), text.size()) < 0) _exit(97);
      close(out[1]);
      // Up to 100 sleeps of 0.1 s, about 10 s in all. The exit codes 97 to 99 keep the helper's
      // own failures apart from SIGTERM's 15.
      for (int i = 0; i < 100; i++) usleep(100000);  // the signal ends this
      _exit(99);
    }
    // The write ends are closed before the next fork so that no later helper inherits them; a copy
    // left open would keep the reads below from seeing the end of the text.
    close(out[1]);
    close(err[1]);
    helpers.push_back({pid, out[0], err[0]});
  }
  for (size_t i = 0; i < helpers.size(); i++) {
    std::string shown = read_until(helpers[i].out, "", 12000);
    int status = reap(helpers[i].pid, 12000);
    // Read after the helper has ended, so the report is complete.
    std::string errors = read_until(helpers[i].err, "", 1000);
    EXPECT_EQ(shown, cases[i].message) << "case " << i;
    // The helper must exit with the signal's number as its status; being killed by the signal
    // itself would not pass.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == SIGTERM)
        << "case " << i << " status " << status;
    // The exact match also shows that the exec failure went to the new terminal and not to the
    // helper's standard error.
    EXPECT_EQ(errors, "Orvex:  Received terminal signal SIGTERM (15)\n") << "case " << i;
    close(helpers[i].out);
    close(helpers[i].err);
  }
}

}  // namespace
