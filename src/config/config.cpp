// The configuration-file reader that runs between the two command-line passes:
// the file stack with its includes, the context stack and table, and the loop
// that hands each attribute line, expanded, to the handler of its context.
#include "config/config.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/options.h"
#include "config/reader.h"
#include "core/main.h"
#include "support/effects.h"
#include "support/mem.h"
#include "support/misc.h"
#include "support/strings.h"

// Turns the lines of one top file and the files it includes into handler calls. read_config opens
// the top file in entry 1, and read_config_lines then takes each line from the topmost file, so an
// include that pushes a record diverts the loop until that file ends and is popped. config_line
// sorts lines into directives, block starts and ends, and attributes. The skip flag and line
// number belong to one file, but the context stack is shared and is not unwound when an included
// file ends, so a block opened there stays open in the including file.
ConfigFileState config_file_stack[CONFIG_FILE_STACK_SIZE] = {{}, {nullptr, "MAIN", 1, 0}};
uint16_t config_file_index = 1;

// Entry 0 stays CONTEXT_NONE: close_context decrements the index only above 0, and open_context
// increments before it stores.
uint8_t context_stack[CONTEXT_STACK_SIZE] = {CONTEXT_NONE};
uint16_t context_index = 0;

static void parse_undefined_context(char* line);

// Names compare case-insensitively; only main holds other contexts.
const ContextEntry context_table[NCONTEXTS] = {
    {0, "none", nullptr, {CONTEXT_MAIN, 0}},
    {1, "main", parse_main_context, {2, 3, 4, 5, 6, 7, 8, 0}},
    {2, "color", parse_color_context, {0}},
    {3, "attributes", parse_attributes_context, {0}},
    {4, "toggles", parse_toggles_context, {0}},
    {5, "keyboard", parse_keyboard_context, {0}},
    {6, "misc", parse_misc_context, {0}},
    {7, "pixmaps", parse_pixmaps_context, {0}},
    {8, "kanji", parse_kanji_context, {0}},
    {CONTEXT_UNDEFINED, "", parse_undefined_context, {0}},
};

ConfigFileState& current_config_file() { return config_file_stack[config_file_index]; }

// Formats twice: the first pass writes nothing and yields the length, the second fills a block of
// that length plus the terminator.
void report_parse_error(const char* format, ...) {
  // The text may quote a whole line, so it gets a block of its own size.
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the second pass needs this copy, taken beforehand.
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  char* text =
      length >= 0 ? static_cast<char*>(mem_alloc(static_cast<size_t>(length) + 1)) : nullptr;
  if (text != nullptr) vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  const ConfigFileState& f = current_config_file();
  // When measuring or allocation fails, the raw format string is shown, so the file and line are
  // still reported.
  report_error("parse error in file %s, line %lu:  %s", f.name, f.line_number,
               text != nullptr ? text : format);
  mem_free(text);
}

// Stores at most size - 1 characters, the newline included, and returns false only when the file
// ends before any character. With size 4, "abc" at the end of the file is a whole line, while
// "abc" followed by a newline sets too_long, because the newline found no room.
bool read_config_line(FILE* file, char* buffer, size_t size, bool* too_long) {
  size_t n = 0;
  int c = EOF;
  *too_long = false;
  while (n + 1 < size && (c = getc(file)) != EOF) {
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  if (n == 0 && c == EOF) return false;
  if (c != '\n' && c != EOF) {
    // The buffer filled up: a line that ends exactly with the file is whole.
    int next = getc(file);
    if (next != EOF) {
      // The peeked character goes back for drop_rest_of_line. If it is the newline itself, losing
      // it would make that function swallow the following line too.
      ungetc(next, file);
      *too_long = true;
    }
  }
  return true;
}

void drop_rest_of_line(FILE* file) {
  int c;
  while ((c = getc(file)) != EOF && c != '\n') {
  }
}

FILE* open_config_file(const char* name) {
  int fd = open_regular_file(name, FileUse::ConfigRead);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    // close may change errno, and the caller builds its message from the fdopen failure.
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

const char* open_failure_text(int error) {
  return error == 0 ? "not a regular file" : strerror(error);
}

// An empty file leaves an empty buffer and so fails the test. The rest of an overlong first line
// is dropped, so that later reading starts at the second line.
bool read_version_line(FILE* file, char* buffer, size_t size) {
  bool too_long;
  if (!read_config_line(file, buffer, size, &too_long)) buffer[0] = '\0';
  if (too_long) drop_rest_of_line(file);
  return strncasecmp(buffer, "<Orvex-", 7) == 0;
}

bool version_is_newer(const char* version_line) {
  // Skips the seven characters that read_version_line matched, so it must have returned true for
  // this text first.
  return strncasecmp(version_line + 7, ORVEX_VERSION, 5) > 0;
}

// An unknown id yields the last table entry, so callers get a usable reference without a check.
static const ContextEntry& context_entry(uint8_t id) {
  for (const ContextEntry& entry : context_table)
    if (entry.id == id) return entry;
  return context_table[NCONTEXTS - 1];
}

// Never on the stack, since an undefined name pushes nothing; it reports the
// line as such a name would be reported.
static void parse_undefined_context(char* line) {
  report_parse_error("Undefined subcontext \"%s\" within context %s", line,
                     context_entry(context_stack[context_index]).name);
  current_config_file().skip = 1;
}

static void open_context(const char* line) {
  const char* name = word_pointer(2, line);
  if (name == nullptr) name = "";
  const ContextEntry* requested = nullptr;
  // Covers the entries 0 to 8 and leaves out the undefined one, which cannot be requested by name.
  for (int i = 0; i <= 8; i++)
    if (strcasecmp(name, context_table[i].name) == 0) requested = &context_table[i];
  const ContextEntry& current = context_entry(context_stack[context_index]);
  if (requested == nullptr) {
    report_parse_error("Undefined subcontext \"%s\" within context %s", name, current.name);
    current_config_file().skip = 1;
    return;
  }
  bool allowed = false;
  for (uint8_t id : current.subcontexts) {
    // Zero ends each list, so "none", whose id is 0, can never be opened. In main, "color" has id
    // 2 and is found at once; inside color the list is just the 0, so nothing nests there.
    if (id == 0) break;
    if (id == requested->id) allowed = true;
  }
  if (current.id == CONTEXT_NONE && !allowed) {
    report_parse_error("subcontext %s is not valid outside context main", name);
  } else if (!allowed) {
    report_parse_error("subcontext %s is not valid within context %s", name, current.name);
  } else if (context_index + 1 < CONTEXT_STACK_SIZE) {
    context_stack[++context_index] = static_cast<uint8_t>(requested->id);
  }
}

static void close_context() {
  ConfigFileState& file = current_config_file();
  if (context_index > 0) {
    context_index--;
  } else if (!file.skip) {
    // At the top an "end" only closes a block skipped for its undefined name.
    report_parse_error("No established context to end");
  }
  // For a kanji block the context was pushed and its handler then set skip, so this one "end" both
  // pops the context and resumes normal reading.
  file.skip = 0;
}

static void attribute_line(char* line) {
  if (current_config_file().skip) return;
  const ContextEntry& context = context_entry(context_stack[context_index]);
  // The "none" entry has a null handler, so this return must come before the call below.
  if (context.id == CONTEXT_NONE) {
    report_parse_error("No established context to parse \"%s\"", line);
    return;
  }
  // On an error the handler gets the line as it was.
  expand_config_line(line);
  context.handler(line);
}

// Set once an include chain reaches the stack's limit: the files of that
// chain are read to their ends without including more, so that a file that
// includes itself is reported once and ends.  Cleared back in the top file.
static bool include_chain_cut = false;

// Call it only with an included file on top: it frees the name, which such a record owns, whereas
// the name in entry 1 is not this reader's to free.
static void close_included_file() {
  ConfigFileState& file = current_config_file();
  if (file.file != nullptr) fclose(file.file);
  mem_free(const_cast<char*>(file.name));
  file = {};
  config_file_index--;
  if (config_file_index <= 1) include_chain_cut = false;
}

static void include_directive(char* line) {
  const char* directive = line + 1;
  while (*directive == ' ' || *directive == '\t') directive++;
  if (strncasecmp(directive, "include ", 8) != 0) {
    report_parse_error("Undefined macro \"%s\"", line);
    return;
  }
  if (include_chain_cut && config_file_index > 1) return;
  expand_config_line(line);
  char* name = Word(2, line);
  const char* shown = name != nullptr ? name : "";
  const ConfigFileState& including = current_config_file();
  // With 10 entries and the top file at 1, included files can fill 2 to 9; a directive met at
  // index 9 is refused here.
  if (config_file_index + 1 >= CONFIG_FILE_STACK_SIZE) {
    report_parse_error("%%include file %s is nested too deeply, continuing", shown);
    include_chain_cut = true;
    mem_free(name);
    return;
  }
  FILE* file = open_config_file(shown);
  if (file == nullptr) {
    // Reported before the push, so the message names the including file; errno must still be the
    // one open_config_file left.
    report_error(
        "I/O error in file %s, line %lu:  Unable to open %%include file %s (%s), continuing",
        including.name, including.line_number, shown, open_failure_text(errno));
    mem_free(name);
    return;
  }
  if (name == nullptr) name = static_cast<char*>(mem_calloc(1, 1));
  config_file_stack[++config_file_index] = {file, name, 1, 0};
  char first[256];
  if (!read_version_line(file, first, sizeof first)) {
    report_error(
        "parse error in file %s:  Not a valid Orvex config file.  This file will be ignored.",
        name);
    // This frees name, so the report has to come first. Reading goes on after the directive in the
    // including file.
    close_included_file();
    return;
  }
  if (version_is_newer(first))
    report_error("warning:  %%included file %s is designed for a newer version of Orvex", name);
}

static void config_line(char* line) {
  switch (line[0]) {
    case '\0':
    case '#':
      return;
    case '%':
      include_directive(line);
      return;
    case 'b':
      // While skipping, a nested "begin" is ignored and not counted, so the first "end" stops the
      // skipping.
      if (current_config_file().skip) return;
      if (strncasecmp(line, "begin ", 6) == 0) {
        open_context(line);
        return;
      }
      // A line such as "background red" fails the tests for "end" as well and leaves the switch as
      // an attribute line.
      [[fallthrough]];
    case 'e':
      if (strncasecmp(line, "end ", 4) == 0 || strcasecmp(line, "end") == 0) {
        close_context();
        return;
      }
      break;
    default:
      break;
  }
  attribute_line(line);
}

void read_config_lines() {
  // One buffer serves every line, so a handler must copy whatever it keeps.
  static char line[CONFIG_LINE_SIZE];
  for (;;) {
    // Looked up anew on each pass, since the previous line may have pushed or popped a file.
    ConfigFileState& file = current_config_file();
    bool too_long;
    if (file.file == nullptr || !read_config_line(file.file, line, sizeof line, &too_long)) {
      // The top file is left open at its end, for read_config to close.
      if (config_file_index <= 1) return;
      close_included_file();
      continue;
    }
    // Counted before any check, so that errors name this line; an overlong line counts once.
    file.line_number++;
    if (too_long) {
      report_parse_error("line too long");
      // Without this the tail would be read as a line of its own.
      drop_rest_of_line(file.file);
      continue;
    }
    trim_whitespace(line);
    config_line(line);
  }
}

void read_config() {
  config_file_index = 1;
  config_file_stack[1] = {nullptr, "MAIN", 1, 0};
  context_index = 0;
  context_stack[0] = CONTEXT_NONE;
  include_chain_cut = false;
  build_config_search_path();

  // The startup directory is searched last for images and menus, and the
  // child starts in it; getcwd never writes past the buffer it is given.
  if (getcwd(initial_cwd, sizeof initial_cwd) == nullptr) initial_cwd[0] = '\0';

  const char* file_name = config_file_name != nullptr ? config_file_name : "MAIN";
  // The first source that opens wins: the requested theme, "Orvex", "DEFAULT", then the plain
  // file.
  bool found = theme_name != nullptr && open_theme_config(config_search_path, theme_name);
  if (!found) found = open_theme_config(config_search_path, "Orvex");
  if (!found) found = open_theme_config(config_search_path, "DEFAULT");
  if (!found) {
    found = open_plain_config(config_search_path, file_name);
    mem_free(theme_name);
    // Cleared along with the release, so that no later step sees a freed name.
    theme_name = nullptr;
  }
  if (!found) {
    report_error("unable to find/open config file %s, I looked in:", file_name);
    for (const char* cursor = config_search_path; cursor != nullptr;) {
      const char* element = cursor;
      // Moves cursor to the next element, hence the saved start. The length bounds the print, as
      // the elements share one string.
      size_t length = next_path_element(&cursor, PATH_LIST_SEPARATOR);
      if (length > 0) fprintf(stderr, "\t%.*s\n", static_cast<int>(length), element);
    }
    report_error("...continuing with defaults");
    return;
  }

  ConfigFileState& top = config_file_stack[1];
  top.name = file_name;
  top.line_number = 1;
  top.skip = 0;
  read_config_lines();
  fclose(top.file);
  top.file = nullptr;
}
