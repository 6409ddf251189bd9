// The limit on messages while the terminal runs, on a fake clock: repeats are
// counted, a burst prints only a few distinct texts, the count falls due after
// the quiet time, and the report functions go through it once it is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/misc.h"

namespace {

// Feeds lines at given times and records what would be written.
struct Feed {
  MessageLimiter limiter;
  std::vector<std::string> out;

  void at(long long ms, const std::string& line) {
    unsigned long ended = 0;
    bool print = message_limiter_admit(&limiter, line, ms, &ended);
    if (ended != 0) out.push_back("summary " + std::to_string(ended));
    if (print) out.push_back(line);
  }
  void tick(long long ms) {
    unsigned long n = message_limiter_expire(&limiter, ms);
    if (n != 0) out.push_back("summary " + std::to_string(n));
  }
};

TEST(MessageLimiter, RepeatsArePrintedOnceAndCountedUntilTheQuietTime) {
  Feed f;
  for (int i = 0; i < 1000000; i++) f.at(i / 1000, "Orvex:  couldn't load image file \"missing\"");
  EXPECT_EQ(f.out, std::vector<std::string>{"Orvex:  couldn't load image file \"missing\""});
  const long long last = 999;
  EXPECT_EQ(message_limiter_deadline(&f.limiter), last + MESSAGE_QUIET_MS);
  f.tick(last + MESSAGE_QUIET_MS - 1);
  EXPECT_EQ(f.out.size(), 1u);
  f.tick(last + MESSAGE_QUIET_MS);
  EXPECT_EQ(f.out.back(), "summary 999999");
  EXPECT_EQ(message_limiter_deadline(&f.limiter), -1);
  // A new burst: the text is shown again once.
  f.at(5000, "Orvex:  couldn't load image file \"missing\"");
  f.at(5001, "Orvex:  couldn't load image file \"missing\"");
  EXPECT_EQ(f.out.size(), 3u);
  EXPECT_EQ(message_limiter_finish(&f.limiter), 1u);
}

TEST(MessageLimiter, DistinctTextsAreBoundedWithinABurst) {
  Feed f;
  // Many names, each once, and the first ones again in between.
  for (int i = 0; i < 100000; i++) {
    f.at(i / 100, "Orvex:  couldn't load image file \"missing-" + std::to_string(i) + "\"");
    if (i % 7 == 0) f.at(i / 100, "Orvex:  couldn't load image file \"missing-0\"");
  }
  ASSERT_EQ(f.out.size(), MESSAGE_BURST_LINES);
  for (unsigned i = 0; i < MESSAGE_BURST_LINES; i++)
    EXPECT_EQ(f.out[i], "Orvex:  couldn't load image file \"missing-" + std::to_string(i) + "\"");
  f.tick(999 + MESSAGE_QUIET_MS);
  EXPECT_EQ(f.out.back(),
            "summary " + std::to_string(100000 - MESSAGE_BURST_LINES + (100000 + 6) / 7));
}

// The burst lasts while messages come closer than the quiet time; the count
// of an ended burst comes before the first line of the next one.
TEST(MessageLimiter, TheBurstEndsOnlyAfterTheQuietTime) {
  Feed f;
  const std::string a = "Orvex:  a", b = "Orvex:  b";
  f.at(0, a);
  for (long long t = 1; t <= 10; t++) f.at(t * (MESSAGE_QUIET_MS - 1), a);
  f.tick(10 * (MESSAGE_QUIET_MS - 1) + MESSAGE_QUIET_MS - 1);
  EXPECT_EQ(f.out, std::vector<std::string>{a});
  const long long later = 100 * MESSAGE_QUIET_MS;
  f.at(later, b);
  EXPECT_EQ(f.out, (std::vector<std::string>{a, "summary 10", b}));
}

TEST(MessageLimiter, NothingCountedNeedsNoSummary) {
  Feed f;
  f.at(0, "Orvex:  one");
  EXPECT_EQ(message_limiter_deadline(&f.limiter), -1);
  f.tick(MESSAGE_QUIET_MS * 5);
  f.at(MESSAGE_QUIET_MS * 5, "Orvex:  one");
  EXPECT_EQ(f.out, (std::vector<std::string>{"Orvex:  one", "Orvex:  one"}));
  EXPECT_EQ(message_limiter_finish(&f.limiter), 0u);
}

// Identical means the whole line: another prefix or a difference far into a
// long line is another message.
TEST(MessageLimiter, OnlyTheSameWholeLineIsARepeat) {
  Feed f;
  const std::string long_name(3000, 'x');
  const std::vector<std::string> lines = {
      "Orvex:  can't load font \"x\"",   "Orvex:  warning:  can't load font \"x\"",
      "Orvex:  " + long_name + "1",      "Orvex:  " + long_name + "2",
      "Orvex:  can't load font \"x\"\n",
  };
  for (const std::string& line : lines) f.at(0, line);
  for (const std::string& line : lines) f.at(1, line);
  EXPECT_EQ(f.out, lines);
  EXPECT_EQ(message_limiter_finish(&f.limiter), lines.size());
}

// The report functions: unlimited at startup, limited once switched on, and
// the count written when the limit ends (as at exit).
TEST(MessageLimiter, ReportsGoThroughItOnceSwitchedOn) {
  testing::internal::CaptureStderr();
  report_error("can't load font \"%s\"", "x");
  report_error("can't load font \"%s\"", "x");
  messages_limited = true;
  for (int i = 0; i < 1000; i++) report_error("can't load font \"%s\"", "y");
  report_warning("can't get primary selection");
  report_warning("can't get primary selection");
  report_suppressed_messages();  // the burst is still running
  end_message_limit();
  report_error("Received terminal signal %s (%d)", "SIGTERM", 15);
  EXPECT_FALSE(messages_limited);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orvex:  can't load font \"x\"\n"
            "Orvex:  can't load font \"x\"\n"
            "Orvex:  can't load font \"y\"\n"
            "Orvex:  warning:  can't get primary selection\n"
            "Orvex:  1000 more messages suppressed\n"
            "Orvex:  Received terminal signal SIGTERM (15)\n");
}

// A name from the child's output or a file it named may hold control bytes:
// they reach standard error in caret form, line ends and tabs as they are.
TEST(MessageLimiter, ControlBytesAreShownInCaretForm) {
  testing::internal::CaptureStderr();
  report_error("couldn't load image file \"%s\"", "a\033]2;x\007b\x7f\x80\xc3\xa9");
  report_error("menu error <%s>\n\tnext", "\r");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orvex:  couldn't load image file \"a^[]2;x^Gb^?\x80\xc3\xa9\"\n"
            "Orvex:  menu error <^M>\n\tnext\n");
}

TEST(MessageLimiterDeathTest, AFatalMessageComesAfterThePendingCount) {
  EXPECT_EXIT(
      {
        messages_limited = true;
        report_error("gone");
        report_error("gone");
        report_fatal("out of %s", "ptys");
      },
      testing::ExitedWithCode(255),
      "^Orvex:  gone\nOrvex:  1 more message suppressed\nOrvex:  FATAL:  out of ptys\n$");
}

}  // namespace
