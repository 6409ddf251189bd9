// The pseudo-terminal and the child on its slave side: opening the master,
// the child's signals, environment, controlling tty, modes and window size,
// and the start of the shell or the given command.
#include "pty/pty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/ttydefaults.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "menubar/menubar.h"
#include "scrollbar/scrollbar.h"
#include "support/effects.h"
#include "support/misc.h"
#include "term/term.h"

int pty_fd = -1;
pid_t child_pid = 0;
int display_fd = -1;
int fd_limit = 64;
char pty_name[PTY_NAME_SIZE] = {};
char tty_name[PTY_NAME_SIZE] = {};
struct stat tty_stat = {};
unsigned char meta_prefix = 0x1B;
Atom wm_delete_atom = None;

namespace {

inline constexpr int FALLBACK_FD_LIMIT = 64;
// The most descriptors the last-resort close loop visits.
inline constexpr int FD_LOOP_LIMIT = 65536;
inline constexpr unsigned FAILED_EXEC_PAUSE_SECONDS = 3;
// The child's local modes.  Beside the classic set, IEXTEN: without it the
// line discipline has no word erase (^W) and no literal next (^V); ECHOCTL
// and ECHOKE echo control characters as ^C and erase a killed line on the
// screen, as a desktop's terminals do.
inline constexpr tcflag_t CHILD_LOCAL_FLAGS =
    ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;

int query_fd_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return FALLBACK_FD_LIMIT;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
    return INT_MAX;
  return static_cast<int>(limit.rlim_cur);
}

void set_handler(int number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // While one handler runs the others wait: each records without being
  // interrupted by another.
  sigemptyset(&action.sa_mask);
  for (int blocked : {SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) sigaddset(&action.sa_mask, blocked);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

// Closes every descriptor except keep; close_range keeps this fast even with
// a descriptor limit of a million.
void close_all_but(int keep) {
  bool done = true;
  if (keep > 0 && close_range(0, static_cast<unsigned>(keep) - 1, 0) != 0) done = false;
  if (done && close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) != 0) done = false;
  if (done) return;
  // Without close_range the open descriptors are listed by the system: a
  // loop up to an unlimited descriptor limit would take billions of calls.
  if (DIR* dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    int open_fds[1024];
    int count = 0;
    bool more = true;
    while (more) {
      more = false;
      count = 0;
      rewinddir(dir);
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int fd = atoi(entry->d_name);
        if (fd == keep || fd == own) continue;
        if (count == 1024) {
          more = true;
          break;
        }
        open_fds[count++] = fd;
      }
      for (int i = 0; i < count; i++) close(open_fds[i]);
    }
    closedir(dir);
    return;
  }
  int limit = fd_limit > 0 && fd_limit < FD_LOOP_LIMIT ? fd_limit : FD_LOOP_LIMIT;
  for (int fd = 0; fd < limit; fd++)
    if (fd != keep) close(fd);
}

// Runs in the child after the fork; never returns.
[[noreturn]] void run_child(char** argv, const struct termios& modes, pid_t parent) {
  // Signals first: the parent's handlers must not run in the child.
  signal(SIGHUP, SIG_IGN);
  for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) signal(number, SIG_DFL);
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);

  remove_env_var("LINES=");
  remove_env_var("COLUMNS=");
  remove_env_var("TERMCAP=");

  // A new session, whose controlling terminal becomes the slave; its process
  // group id is the child's pid, which the parent signals as -child_pid.
  setsid();
  open_pty_slave();

  tcsetattr(0, TCSANOW, &modes);
  if (opt_flags & OPT_CONSOLE) {
    int on = 1;
    ioctl(0, TIOCCONS, &on);
  }
  send_window_size(0);
  signal(SIGHUP, SIG_DFL);

  for (int number :
       {SIGINT, SIGQUIT, SIGCHLD, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGSYS, SIGALRM})
    signal(number, SIG_DFL);

  // A failed change leaves the child where the configuration search left it.
  if (initial_cwd[0] != 0 && chdir(initial_cwd) != 0) errno = 0;

  if (argv != nullptr && argv[0] != nullptr) {
    execvp(argv[0], argv);
    report_error("execvp() failed, cannot execute \"%s\": %s", argv[0], std::strerror(errno));
  } else {
    const char* shell = std::getenv("X11SHELL");
    if (shell == nullptr) shell = std::getenv("SHELL");
    if (shell == nullptr) shell = std::getenv("OS2_SHELL");
    if (shell == nullptr) shell = "/bin/sh";
    char* shell_argv[2] = {const_cast<char*>(path_basename(shell)), nullptr};
    execvp(shell, shell_argv);
    report_error("execlp() failed, cannot execute \"%s\": %s", shell, std::strerror(errno));
  }

  // Give the user time to read the message, then end the terminal.  Only a
  // parent that is still ours is signalled: after its death getppid() names
  // another process, and kill(-1) would reach every process.  A parent that
  // leads no process group is signalled by its pid.
  sleep(FAILED_EXEC_PAUSE_SECONDS);
  if (getppid() == parent && kill(-parent, SIGTERM) != 0) kill(parent, SIGTERM);
  // _exit: the exit handlers belong to the parent and would talk to its X
  // connection.
  _exit(1);
}

}  // namespace

int open_pty_master() {
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) {
    report_error("Can't open pseudo-tty -- %s", std::strerror(errno));
    return -1;
  }
  int err = 0;
  if (grantpt(fd) != 0 || unlockpt(fd) != 0)
    err = errno;
  else
    err = ptsname_r(fd, tty_name, sizeof tty_name);
  if (err != 0) {
    tty_name[0] = 0;
    close(fd);
    report_error("Can't open pseudo-tty -- %s", std::strerror(err));
    return -1;
  }
  std::snprintf(pty_name, sizeof pty_name, "%s", "/dev/ptmx");
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return fd;
}

int open_pty_slave() {
  // Opened without O_NOCTTY by a session leader, the slave becomes the
  // controlling terminal; TIOCSCTTY says so explicitly.  Its permissions stay
  // as grantpt set them (owner read-write, group tty write).
  int fd = open(tty_name, O_RDWR);
  if (fd < 0) {
    report_error("can't open slave tty %s -- %s", tty_name, std::strerror(errno));
    _exit(1);
  }
  ioctl(fd, TIOCSCTTY, 0);
  close_all_but(fd);
  for (int target = 0; target <= 2; target++)
    if (fd != target) dup2(fd, target);
  if (fd > 2) close(fd);
  return 0;
}

void prepare_tty_modes(struct termios* modes) {
  if (tcgetattr(0, modes) != 0) {
    std::memset(modes, 0, sizeof *modes);
    modes->c_iflag = ICRNL | IXON;
    modes->c_oflag = OPOST | ONLCR | TAB3;
    modes->c_cflag = CS8 | CREAD | PARENB | HUPCL;
    cfsetispeed(modes, B9600);
    cfsetospeed(modes, B9600);
    modes->c_lflag = CHILD_LOCAL_FLAGS;
#if defined(__linux__)
    modes->c_line = 0;
#endif
    modes->c_cc[VINTR] = 0x03;
    modes->c_cc[VQUIT] = 0x1C;
    modes->c_cc[VERASE] = 0x7F;
    modes->c_cc[VKILL] = 0x15;
    modes->c_cc[VEOF] = 0x04;
    modes->c_cc[VEOL] = 0;
    // The characters a POSIX line discipline has beyond the six above take the
    // system's defaults, so that suspend, flow control and raw reads work.
    modes->c_cc[VSTART] = CSTART;
    modes->c_cc[VSTOP] = CSTOP;
    modes->c_cc[VSUSP] = CSUSP;
    modes->c_cc[VWERASE] = CWERASE;
    modes->c_cc[VLNEXT] = CLNEXT;
    modes->c_cc[VREPRINT] = CRPRNT;
    modes->c_cc[VDISCARD] = CDISCARD;
    modes->c_cc[VMIN] = CMIN;
    modes->c_cc[VTIME] = CTIME;
  }
  modes->c_iflag = ICRNL | IXON;
  // A UTF-8 line discipline erases a whole character, not its last byte.
  if (utf8_locale) modes->c_iflag |= IUTF8;
  modes->c_oflag = OPOST | ONLCR;
  modes->c_lflag = CHILD_LOCAL_FLAGS;
  // The erase character is the byte BackSpace sends, whatever the tty we
  // were started from uses: with DEL there, BackSpace would not erase here.
  modes->c_cc[VERASE] = BACKSPACE_BYTE;
  if (modes->c_cc[VERASE] == 0x08)
    private_modes |= MODE_BACKSPACE;
  else
    private_modes &= ~MODE_BACKSPACE;
}

int spawn_child(char** argv) {
  int fd = open_pty_master();
  if (fd < 0) return -1;

  if (stat(tty_name, &tty_stat) != 0) tty_stat = {};
  static bool exit_handler_registered = false;
  if (!exit_handler_registered) {
    atexit(cleanup_at_exit);
    exit_handler_registered = true;
  }

  struct termios modes;
  prepare_tty_modes(&modes);

  saved_private_modes |= private_modes & MODE_BACKSPACE;
  if (scrollbar.state != SB_HIDDEN) {
    private_modes |= MODE_SCROLLBAR;
    saved_private_modes |= MODE_SCROLLBAR;
  }
  if (menubar_visible) {
    private_modes |= MODE_MENUBAR;
    saved_private_modes |= MODE_MENUBAR;
  }

  // The parent's handlers are in place before the fork, so that a child that
  // ends at once is still noticed; the signals stay blocked until each side
  // has its own dispositions.
  sigset_t block, previous;
  sigemptyset(&block);
  for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) sigaddset(&block, number);
  sigprocmask(SIG_BLOCK, &block, &previous);
  prepare_terminal_signals();
  set_handler(SIGHUP, SIG_IGN);
  set_handler(SIGINT, on_terminal_signal);
  set_handler(SIGQUIT, on_terminal_signal);
  set_handler(SIGTERM, on_terminal_signal);
  set_handler(SIGCHLD, on_child_exit);

  pid_t parent = getpid();
  std::fflush(nullptr);
  if (effect_log != nullptr)
    record_process_start(argv != nullptr && argv[0] != nullptr ? argv[0] : "shell");
  pid_t pid = fork();
  if (pid == 0) run_child(argv, modes, parent);
  int fork_errno = errno;
  // The child-exit signal stays blocked: the input wait lets it through.
  sigaddset(&previous, SIGCHLD);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    close(fd);
    report_error("fork(): %s", std::strerror(fork_errno));
    return -1;
  }
  child_pid = pid;
  return fd;
}

void start_child(char** argv) {
  if (dpy != nullptr) {
    wm_delete_atom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    if (win_state.parent_window != None)
      XSetWMProtocols(dpy, win_state.parent_window, &wm_delete_atom, 1);
  }
  fd_limit = query_fd_limit();
  meta_prefix = (opt_flags & OPT_META8) ? 0x80 : 0x1B;
  display_fd = dpy != nullptr ? ConnectionNumber(dpy) : -1;
  input_ptr = input_end = input_buffer;
  pty_fd = spawn_child(argv);
  if (pty_fd < 0) {
    report_error("aborting");
    exit(1);
  }
}

void send_window_size(int fd) {
  if (fd < 0) return;
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(win_state.nrow > 0 ? win_state.nrow : 0);
  size.ws_col = static_cast<unsigned short>(win_state.ncol > 0 ? win_state.ncol : 0);
  ioctl(fd, TIOCSWINSZ, &size);
}

void resize_pty() { send_window_size(pty_fd); }
