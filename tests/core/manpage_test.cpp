// The manual page and the other installed files checked against the program:
// doc/orvex.1 is lint-clean, names every option of the option table with its
// letter, and quotes the shipped menu file and the interpreter's replies as
// they are; the desktop entry, the icon PNG and the copyright file match what
// the program and the source have.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/man_page.h"
#include "common/term_fixture.h"
#include "config/options.h"
#include "input/command.h"
#include "term/term.h"
#include "xwin/icon.h"

// Only the image calls are needed, not Xlib (whose macros clash with gtest).
#define X_DISPLAY_MISSING
#include <Imlib2.h>

namespace {

const std::string source_dir = ORVEX_SOURCE_DIR;

std::string run(const std::string& command, int* status = nullptr) {
  return run_command(command, status);
}

const std::string page = source_dir + "/doc/orvex.1";

std::string rendered_page() { return rendered_man_page(page); }

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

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

TEST(ManPage, NamesEveryOptionWithItsLetter) {
  std::string text = rendered_page();
  ASSERT_NE(text.find("OPTIONS"), std::string::npos) << text.substr(0, 500);
  for (const OptionEntry& entry : option_table) {
    std::string long_form = std::string("--") + entry.long_name;
    EXPECT_TRUE(holds_word(text, long_form)) << long_form;
    if (entry.short_letter != 0) {
      std::string pair = std::string("-") + entry.short_letter + ", " + long_form;
      EXPECT_TRUE(holds_word(text, pair)) << pair;
    }
  }
}

// The menu section shows the default theme's menu file line for line, as
// the menu reader takes it (comments and empty lines dropped, blanks trimmed).
TEST(ManPage, QuotesTheShippedMenuFile) {
  std::vector<std::string> shipped;
  std::istringstream file(file_text(source_dir + "/themes/Orvex/Orvex.menu"));
  for (std::string line; std::getline(file, line);) {
    line = trimmed(line);
    if (!line.empty() && line[0] != '#') shipped.push_back(line);
  }
  ASSERT_FALSE(shipped.empty());

  std::vector<std::string> quoted;
  std::istringstream text(rendered_page());
  bool inside = false;
  for (std::string line; std::getline(text, line);) {
    if (line.find("default theme's menu file") != std::string::npos) {
      inside = true;
    } else if (inside && line.find("A program shows that bar") != std::string::npos) {
      break;
    } else if (inside && !trimmed(line).empty()) {
      quoted.push_back(trimmed(line));
    }
  }
  EXPECT_EQ(quoted, shipped);
}

// A reply as the page writes it (ESC [ 0 n) turned into its bytes, with the
// page's placeholders row and col standing for the given numbers.
std::string reply_bytes(const std::string& written, int row = 0, int col = 0) {
  std::istringstream tokens(written);
  std::string bytes;
  for (std::string token; tokens >> token;) {
    if (token == "ESC")
      bytes += '\033';
    else if (token == "row")
      bytes += std::to_string(row);
    else if (token == "col")
      bytes += std::to_string(col);
    else
      bytes += token;
  }
  return bytes;
}

// The replies the page quotes are what the interpreter answers.
TEST(ManPage, QuotesTheInterpretersReplies) {
  struct Case {
    const char* tag;    // the entry of the page
    const char* lead;   // the words before the replies in it
    int piece;          // which of the replies joined by "and"
    const char* query;  // what the child writes
  };
  const Case cases[] = {
      {"ESC Z", "the reply is ", 0, "\033Z"},
      {"ESC G Q", "the reply is ", 0, "\033GQ"},
      {"CSI 5 n, CSI 6 n", "reports: ", 0, "\033[5n"},
      {"CSI 5 n, CSI 6 n", "reports: ", 1, "\033[3;7H\033[6n"},
  };
  std::string text = rendered_page();
  for (const Case& c : cases) {
    std::string entry = man_page_entry(text, c.tag);
    size_t at = entry.find(c.lead);
    ASSERT_NE(at, std::string::npos) << c.tag << ": " << entry;
    std::string replies = entry.substr(at + std::strlen(c.lead));
    replies = replies.substr(0, replies.find_first_of(".,"));
    for (int k = 0; k < c.piece; k++) {
      size_t and_at = replies.find(" and ");
      ASSERT_NE(and_at, std::string::npos) << c.tag << ": " << entry;
      replies = replies.substr(and_at + 5);
    }
    replies = replies.substr(0, replies.find(" and "));

    reset_terminal();
    feed(c.query);
    EXPECT_EQ(take_replies(), reply_bytes(replies, 3, 7)) << c.tag << ": " << entry;
  }
  // The page says the device attributes request has no answer.
  ASSERT_NE(text.find("CSI c and the other sequences give no reply"), std::string::npos);
  reset_terminal();
  feed("\033[c");
  EXPECT_EQ(take_replies(), "");
}

// The sequence forms the page's CSI entries name in their tags, one per
// element of a tag's comma-separated list, as blank-separated tokens.
std::vector<std::vector<std::string>> tagged_csi_forms(const std::string& text) {
  std::vector<std::vector<std::string>> forms;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.rfind("CSI ", 0) != 0) continue;
    std::istringstream pieces(line);
    for (std::string piece; std::getline(pieces, piece, ',');) {
      std::istringstream words(piece);
      std::vector<std::string> tokens;
      for (std::string word; words >> word;) tokens.push_back(word);
      if (tokens.size() >= 2 && tokens[0] == "CSI") forms.push_back(tokens);
    }
  }
  return forms;
}

bool is_marker_token(const std::string& token) {
  return token.size() == 1 && token[0] >= '<' && token[0] <= '?';
}

std::string intermediate_token(unsigned char byte) {
  return byte == ' ' ? std::string("SP") : std::string(1, static_cast<char>(byte));
}

bool is_intermediate_token(const std::string& token) {
  return token == "SP" || (token.size() == 1 && token[0] > ' ' && token[0] <= '/');
}

// Whether a tagged form is a sequence of the row: its final last, its marker
// (or none) first, its intermediate (or none) just before the final.
bool form_names(const std::vector<std::string>& form, const CsiSequence& row) {
  if (form.back() != std::string(1, static_cast<char>(row.final))) return false;
  const bool has_marker = form.size() >= 3 && is_marker_token(form[1]);
  if (row.marker == 0 && has_marker) return false;
  if (row.marker != 0 && row.marker != CSI_ANY &&
      !(has_marker && form[1][0] == static_cast<char>(row.marker)))
    return false;
  const std::string& before = form[form.size() - 2];
  const bool has_intermediate = form.size() >= 3 && is_intermediate_token(before);
  if (row.intermediate == 0 && has_intermediate) return false;
  if (row.intermediate != 0 && row.intermediate != CSI_ANY &&
      !(has_intermediate && before == intermediate_token(row.intermediate)))
    return false;
  return true;
}

// Every row of the CSI dispatch table is named by an entry of the page.
TEST(ManPage, NamesEveryCsiSequence) {
  const auto forms = tagged_csi_forms(rendered_page());
  ASSERT_GT(forms.size(), 10u);
  for (size_t i = 0; i < csi_sequence_count(); i++) {
    const CsiSequence row = csi_sequence(i);
    bool named = false;
    for (const auto& form : forms) named = named || form_names(form, row);
    EXPECT_TRUE(named) << row.label;
  }
}

// The copyright file of the package holds the licence of LICENSE, word for word.
TEST(CopyrightFile, HoldsTheLicence) {
  std::string licence = file_text(source_dir + "/LICENSE");
  std::string copyright = file_text(source_dir + "/debian/copyright");
  ASSERT_NE(copyright.find("License: Expat\n"), std::string::npos);
  const std::string first = "Permission is hereby granted";
  ASSERT_NE(copyright.find(first), std::string::npos);
  ASSERT_NE(licence.find(first), std::string::npos);
  ASSERT_NE(licence.find("Copyright (c) "), std::string::npos);
  auto words_from = [](const std::string& text, const std::string& first) {
    std::string words;
    std::istringstream in(text.substr(text.find(first)));
    for (std::string word; in >> word;)
      if (word != ".") words += word + ' ';
    return words;
  };
  EXPECT_EQ(words_from(copyright, first), words_from(licence, first));
  // The copyright line of the licence is the one the file gives.
  std::string holder = licence.substr(licence.find("Copyright (c) ") + 14);
  holder = holder.substr(0, holder.find('\n'));
  EXPECT_NE(copyright.find("Copyright: " + holder + "\n"), std::string::npos) << holder;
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
