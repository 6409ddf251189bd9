// Counters for the benchmark: refreshes with the throttle level at each, drawing
// runs and X requests, printed to standard error at exit.  They cost nothing
// unless ORVEX_BENCH_STATS is set in the environment.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "support/effects.h"

namespace {

constexpr int MAX_LEVEL = 5;           // refresh_screens never passes it
constexpr size_t TRACE_LIMIT = 65536;  // refresh times kept for ORVEX_BENCH_TRACE

int stats_state = -1;  // -1 not yet looked up, 0 off, 1 on
unsigned long refreshes = 0;
unsigned long by_level[MAX_LEVEL + 1] = {};
int64_t* trace = nullptr;
size_t trace_count = 0;

bool stats_enabled() {
  if (stats_state < 0) {
    const char* on = std::getenv("ORVEX_BENCH_STATS");
    stats_state = on != nullptr && on[0] != '\0' && on[0] != '0';
    // The trace of refresh times is taken only when a file is named for it.
    if (stats_state && std::getenv("ORVEX_BENCH_TRACE") != nullptr)
      trace = static_cast<int64_t*>(std::calloc(TRACE_LIMIT, sizeof *trace));
  }
  return stats_state == 1;
}

// Wall-clock nanoseconds, so that the times compare with a child's `date +%s%N`.
int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void write_trace() {
  const char* path = std::getenv("ORVEX_BENCH_TRACE");
  if (trace == nullptr || path == nullptr) return;
  if (effect_log != nullptr) record_file_open(FileUse::BenchTrace, path);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    close(fd);
    return;
  }
  for (size_t i = 0; i < trace_count; i++)
    std::fprintf(out, "%lld\n", static_cast<long long>(trace[i]));
  std::fclose(out);
}

}  // namespace

void stats_note_refresh() {
  if (!stats_enabled()) return;
  refreshes++;
  int level = refresh_screens < 1 ? 1 : (refresh_screens > MAX_LEVEL ? MAX_LEVEL : refresh_screens);
  by_level[level]++;
  if (trace != nullptr && trace_count < TRACE_LIMIT) trace[trace_count++] = now_ns();
}

void report_bench_stats() {
  if (!stats_enabled()) return;
  // Sequence numbers count every request sent on the connection.
  unsigned long requests = dpy != nullptr ? XNextRequest(dpy) - 1 : 0;
  std::fprintf(stderr,
               "orvex-stats refreshes=%lu level1=%lu level2=%lu level3=%lu level4=%lu level5=%lu "
               "draw_runs=%lu x_requests=%lu\n",
               refreshes, by_level[1], by_level[2], by_level[3], by_level[4], by_level[5],
               refresh_draw_calls, requests);
  write_trace();
  std::free(trace);
  trace = nullptr;
}
