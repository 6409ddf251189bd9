// Menu files and menu dumps: reading a file's section line by line into the
// command language, and writing every menubar back out in that language.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/main.h"
#include "menubar/menubar.h"
#include "support/effects.h"
#include "support/misc.h"
#include "support/strings.h"

namespace {

inline constexpr unsigned char ESC = 0x1B;
inline constexpr unsigned char BEL = 0x07;
inline constexpr unsigned char CR = 0x0D;

// A menu file may read another, but not one that is still being read: a
// file reading itself (or a cycle of files) would never end.
inline constexpr int READ_NESTING_LIMIT = 16;
struct OpenMenuFile {
  dev_t device;
  ino_t inode;
};
OpenMenuFile files_being_read[READ_NESTING_LIMIT];
int read_nesting = 0;

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "[menu:" tag "]" (or "[done:" tag "]") at the start of line.
bool is_tagged(const char* line, const char* marker, const char* tag) {
  size_t m = std::strlen(marker), t = std::strlen(tag);
  return std::strncmp(line, marker, m) == 0 && std::strncmp(line + m, tag, t) == 0 &&
         line[m + t] == ']';
}

// Files under these look regular but belong to the kernel: a read may block
// for good, or take what another reader needed (/proc/kmsg).
constexpr const char* KERNEL_TREES[] = {"/proc", "/sys", "/dev"};

bool in_kernel_tree(const char* path) {
  for (const char* tree : KERNEL_TREES) {
    size_t n = std::strlen(tree);
    if (std::strncmp(path, tree, n) == 0 && (path[n] == '/' || path[n] == '\0')) return true;
  }
  return false;
}

// The real path of the file open on fd (a link in the name leads to the file
// it names), or of name where the system cannot tell; false when neither is
// known.
bool real_path_of(int fd, const char* name, char (&path)[PATH_MAX]) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0 && path[0] == '/') {
    path[n] = '\0';
    return true;
  }
  return realpath(name, path) != nullptr;
}

// Opens a menu file for reading only if it is a regular file outside the
// kernel's trees: a FIFO or a device would block the terminal or never end.
FILE* open_menu_file(const char* name) {
  int fd = open_regular_file(name, FileUse::MenuRead);
  if (fd < 0) return nullptr;
  char path[PATH_MAX];
  if (!real_path_of(fd, name, path) || in_kernel_tree(path)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// What a read of menu files may still take, shared by a file and every file
// it reads in turn; each file looked for costs MENU_FILE_NAME_COST of it.
size_t read_budget = 0;
bool budget_reported = false;  // the warning comes once per read

// Reads that the child's output asks for share one budget a second, so that a
// few bytes of output cannot make the terminal read megabytes over and over.
SecondAllowance child_reads;

// The next line of at most 255 characters (a longer line goes on as the
// next one), as fgets gives it, within the budget; false at the end of the
// file or of the budget, which a file that goes on beyond is told by.
bool next_line(FILE* file, const char* name, char (&line)[256]) {
  size_t n = 0;
  int c = 0;
  while (n < sizeof line - 1 && read_budget > 0 && (c = std::getc(file)) != EOF) {
    read_budget--;
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = '\0';
  work_counts.read += n;
  if (n > 0) return true;
  if (read_budget == 0 && !budget_reported && std::getc(file) != EOF) {
    budget_reported = true;
    report_warning("menu file %s: more than %zu bytes read, the rest is ignored", name,
                   MENU_FILE_LIMIT);
  }
  return false;
}

void read_sections(FILE* file, const char* name, const char* tag) {
  char line[256];
  bool in_section = false;
  while (next_line(file, name, line)) {
    if (!in_section) {
      bool start = tag != nullptr
                       ? is_tagged(line, "[menu:", tag)
                       : starts_with(line, "[menu") && (line[5] == ':' || line[5] == ']');
      if (start) {
        in_section = true;
        line[std::strcspn(line, "\r\n")] = '\0';
        run_menu_command(line);
      }
      continue;
    }
    if (starts_with(line, "[done]") || starts_with(line, "[done:]") ||
        (tag != nullptr && is_tagged(line, "[done:", tag))) {
      definitions_closed = 1;
      return;
    }
    if (tag == nullptr && starts_with(line, "[done:")) continue;  // another section's end
    strip_quotes(line);
    if (line[0] == '\0' || line[0] == '#') continue;
    definitions_closed = 0;
    run_menu_command(line);
  }
}

// One byte of an action in the notation the reader decodes back into it.
void put_action_byte(FILE* out, unsigned char c, unsigned char next, bool first, bool last) {
  switch (c) {
    case '\\':
      std::fputs("\\\\", out);
      return;
    case CR:
      std::fputs("\\r", out);
      return;
    case ESC:
      std::fputs("\\E", out);
      return;
    case '^':
      std::fputs("\\^", out);
      return;
    case 0x7F:
      std::fputs("^?", out);
      return;
    default:
      break;
  }
  if (c < 0x20) {
    std::fprintf(out, "^%c", c + 0x40);
  } else if (c >= 0x80) {
    std::fprintf(out, "\\%o", c);
  } else if ((c == 'm' || c == 'M') && next == '-') {
    std::fprintf(out, "\\%c", c);  // plain "m-" would read back as ESC
  } else if ((c == 'c' || c == 'C') && next == '-') {
    std::fprintf(out, "\\%o", c);  // plain "c-" would read back as a control prefix
  } else if (c == ' ' && last) {
    std::fputs("\\040", out);  // the reader trims blanks at the end of a line
  } else if (c == ' ' && first) {
    std::fputs("\\ ", out);  // and the blanks in front of an action
  } else {
    std::fputc(c, out);
  }
}

}  // namespace

void read_menu_file(const char* spec) {
  if (spec == nullptr || spec[0] == '\0') return;
  if (read_nesting >= READ_NESTING_LIMIT) return;
  const bool for_child = read_nesting == 0 && !menu_commands_from_user;
  const long long second = monotonic_second();
  if (read_nesting == 0) {
    read_budget =
        for_child ? static_cast<size_t>(allowance_left(&child_reads, second, long{MENU_FILE_LIMIT}))
                  : MENU_FILE_LIMIT;
    budget_reported = false;
  } else if (read_budget >= MENU_FILE_NAME_COST) {
    // Even a name that is not found costs its search: a file of nothing but
    // [read:] lines ends as soon as a long one would.
    read_budget -= MENU_FILE_NAME_COST;
  } else {
    read_budget = 0;
    return;
  }
  char name[256];
  size_t n = std::strcspn(spec, ";");
  if (n >= sizeof name) return;
  std::memcpy(name, spec, n);
  name[n] = '\0';
  const char* tag = spec[n] == ';' && spec[n + 1] != '\0' ? spec + n + 1 : nullptr;

  const char* found = find_file(name, ".menu");
  if (found == nullptr) return;
  FILE* file = open_menu_file(found);
  if (file == nullptr) return;
  // Told only of a file that would have been read: a FIFO or a device is
  // passed over silently whatever is left.
  if (for_child && read_budget == 0) {
    report_warning("menu file %s: more than %zu bytes read in a second, the rest is ignored", found,
                   MENU_FILE_LIMIT);
    std::fclose(file);
    return;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0) {
    std::fclose(file);
    return;
  }
  for (int i = 0; i < read_nesting; i++) {
    if (files_being_read[i].device == info.st_dev && files_being_read[i].inode == info.st_ino) {
      std::fclose(file);
      return;
    }
  }
  // The name found lives in the search's buffer, which a nested read reuses.
  char file_name[256];
  std::snprintf(file_name, sizeof file_name, "%s", found);
  files_being_read[read_nesting++] = {info.st_dev, info.st_ino};
  read_sections(file, file_name, tag);
  read_nesting--;
  std::fclose(file);
  if (for_child) {
    long given = allowance_left(&child_reads, second, long{MENU_FILE_LIMIT});
    allowance_take(&child_reads, second, given - static_cast<long>(read_budget),
                   long{MENU_FILE_LIMIT});
  }
}

void dump_action(FILE* out, const ItemAction* action) {
  if (action == nullptr || action->length == 0 || action->str == nullptr) return;
  if (action->type != MenuToChild && action->type != MenuToTerminal) return;
  const unsigned char* s = action->str;
  size_t n = action->length;
  if (action->type == MenuToTerminal) {
    std::fputs("^@", out);
    if (n >= 3 && s[0] == ESC && s[1] == ']' && s[n - 1] == BEL) n--;
  } else if (n >= 2 && s[0] == ESC && s[1] != '[' && s[1] != ']') {
    std::fputs("M-", out);
    if (s[1] == 'x' && s[n - 1] == CR) n--;
    s++;
    n--;
  }
  for (size_t i = 0; i < n; i++)
    put_action_byte(out, s[i], i + 1 < n ? s[i + 1] : 0, i == 0, i + 1 == n);
  std::fputc('\n', out);
}

void dump_menu(FILE* out, const Menu* menu) {
  if (out == nullptr || menu == nullptr) return;
  std::fprintf(out, menu->parent == nullptr ? "/%s/*\n" : "./%s/*\n", menu->name);
  for (const MenuItem* item = menu->head; item != nullptr; item = item->next) {
    switch (item->entry.type) {
      case MenuLabel:
        std::fprintf(out, "{%s}\n", item->name[0] != '\0' ? item->name : "-");
        break;
      case MenuToChild:
      case MenuToTerminal:
        std::fprintf(out, "{%s}", item->name);
        if (item->right_text != nullptr && item->right_text[0] != '\0')
          std::fprintf(out, "{%s}", item->right_text);
        std::fputc('\t', out);
        // An empty action ("^@" alone) is written so that it reads back.
        if (item->entry.length == 0)
          std::fputs("^@\n", out);
        else
          dump_action(out, &item->entry);
        break;
      case MenuCascade:
        if (item->entry.menu != nullptr)
          dump_menu(out, item->entry.menu);
        else
          std::fprintf(out, "> %s == NULL\n", item->name);
        break;
      default:
        break;
    }
  }
  std::fputs(menu->parent == nullptr ? "/\n\n" : "../\n", out);
}

void write_menu_dump(FILE* out) {
  if (out == nullptr || CurrentBar == nullptr) return;
  time_t now = std::time(nullptr);
  char date[64];
  if (ctime_r(&now, date) == nullptr) std::strcpy(date, "\n");
  std::fprintf(out, "# Orvex (%s)  Pid: %u\n# Date: %s\n\n", app_name != nullptr ? app_name : "",
               static_cast<unsigned>(getpid()), date);
  MenuBar* bar = CurrentBar;
  do {
    bar = bar->prev;
    std::fprintf(out, "[menu:%s]\n", bar->name);
    if (bar->title != nullptr) std::fprintf(out, "[title:%s]\n", bar->title);
    for (int i = 0; i < 4; i++) {
      const ItemAction& arrow = bar->arrows[i];
      if ((arrow.type == MenuToChild || arrow.type == MenuToTerminal) && arrow.str != nullptr) {
        std::fprintf(out, "<%c>", default_arrow_strings[i].letter);
        dump_action(out, &arrow);
      }
    }
    std::fputc('\n', out);
    for (const Menu* menu = bar->head; menu != nullptr; menu = menu->next) dump_menu(out, menu);
    std::fprintf(out, "\n[done:%s]\n\n", bar->name);
  } while (bar != CurrentBar);
}

const char* dump_menus_to_file() {
  static char name[64];
  if (CurrentBar == nullptr) return nullptr;
  std::snprintf(name, sizeof name, "/tmp/Orvex-%u", static_cast<unsigned>(getpid()));
  if (effect_log != nullptr) record_file_open(FileUse::MenuDump, name);
#ifdef ORVEX_NO_MENU_DUMP_FILE
  // Builds that must not leave files behind (the fuzzer) write the dump away.
  FILE* out = std::fopen("/dev/null", "wb");
  if (out == nullptr) return nullptr;
#else
  // The name is predictable in a shared directory: never follow a link there,
  // and write only into a regular file of our own.
  int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    report_error("unable to write the menu dump %s (%s)", name, std::strerror(errno));
    return nullptr;
  }
  struct stat info;
  // Checked on the open file, so a name swapped after the open changes nothing;
  // the owner test also holds for root, whom the permissions would let in.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    report_error("unable to write the menu dump %s (not a regular file of this user)", name);
    close(fd);
    return nullptr;
  }
  if (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
    report_error("unable to write the menu dump %s (%s)", name, std::strerror(errno));
    close(fd);
    return nullptr;
  }
  FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    close(fd);
    return nullptr;
  }
#endif
  write_menu_dump(out);
  if (std::fclose(out) != 0) return nullptr;
  return name;
}
