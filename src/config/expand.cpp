// Expansion of one configuration line: single quotes, environment variables,
// "~", backslash escapes, the built-in functions and backquoted commands.
// Command output is caught in a private temporary file and squeezed to one line.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/reader.h"
#include "core/main.h"
#include "support/effects.h"
#include "support/mem.h"
#include "support/misc.h"
#include "support/strings.h"

namespace {

// Every expansion stops once this much is produced, so it fits a line buffer.
constexpr size_t PRODUCED_LIMIT = CONFIG_LINE_SIZE - 1;
constexpr size_t VARIABLE_NAME_LIMIT = 127;

// Text produced by an expansion: the line's own buffer at the top level, a
// block that grows as needed for a function's argument or a command.
struct Produced {
  char* text;
  size_t length;
  size_t capacity;
  bool grows;

  bool full() const { return length >= PRODUCED_LIMIT; }
  void add(char c) {
    if (full()) return;
    if (length + 1 >= capacity) {
      if (!grows) return;
      size_t bigger = capacity * 2 < CONFIG_LINE_SIZE ? capacity * 2 : CONFIG_LINE_SIZE;
      char* block = static_cast<char*>(mem_realloc(text, bigger));
      if (block == nullptr) return;
      text = block;
      capacity = bigger;
    }
    text[length++] = c;
    text[length] = '\0';
  }
  void add_text(const char* s) {
    for (; *s != '\0' && !full(); s++) add(*s);
  }
  void drop_last() {
    if (length > 0) text[--length] = '\0';
  }
};

Produced growing_text() {
  char* block = static_cast<char*>(mem_alloc(64));
  if (block != nullptr) block[0] = '\0';
  return {block, 0, block != nullptr ? 64u : 0u, true};
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The generator of the C standard's example, so that every value is in
// 0 ... 32767 whatever the C library's own range.
uint32_t random_state = 0;
bool random_seeded = false;

unsigned next_random() {
  if (!random_seeded) {
    uint32_t product = static_cast<uint32_t>(getpid()) * static_cast<uint32_t>(time(nullptr));
    random_state = product % 0xFFFFFFFFu;
    random_seeded = true;
  }
  random_state = random_state * 1103515245u + 12345u;
  return (random_state / 65536u) % 32768u;
}

char* builtin_random(const char* argument) {
  unsigned long n = word_count(argument);
  if (n == 0) return copy_text("");
  unsigned long index =
      1 + static_cast<unsigned long>((static_cast<uint64_t>(n) * next_random()) / 32768u);
  char* word = Word(index, argument);
  return word != nullptr ? word : copy_text("");
}

char* builtin_exec(const char* argument) { return copy_text(argument); }

char* builtin_version(const char*) { return copy_text(ORVEX_VERSION); }

char* builtin_appname(const char*) { return copy_text("Orvex-0.8.8"); }

struct BuiltinFunction {
  const char* name;
  char* (*handler)(const char* argument);
};

// In lookup order; names compare case-insensitively.
constexpr BuiltinFunction builtin_functions[] = {
    {"random", builtin_random},
    {"exec", builtin_exec},
    {"version", builtin_version},
    {"appname", builtin_appname},
};

// From just after a "$": the name in brackets or the run of name characters,
// at most 127 of them, replaced by the variable's value.  Returns where the
// text goes on.
size_t expand_variable(const char* s, size_t n, size_t i, Produced& out) {
  char close = '\0';
  if (i < n && s[i] == '(') close = ')';
  if (i < n && s[i] == '{') close = '}';
  if (close != '\0') i++;
  char name[VARIABLE_NAME_LIMIT + 1];
  size_t length = 0;
  while (i < n && length < VARIABLE_NAME_LIMIT &&
         (close != '\0' ? s[i] != close : is_name_char(s[i])))
    name[length++] = s[i++];
  name[length] = '\0';
  if (close != '\0' && i < n && s[i] == close) i++;
  const char* value = length > 0 ? std::getenv(name) : nullptr;
  if (value != nullptr) out.add_text(value);
  return i;
}

// Runs the command with its output in a private temporary file; the file's
// descriptor never reaches the command other than as its output.
void run_shell_command(const char* command, int output) {
  // Recorded even where no command runs, so that the fuzz build sees the attempt.
  if (effect_log != nullptr) record_process_start("/bin/sh");
#ifdef ORVEX_NO_CONFIG_COMMANDS
  // The fuzz build runs no commands: each behaves as one without output.
  (void)command;
  (void)output;
#else
  pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    // With a standard stream closed at startup the file may already sit on
    // 1 or 2, where dup2 does nothing and close-on-exec would close it.
    if (output == 1 || output == 2) fcntl(output, F_SETFD, 0);
    dup2(output, 1);
    dup2(output, 2);
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
#endif
}

// Reads the command's output into a block squeezed by collapse_whitespace.
// Squeezing whenever the block fills keeps a long output from being held
// whole; a blank put back after a part that ended in whitespace keeps the
// words of the parts apart.  The text ends at a zero byte.
char* read_command_output(int fd) {
  Produced all = growing_text();
  if (all.text == nullptr) return nullptr;
  char chunk[8192];
  for (bool done = false; !done;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t k = 0; k < got && !done; k++) {
      if (chunk[k] == '\0') {
        done = true;
      } else if (all.full()) {
        bool blank_end = is_blank(all.text[all.length - 1]);
        all.text = collapse_whitespace(all.text);
        all.length = std::strlen(all.text);
        all.capacity = all.length + 1;
        if (blank_end) all.add(' ');
        if (all.full())
          done = true;  // more than a line's worth already
        else
          all.add(chunk[k]);
      } else {
        all.add(chunk[k]);
      }
    }
  }
  return collapse_whitespace(all.text);
}

// A backquoted command from just after its opening backquote.  Returns where
// the text goes on, or 0 when the expansion must stop.
size_t expand_command(const char* s, size_t n, size_t i, Produced& out, bool* failed) {
  Produced command = growing_text();
  if (command.text == nullptr) {
    *failed = true;
    return i;
  }
  while (i < n && s[i] != '`') {
    if (s[i] == '$')
      i = expand_variable(s, n, i + 1, command);
    else
      command.add(s[i++]);
  }
  if (i < n) i++;  // the closing backquote

  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || dir[0] != '/') dir = "/tmp";
  char name[PATH_MAX];
  int fd = -1;
  if (static_cast<size_t>(snprintf(name, sizeof name, "%s/OrvexXXXXXX", dir)) < sizeof name)
    fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) {
    snprintf(name, sizeof name, "/tmp/OrvexXXXXXX");
    fd = mkostemp(name, O_CLOEXEC);
  }
  if (fd >= 0 && effect_log != nullptr) record_file_open(FileUse::CommandOutput, name);
  if (fd < 0) {
    report_error("I/O error in file %s, line %lu:  Unable to create a temporary file (%s)",
                 current_config_file().name, current_config_file().line_number, strerror(errno));
    mem_free(command.text);
    return i;
  }
  if (command.length + std::strlen(" >") + std::strlen(name) + std::strlen(" 2>&1") >
      CONFIG_LINE_SIZE) {
    report_parse_error("Cannot execute command, line too long");
    close(fd);
    unlink(name);
    mem_free(command.text);
    *failed = true;
    return i;
  }
  run_shell_command(command.text, fd);
  mem_free(command.text);

  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size == 0) {
    const ConfigFileState& file = current_config_file();
    report_warning("Command at line %lu of file %s returned no output.", file.line_number,
                   file.name);
  } else if (lseek(fd, 0, SEEK_SET) == 0) {
    char* output = read_command_output(fd);
    if (output != nullptr) out.add_text(output);
    mem_free(output);
  }
  close(fd);
  unlink(name);
  return i;
}

bool expand_text(const char* s, size_t n, Produced& out);

// A built-in function call at the "%" at index i, if one starts there: its
// result replaces the call.  Returns false when the expansion must stop.
bool expand_function(const char* s, size_t n, size_t* i, Produced& out, bool* called) {
  *called = false;
  for (const BuiltinFunction& function : builtin_functions) {
    size_t length = std::strlen(function.name);
    size_t j = *i + 1;
    if (j + length > n || strncasecmp(s + j, function.name, length) != 0) continue;
    j += length;
    if (j < n && s[j] == '(')
      j += 1;
    else if (j + 1 < n && s[j] == ' ' && s[j + 1] == '(')
      j += 2;
    else
      continue;
    size_t depth = 1, k = j;
    for (; k < n; k++) {
      if (s[k] == '(') depth++;
      if (s[k] == ')' && --depth == 0) break;
    }
    if (k >= n) {
      report_parse_error("Mismatched parentheses");
      return false;
    }
    Produced argument = growing_text();
    if (argument.text == nullptr) return false;
    bool ok = expand_text(s + j, k - j, argument);
    if (ok) {
      char* result = function.handler(argument.text);
      if (result != nullptr) out.add_text(result);
      mem_free(result);
    }
    mem_free(argument.text);
    *i = k + 1;
    *called = true;
    return ok;
  }
  return true;
}

// Expands n characters of s onto out, with all three switches on at the start.
bool expand_text(const char* s, size_t n, Produced& out) {
  bool quoted = false;  // variables, commands and escapes are off inside
  size_t i = 0;
  while (i < n && !out.full()) {
    char c = s[i];
    if (c == '\'') {
      quoted = !quoted;
      out.add(c);
      i++;
    } else if (c == '%') {
      bool called;
      if (!expand_function(s, n, &i, out, &called)) return false;
      if (!called) i++;  // the "%" itself is dropped
    } else if (c == '$' && !quoted) {
      i = expand_variable(s, n, i + 1, out);
    } else if (c == '`' && !quoted) {
      bool failed = false;
      i = expand_command(s, n, i + 1, out, &failed);
      if (failed) return false;
    } else if (c == '\\') {
      if (i + 1 >= n) break;  // a backslash at the end is dropped
      char next = s[i + 1];
      i += 2;
      if (quoted && next != '\'') {
        out.add(c);
        out.add(next);
        continue;
      }
      switch (ascii_lower(next)) {
        case 'a':
          out.add('\a');
          break;
        case 'b':
          out.drop_last();
          break;
        case 'e':
          out.add('\x1b');
          break;
        case 'f':
          out.add('\f');
          break;
        case 'n':
          out.add('\n');
          break;
        case 'r':
          out.add('\r');
          break;
        case 't':
          out.add('\t');
          break;
        case 'v':
          out.add('\v');
          break;
        default:
          out.add(next);
          break;
      }
    } else if (c == '~' && !quoted) {
      const char* home = std::getenv("HOME");
      if (home != nullptr) out.add_text(home);
      i++;
    } else {
      out.add(c);
      i++;
    }
  }
  return true;
}

}  // namespace

char* expand_config_line(char* line) {
  static char expanded[CONFIG_LINE_SIZE];
  expanded[0] = '\0';
  Produced out = {expanded, 0, sizeof expanded, false};
  if (!expand_text(line, std::strlen(line), out)) return nullptr;
  std::memcpy(line, expanded, out.length + 1);
  return line;
}
