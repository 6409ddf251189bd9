// An X server of the test's own on a free display number, and a runner for
// the orvex binary with its arguments and environment; every wait is bounded
// and every process started here is ended by its owner.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A display number with neither a socket nor a lock file, from first on.
int free_display_number(int first = 60);

class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { stop(); }

  // Starts Xvfb on a free display, with the further arguments given, and
  // waits until it accepts connections; false when no server could be started.
  bool start(int depth = 24, const std::vector<std::string>& extra = {});
  void stop();
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }  // to stop and continue the server

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Environment changes for a child: a value sets the variable, none unsets it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProcessResult {
  bool exited = false;  // ended normally (exit_status is valid)
  int exit_status = -1;
  int signal = 0;          // the signal that ended it, if any
  bool timed_out = false;  // still running at the deadline, then killed
  std::string err;         // everything it wrote to standard error
};

// One run of a binary (the tests pass ORVEX_BINARY) with standard input and output on /dev/null and
// standard error captured.
class OrvexProcess {
 public:
  OrvexProcess() = default;
  OrvexProcess(const OrvexProcess&) = delete;
  OrvexProcess& operator=(const OrvexProcess&) = delete;
  ~OrvexProcess();

  // own_group: the process leads its own process group, as a shell with job
  // control would start it.
  bool start(const std::string& binary, const std::vector<std::string>& args, const EnvChanges& env,
             bool own_group = true);
  // Waits at most timeout_ms for the end, killing the process when overdue.
  ProcessResult wait(int timeout_ms);
  // Whether the process has not ended yet (an end found here is kept for wait).
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string err_;
  bool reaped_ = false;
  int status_ = 0;
};

ProcessResult run_orvex(const std::string& binary, const std::vector<std::string>& args,
                        const EnvChanges& env, int timeout_ms, bool own_group = true);

// Runs a program found along PATH with standard output captured and returns
// that output; empty when it could not run or was still running after
// timeout_ms (it is killed then).
std::string run_tool(const std::vector<std::string>& argv, const EnvChanges& env, int timeout_ms);

// Waits at most timeout_ms until the file exists and contains marker.
bool wait_for_file_text(const std::string& path, const std::string& marker, int timeout_ms);
std::string read_file(const std::string& path);
