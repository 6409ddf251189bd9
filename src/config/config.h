// What the configuration reader shares with the context handlers: the stack of
// open files, the parse-error message form and one line handler per context.
// The reader owns the stacks; each handler stores one attribute line's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ConfigFileState {
  FILE* file;
  const char* name;  // the file name used in messages
  unsigned long line_number;
  uint8_t skip;  // set while lines are ignored up to the next "end"
};

// Index 0 is never used: the top file is at 1, included files above it.
inline constexpr int CONFIG_FILE_STACK_SIZE = 10;
extern ConfigFileState config_file_stack[CONFIG_FILE_STACK_SIZE];
extern uint16_t config_file_index;

// The file being read now (the record at config_file_index).
ConfigFileState& current_config_file();

// "parse error in file NAME, line N:  " and the formatted text, through
// report_error, naming the current file and line.
[[gnu::format(printf, 1, 2)]] void report_parse_error(const char* format, ...);

// The attributes of the contexts one by one, in table order (the toggles
// last), for the tests and the manual's check; false past the last.  target
// is the variable the value goes to, kind its form (OPT_KIND_STRING or
// OPT_KIND_INTEGER); both are 0 where the handler picks its variables.
struct AttributeView {
  const char* context;
  const char* keyword;
  void* target;
  uint16_t kind;
};
bool context_attribute(size_t index, AttributeView* view);

// The context handlers: each gets one expanded attribute line, keyword first.
void parse_main_context(char* line);
void parse_color_context(char* line);
void parse_attributes_context(char* line);
void parse_toggles_context(char* line);
void parse_keyboard_context(char* line);
void parse_misc_context(char* line);
void parse_pixmaps_context(char* line);
void parse_kanji_context(char* line);
