// The manual page and the other installed files checked against the program:
// doc/orvex.1 is lint-clean and names every option of the option table with
// its letter, and the desktop entry and the icon PNG match what the program has.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/options.h"
#include "xwin/icon.h"

// Only the image calls are needed, not Xlib (whose macros clash with gtest).
#define X_DISPLAY_MISSING
#include <Imlib2.h>

namespace {

const std::string source_dir = ORVEX_SOURCE_DIR;

// Runs a shell command and returns what it wrote on stdout and stderr.
std::string run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return output;
}

const std::string page = source_dir + "/doc/orvex.1";

TEST(ManPage, GroffReportsNoWarnings) {
  int status = 0;
  std::string out = run("groff -man -Tutf8 -ww -z '" + page + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
}

TEST(ManPage, MandocLintFindsNoWarnings) {
  int status = 0;
  std::string out = run("mandoc -Tlint -W warning '" + page + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

// The page rendered as plain text on long lines without hyphenation, so that
// an option name is never split.
std::string rendered_page() {
  return run("groff -man -Tascii -P-cbou -rLL=250n -rHY=0 '" + page + "'");
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Whether text holds needle as a whole option name (not as the start of a
// longer one, such as --font inside --font1).
bool holds_option(const std::string& text, const std::string& needle) {
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    size_t end = at + needle.size();
    bool starts = at == 0 || !is_name_char(text[at - 1]);
    if (starts && (end == text.size() || !is_name_char(text[end]))) return true;
  }
  return false;
}

TEST(ManPage, NamesEveryOptionWithItsLetter) {
  std::string text = rendered_page();
  ASSERT_NE(text.find("OPTIONS"), std::string::npos) << text.substr(0, 500);
  for (const OptionEntry& entry : option_table) {
    std::string long_form = std::string("--") + entry.long_name;
    EXPECT_TRUE(holds_option(text, long_form)) << long_form;
    if (entry.short_letter != 0) {
      std::string pair = std::string("-") + entry.short_letter + ", " + long_form;
      EXPECT_TRUE(holds_option(text, pair)) << pair;
    }
  }
}

TEST(DesktopEntry, ValidatesAndStartsOrvex) {
  std::string entry = source_dir + "/dist/orvex.desktop";
  int status = 0;
  std::string out = run("desktop-file-validate '" + entry + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
  std::string text = run("cat '" + entry + "'");
  for (const char* line : {"\nExec=orvex\n", "\nIcon=orvex\n", "\nStartupWMClass=Orvex\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The installed PNG holds exactly the pixels of the built-in XPM icon.
TEST(IconPng, MatchesTheBuiltInIcon) {
  int width = 0, height = 0, ncolors = 0, cpp = 0;
  ASSERT_EQ(std::sscanf(orvex_icon_xpm[0], "%d %d %d %d", &width, &height, &ncolors, &cpp), 4);
  auto colour_of = [&](const char* code) -> uint32_t {
    for (int i = 1; i <= ncolors; i++) {
      const char* line = orvex_icon_xpm[i];
      if (std::strncmp(line, code, cpp) != 0) continue;
      const char* value = std::strrchr(line, ' ') + 1;
      if (strcasecmp(value, "None") == 0) return 0;
      return 0xFF000000u | static_cast<uint32_t>(std::strtoul(value + 1, nullptr, 16));
    }
    ADD_FAILURE() << "no colour " << std::string(code, cpp);
    return 0;
  };

  Imlib_Image image = imlib_load_image((source_dir + "/dist/orvex.png").c_str());
  ASSERT_NE(image, nullptr);
  imlib_context_set_image(image);
  ASSERT_EQ(imlib_image_get_width(), width);
  ASSERT_EQ(imlib_image_get_height(), height);
  const uint32_t* data = imlib_image_get_data_for_reading_only();
  int wrong = 0;
  for (int y = 0; y < height; y++) {
    const char* row = orvex_icon_xpm[1 + ncolors + y];
    for (int x = 0; x < width; x++) {
      uint32_t want = colour_of(row + x * cpp);
      uint32_t got = data[y * width + x];
      // Fully transparent pixels may carry any colour.
      if ((want >> 24) == 0 ? (got >> 24) != 0 : got != want) wrong++;
    }
  }
  EXPECT_EQ(wrong, 0) << "regenerate with: python3 tools/make-icon.py --png dist/orvex.png";
  imlib_free_image();
}

}  // namespace
