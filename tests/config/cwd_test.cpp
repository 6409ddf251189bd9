// Reading the configuration records the startup directory first.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "config/options.h"
#include "core/main.h"

namespace {

TEST(ReadConfig, RecordsTheStartupDirectory) {
  char saved_cwd[PATH_MAX];
  ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  char saved_initial[sizeof initial_cwd];
  // The whole buffer is kept, not just the text in it, so the program's global can be put back
  // byte for byte.
  std::memcpy(saved_initial, initial_cwd, sizeof initial_cwd);

  char scratch[] = "/tmp/orvex-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  ASSERT_EQ(chdir(scratch), 0);
  char here[PATH_MAX];
  // Asks for the path again instead of using scratch, as the two differ when /tmp is a symbolic
  // link.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  read_config();
  EXPECT_STREQ(initial_cwd, here);

  ASSERT_EQ(chdir(saved_cwd), 0);
  rmdir(scratch);
  std::memcpy(initial_cwd, saved_initial, sizeof initial_cwd);
}

}  // namespace
