// The configuration-file reader that runs between the two command-line passes.
// It records the startup directory before anything can change it.
#include <unistd.h>

#include "config/options.h"
#include "core/main.h"

void read_config() {
  // The startup directory is searched last for images and menus, and the
  // child starts in it; getcwd never writes past the buffer it is given.
  if (getcwd(initial_cwd, sizeof initial_cwd) == nullptr) initial_cwd[0] = '\0';

  // Finding the theme or configuration file along the search path and reading
  // its lines into the contexts comes here, with the configuration-file reader.
}
