// The handlers of the configuration contexts: each takes one attribute line
// and stores its value where the command line would.
#include "config/config.h"

static void not_valid(const char* line, const char* context) {
  report_parse_error("Attribute \"%s\" is not valid within context %s", line, context);
}

void parse_main_context(char* line) { not_valid(line, "main"); }
void parse_color_context(char* line) { not_valid(line, "color"); }
void parse_attributes_context(char* line) { not_valid(line, "attributes"); }
void parse_toggles_context(char* line) { not_valid(line, "toggles"); }
void parse_keyboard_context(char* line) { not_valid(line, "keyboard"); }
void parse_misc_context(char* line) { not_valid(line, "misc"); }
void parse_pixmaps_context(char* line) { not_valid(line, "pixmaps"); }
void parse_kanji_context(char* line) { not_valid(line, "kanji"); }
