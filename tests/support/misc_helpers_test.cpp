// Messages on standard error, the file search along directory lists, and the
// path and environment helpers, against real files in a scratch directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/main.h"
#include "support/misc.h"

// The searches run on relative names, so the fixture moves the process into a new temporary
// directory, where each test creates the files that compete and checks which path comes back.
// Where a table drives a search, the directory is emptied before each case, or files of an earlier
// case could win. A derived fixture also saves the global lists and environment variables that
// find_file reads and puts them back afterwards. The remaining tests need no files; the one for
// the environment swaps in a private list for a single call.
extern char** environ;

namespace {

TEST(Messages, PrefixTextAndNewline) {
  testing::internal::CaptureStderr();
  report_error("can't open display %s", ":0");
  report_warning("%d colours left", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orvex:  can't open display :0\n"
            "Orvex:  warning:  3 colours left\n");
}

TEST(MessagesDeathTest, FatalEndsWithStatusMinusOne) {
  // The statement runs in a child process, so the exit does not end the test run. Only the low
  // eight bits of an exit status reach the parent, so -1 is seen as 255.
  EXPECT_EXIT(report_fatal("out of %s", "ptys"), testing::ExitedWithCode(255),
              "^Orvex:  FATAL:  out of ptys\n$");
}

// A scratch directory that is the working directory for one test.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    // The old working directory has to be read before chdir, since TearDown needs it to get back.
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orvex-search-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the scratch directory before deleting it, so the process is never left in a directory
    // that no longer exists. If this fails, the assertion returns and nothing is deleted.
    ASSERT_EQ(chdir(saved_cwd_), 0);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Creates a file (and the directories leading to it) below the scratch directory.
  static void make_file(const std::string& path) {
    // The error_code overload reports failure without throwing; a directory that could not be made
    // shows up as the failed fopen below.
    std::error_code ignored;
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ignored);
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
  }
  // Replaces a leading "<root>" by the scratch directory.
  std::string at_root(const std::string& text) const {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    // "<root>/abs-dir" loses its first 6 characters and becomes root_ + "/abs-dir"; a "<root>"
    // further in stays.
    return text.rfind("<root>", 0) == 0 ? root_ + text.substr(6) : text;
  }
  // Empties the scratch directory between the cases of a table.
  void clear() const {
    std::error_code ignored;
    // The entries are collected first because it is unspecified whether an open directory iterator
    // notices removals made while it runs.
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ignored))
      entries.push_back(entry.path());
    for (const auto& path : entries) std::filesystem::remove_all(path, ignored);
  }
  static void make_dir(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
  }

  char saved_cwd_[PATH_MAX];
  std::string root_;
};

// One search and its outcome. A null list is handed on as NULL, not as an empty string, and an
// empty found means that the search must return NULL.
struct SearchCase {
  const char* why;
  const char* list;
  const char* name;
  const char* ext;
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  std::optional<std::string> found;
};

using SearchPathList = ScratchDir;

// Most cases create several candidates at once, so the result shows which is tried first: the full
// name, the name without its "@" suffix, that base plus the extension, then the base and base plus
// extension within each list element. With x.xpm and a/x.xpm present, "x.xpm@100x100" gives
// "x.xpm", because the working directory precedes the list.
TEST_F(SearchPathList, SearchOrder) {
  const SearchCase cases[] = {
      {"the name itself, suffix and all",
       "a",
       "x.xpm@100x100",
       nullptr,
       {"x.xpm@100x100", "x.xpm"},
       {},
       "x.xpm@100x100"},
      {"the base without the geometry",
       "a",
       "x.xpm@100x100",
       nullptr,
       {"x.xpm", "a/x.xpm"},
       {},
       "x.xpm"},
      {"the name before the extension", "a", "foo", ".menu", {"foo", "foo.menu"}, {}, "foo"},
      {"the extension before the list", "a", "foo", ".menu", {"foo.menu", "a/foo"}, {}, "foo.menu"},
      {"an element ending in / gets no second slash",
       "a;;b/",
       "x.xpm@100x100",
       nullptr,
       {"b/x.xpm"},
       {},
       "b/x.xpm"},
      {"elements left to right", "a;;b/", "x.xpm", nullptr, {"a/x.xpm", "b/x.xpm"}, {}, "a/x.xpm"},
      {"within an element, base before extension",
       "a;b",
       "m",
       ".menu",
       {"a/m", "a/m.menu", "b/m"},
       {},
       "a/m"},
      {"an element's extension before the next element",
       "a;b",
       "m",
       ".menu",
       {"a/m.menu", "b/m"},
       {},
       "a/m.menu"},
      {"a directory is never the result", "a", "x", nullptr, {"a/x/inner"}, {"x"}, std::nullopt},
      {"a directory is passed over", "a;b", "x", "", {"b/x"}, {"x", "a/x"}, "b/x"},
      {"an absolute element",
       "<root>/abs-dir",
       "abs",
       nullptr,
       {"abs-dir/abs"},
       {},
       "<root>/abs-dir/abs"},
      {"nothing found", "a;b", "none", ".menu", {"a/other"}, {}, std::nullopt},
      {"no list: nothing is tested", nullptr, "here", nullptr, {"here"}, {}, std::nullopt},
  };
  for (const SearchCase& c : cases) {
    clear();
    for (const std::string& d : c.dirs) make_dir(d);
    for (const std::string& f : c.files) make_file(f);

    // Holds the expanded list for the whole call, since the search gets a pointer into it. The
    // null case is kept apart below, because c_str() is never NULL.
    std::string list = c.list != nullptr ? at_root(c.list) : "";
    const char* result =
        search_path_list(c.list != nullptr ? list.c_str() : nullptr, c.name, c.ext);
    if (c.found.has_value()) {
      ASSERT_NE(result, nullptr) << c.why;
      EXPECT_EQ(std::string(result), at_root(*c.found)) << c.why;
    } else {
      EXPECT_EQ(result, nullptr) << c.why;
    }
  }
}

TEST_F(SearchPathList, FoundNameIsTheCallersPointer) {
  make_file("menu.menu");
  const char* name = "menu.menu";
  // Both sides are char pointers, so this compares addresses: a match on the name as given returns
  // the argument itself, which lives only as long as the caller's string.
  EXPECT_EQ(search_path_list("a", name, ".menu"), name);
  EXPECT_EQ(search_path_list("a", nullptr, ".menu"), nullptr);
}

// The result buffer holds 256 bytes: base and extension may take 253 of them,
// and an element only as many as are left beside "/", base and extension.
TEST_F(SearchPathList, NamesThatDoNotFitAreNotBuilt) {
  const std::string base253(253, 'n');
  make_file(base253);
  // No file carries the "@2x2" suffix, so the base has to be built in the buffer for the search to
  // succeed.
  EXPECT_NE(search_path_list("a", (base253 + "@2x2").c_str(), nullptr), nullptr);
  // The extension brings the total to 254, one over the limit. The result is NULL although the
  // bare base exists, so the length is checked before either form is tried.
  EXPECT_EQ(search_path_list("a", (base253 + "@2x2").c_str(), "."), nullptr);

  const std::string base254(254, 'n');
  make_file(base254);
  EXPECT_EQ(search_path_list("a", (base254 + "@2x2").c_str(), nullptr), nullptr);

  const std::string base(200, 'f');
  const std::string fits(54, 'd');  // 54 + "/" + 200 = 255 bytes
  // 55 + 1 + 200 = 256 bytes leaves no room for the terminating zero. Such an element is skipped
  // and the search goes on to the next, so the list below still finds the file under the 54-byte
  // directory.
  const std::string too_long(55, 'e');
  make_file(fits + "/" + base);
  make_file(too_long + "/" + base);
  const char* found = search_path_list((too_long + ";" + fits).c_str(), base.c_str(), nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), fits + "/" + base);
  EXPECT_EQ(search_path_list(too_long.c_str(), base.c_str(), nullptr), nullptr);
}

// find_file walks the image path, ORVEXPATH, PATH and the startup directory.
class FindFile : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    saved_pixmap_path_ = pixmap_path;
    std::memcpy(saved_initial_cwd_, initial_cwd, sizeof initial_cwd);
    for (const char* var : {"ORVEXPATH", "PATH"}) {
      const char* value = getenv(var);
      // The value is copied because later setenv calls may invalidate the pointer from getenv. An
      // unset variable is stored as nullopt to keep it distinct from an empty one.
      saved_env_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    // A test may have pointed pixmap_path at a local array that is gone by now.
    pixmap_path = saved_pixmap_path_;
    std::memcpy(initial_cwd, saved_initial_cwd_, sizeof initial_cwd);
    // Must keep the order used in SetUp, because saved_env_ is matched to the names by index
    // alone.
    const char* vars[] = {"ORVEXPATH", "PATH"};
    for (size_t i = 0; i < 2; i++) {
      if (saved_env_[i].has_value())
        setenv(vars[i], saved_env_[i]->c_str(), 1);
      else
        unsetenv(vars[i]);
    }
    ScratchDir::TearDown();
  }
  static void set_env(const char* var, const char* value) {
    if (value != nullptr)
      setenv(var, value, 1);
    else
      unsetenv(var);
  }

  char* saved_pixmap_path_ = nullptr;
  // Must be at least as large as initial_cwd, whose size decides how many bytes SetUp copies here.
  char saved_initial_cwd_[1024];
  std::vector<std::optional<std::string>> saved_env_;
};

TEST_F(FindFile, ListsInTurn) {
  struct Case {
    std::vector<std::string> files;
    std::string found;
  };
  // Each of the first four cases drops the winner of the one before, so the next list takes over.
  // In the first, pix/f.menu beats orvex/f: a list is walked with the extension too before the
  // next list is tried. The startup directory gives an absolute result because initial_cwd is set
  // to an absolute path.
  const Case cases[] = {
      {{"pix/f.menu", "orvex/f", "bin/f", "start/f"}, "pix/f.menu"},
      {{"orvex/f", "bin/f", "start/f"}, "orvex/f"},
      {{"bin/f.menu", "start/f"}, "bin/f.menu"},
      {{"start/f"}, root_ + "/start/f"},
      {{"f", "pix/f"}, "f"},  // the bare name comes first
  };
  char pix[] = "pix";
  pixmap_path = pix;
  setenv("ORVEXPATH", "orvex", 1);
  setenv("PATH", "bin", 1);
  std::snprintf(initial_cwd, sizeof initial_cwd, "%s/start", root_.c_str());
  for (const Case& c : cases) {
    clear();
    for (const std::string& f : c.files) make_file(f);
    const char* found = find_file("f", ".menu");
    ASSERT_NE(found, nullptr) << c.found;
    EXPECT_EQ(std::string(found), c.found);
  }
}

// PATH holds its directories apart with colons, as the system's shell does.
TEST_F(FindFile, PathDirectoriesAreSeparatedByColons) {
  // With the two earlier lists unset, the hit in bin2 can come only from splitting PATH.
  pixmap_path = nullptr;
  set_env("ORVEXPATH", nullptr);
  setenv("PATH", "none:bin2", 1);
  make_file("bin2/f.menu");
  const char* found = find_file("f", ".menu");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), "bin2/f.menu");
}

// Images walk the same lists, PATH split at colons like the rest, but not
// the startup directory.
TEST_F(FindFile, ImagesAlongPath) {
  pixmap_path = nullptr;
  set_env("ORVEXPATH", "none;orvex");
  // Splits into "none", "bin;x" and "bin2".
  setenv("PATH", "none:bin;x:bin2", 1);
  std::snprintf(initial_cwd, sizeof initial_cwd, "%s/start", root_.c_str());
  make_file("start/back.png");
  EXPECT_EQ(find_image_file("back.png@50x50"), nullptr);
  make_file("bin;x/back.png");  // a ";" inside a PATH directory is no separator
  const char* found = find_image_file("back.png@50x50");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), "bin;x/back.png");
  // Both copies now exist, and the one along ORVEXPATH wins over the one along PATH.
  make_file("orvex/back.png");
  EXPECT_STREQ(find_image_file("back.png"), "orvex/back.png");
}

// ORVEXPATH is written as PATH is, with ":", or with the ";" of the other lists.
TEST_F(FindFile, OrvexPathTakesEitherSeparator) {
  pixmap_path = nullptr;
  set_env("PATH", nullptr);
  make_file("two/f.menu");
  // The last list mixes both separators and must split into "one", "none" and "two".
  for (const char* list : {"one:two", "one;two", "one;none:two"}) {
    setenv("ORVEXPATH", list, 1);
    const char* found = find_file("f", ".menu");
    ASSERT_NE(found, nullptr) << list;
    EXPECT_EQ(std::string(found), "two/f.menu") << list;
  }
}

TEST(PathElements, SplitAtTheSeparator) {
  struct Case {
    const char* list;
    const char* separators;
    std::vector<std::string> elements;
  } cases[] = {
      {"a;;b/", ";", {"a", "", "b/"}},
      {"/usr/bin:/bin", ":", {"/usr/bin", "/bin"}},
      {"/usr/bin:/bin", ";", {"/usr/bin:/bin"}},
      {"a;b:c", ":", {"a;b", "c"}},
      {"a;b:c", ";:", {"a", "b", "c"}},
      {"", ":", {""}},
      {":", ":", {"", ""}},
      {"dir:", ":", {"dir", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> elements;
    // The call moves the cursor, so the start is saved first, and the returned length is needed
    // because elements are not zero-terminated. The cursor becomes NULL only after the last
    // element, not on reaching the end of the text; that is how "dir:" still yields a final empty
    // element and "" yields one.
    for (const char* cursor = c.list; cursor != nullptr;) {
      const char* start = cursor;
      size_t length = next_path_element(&cursor, c.separators);
      elements.emplace_back(start, length);
    }
    EXPECT_EQ(elements, c.elements) << c.list;
  }
}

TEST_F(FindFile, UnsetListsAreSkipped) {
  pixmap_path = nullptr;
  set_env("ORVEXPATH", nullptr);
  set_env("PATH", nullptr);
  std::snprintf(initial_cwd, sizeof initial_cwd, "%s/start", root_.c_str());
  make_file("start/foo.menu");
  const char* found = find_file("foo", ".menu");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), root_ + "/start/foo.menu");
  // The same search now stops at the bare name, before the startup directory is reached.
  make_file("foo");
  EXPECT_STREQ(find_file("foo", ".menu"), "foo");
  EXPECT_EQ(find_file("missing", ".menu"), nullptr);
}

// Backslashes separate only when the path has no slash, and a path ending in a separator has an
// empty last component.
TEST(PathBasename, LastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/sh", "sh"}, {"C:\\OS2\\CMD.EXE", "CMD.EXE"}, {"sh", "sh"}, {"/bin/", ""},
      {"a\\b/c", "c"},  // a slash wins over backslashes
  };
  for (const auto& [path, base] : cases) EXPECT_STREQ(path_basename(path), base) << path;
}

// Runs remove_env_var over a private environment list and returns what is left.
std::vector<std::string> remove_from(std::vector<std::string> entries, const char* prefix) {
  std::vector<char*> list;
  for (std::string& e : entries) list.push_back(e.data());
  list.push_back(nullptr);
  char** saved = environ;
  environ = list.data();
  remove_env_var(prefix);
  // Restored at once, so that nothing after the call sees the private list.
  environ = saved;
  std::vector<std::string> left;
  // Reads the array itself and not environ, so the removal has to happen in place, with later
  // entries moved up over the gap.
  for (char** p = list.data(); *p != nullptr; p++) left.push_back(*p);
  EXPECT_EQ(list[left.size()], nullptr);
  return left;
}

TEST(RemoveEnvVar, RemovesOnlyTheFirstExactPrefix) {
  using List = std::vector<std::string>;
  // The "=" in the prefix keeps LINESX=1 from matching, and LINES=25 stays because the removal
  // stops after one match.
  EXPECT_EQ(remove_from({"LINESX=1", "LINES=24", "A=b", "LINES=25"}, "LINES="),
            (List{"LINESX=1", "A=b", "LINES=25"}));
  EXPECT_EQ(remove_from({"TERMCAP=x", "A=b"}, "TERMCAP="), (List{"A=b"}));
  EXPECT_EQ(remove_from({"A=b", "COLUMNS=80"}, "COLUMNS="), (List{"A=b"}));
  EXPECT_EQ(remove_from({"lines=24", "A=b"}, "LINES="), (List{"lines=24", "A=b"}));
  // The list holds just its NULL terminator here, so the scan must end at once.
  EXPECT_EQ(remove_from({}, "LINES="), List{});
}

}  // namespace
