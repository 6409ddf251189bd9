// The benchmark counters: each refresh is counted at the throttle level it came
// at, and the totals line and the trace of refresh times are what bench/ reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/main.h"
#include "input/command.h"

TEST(BenchStats, CountsRefreshesByThrottleLevelAndWritesTheTraceAtExit) {
  char trace_path[] = "/tmp/orvex-stats-test-XXXXXX";
  int fd = mkstemp(trace_path);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(trace_path);  // the counters create it themselves
  setenv("ORVEX_BENCH_STATS", "1", 1);
  setenv("ORVEX_BENCH_TRACE", trace_path, 1);

  const int saved = refresh_screens;
  for (int level : {1, 2, 3, 4, 5, 5, 9}) {  // a level past 5 counts as 5
    refresh_screens = level;
    stats_note_refresh();
  }
  refresh_screens = saved;

  testing::internal::CaptureStderr();
  report_bench_stats();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("orvex-stats refreshes=7 level1=1 level2=1 level3=1 level4=1 level5=3 ", 0),
            0u)
      << out;
  EXPECT_NE(out.find(" x_requests=0\n"), std::string::npos) << out;  // no display here

  std::ifstream trace(trace_path);
  std::vector<long long> times;
  for (long long t; trace >> t;) times.push_back(t);
  ASSERT_EQ(times.size(), 7u);
  for (size_t i = 1; i < times.size(); i++) EXPECT_LE(times[i - 1], times[i]);
  std::remove(trace_path);
}
