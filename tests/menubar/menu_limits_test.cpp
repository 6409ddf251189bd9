// What the child may not do through the menus: type into its own input with
// [echo:] (directly or from a file it names), make a menu file read block or
// run without end, or define items without bound.  The user's own menu
// commands and the actions the user chooses keep working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "input/command.h"
#include "menu_test_util.h"
#include "term/term.h"

namespace {

using Items = std::vector<std::string>;

class MenuLimits : public MenuDirTest {};

void inject(const std::string& bytes) {
  inject_input(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Each case: bytes a chosen menu action fed to the terminal, then bytes of
// the child; what reached the child's input.
TEST_F(MenuLimits, EchoTypesOnlyForTheUser) {
  write("echo.menu", "[menu:e]\n[echo:from file]\n[done]\n");
  write("outer.menu", "[menu:o]\n[read:echo.menu]\n[done]\n");
  struct Case {
    const char* name;
    std::string injected, child, typed;
  } cases[] = {
      {"the child's command", "", "\033]10;[echo:child]\a", ""},
      {"the child's command naming a file", "", "\033]10;[read:echo.menu]\a", ""},
      {"the child's command naming a file that names it", "", "\033]10;[read:outer.menu]\a", ""},
      {"the child's command inside [: :]", "", "\033]10;[:[echo:child]:]\a", ""},
      {"a chosen action", "\033]10;[echo:ls]\a", "", "ls\r"},
      {"a chosen action reading a file", "\033]10;[read:outer.menu]\a", "", "from file\r"},
      {"a chosen action inside [: :]", "\033]10;[:[echo:ls]:]\a", "", "ls\r"},
      {"a chosen action ended by the child", "\033]10;[echo:ls]", "\a", ""},
      {"a chosen action, then the child's", "\033]10;[echo:ls]\a", "\033]10;[echo:child]\a",
       "ls\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_menus();
    inject(c.injected);
    feed(c.child);
    EXPECT_EQ(take_replies(), c.typed);
    EXPECT_EQ(menu_commands_from_user, 0);
  }

  // The child's ESC with a chosen action's rest after it is not the user's.
  reset_menus();
  input_buffer[0] = 0x1B;
  input_ptr = input_buffer;
  input_end = input_buffer + 1;
  ASSERT_EQ(next_input_byte(), 0x1B);
  inject("]10;[echo:ls]\a");
  handle_escape();
  EXPECT_EQ(take_replies(), "");

  // The startup menu file is the user's, files it reads included.
  reset_menus();
  menu_commands_from_user = 1;
  cmd("[read:outer.menu]");
  EXPECT_EQ(take_replies(), "from file\r");
}

TEST_F(MenuLimits, FilesThatWouldBlockOrNeverEndAreNotRead) {
  menu_commands_from_user = 1;  // each read with its own limit
  // Sparse: 64 GB of holes, read as zeros.
  int fd = open((dir_ + "/sparse.menu").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{64} << 30), 0);
  close(fd);
  ASSERT_EQ(mkfifo((dir_ + "/pipe.menu").c_str(), 0600), 0);
  // /dev/shm holds files of our own, but it is under /dev.
  const std::string shm = "/dev/shm/orvex-menu-limits-" + std::to_string(getpid()) + ".menu";
  std::ofstream(shm) << "[menu:shm]\n";
  ASSERT_EQ(symlink(shm.c_str(), (dir_ + "/link.menu").c_str()), 0);

  for (const std::string& name :
       {std::string("sparse.menu"), std::string("pipe.menu"), std::string("link.menu"), shm,
        std::string("/proc/self/status")}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    cmd("[read:" + name + "]");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(CurrentBar, nullptr);
    if (name == "sparse.menu")
      EXPECT_EQ(err,
                "Orvex:  warning:  menu file sparse.menu: more than 4194304 bytes read, the "
                "rest is ignored\n");
    else
      EXPECT_EQ(err, "");
  }
  unlink(shm.c_str());
  // The same file outside /dev is read.
  write("plain.menu", "[menu:shm]\n");
  cmd("[read:plain.menu]");
  ASSERT_NE(CurrentBar, nullptr);
  EXPECT_STREQ(CurrentBar->name, "shm");
}

TEST_F(MenuLimits, OneReadTakesAtMostTheLimitFilesItReadsIncluded) {
  menu_commands_from_user = 1;  // each read with its own limit
  const std::string head = "[menu:m]\n/M/*\n{first} 1\n";
  const std::string tail = "{last} 2\n";
  // Comment lines of exactly the given number of bytes in all.
  auto padding = [](size_t bytes) {
    std::string text;
    while (bytes > 0) {
      size_t n = bytes > 200 ? 200 : bytes;
      text += n > 1 ? "#" + std::string(n - 2, 'x') + "\n" : "\n";
      bytes -= n;
    }
    return text;
  };
  // Lines that name files that do not exist.
  std::string names;
  for (int i = 0; i < 1100; i++) names += "[read:none" + std::to_string(i) + "]\n";
  const size_t room = MENU_FILE_LIMIT - head.size() - tail.size();
  struct Case {
    const char* name;
    std::string outer, inner;
    bool last_read;
  } cases[] = {
      {"a file of the limit's size", head + padding(room) + tail, "", true},
      {"a file whose last line starts at the limit", head + padding(room + tail.size()) + tail, "",
       false},
      {"files read in turn share the limit", head + "[read:inner.menu]\n" + tail,
       padding(MENU_FILE_LIMIT), false},
      {"each file named costs its share", head + names + tail, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_menus();
    write("outer.menu", c.outer);
    write("inner.menu", c.inner);
    testing::internal::CaptureStderr();
    cmd("[read:outer.menu]");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(top_menu("M"), nullptr);
    EXPECT_EQ(item_list(top_menu("M")),
              c.last_read ? (Items{"first=1:1", "last=1:2"}) : (Items{"first=1:1"}));
    EXPECT_EQ(err.find("more than 4194304 bytes") != std::string::npos, !c.last_read) << err;
  }
}

// Reads and dumps the child's output asks for share one allowance a second:
// the limit of bytes for all its reads, one dump.  Each run starts as a new
// second begins; one that crosses into the next is tried again.
TEST_F(MenuLimits, TheChildsReadsAndDumpsShareASecond) {
  write("half.menu", "[menu:h]\n" + std::string(MENU_FILE_LIMIT / 2, '#') + "\n");
  ASSERT_EQ(mkfifo((dir_ + "/pipe.menu").c_str(), 0600), 0);
  const std::string dump = "/tmp/Orvex-" + std::to_string(getpid());
  bool within_a_second = false;
  for (int attempt = 0; attempt < 3 && !within_a_second; attempt++) {
    timespec before, after, start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
      usleep(5 * 1000);
      clock_gettime(CLOCK_MONOTONIC, &before);
    } while (before.tv_sec == start.tv_sec);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) cmd("[read:half.menu]");
    cmd("[read:pipe.menu]");  // no file to read, so nothing to say of the allowance
    unlink(dump.c_str());
    cmd("[dump][dump]");
    struct stat info;
    bool dumped = stat(dump.c_str(), &info) == 0;
    unlink(dump.c_str());
    cmd("[dump]");
    bool dumped_again = stat(dump.c_str(), &info) == 0;
    unlink(dump.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    clock_gettime(CLOCK_MONOTONIC, &after);
    if (before.tv_sec != after.tv_sec) continue;
    within_a_second = true;
    // The second read ends at the allowance, the third is not made; the FIFO
    // is passed over as always.
    EXPECT_EQ(err,
              "Orvex:  warning:  menu file half.menu: more than 4194304 bytes read, the rest is "
              "ignored\n"
              "Orvex:  warning:  menu file half.menu: more than 4194304 bytes read in a second, "
              "the rest is ignored\n");
    EXPECT_TRUE(dumped);
    EXPECT_FALSE(dumped_again);
  }
  EXPECT_TRUE(within_a_second) << "no run fitted in a second";
}

TEST_F(MenuLimits, MenusHoldABoundedNumberOfItems) {
  cmd("[menu:m]");
  cmd("/M/*");
  testing::internal::CaptureStderr();
  for (int i = 0; i < MENU_ITEM_LIMIT + 10; i++) cmd("{i" + std::to_string(i) + "} x");
  // Reported once, not for every refused item.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orvex:  menu full <i" + std::to_string(MENU_ITEM_LIMIT) + ">\n\n");
  Menu* menu = top_menu("M");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(item_list(menu).size(), static_cast<size_t>(MENU_ITEM_LIMIT));
  EXPECT_EQ(menu->item_count, MENU_ITEM_LIMIT);
  // A full menu still changes the items it has, and takes one after a removal.
  cmd("{i0} changed");
  EXPECT_EQ(item_list(menu).front(), "i0=1:changed");
  cmd("-{i5}");
  cmd("{new} n");
  EXPECT_EQ(item_list(menu).back(), "new=1:n");
  EXPECT_EQ(find_item(menu, "i5"), nullptr);
  EXPECT_EQ(find_item(menu, "new"), menu->tail);
  EXPECT_EQ(find_item(menu, "i6")->next->name, std::string("i7"));

  // All bars together hold MENU_TOTAL_LIMIT items and menus: the menus of
  // further bars fill up until nothing more fits anywhere.
  reset_menus();
  testing::internal::CaptureStderr();
  int made = 0;
  for (int bar = 0; bar < MENUBAR_LIMIT; bar++) {
    cmd("[menu:b" + std::to_string(bar) + "]");
    for (int m = 0; m < 4; m++) {
      cmd("/M" + std::to_string(m) + "/*");
      for (int i = 0; i < 600; i++) cmd("{i" + std::to_string(i) + "} x");
    }
  }
  testing::internal::GetCapturedStderr();
  MenuBar* bar = CurrentBar;
  do {
    for (Menu* m = bar->head; m != nullptr; m = m->next) made += 1 + m->item_count;
    bar = bar->next;
  } while (bar != CurrentBar);
  EXPECT_EQ(made, MENU_TOTAL_LIMIT);
  // A submenu needs two: its menu and its item in the parent.
  cmd("[menu:b0]");
  cmd("-/M0/{i0}");
  cmd("+/M0/Sub/*");
  EXPECT_EQ(find_item(top_menu("M0"), "Sub"), nullptr);
  cmd("-/M0/{i1}");
  cmd("+/M0/Sub/*");
  ASSERT_NE(find_item(top_menu("M0"), "Sub"), nullptr);
  EXPECT_EQ(find_item(top_menu("M0"), "Sub")->entry.type, MenuCascade);
}

}  // namespace
