// The two ways to the power-on state agree: a model that went through every
// kind of change and then a full reset (ESC c) equals a freshly set-up one in
// all that the reset puts back, and keeps what the reset leaves alone.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

constexpr int COLS = 12, ROWS = 4, SAVE_LINES = 6;

std::string cells(const unsigned char* text, const uint32_t* rend, bool with_length) {
  if (text == nullptr || rend == nullptr) return "<absent>";
  std::string s(reinterpret_cast<const char*>(text), COLS);
  if (with_length) s += " length " + std::to_string(text[COLS]);
  for (int c = 0; c < COLS; c++) s += " " + std::to_string(rend[c]);
  return s;
}

// Everything that both a full reset and the set-up put to power-on, by name,
// so that a field one of them misses shows up as one line of the difference.
std::map<std::string, std::string> power_on_fields() {
  std::map<std::string, std::string> f;
  auto put = [&f](const std::string& name, long long value) { f[name] = std::to_string(value); };
  put("active_screen", active_screen);
  put("history_lines", win_state.history_lines);
  put("view_offset", win_state.view_offset);
  put("current_rend", current_rend);
  put("reverse_video_mode", reverse_video_mode);
  f["charset_designations"] = std::string(reinterpret_cast<char*>(charset_designations), 4);
  put("screen.row", screen.row);
  put("screen.col", screen.col);
  put("screen.charset", screen.charset);
  put("screen.flags", screen.flags);
  put("screen.region_top", screen.region_top);
  put("screen.region_bottom", screen.region_bottom);
  for (int r = 0; r < ROWS; r++) {
    std::string n = std::to_string(r);
    f["primary row " + n] = cells(screen_text_row(r), screen_rend_row(r), true);
    f["alternate row " + n] = cells(swap_screen.text[r], swap_screen.rend[r], true);
    f["drawn row " + n] = cells(shown_text[r], shown_rend[r], false);
  }
  return f;
}

// Changes every part of the model that a full reset puts back: scrollback,
// both screens' text and renditions, character sets, modes, region, cursor,
// saved cursor, tab stops, the view into the scrollback.
void change_everything() {
  feed("\033[?47h\033[1;33;44m\033[2Jalternate\033[3;5H\033(0\016x\033[?6h\033[4h\033[?47l");
  feed("\033[31;42;1;4;5;7mone\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven");
  feed("\033)A\033*0\033n\033[2;3r\033[?6h\033[4h\033[?7l\033[?25l\033[?5h\033[?2004h");
  feed("\033[3g\033[1;6H\033H\033[2;4H\0337\033[1;12Hx");
  view_page(0, 2);
}

TEST(PowerOn, FullResetMatchesAFreshModel) {
  reset_terminal(COLS, ROWS, SAVE_LINES);
  const auto fresh = power_on_fields();

  // The reset comes on the primary screen, or while the alternate one is
  // shown; between them the changes reach every compared field.
  std::map<std::string, int> changed;
  for (const char* screen_now : {"", "\033[?47h"}) {
    reset_terminal(COLS, ROWS, SAVE_LINES);
    change_everything();
    feed(screen_now);
    for (const auto& [name, value] : power_on_fields()) changed[name] += value != fresh.at(name);
    feed("\033c");
    EXPECT_EQ(power_on_fields(), fresh)
        << "ESC c on the " << (*screen_now ? "alternate" : "primary");
  }
  for (const auto& [name, times] : changed) EXPECT_GT(times, 0) << name << " never changed";
}

// The full reset differs from a fresh start on purpose only where the
// program's or the user's state is kept.
TEST(PowerOn, FullResetKeepsWhatAFreshStartSets) {
  reset_terminal(COLS, ROWS, SAVE_LINES);
  change_everything();
  const ScreenRecord alternate = swap_screen;
  const uint32_t modes = private_modes;
  feed("\033c");

  // The alternate screen's cursor and flags, the tab stops the program set.
  EXPECT_EQ(swap_screen.row, alternate.row);
  EXPECT_EQ(swap_screen.col, alternate.col);
  EXPECT_EQ(swap_screen.flags, alternate.flags);
  std::string stops;
  for (int c = 0; c < COLS; c++) stops += tab_stops[c] ? 'T' : '.';
  EXPECT_EQ(stops, ".....T......");
  // The private modes, but for bracketed paste.
  EXPECT_EQ(private_modes, modes & ~MODE_BRACKETED_PASTE);
  // The home cursor is saved, where a fresh start has saved nothing.
  EXPECT_EQ(saved_cursor.row, 0);
  EXPECT_EQ(saved_cursor.col, 0);
  EXPECT_EQ(saved_cursor.rendition, REND_DEFAULT);
  EXPECT_EQ(saved_cursor.charset_char, 'B');
}

}  // namespace
