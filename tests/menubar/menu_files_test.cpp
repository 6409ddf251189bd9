// Menu files and dumps without a display: sections and tags, long and
// indented lines, the search with and without ".menu", the dump's notation,
// a dump read back, and the dump file refusing links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/term_fixture.h"
#include "core/main.h"
#include "menu_test_util.h"

namespace {

using Items = std::vector<std::string>;

class MenuFiles : public MenuDirTest {};

std::string dump_text() {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  write_menu_dump(out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// The dump without its two header lines (process id and date) and the blank line.
std::string dump_body() {
  std::string text = dump_text();
  size_t at = text.find("\n\n\n");
  return at == std::string::npos ? text : text.substr(at + 3);
}

const char* const TWO_SECTIONS =
    "# two bars\n"
    "[menu:first]\n"
    "/One/*\n"
    "{a} 1\n"
    "[done:edit]\n"
    "{b} 2\n"
    "[done]\n"
    "{after} no\n"
    "[menu:edit]\n"
    "[title:Editing]\n"
    "/Edit/*\n"
    "  \"{Copy}  c\"  \n"
    "# a comment\n"
    "\n"
    "[done:other]\n"
    "{Lost} l\n"
    "/Edit/{Paste} p\n"
    "[done:edit]\n"
    "{Late} no\n";

TEST_F(MenuFiles, SectionsAndTags) {
  write("my.menu", TWO_SECTIONS);
  cmd("[read:my.menu;edit]");
  ASSERT_NE(CurrentBar, nullptr);
  EXPECT_EQ(menubar_count, 1);
  EXPECT_STREQ(CurrentBar->name, "edit");
  EXPECT_STREQ(CurrentBar->title, "Editing");
  // With a tag, [done:other] is an ordinary command: it closes definitions
  // for one line only, since every line of a file runs with them open, and
  // like every bracket command it leaves item lines without a menu.
  EXPECT_EQ(item_list(top_menu("Edit")), (Items{"Copy=1:c", "Paste=1:p"}));
  EXPECT_EQ(definitions_closed, 1);

  // Without a tag the first section is read, and [done:edit] inside it is a comment.
  reset_menus();
  cmd("[read:my]");  // found as my.menu
  EXPECT_STREQ(CurrentBar->name, "first");
  EXPECT_EQ(item_list(top_menu("One")), (Items{"a=1:1", "b=1:2"}));
  EXPECT_EQ(definitions_closed, 1);

  // A missing file or section defines nothing; "[menu:]" never starts a tagged section.
  reset_menus();
  cmd("[read:absent.menu][read:my.menu;nosuch][read:my.menu;]");
  EXPECT_STREQ(CurrentBar->name, "first");  // the empty tag reads the first section
  reset_menus();
  write("empty.menu", "[menu:]\n/X/*\n[done]\n");
  cmd("[read:empty.menu;x]");
  EXPECT_EQ(CurrentBar, nullptr);
}

TEST_F(MenuFiles, FileNameAsWrittenFirstThenWithSuffix) {
  write("both", "[menu:plain]\n[done]\n");
  write("both.menu", "[menu:suffixed]\n[done]\n");
  cmd("[read:both]");
  EXPECT_STREQ(CurrentBar->name, "plain");
  write("only.menu.menu", "[menu:double]\n[done]\n");
  cmd("[read:only.menu]");
  EXPECT_STREQ(CurrentBar->name, "double");
}

TEST_F(MenuFiles, IndentedDoneClosesOnlyUntilTheNextLine) {
  write("i.menu", "[menu:i]\n/M/*\n   [done]\n/M/{after} a\n[done]\n/M/{never} n\n");
  cmd("[read:i.menu]");
  EXPECT_EQ(item_list(top_menu("M")), (Items{"after=1:a"}));
}

TEST_F(MenuFiles, LongLinesAreSplitAt255) {
  // 255 characters of an item line, then its tail as a line of its own.
  std::string head = "{Long} " + std::string(248, 'x');
  ASSERT_EQ(head.size(), 255u);
  write("long.menu", "[menu:l]\n/M/*\n" + head + "{Tail} t\n[done]\n");
  cmd("[read:long.menu]");
  EXPECT_EQ(item_list(top_menu("M")), (Items{"Long=1:" + std::string(248, 'x'), "Tail=1:t"}));
}

TEST_F(MenuFiles, FilesThatReadThemselvesAndFifosEnd) {
  // Each of these lines would read the file again while it is being read.
  std::string self = "[menu:s]\n/M/*\n";
  for (int i = 0; i < 20; i++) self += "[read:self.menu]\n/M/{x" + std::to_string(i) + "} x\n";
  write("self.menu", self + "[done]\n");
  write("a.menu", "[menu:a]\n[read:b.menu]\n[read:b.menu]\n/A/*\n[done]\n");
  write("b.menu", "[menu:b]\n[read:a.menu]\n[read:a.menu]\n/B/*\n[done]\n");
  cmd("[read:self.menu]");
  EXPECT_STREQ(CurrentBar->name, "s");
  EXPECT_EQ(item_list(top_menu("M")).size(), 20u);
  // a reads b, whose reads of a are refused; the lines after each read go
  // on in whichever bar the inner file left current (the empty bar a was
  // reused for b).
  cmd("[read:a.menu]");
  EXPECT_STREQ(CurrentBar->name, "b");
  EXPECT_EQ(top_menus(), (Items{"B@0", "A@3"}));
  // A file read to its end may be read again.
  cmd("[rm:*][read:b.menu]");
  EXPECT_STREQ(CurrentBar->name, "a");
  EXPECT_EQ(top_menus(), (Items{"A@0", "B@3"}));

  ASSERT_EQ(mkfifo((dir_ + "/pipe.menu").c_str(), 0600), 0);
  cmd("[read:pipe.menu]");  // returns at once instead of waiting for a writer
  EXPECT_STREQ(CurrentBar->name, "a");
}

TEST_F(MenuFiles, DumpNotation) {
  cmd("[menu:d]");
  cmd("/File/*");
  cmd("{Exit}  exit\\r");
  cmd("{Meta}  M-xfoo");
  cmd("{Esc}{F1}  \\EOP");
  cmd("{Reset}  ^@\\Ec");
  cmd("{Title}  ^@\\E]2;hi\\a");
  cmd("{Odd}  a\\\\b^c\\177\\351m-C-x z ");
  cmd("{Lead}  \\ x");
  cmd("{Nothing}  ^@");
  cmd("{Label}");
  cmd("{-}");
  Menu* file = top_menu("File");
  EXPECT_EQ(action_bytes(file->head->next->entry), "\033xfoo\r");
  EXPECT_EQ(action_bytes(file->head->next->next->next->next->next->entry),
            "a\\b\003\177\351\033\030 z ");

  std::string body = dump_body();
  EXPECT_EQ(body,
            "[menu:d]\n"
            "\n"
            "/File/*\n"
            "{Exit}\texit\\r\n"
            "{Meta}\tM-xfoo\n"
            "{Esc}{F1}\tM-OP\n"
            "{Reset}\t^@\\Ec\n"
            "{Title}\t^@\\E]2;hi\n"
            "{Odd}\ta\\\\b^C^?\\351\\E^X z\\040\n"
            "{Lead}\t\\ x\n"
            "{Nothing}\t^@\n"
            "{Label}\n"
            "{-}\n"
            "/\n"
            "\n"
            "\n"
            "[done:d]\n"
            "\n");
  std::string text = dump_text();
  EXPECT_EQ(text.rfind("# Orvex (", 0), 0u);
  EXPECT_NE(text.find("  Pid: " + std::to_string(getpid()) + "\n# Date: "), std::string::npos);
}

TEST_F(MenuFiles, DumpReadBackRebuildsTheSameMenus) {
  cmd("[menu:first][title:%n on %v]");
  cmd("<u>\\E[5~<d>^@\\E]10;[next]\\a");
  cmd("/File/*");
  cmd("{Open}{^O}  o\\r");
  cmd("{List}{ls\\r}");
  cmd("./Recent/*");
  cmd("{one}  M-xone");
  cmd("{.hidden}  h");
  cmd("./Deeper/*");
  cmd("{two}  ^@\\E]2;two\\a");
  cmd("../");
  cmd("{m-dash}  a\\m-b \\143-d");
  cmd("../");
  cmd("{-}");
  cmd("{Quit}");
  cmd("/Edit/*");
  cmd("{Copy}  \\351t\\r");
  cmd("[menu:second]");
  cmd("/Only/*");
  cmd("{x}  y");
  cmd("[menu:first]");  // first is current again

  std::string first = dump_body();
  EXPECT_NE(first.find("{m-dash}\ta\\m-b \\143-d\n"), std::string::npos) << first;
  write("dump.menu", dump_text());

  // Read whole: the end lines of other sections are comments, so every bar
  // comes back and the current one stays current.
  reset_menus();
  cmd("[read:dump.menu]");
  EXPECT_EQ(menubar_count, 2);
  EXPECT_STREQ(CurrentBar->name, "first");
  EXPECT_EQ(action_bytes(CurrentBar->arrows[2]), "\033]10;[next]\007");
  EXPECT_EQ(dump_body(), first);

  // Section by section gives the same.
  reset_menus();
  cmd("[read:dump.menu;second][read:dump.menu;first]");
  EXPECT_EQ(menubar_count, 2);
  EXPECT_EQ(dump_body(), first);
}

TEST_F(MenuFiles, DumpFileIsOursAndNeverALink) {
  menu_commands_from_user = 1;  // the user's dumps, as many as asked for
  std::string name = "/tmp/Orvex-" + std::to_string(getpid());
  unlink(name.c_str());
  cmd("[menu:f]");
  cmd("/File/*");
  cmd("{Exit}  exit\\r");
  cmd("[dump]");
  struct stat info;
  ASSERT_EQ(lstat(name.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(name);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_NE(got.str().find("{Exit}\texit\\r\n"), std::string::npos);

  // An existing file of ours is truncated and rewritten.
  cmd("-/File/");
  cmd("[dump]");
  std::ifstream again(name);
  std::stringstream got2;
  got2 << again.rdbuf();
  EXPECT_EQ(got2.str().find("{Exit}"), std::string::npos);
  unlink(name.c_str());

  // A link planted at the name is not followed and its target is untouched.
  std::string target = dir_ + "/target";
  write("target", "precious\n");
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
  EXPECT_EQ(dump_menus_to_file(), nullptr);
  std::ifstream kept(target);
  std::stringstream got3;
  got3 << kept.rdbuf();
  EXPECT_EQ(got3.str(), "precious\n");
  unlink(name.c_str());

  // A directory there is refused too.
  ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
  EXPECT_EQ(dump_menus_to_file(), nullptr);
  rmdir(name.c_str());
  // Without a bar nothing is written.
  reset_menus();
  EXPECT_EQ(dump_menus_to_file(), nullptr);
  EXPECT_NE(access(name.c_str(), F_OK), 0);
}

}  // namespace
