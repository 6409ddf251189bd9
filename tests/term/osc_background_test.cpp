// Commands 6 and 20: the words and numbers they read, and what they do to the
// transparency mode, shade, tint and the background slot without a display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "pixmap/pixmap.h"
#include "support/mem.h"
#include "term/term.h"

namespace {

TEST(OscBackground, Words) {
  struct Switch {
    const char* word;
    int result;
  } switches[] = {{"1", 1},       {"on", 1}, {"ON", 1},   {"true", 1},  {"Truly", 1},
                  {"yes", 1},     {"0", 0},  {"off", 0},  {"false", 0}, {"no", 0},
                  {"toggle", -1}, {"", -1},  {"one", -1}, {nullptr, -1}};
  for (const Switch& s : switches)
    EXPECT_EQ(osc_switch_word(s.word), s.result) << (s.word ? s.word : "(none)");

  struct Tint {
    const char* text;
    int32_t mask;
  } tints[] = {{"none", 0xffffff},   {"Red", 0xff8080},
               {"green", 0x80ff80},  {"BLUE", 0x8080ff},
               {"cyan", 0x80ffff},   {"magenta", 0xff80ff},
               {"yellow", 0xffff80}, {"0x404040", 0x404040},
               {"255", 255},         {"010", 8}};
  for (const Tint& t : tints) EXPECT_EQ(osc_tint_value(t.text), t.mask) << t.text;
  EXPECT_EQ(osc_number("0x10"), 16);
  EXPECT_EQ(osc_number("99999999999"), INT32_MAX);
}

struct BackgroundState : ::testing::Test {
  void SetUp() override {
    reset_terminal();
    opt_flags &= ~OPT_TRANS;
    shade_percent = 0;
    tint_mask = 0xffffff;
    background_slot = PixmapSlot{0, 0, 50, 50, 0};
  }
  void TearDown() override {
    opt_flags &= ~OPT_TRANS;
    shade_percent = 0;
    tint_mask = 0xffffff;
  }
};

TEST_F(BackgroundState, TransparencyShadeAndTint) {
  struct Step {
    const char* text;
    bool trans;
    int shade;
    int32_t tint;
  } steps[] = {
      {"0;on", true, 0, 0xffffff},         {"0;yes", true, 0, 0xffffff},
      {"0", false, 0, 0xffffff},           {"0;whatever", true, 0, 0xffffff},
      {"0;off", false, 0, 0xffffff},       {"0;no", false, 0, 0xffffff},
      {"1;30", false, 30, 0xffffff},       {"1", false, 30, 0xffffff},
      {"1;0x20", false, 32, 0xffffff},     {"2;Red", false, 32, 0xff8080},
      {"2;0x404040", false, 32, 0x404040}, {"2", false, 32, 0x404040},
      {"257;50", false, 50, 0x404040},     {"7;1", false, 50, 0x404040},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    run_osc_command(6, s.text);
    EXPECT_EQ((opt_flags & OPT_TRANS) != 0, s.trans);
    EXPECT_EQ(shade_percent, s.shade);
    EXPECT_EQ(tint_mask, s.tint);
  }
  // The same through the interpreter, as a child sends them.
  feed("\033]6;1;0x10\007\033]6;2;cyan\007\033]6;0;true\007");
  EXPECT_EQ(shade_percent, 16);
  EXPECT_EQ(tint_mask, 0x80ffff);
  EXPECT_TRUE(opt_flags & OPT_TRANS);
}

TEST_F(BackgroundState, ImageCommand) {
  run_osc_command(6, "0;on");
  run_osc_command(6, "1;40");
  run_osc_command(6, "2;blue");
  // Any command 20 ends transparency and resets shade and tint.
  run_osc_command(20, ";;50x50");
  EXPECT_FALSE(opt_flags & OPT_TRANS);
  EXPECT_EQ(shade_percent, 0);
  EXPECT_EQ(tint_mask, 0xffffff);
  EXPECT_EQ(background_slot.w, 0) << "an empty first field ends the fields";

  run_osc_command(20, ";50x50");
  EXPECT_EQ(background_slot.w, 50);
  EXPECT_EQ(background_slot.h, 50);
  run_osc_command(20, ";200x0;+10+0");
  EXPECT_EQ(background_slot.w, 100);
  EXPECT_EQ(background_slot.h, 50);
  EXPECT_EQ(background_slot.x, 60);
  EXPECT_EQ(background_slot.y, 50);

  // A named image resets the slot before its own fields apply.
  testing::internal::CaptureStderr();
  run_osc_command(20, "no-such-image.png;30x40");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Orvex:  couldn't load image file \"no-such-image.png\"\n");
  EXPECT_EQ(background_slot.w, 30);
  EXPECT_EQ(background_slot.h, 40);
  EXPECT_EQ(background_slot.x, 50);

  // ";" alone empties the name.
  run_osc_command(20, ";");
  ASSERT_NE(background_pixmap_name, nullptr);
  EXPECT_STREQ(background_pixmap_name, "");
}

// Messages cut the name at ';' or '@'; the search drops what follows '@'.
TEST_F(BackgroundState, MessagesNameTheFile) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"gone.png@50x50", "gone.png"}, {"gone.png", "gone.png"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    set_background_image(c.name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Orvex:  couldn't load image file \"") + c.shown + "\"\n");
  }
}

// With the scale option given either way, each new image is stretched:
// its scale goes back to 100, its alignment stays.
TEST_F(BackgroundState, TheScaleOptionResetsTheScale) {
  char on[] = "1";
  scale_setting = on;
  background_slot = PixmapSlot{30, 40, 10, 20, 0};
  testing::internal::CaptureStderr();
  set_background_image("elsewhere.png");
  testing::internal::GetCapturedStderr();
  scale_setting = nullptr;
  EXPECT_EQ(background_slot.w, 100);
  EXPECT_EQ(background_slot.h, 100);
  EXPECT_EQ(background_slot.x, 10);
  EXPECT_EQ(background_slot.y, 20);
}

}  // namespace
