// The manual page against the program's tables of words: every attribute of
// every configuration context is named in that context's subsection, and
// every bracket command of the menu language in the menu commands.
#include <gtest/gtest.h>

#include <string>

#include "common/man_page.h"
#include "config/config.h"
#include "menubar/menubar.h"

namespace {

const std::string page = std::string(ORVEX_SOURCE_DIR) + "/doc/orvex.1";

TEST(ManPage, NamesEveryContextAttributeInItsContext) {
  const std::string text = rendered_man_page(page);
  AttributeView attribute{};
  size_t count = 0;
  for (size_t k = 0; context_attribute(k, &attribute); k++, count++) {
    const std::string heading = std::string("Context ") + attribute.context;
    const std::string section = man_page_section(text, heading);
    ASSERT_FALSE(section.empty()) << heading;
    EXPECT_TRUE(holds_word(section, attribute.keyword)) << heading << ": " << attribute.keyword;
  }
  EXPECT_GT(count, 0u);
}

TEST(ManPage, NamesEveryBracketCommand) {
  const std::string section = man_page_section(rendered_man_page(page), "Menu commands");
  ASSERT_FALSE(section.empty());
  bool exact = false;
  size_t count = 0;
  for (const char* word; (word = bracket_command_word(count, &exact)) != nullptr; count++) {
    // An exact command as it is written, [dump]; a prefix with its argument after it.
    const std::string written = "[" + std::string(word) + (exact ? "]" : "");
    EXPECT_TRUE(holds_word(section, written)) << written;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
