// How long a window name may be before it is cut: what one property request
// carries on servers of each request size, and the Xlib name calls' bound.
#include <gtest/gtest.h>

#include "xwin/xwin.h"

namespace {

TEST(WindowNames, LimitFollowsTheRequestSize) {
  struct Case {
    const char* what;
    long max_request, extended;
    size_t limit;
  } cases[] = {
      {"big requests: the name calls' bound", 65535, 4194303, WINDOW_NAME_LIMIT},
      {"the largest plain request still holds the bound", 65535, 0, WINDOW_NAME_LIMIT},
      {"the smallest server: 4096 words less the six-word header", 4096, 0, (4096 - 6) * 4},
      {"big requests count their seven-word header", 65535, 10000, (10000 - 7) * 4},
      {"no room at all", 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(window_name_limit(c.max_request, c.extended), c.limit);
  }
}

}  // namespace
