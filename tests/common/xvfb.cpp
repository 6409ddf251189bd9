// The test X server and the orvex runner: a free display number, Xvfb started
// and confirmed with bounded waits, the binary run with captured standard
// error, and every process ended and reaped.
#include "xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

// Starts child processes with fork and exec and follows them through pipes and waitpid, with
// steady-clock deadlines around the waits. The X server reports over a pipe that it is ready, a
// client connection confirms it, and tests then reach it by the stored display name. For the
// tested binary, start records the pid and a non-blocking pipe end, running may reap the process
// early, and wait drains, reaps and reports. Both runners build the child's environment before
// forking, and a reaped pid is cleared or flagged so that a reused number is not signalled.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

inline constexpr int SERVER_START_MS = 15000;
inline constexpr int SERVER_STOP_MS = 5000;
inline constexpr int DISPLAY_ATTEMPTS = 20;

// Clamped at zero because poll takes a negative timeout as waiting forever. Less than a whole
// millisecond left already counts as zero.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Ends a process: a polite signal first, then SIGKILL after grace_ms.
int end_process(pid_t pid, int grace_ms) {
  int status = 0;
  // A process that has already ended is only reaped; a signal sent after that could hit a stranger
  // with the same pid.
  if (waitpid(pid, &status, WNOHANG) == pid) return status;
  kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
  while (remaining_ms(deadline) > 0) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  // SIGKILL also ends a process that is stopped or ignores SIGTERM, so the blocking waitpid below
  // returns.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

void redirect(int fd, const char* path, int flags) {
  int opened = open(path, flags);
  // When fd was closed, open may return that very number, and closing it would undo the
  // redirection. If open fails, fd stays as it was.
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

// The test process's environment with the changes applied in order.
std::vector<std::string> environment_with(const EnvChanges& env) {
  std::vector<std::string> strings;
  for (char** e = environ; *e != nullptr; e++) {
    std::string entry = *e;
    bool changed = false;
    // The name is compared with its equals sign, so a change of LANG drops LANG=de but keeps
    // LANGUAGE=de.
    for (const auto& change : env)
      if (entry.compare(0, change.first.size() + 1, change.first + "=") == 0) changed = true;
    if (!changed) strings.push_back(entry);
  }
  // A later change of the same variable wins, unsetting included.
  for (size_t i = 0; i < env.size(); i++) {
    bool replaced = false;
    // With LANG=C followed by LANG=de only the second is added; if the last change has no value,
    // nothing is added.
    for (size_t j = i + 1; j < env.size(); j++) replaced = replaced || env[j].first == env[i].first;
    if (!replaced && env[i].second) strings.push_back(env[i].first + "=" + *env[i].second);
  }
  return strings;
}

}  // namespace

// The answer holds only for the moment of the check, since nothing is reserved; XvfbServer::start
// copes with a number taken meanwhile by trying a later one.
int free_display_number(int first) {
  for (int n = first;; n++) {
    std::string num = std::to_string(n);
    if (!exists("/tmp/.X11-unix/X" + num) && !exists("/tmp/.X" + num + "-lock")) return n;
  }
}

bool XvfbServer::start(int depth, const std::vector<std::string>& extra) {
  stop();
  int number = free_display_number();
  for (int attempt = 0; attempt < DISPLAY_ATTEMPTS;
       attempt++, number = free_display_number(number + 1)) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    std::string display = ":" + std::to_string(number);
    std::string screen = "1024x768x" + std::to_string(depth);
    std::string ready_fd = std::to_string(ready[1]);
    pid_t pid = fork();
    if (pid < 0) {
      close(ready[0]);
      close(ready[1]);
      return false;
    }
    if (pid == 0) {
      // The server ends with the test process, even when that dies.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(ready[0]);
      redirect(0, "/dev/null", O_RDONLY);
      redirect(1, "/dev/null", O_WRONLY);
      redirect(2, "/dev/null", O_WRONLY);
      // -noreset: a server that resets when its last client leaves refuses
      // the next test's connection for a moment.
      std::vector<const char*> argv = {"Xvfb",       display.c_str(), "-nolisten", "tcp",
                                       "-noreset",   "-screen",       "0",         screen.c_str(),
                                       "-displayfd", ready_fd.c_str()};
      for (const std::string& a : extra) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execvp("Xvfb", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    // While the parent held this copy open, read would see no end of file when the server dies.
    close(ready[1]);
    // Xvfb writes its display number once it accepts connections; a server
    // that dies (the number was taken meanwhile) closes the pipe instead.
    std::string said;
    auto deadline = Clock::now() + std::chrono::milliseconds(SERVER_START_MS);
    while (said.find('\n') == std::string::npos && remaining_ms(deadline) > 0) {
      pollfd p = {ready[0], POLLIN, 0};
      if (poll(&p, 1, remaining_ms(deadline)) <= 0) continue;
      char buffer[32];
      ssize_t n = read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<size_t>(n));
    }
    close(ready[0]);
    // Without a full line the server has died or run out of time; end_process covers both before
    // the next number is tried.
    if (said.find('\n') == std::string::npos) {
      end_process(pid, SERVER_STOP_MS);
      continue;
    }
    Display* probe = XOpenDisplay(display.c_str());
    if (probe == nullptr) {
      end_process(pid, SERVER_STOP_MS);
      continue;
    }
    XCloseDisplay(probe);
    pid_ = pid;
    display_ = display;
    return true;
  }
  return false;
}

void XvfbServer::stop() {
  if (pid_ > 0) end_process(pid_, SERVER_STOP_MS);
  pid_ = -1;
  display_.clear();
}

OrvexProcess::~OrvexProcess() {
  // Once running has reaped the process, its pid may belong to another one, hence the check of
  // reaped_.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (err_fd_ >= 0) close(err_fd_);
}

bool OrvexProcess::start(const std::string& binary, const std::vector<std::string>& args,
                         const EnvChanges& env, bool own_group) {
  int err[2];
  if (pipe(err) != 0) return false;
  // The terminal's locale is the test's to choose: the plain C locale unless
  // the test names another, whatever the machine running the tests has.
  EnvChanges changes = {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C"}};
  // Appended after the defaults, so the test's own value wins in environment_with. LC_ALL and
  // LC_CTYPE are unset above because they outrank LANG.
  changes.insert(changes.end(), env.begin(), env.end());
  std::vector<std::string> strings = environment_with(changes);
  std::vector<char*> envp, argv;
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = binary;
  argv.push_back(path.data());
  std::vector<std::string> arg_copies = args;
  for (std::string& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(err[0]);
    close(err[1]);
    return false;
  }
  if (pid == 0) {
    // Set in the child and again in the parent, so the group exists whichever runs first; a late
    // call in the parent fails without effect.
    if (own_group) setpgid(0, 0);
    close(err[0]);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, "/dev/null", O_WRONLY);
    dup2(err[1], 2);
    if (err[1] != 2) close(err[1]);
    // Ignored signals stay ignored across exec, so the settings inherited from the test process
    // are undone here.
    for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGPIPE}) signal(number, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (own_group) setpgid(pid, pid);
  close(err[1]);
  // Lets the read loop in wait stop at an empty pipe instead of blocking.
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  err_fd_ = err[0];
  err_.clear();
  return true;
}

ProcessResult OrvexProcess::wait(int timeout_ms) {
  ProcessResult result;
  // Nothing was started or it was already waited for: exited stays false and exit_status -1.
  if (pid_ <= 0) return result;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  bool ended = false;
  // Standard error is drained while waiting so that a full pipe never stalls it.
  for (;;) {
    char buffer[4096];
    ssize_t n;
    while (err_fd_ >= 0 && (n = read(err_fd_, buffer, sizeof buffer)) > 0)
      err_.append(buffer, static_cast<size_t>(n));
    if (ended) break;
    // running has already reaped the process, so waitpid could not give the status again. The loop
    // turns once more to drain what was written last.
    if (reaped_) {
      status = status_;
      ended = true;
      continue;
    }
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended = true;
      continue;  // one more drain
    }
    // Checked after waitpid, so even with a timeout of 0 a process that has already ended is
    // reported as ended.
    if (remaining_ms(deadline) == 0) {
      result.timed_out = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      ended = true;
      continue;
    }
    pollfd p = {err_fd_, POLLIN, 0};
    poll(&p, 1, 10);
  }
  pid_ = -1;
  reaped_ = false;
  if (WIFEXITED(status)) {
    result.exited = !result.timed_out;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.err = err_;
  return result;
}

bool OrvexProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  // Reaps the process when it has ended, so the status must be kept in status_ for wait.
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
  reaped_ = true;
  return false;
}

ProcessResult run_orvex(const std::string& binary, const std::vector<std::string>& args,
                        const EnvChanges& env, int timeout_ms, bool own_group) {
  OrvexProcess process;
  // A failed pipe or fork gives the default result, with neither exited nor timed_out set. A
  // binary that cannot be executed shows up as exit status 127 instead.
  if (!process.start(binary, args, env, own_group)) return ProcessResult{};
  return process.wait(timeout_ms);
}

std::string run_tool(const std::vector<std::string>& argv, const EnvChanges& env, int timeout_ms) {
  if (argv.empty()) return "";
  int out[2];
  if (pipe(out) != 0) return "";
  std::vector<std::string> strings = environment_with(env);
  std::vector<std::string> args = argv;
  std::vector<char*> envp, arg_pointers;
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (std::string& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return "";
  }
  if (pid == 0) {
    close(out[0]);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(2, "/dev/null", O_WRONLY);
    dup2(out[1], 1);
    if (out[1] != 1) close(out[1]);
    // execvp takes both the environment and PATH from here, so a PATH in env also decides which
    // program is found.
    environ = envp.data();
    execvp(arg_pointers[0], arg_pointers.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  bool overran = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p = {out[0], POLLIN, 0};
    int left = remaining_ms(deadline);
    if (left == 0) {
      overran = true;
      break;
    }
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  // Output ends a moment before the process does.
  int status = 0;
  bool ended = false;
  while (!overran && !ended) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && remaining_ms(deadline) == 0) overran = true;
    if (!ended) usleep(2000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Partial output and the output of a failing program are dropped, so an empty answer may also
  // mean a non-zero exit status.
  if (overran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool wait_for_file_text(const std::string& path, const std::string& marker, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The file is read from its start each time, so a marker written in two pieces is still found.
    // One look is taken even with a timeout of 0.
    if (read_file(path).find(marker) != std::string::npos) return true;
    if (remaining_ms(deadline) == 0) return false;
    usleep(20000);
  }
}
