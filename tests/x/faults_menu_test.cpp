// What a hostile child cannot do through the menus of the real terminal:
// type a command into the shell with [echo:] (directly, or from a menu file
// it names), stall the terminal with menu files that never end or block, or
// grow its memory with items.  The user's own menu file still types, and so
// does an item of it chosen with the pointer.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

inline constexpr int BAR_H = CELL_HEIGHT + 6;
inline constexpr int ITEM_H = CELL_HEIGHT + 4;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class MenuFaults : public XSessionTest {
 protected:
  // Where a window stands on the screen.
  void on_screen(Window w, int* x, int* y, int* width, int* height) {
    XWindowAttributes a;
    *x = *y = *width = *height = 0;
    if (!XGetWindowAttributes(d(), w, &a)) return;
    Window child;
    XTranslateCoordinates(d(), w, x_->root(), 0, 0, x, y, &child);
    *width = a.width;
    *height = a.height;
  }
  // The menubar: the mapped child of the top-level window at its top, one
  // bar high.
  Window find_bar(Window top, Window text) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d(), top, &root, &up, &children, &count)) return 0;
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      if (children[i] != text && XGetWindowAttributes(d(), children[i], &a) && a.y == 0 &&
          a.height == BAR_H && a.map_state == IsViewable)
        found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  // The open menu: a mapped override-redirect window on the root.
  Window open_menu(Window top) {
    Window root, up, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(d(), x_->root(), &root, &up, &children, &count)) return 0;
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      if (children[i] != top && XGetWindowAttributes(d(), children[i], &a) &&
          a.map_state == IsViewable && a.override_redirect)
        found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }
};

// bash under the terminal, the terminal's menu file given with -M: cat of a
// file holding [echo:] in a menu command, and of one naming a menu file that
// holds it, creates nothing and adds nothing to the history; the menu file's
// own [echo:] line and its item whose action feeds [echo:] to the terminal,
// chosen with the pointer, both run their commands.
TEST_F(MenuFaults, OnlyTheUsersMenuCommandsTypeIntoTheShell) {
  TempDir dir;
  const std::string prompts = dir.file("prompts"), hist = dir.file("hist");
  const std::string marker = dir.file("marker");
  std::ofstream(dir.file("user.menu"))
      << "[menu:user]\n"
      << "/File/*\n"
      << "{Touch}  ^@\\E]10;[echo:touch " << dir.file("clicked") << "]\\a\n"
      << "/\n"
      << "[echo:touch " << dir.file("startup") << "]\n"
      << "[show]\n"
      << "[done]\n";
  std::ofstream(dir.file("evil.txt"), std::ios::binary)
      << "hi\033]10;[echo:touch " << dir.file("pwned") << "]\007\n";
  std::ofstream(dir.file("e.menu"))
      << "[menu:e]\n[echo:touch " << dir.file("pwned2") << "]\n[done]\n";
  std::ofstream(dir.file("evil2.txt"), std::ios::binary)
      << "\033]10;[read:" << dir.file("e.menu") << "]\007\n";
  OrvexProcess orvex;
  Window top = start_bash(orvex, display(), dir, {"-M", dir.file("user.menu")});
  ASSERT_NE(top, 0u) << orvex.wait(0).err;
  Window text = 0;
  ASSERT_TRUE(wait_until([&] { return (text = find_text_window(d(), top)) != 0; }));
  ASSERT_TRUE(focus_window(d(), top));
  // The startup file's [echo:] line is typed at the shell's first prompt.
  EXPECT_TRUE(wait_until([&] { return exists(dir.file("startup")); })) << "startup [echo:] lost";
  ASSERT_TRUE(wait_until([&] { return count_lines(read_file(prompts)) >= 2; }));
  const int prompts_before = count_lines(read_file(prompts));

  ASSERT_TRUE(xdo(display(), {"type", "--delay", "10", "cat evil.txt evil2.txt; echo x > marker"}));
  ASSERT_TRUE(xdo(display(), {"key", "Return"}));
  ASSERT_TRUE(wait_for_file_text(marker, "x\n", X_WAIT_MS));
  // A command typed by the output would run after cat and print a prompt.
  usleep(1500 * 1000);
  EXPECT_FALSE(exists(dir.file("pwned")));
  EXPECT_FALSE(exists(dir.file("pwned2")));
  EXPECT_EQ(count_lines(read_file(prompts)), prompts_before + 1) << "the output ran a command";
  ASSERT_TRUE(xdo(display(), {"key", "ctrl+e", "ctrl+u"}));
  ASSERT_TRUE(xdo(display(), {"type", "--delay", "10", "history > hist"}));
  ASSERT_TRUE(xdo(display(), {"key", "Return"}));
  ASSERT_TRUE(wait_for_file_text(hist, "history", X_WAIT_MS));
  std::string history = read_file(hist);
  EXPECT_EQ(history.find("pwned"), std::string::npos) << history;
  EXPECT_EQ(count_lines(history), 3) << history;  // touch startup, cat, history

  // The evil2.txt read defined and made current a bar of its own; the user's
  // bar comes back with [prev], and its item is chosen with the pointer.
  ASSERT_TRUE(xdo(display(), {"type", "--delay", "10", "printf '\\033]10;[prev]\\a'"}));
  ASSERT_TRUE(xdo(display(), {"key", "Return"}));
  Window bar = 0;
  ASSERT_TRUE(wait_until([&] { return (bar = find_bar(top, text)) != 0; }));
  usleep(300 * 1000);
  ASSERT_TRUE(xdo(display(), {"mousemove", "--window", std::to_string(bar), "10",
                              std::to_string(BAR_H / 2), "mousedown", "1"}));
  Window menu = 0;
  ASSERT_TRUE(wait_until([&] { return (menu = open_menu(top)) != 0; })) << "no menu opened";
  int mx, my, mw, mh;
  on_screen(menu, &mx, &my, &mw, &mh);
  ASSERT_TRUE(
      xdo(display(), {"mousemove", std::to_string(mx + 19), std::to_string(my + ITEM_H / 2 - 1)}));
  ASSERT_TRUE(
      xdo(display(), {"mousemove", std::to_string(mx + 20), std::to_string(my + ITEM_H / 2)}));
  usleep(100 * 1000);
  ASSERT_TRUE(xdo(display(), {"mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] { return exists(dir.file("clicked")); }))
      << "the chosen item typed nothing";
  save_screenshot(display(), top, "faults-menu-item-chosen");

  ASSERT_TRUE(focus_window(d(), top));
  ASSERT_TRUE(xdo(display(), {"type", "--delay", "10", "exit"}));
  ASSERT_TRUE(xdo(display(), {"key", "Return"}));
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// A child that records its raw input and writes the files say0, say1 ...
// to the terminal as they appear.
class SayingTerminal : public MenuFaults {
 protected:
  bool start() {
    const std::string script =
        "stty raw -echo\n"
        "cat </dev/tty >\"$HOME/got\" &\n"
        "(n=0; while [ ! -e \"$HOME/stop\" ]; do\n"
        "  if [ -e \"$HOME/say$n\" ]; then cat \"$HOME/say$n\"; n=$((n+1)); else sleep 0.02; fi\n"
        "done) &\n";
    return term_.start(display(), cell_options(), script);
  }
  void TearDown() override {
    ProcessResult r = term_.finish();
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  void say(const std::string& bytes) {
    std::string name = term_.dir().file("say" + std::to_string(said_++));
    std::ofstream(name + ".part", std::ios::binary) << bytes;
    std::rename((name + ".part").c_str(), name.c_str());
  }
  // Writes bytes and a cursor position request; the seconds until the
  // report arrived, or a large number when it did not within the bound.
  double seconds_to_answer(const std::string& bytes, int timeout_ms) {
    size_t reports = count_reports();
    auto start = std::chrono::steady_clock::now();
    say(bytes + "\033[6n");
    if (!wait_until([&] { return count_reports() > reports; }, timeout_ms)) return 1e9;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  size_t count_reports() {
    std::string got = read_file(term_.dir().file("got"));
    size_t n = 0;
    for (char c : got) n += c == 'R';
    return n;
  }
  // The terminal's resident memory in kB.
  long resident_kb() {
    std::ifstream status("/proc/" + std::to_string(term_.process().pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

  RunningTerminal term_;
  int said_ = 0;
};

// A menu of the child's taller than the screen opens over the bar, under the
// pointer that pressed its title: a plain click there chooses nothing, while
// the same item marked by the pointer's motion is chosen.
TEST_F(SayingTerminal, AClickOnAMenuTitleChoosesNoItem) {
  ASSERT_TRUE(start()) << term_.process().wait(0).err;
  std::string menu = "\033]10;[menu:x]\a\033]10;+/F/*\a";
  for (int i = 0; i < 200; i++)
    menu += "\033]10;+{item" + std::to_string(i) + "} typed-by-a-click\\r\a";
  ASSERT_LT(seconds_to_answer(menu + "\033]10;[show]\a", X_WAIT_MS), 1e9);
  Window text = find_text_window(d(), term_.window()), bar = 0;
  ASSERT_TRUE(wait_until([&] { return (bar = find_bar(term_.window(), text)) != 0; }));
  usleep(300 * 1000);
  ASSERT_TRUE(xdo(display(), {"mousemove", "--window", std::to_string(bar), "12",
                              std::to_string(BAR_H / 2), "mousedown", "1"}));
  Window open = 0;
  ASSERT_TRUE(wait_until([&] { return (open = open_menu(term_.window())) != 0; }));
  int mx, my, mw, mh;
  on_screen(open, &mx, &my, &mw, &mh);
  EXPECT_LE(my, 0) << "the menu should cover the bar for this test to mean anything";
  usleep(100 * 1000);
  ASSERT_TRUE(xdo(display(), {"mouseup", "1"}));
  ASSERT_TRUE(wait_until([&] { return open_menu(term_.window()) == 0; }));
  EXPECT_LT(seconds_to_answer("", X_WAIT_MS), 1e9);
  EXPECT_EQ(read_file(term_.dir().file("got")).find("typed-by-a-click"), std::string::npos);

  // Pressed again, moved onto an item and released: that is a choice.
  ASSERT_TRUE(xdo(display(), {"mousemove", "--window", std::to_string(bar), "12",
                              std::to_string(BAR_H / 2), "mousedown", "1"}));
  ASSERT_TRUE(wait_until([&] { return (open = open_menu(term_.window())) != 0; }));
  on_screen(open, &mx, &my, &mw, &mh);
  ASSERT_TRUE(
      xdo(display(), {"mousemove", std::to_string(mx + 30), std::to_string(my + 3 * ITEM_H)}));
  ASSERT_TRUE(
      xdo(display(), {"mousemove", std::to_string(mx + 31), std::to_string(my + 3 * ITEM_H + 2)}));
  usleep(100 * 1000);
  ASSERT_TRUE(xdo(display(), {"mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] {
    return read_file(term_.dir().file("got")).find("typed-by-a-click") != std::string::npos;
  }));
}

TEST_F(SayingTerminal, MenuFilesThatNeverEndOrBlockLeaveTheTerminalAnswering) {
  ASSERT_TRUE(start());
  const std::string sparse = term_.dir().file("sparse.menu"), fifo = term_.dir().file("fifo.menu");
  int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{64} << 30), 0);
  close(fd);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_LT(seconds_to_answer("", X_WAIT_MS), 1e9) << "no report at all";
  for (const std::string& name : {sparse, fifo}) {
    SCOPED_TRACE(name);
    EXPECT_LT(seconds_to_answer("\033]10;[read:" + name + "]\a", X_WAIT_MS), 1.0);
  }
}

TEST_F(SayingTerminal, TwoHundredThousandItemsTakeSecondsAndBoundedMemory) {
  ASSERT_TRUE(start());
  ASSERT_LT(seconds_to_answer("", X_WAIT_MS), 1e9) << "no report at all";
  const long before = resident_kb();
  ASSERT_GT(before, 0);
  std::string items = "\033]10;[menu:big]\a\033]10;/Big/*\a";
  const std::string padding(30, 'n');
  for (int i = 0; i < 200000; i++) items += "\033]10;{" + padding + std::to_string(i) + "} ls\a";
  double seconds = seconds_to_answer(items, 60000);
  EXPECT_LT(seconds, 10.0);
  const long after = resident_kb();
  ASSERT_GT(after, 0) << "the terminal has gone";
  // Without a bound the items would take some 25 MB.
  EXPECT_LT(after - before, 8 * 1024) << before << " kB before, " << after << " kB after";
}

}  // namespace
