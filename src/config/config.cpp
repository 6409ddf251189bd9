// The configuration-file reader that runs between the two command-line passes.
// It records the startup directory before anything can change it.
#include "config/config.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "config/options.h"
#include "core/main.h"
#include "support/misc.h"

ConfigFileState config_file_stack[CONFIG_FILE_STACK_SIZE] = {{}, {nullptr, "MAIN", 1, 0}};
uint16_t config_file_index = 1;

ConfigFileState& current_config_file() { return config_file_stack[config_file_index]; }

void report_parse_error(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const ConfigFileState& f = current_config_file();
  report_error("parse error in file %s, line %lu:  %s", f.name, f.line_number, text);
}

void read_config() {
  // The startup directory is searched last for images and menus, and the
  // child starts in it; getcwd never writes past the buffer it is given.
  if (getcwd(initial_cwd, sizeof initial_cwd) == nullptr) initial_cwd[0] = '\0';

  // Finding the theme or configuration file along the search path and reading
  // its lines into the contexts comes here, with the configuration-file reader.
}
