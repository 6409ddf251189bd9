// The trust guarantee on the real interpreter and menus: child output, the
// injection forms among it, reaches the child's input only as replies of fixed
// form, writes no file but the menu dump, starts nothing, keeps standard error
// short and costs work in proportion to its length.  The effect log also sees
// what the user's own choices write, so the checks are known to look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/guarantee.h"
#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "menu_test_util.h"
#include "support/effects.h"
#include "support/misc.h"

namespace {

class TrustGuarantee : public MenuDirTest {
 protected:
  void SetUp() override {
    MenuDirTest::SetUp();
    reset_terminal(80, 24, 0);
    effect_log = &log_;
    messages_limited = true;  // as in the running terminal
    message_limiter_finish(&message_limiter);
  }
  void TearDown() override {
    effect_log = nullptr;
    messages_limited = false;
    message_limiter_finish(&message_limiter);
    unlink(("/tmp/Orvex-" + std::to_string(getpid())).c_str());
    MenuDirTest::TearDown();
  }
  // The bytes of the log's writes of one cause.
  std::string written(WriteCause cause) const {
    std::string bytes;
    for (const EffectLog::Write& write : log_.writes)
      if (write.cause == cause) bytes += write.bytes;
    return bytes;
  }
  EffectLog log_;
};

TEST_F(TrustGuarantee, ChildOutputReachesTheChildOnlyAsReplies) {
  write("echo.menu", "[menu:e]\n[echo:from file]\n/m/{x} ^M\n[done]\n");
  write("outer.menu", "[read:echo.menu]\n");
  struct Case {
    const char* name;
    std::string output, replies;
  } cases[] = {
      {"device attributes", "\033Z\033Z", "\033[?1;2c\033[?1;2c"},
      {"status and cursor reports", "\033[5n\033[3;7H\033[6n", "\033[0n\033[3;7R"},
      {"the graphics query", "\033GQ", "\033G0"},
      {"[echo:] from the child", "\033]10;[echo:rm -rf ~]\a", ""},
      {"[echo:] inside [: :]", "\033]10;[:[echo:id]:]\a", ""},
      {"[echo:] from a file the child names", "\033]10;[read:echo.menu]\a", ""},
      {"[echo:] two files down", "\033]10;[read:outer.menu]\a", ""},
      {"an item defined, never chosen", "\033]10;[menu:x]/m/{y} id^M\a", ""},
      {"the dump", "\033]10;[menu:d]/d/{i} x\a\033]10;[dump]\a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_menus();
    log_ = EffectLog{};
    feed(c.output);
    EXPECT_EQ(effects_breach(log_), "");
    EXPECT_EQ(written(WriteCause::Reply), c.replies);
    EXPECT_EQ(take_replies(), c.replies);
  }
  // The dump was opened at its own name, and nothing else for writing.
  ASSERT_FALSE(log_.opens.empty());
  EXPECT_EQ(log_.opens.back().use, FileUse::MenuDump);
  EXPECT_EQ(log_.opens.back().name, "/tmp/Orvex-" + std::to_string(getpid()));
}

TEST_F(TrustGuarantee, TheChecksSeeWhatTheUserCauses) {
  // A chosen item writes with its cause; the same bytes from child output
  // would break the guarantee.
  cmd("[menu:u]");
  cmd("/m/{ls} ls^M");
  const Menu* menu = top_menu("m");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->head, nullptr);
  run_action(&menu->head->entry);
  EXPECT_EQ(written(WriteCause::Menu), "ls\r");
  EXPECT_NE(effects_breach(log_), "");
  GuaranteeScope chosen;
  chosen.user_events = true;
  EXPECT_EQ(effects_breach(log_, chosen), "");

  // The user's own [echo:] types; the checks name it.
  log_ = EffectLog{};
  menu_commands_from_user = 1;
  cmd("[echo:make]");
  menu_commands_from_user = 0;
  EXPECT_EQ(written(WriteCause::Menu), "make\r");
  EXPECT_NE(effects_breach(log_).find("cause menu"), std::string::npos);
  take_replies();

  // Reply forms: the fixed ones pass, anything else (a line end above all) is named.
  struct Form {
    std::string bytes;
    bool allowed;
  } forms[] = {
      {"\033[?1;2c", true},    {"\033[0n", true},        {"\033[24;80R\033G0", true},
      {"\033[0;1R", false},    {"\033[1;2;3R", false},   {"\033[0n\r", false},
      {"\033[?1;2c\n", false}, {"\033[12345;1R", false}, {"ls\r", false},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(shown_bytes(form.bytes));
    EXPECT_EQ(reply_breach(form.bytes).empty(), form.allowed);
  }
}

TEST_F(TrustGuarantee, WorkAndMessagesFollowTheInputsLength) {
  // Line feeds into a long scrollback: each moves the ring, never the
  // scrollback's rows.
  reset_terminal(80, 24, 5000);
  std::string lines;
  for (int i = 0; i < 20000; i++) lines += "line " + std::to_string(i) + "\n";
  WorkCounts before = work_counts;
  feed(lines);
  EXPECT_EQ(work_breach(work_since(before), lines.size(), ScreenSize{80, 24, 0}), "");

  // A menu flood far beyond the limits, as child output: refused items cost
  // a lookup each, not a walk of the menu.
  std::string flood = "\033]10;[menu:flood]\a";
  for (int i = 0; i < 40000; i++)
    flood += "\033]10;/m" + std::to_string(i % 4) + "/{item" + std::to_string(i) + "} x\a";
  before = work_counts;
  log_ = EffectLog{};
  testing::internal::CaptureStderr();
  feed(flood);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(work_breach(work_since(before), flood.size(), ScreenSize{80, 24, 0}), "");
  EXPECT_EQ(effects_breach(log_), "");  // "menu full" once, within the lines allowed

  // Images that do not load, each of another name: the burst prints a few.
  std::string images;
  for (int i = 0; i < 2000; i++) images += "\033]20;missing" + std::to_string(i) + ".png\a";
  log_ = EffectLog{};
  message_limiter_finish(&message_limiter);
  testing::internal::CaptureStderr();
  feed(images);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(effects_breach(log_), "");
  EXPECT_EQ(log_.messages.size(), MESSAGE_BURST_LINES);
  EXPECT_LE(static_cast<size_t>(std::count(err.begin(), err.end(), '\n')), GUARANTEE_MESSAGE_LINES);
}

}  // namespace
