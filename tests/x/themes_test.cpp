// The shipped themes as the binary reads them from the repository: each one
// starts without a message, names the terminal orvex to the child, and keeps
// plain, bold and reverse-video text readable over its own background (the
// paper image, the desktop behind a transparent window).
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

// Every directory of the repository's themes that holds a MAIN file.
std::vector<std::string> shipped_themes() {
  const std::string root = std::string(ORVEX_SOURCE_DIR) + "/themes";
  std::vector<std::string> themes;
  if (DIR* dir = opendir(root.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      struct stat st;
      if (name[0] != '.' && stat((root + "/" + name + "/MAIN").c_str(), &st) == 0)
        themes.push_back(name);
    }
    closedir(dir);
  }
  std::sort(themes.begin(), themes.end());
  return themes;
}

// The contrast ratio of two colours as the web's accessibility rules define
// it: 1 for equal colours, 21 for black and white.
double luminance(uint32_t rgb) {
  auto channel = [](uint32_t value) {
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
         0.0722 * channel(rgb & 0xFF);
}
double contrast(uint32_t a, uint32_t b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text that people read easily, by the same rules' lower bound for it.
inline constexpr double READABLE = 4.5;

std::map<uint32_t, int> colour_counts(const Pixels& p) {
  std::map<uint32_t, int> counts;
  for (uint32_t pixel : p.rgb) counts[pixel]++;
  return counts;
}

class ShippedThemes : public XSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    // A mid-blue desktop behind the transparent theme.
    run_tool({"hsetroot", "-solid", "#306090"}, {{"DISPLAY", server_.display()}}, X_WAIT_MS);
  }
  Pixels row_band(Window text, int row, int cols) {
    return grab_pixels(d(), text, TEXT_BORDER, TEXT_BORDER + row * CELL_HEIGHT, cols * CELL_WIDTH,
                       CELL_HEIGHT);
  }
};

TEST_F(ShippedThemes, EachNamesTheTerminalAndKeepsTextReadable) {
  const std::vector<std::string> themes = shipped_themes();
  ASSERT_GE(themes.size(), 5u);
  const std::string text = "readable text";
  const int cols = static_cast<int>(text.size());
  for (const std::string& theme : themes) {
    SCOPED_TRACE(theme);
    RunningTerminal term;
    std::vector<std::string> options = cell_options();
    options.insert(options.end(), {"-t", theme});
    ASSERT_TRUE(term.start(server_.display(), options,
                           "printf '\\033[?25l" + text + "\\r\\n\\033[1m" + text +
                               "\\033[m\\r\\n\\033[7m" + text + "\\033[m'"))
        << term.process().wait(0).err;
    EXPECT_EQ(term.env_value("TERM"), "orvex");
    EXPECT_EQ(term.env_value("ORVEX_THEME_ROOT"),
              std::string(ORVEX_SOURCE_DIR) + "/themes/" + theme);
    Window text_window = find_text_window(d(), term.window());
    ASSERT_NE(text_window, 0u);

    // The background: what a stretch of empty rows shows.
    std::set<uint32_t> background;
    ASSERT_TRUE(wait_until([&] {
      Pixels reverse = row_band(text_window, 2, cols);
      return colour_counts(reverse).size() >= 2;
    }));
    save_screenshot(server_.display(), term.window(), "theme-" + theme);
    for (const auto& [colour, count] :
         colour_counts(grab_pixels(d(), text_window, TEXT_BORDER, TEXT_BORDER + 4 * CELL_HEIGHT,
                                   cols * CELL_WIDTH, 6 * CELL_HEIGHT)))
      background.insert(colour);

    // Plain and bold text: every colour of ink against every colour behind it.
    for (int row : {0, 1}) {
      SCOPED_TRACE(row == 0 ? "plain" : "bold");
      std::set<uint32_t> ink;
      for (const auto& [colour, count] : colour_counts(row_band(text_window, row, cols)))
        if (!background.count(colour)) ink.insert(colour);
      ASSERT_FALSE(ink.empty());
      for (uint32_t fore : ink)
        for (uint32_t back : background)
          EXPECT_GE(contrast(fore, back), READABLE) << std::hex << fore << " on " << back;
    }

    // Reverse video: the text in the cells' own colour, the two commonest.
    std::map<uint32_t, int> counts = colour_counts(row_band(text_window, 2, cols));
    std::vector<std::pair<int, uint32_t>> by_count;
    for (const auto& [colour, count] : counts) by_count.emplace_back(count, colour);
    std::sort(by_count.rbegin(), by_count.rend());
    ASSERT_GE(by_count.size(), 2u);
    EXPECT_GE(contrast(by_count[0].second, by_count[1].second), READABLE)
        << std::hex << by_count[1].second << " on " << by_count[0].second;

    ProcessResult r = term.finish();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
