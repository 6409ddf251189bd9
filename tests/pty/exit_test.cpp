// How the terminal ends: signal and request names, the child's exit with and
// without pause mode, other children, and the window manager's close request.
// gtest comes before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "pty/pty.h"

namespace {

TEST(Names, SignalNames) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},           {SIGQUIT, "SIGQUIT"},
      {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"},         {SIGABRT, "SIGABRT"},
      {SIGFPE, "SIGFPE"},       {SIGKILL, "SIGKILL"},         {SIGBUS, "SIGBUS"},
      {SIGSEGV, "SIGSEGV"},     {SIGSYS, "SIGSYS"},           {SIGPIPE, "SIGPIPE"},
      {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},         {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"},     {SIGCHLD, "SIGCHLD"},         {0, "Unknown signal"},
      {-1, "Unknown signal"},   {SIGWINCH, "Unknown signal"}, {SIGCONT, "Unknown signal"},
      {1000, "Unknown signal"},
  };
  for (const Case& c : cases) EXPECT_STREQ(signal_name(c.number), c.name) << c.number;
}

TEST(Names, RequestNamesFollowTheProtocolNumbering) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {
      {X_CreateWindow, "XCreateWindow"},
      {X_ChangeWindowAttributes, "XChangeWindowAttributes"},
      {X_InternAtom, "XInternAtom"},
      {X_GrabServer, "XGrabServer"},
      {X_OpenFont, "XOpenFont"},
      {X_CreateGC, "XCreateGC"},
      {X_CopyArea, "XCopyArea"},
      {X_FillPoly, "XFillPoly"},
      {X_PolyFillRectangle, "XPolyFillRectangle"},
      {X_ImageText8, "XImageText8"},
      {X_AllocNamedColor, "XAllocNamedColor"},
      {X_QueryExtension, "XQueryExtension"},
      {X_Bell, "XBell"},
      {X_KillClient, "XKillClient"},
      {X_GetModifierMapping, "XGetModifierMapping"},  // 119, the last of the run
      {X_NoOperation, "XNoOperation"},                // 127
      {0, "Unknown"},
      {120, "Unknown"},
      {126, "Unknown"},
      {128, "Unknown"},
      {255, "Unknown"},
      {-3, "Unknown"},
  };
  for (const Case& c : cases) EXPECT_STREQ(x_request_name(c.code), c.name) << c.code;
}

// Waits until the process has ended, leaving it unreaped.
bool wait_until_ended(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return true;
    usleep(2000);
  }
  return false;
}

pid_t fork_exiting_child() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  return pid;
}

TEST(ChildExit, PauseModeShowsTheMessageAndWaitsForAKey) {
  reset_terminal(80, 24);
  feed("hello");
  opt_flags |= OPT_PAUSE;
  exit_on_key = 0;
  child_pid = fork_exiting_child();
  ASSERT_GT(child_pid, 0);
  ASSERT_TRUE(wait_until_ended(child_pid));
  on_child_exit(SIGCHLD);
  handle_child_exit();
  EXPECT_EQ(waitpid(child_pid, nullptr, WNOHANG), -1);  // reaped
  // The prompt waits until the loop has read the child's last output.
  EXPECT_EQ(pause_prompt_due, 1);
  EXPECT_EQ(row_text(1), "");
  show_pause_prompt();
  EXPECT_EQ(row_text(0), "hello");
  EXPECT_EQ(row_text(1), "Press any key to exit Orvex....");
  EXPECT_EQ(exit_on_key, 1);
  EXPECT_EQ(pause_prompt_due, 0);
  exit_on_key = 0;
  opt_flags &= ~OPT_PAUSE;
}

TEST(ChildExitDeathTest, WithoutPauseTheTerminalEndsWithStatusZero) {
  EXPECT_EXIT(
      {
        opt_flags = OPT_SCROLLBAR;
        child_pid = fork_exiting_child();
        wait_until_ended(child_pid);
        on_child_exit(SIGCHLD);
        handle_child_exit();
        _exit(42);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ChildExitDeathTest, AnotherChildEndingDoesNotEndTheTerminal) {
  EXPECT_EXIT(
      {
        opt_flags = OPT_SCROLLBAR;
        int hold[2];
        if (pipe(hold) != 0) _exit(1);
        pid_t terminal_child = fork();
        if (terminal_child == 0) {
          char byte;
          close(hold[1]);
          while (read(hold[0], &byte, 1) < 0) {
          }
          _exit(0);
        }
        close(hold[0]);
        child_pid = terminal_child;
        pid_t other = fork_exiting_child();
        wait_until_ended(other);
        on_child_exit(SIGCHLD);
        handle_child_exit();  // reaps the other child and goes on
        if (waitpid(other, nullptr, WNOHANG) != -1) _exit(2);
        if (waitpid(terminal_child, nullptr, WNOHANG) != 0) _exit(3);
        close(hold[1]);
        waitpid(terminal_child, nullptr, 0);
        _exit(42);
      },
      ::testing::ExitedWithCode(42), "");
}

// The handler only records the first signal and wakes the wait; the loop's
// step reports it and ends through exit, so that the exit handlers run.
TEST(TerminalSignalDeathTest, RecordedByTheHandlerEndedByTheLoop) {
  EXPECT_EXIT(
      {
        prepare_terminal_signals();
        atexit([] { std::fputs("exit handlers ran\n", stderr); });
        on_terminal_signal(SIGTERM);
        on_terminal_signal(SIGINT);  // the first one counts
        if (terminal_signal_pending != SIGTERM) _exit(2);
        pollfd wake = {};
        wake.fd = signal_wake_fd;
        wake.events = POLLIN;
        if (poll(&wake, 1, 0) != 1) _exit(3);
        end_on_terminal_signal();
        _exit(4);
      },
      ::testing::ExitedWithCode(SIGTERM),
      "Orvex:  Received terminal signal SIGTERM \\(15\\)\nexit handlers ran\n");
}

// A loop that cannot get to its next step (stopped inside Xlib, say) still
// ends within about a second, with the message and the signal's status.
TEST(TerminalSignalDeathTest, AStuckLoopStillEndsSoon) {
  {
    const int number = SIGQUIT;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          prepare_terminal_signals();
          struct sigaction action = {};
          action.sa_handler = on_terminal_signal;
          sigemptyset(&action.sa_mask);
          sigaction(number, &action, nullptr);
          raise(number);
          for (;;) pause();
        },
        ::testing::ExitedWithCode(number),
        std::string("^Orvex:  Received terminal signal ") + signal_name(number) + " \\(" +
            std::to_string(number) + "\\)\n$");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  }
}

// An alarm that no terminal signal armed comes from outside: it keeps the
// default action, instead of passing for a clean exit with status 0.
TEST(TerminalSignalDeathTest, AnAlarmFromOutsideKillsAsBefore) {
  EXPECT_EXIT(
      {
        prepare_terminal_signals();
        raise(SIGALRM);
        _exit(2);
      },
      ::testing::KilledBySignal(SIGALRM), "^$");
}

TEST(CloseRequest, HangsUpTheChildsProcessGroup) {
  struct Case {
    int format;
    long atom;
    Window window;
    bool hangup;
  };
  const Atom delete_atom = 321;
  const Window top = 77;
  const Case cases[] = {
      {32, static_cast<long>(delete_atom), top, true},
      {8, static_cast<long>(delete_atom), top, false},
      {32, 322, top, false},
      {32, static_cast<long>(delete_atom), 78, false},  // not one of ours
  };
  wm_delete_atom = delete_atom;
  win_state.parent_window = top;
  for (const Case& c : cases) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setpgid(0, 0);
      signal(SIGHUP, SIG_DFL);
      for (;;) pause();
    }
    setpgid(pid, pid);
    child_pid = pid;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.format = c.format;
    event.xclient.window = c.window;
    event.xclient.data.l[0] = c.atom;
    dispatch_x_event(&event);
    // A pending hang-up is delivered before the later, higher-numbered signal.
    kill(pid, SIGUSR1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.hangup ? SIGHUP : SIGUSR1) << "format " << c.format;
  }
  wm_delete_atom = None;
  win_state.parent_window = None;
}

TEST(CloseRequestDeathTest, WithoutAChildNothingIsSignalled) {
  EXPECT_EXIT(
      {
        setpgid(0, 0);  // a group of its own, so that a stray hang-up stays here
        signal(SIGHUP, SIG_DFL);
        child_pid = 0;
        wm_delete_atom = 321;
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 321;
        dispatch_x_event(&event);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Another client destroying the top-level window hangs up the child as the
// close request does; the windows are forgotten, the failures of requests
// already on their way to them are expected and not reported, and once the
// child has gone the terminal ends even in pause mode, which no key can end
// without a window.
TEST(WindowDestroyedDeathTest, HangsUpTheChildAndEndsWhenItHasGone) {
  EXPECT_EXIT(
      {
        const Window top = 77;
        const Window text = 78;
        win_state.parent_window = top;
        win_state.text_window = text;
        opt_flags = OPT_SCROLLBAR | OPT_PAUSE;
        pid_t pid = fork();
        if (pid == 0) {
          setpgid(0, 0);
          signal(SIGHUP, SIG_DFL);
          for (;;) pause();
        }
        setpgid(pid, pid);
        child_pid = pid;
        XEvent other = {};
        other.xdestroywindow.type = DestroyNotify;
        other.xdestroywindow.event = 90;
        other.xdestroywindow.window = 90;  // not ours: nothing happens
        dispatch_x_event(&other);
        if (win_state.parent_window != top) _exit(2);
        XEvent event = {};
        event.xdestroywindow.type = DestroyNotify;
        event.xdestroywindow.event = top;
        event.xdestroywindow.window = top;
        dispatch_x_event(&event);
        if (win_state.parent_window != None || win_state.text_window != None) _exit(3);
        for (Window gone : std::initializer_list<Window>{top, text}) {
          XErrorEvent error = {};
          error.type = 0;
          error.error_code = gone == top ? BadWindow : BadDrawable;
          error.resourceid = gone;
          error.request_code = 62;
          on_x_error(nullptr, &error);  // silent: it would need the display to report
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status) || WTERMSIG(status) != SIGHUP)
          _exit(4);
        // The reaped child is gone already: stand in one that ends now.
        child_pid = fork_exiting_child();
        wait_until_ended(child_pid);
        on_child_exit(SIGCHLD);
        handle_child_exit();
        _exit(5);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
