// The option table, the two command-line passes and the usage text; the
// configuration reader's entry points join them here.
#pragma once

#include <cstdint>

inline constexpr uint16_t OPT_KIND_BOOLEAN = 1;
inline constexpr uint16_t OPT_KIND_INTEGER = 2;
inline constexpr uint16_t OPT_KIND_STRING = 4;
inline constexpr uint16_t OPT_KIND_ARGLIST = 8;

struct OptionEntry {
  char short_letter;
  const char* long_name;
  const char* description;
  uint16_t kind;
  void* target;
  uint32_t flag_mask;
};

inline constexpr int NOPTIONS = 87;
extern const OptionEntry option_table[NOPTIONS];
extern const char* const true_words[4];
extern const char* const false_words[4];

extern char* theme_name;
extern char* config_file_name;
extern char* menubar_move_setting;

void parse_early_options(int argc, char** argv);
void parse_options(int argc, char** argv);
[[noreturn]] void print_usage();
[[noreturn]] void print_version();  // "Orvex 0.8.8" on stdout, status 0

// Reads the configuration file and records initial_cwd.
void read_config();
