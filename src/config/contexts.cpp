// The handlers of the configuration contexts: each takes one expanded
// attribute line and stores its value where the command line would.  The
// attributes of a context are a table of records, one per keyword, tried in
// order.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "config/config.h"
#include "config/options.h"
#include "core/main.h"
#include "input/command.h"
#include "menubar/menubar.h"
#include "pixmap/pixmap.h"
#include "scrollbar/scrollbar.h"
#include "support/mem.h"
#include "support/misc.h"
#include "support/strings.h"
#include "xwin/xwin.h"

namespace {

// ---- values common to every context ----

// The keyword, then exactly one blank; a tab after the keyword does not match.
bool keyword_matches(const char* line, const char* keyword) {
  size_t length = std::strlen(keyword);
  return strncasecmp(line, keyword, length) == 0 && line[length] == ' ';
}

// The text from the second word to the end of the line ("" when there is none).
const char* rest_of(const char* line) {
  const char* rest = word_pointer(2, line);
  return rest != nullptr ? rest : "";
}

bool starts_with_digit(const char* text) {
  return text != nullptr && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

// Replaces a stored text.  Before the command-line pass every such target is
// either unset or a block of its own, so the replaced one can go.
void replace_text(char** target, char* text) {
  if (text == nullptr) return;
  mem_free(*target);
  *target = text;
}

void release_list(char** list) {
  if (list == nullptr) return;
  for (char** p = list; *p != nullptr; p++) mem_free(*p);
  mem_free(list);
}

// Sets or clears an option bit and, where the command line keeps one, the
// option's setting record, so that later steps see an explicit choice.
void set_option_flag(uint32_t flag, bool on) {
  if (on)
    opt_flags |= flag;
  else
    opt_flags &= ~flag;
  for (const OptionEntry& entry : option_table) {
    if (entry.kind != OPT_KIND_BOOLEAN || entry.flag_mask != flag) continue;
    if (entry.target != nullptr)
      *static_cast<char**>(entry.target) = const_cast<char*>(on ? true_words[0] : false_words[0]);
    return;
  }
}

void not_valid(const char* line, const char* context) {
  report_parse_error("Attribute \"%s\" is not valid within context %s", line, context);
}

// ---- attribute tables ----

struct Attribute;
using AttributeHandler = void (*)(const char* line, const Attribute& attribute);

struct Attribute {
  const char* keyword;
  AttributeHandler handle;
  void* target;   // where the value goes, for the handlers that share a form
  uint32_t flag;  // an option bit the attribute also sets
};

// The first attribute whose keyword starts the line takes it; a line that
// matches none is reported with the context's name.
template <size_t N>
void dispatch(const char* line, const Attribute (&table)[N], const char* context) {
  for (const Attribute& attribute : table) {
    if (keyword_matches(line, attribute.keyword)) {
      attribute.handle(line, attribute);
      return;
    }
  }
  not_valid(line, context);
}

char** text_target(const Attribute& attribute) { return static_cast<char**>(attribute.target); }

// Word 2 of the line, quotes removed.
void store_word(const char* line, const Attribute& attribute) {
  replace_text(text_target(attribute), Word(2, line));
}

// The number right after the keyword and its blank.
void store_number_after_keyword(const char* line, const Attribute& attribute) {
  const char* text = line + std::strlen(attribute.keyword) + 1;
  *static_cast<int32_t*>(attribute.target) = number_value(text);
}

// The number that the rest of the line starts with.
void store_number(const char* line, const Attribute& attribute) {
  *static_cast<int32_t*>(attribute.target) = number_value(rest_of(line));
}

// ---- color ----

void set_video(const char* line, const Attribute&) {
  const char* rest = rest_of(line);
  if (strncasecmp(rest, "reverse", 7) == 0)
    set_option_flag(OPT_REVERSE_VIDEO, true);
  else if (strncasecmp(rest, "normal", 6) != 0)
    report_parse_error("Invalid value \"%s\" for attribute video", rest);
}

void color_parameter_error(const char* line) {
  report_parse_error("Invalid parameter list \"%s\" for attribute color", rest_of(line));
}

// The colour entry that the second word names: 0 ... 15 for the sixteen
// colours, bd and ul for bold and underline; -1 once an error is reported.
int color_entry_of(const char* line) {
  const char* second = rest_of(line);
  if (starts_with_digit(second)) {
    unsigned long index = std::strtoul(second, nullptr, 0);
    if (index > 15) {
      report_parse_error("Invalid color index %lu", index);
      return -1;
    }
    return static_cast<int>(index) + 2;
  }
  if (strncasecmp(second, "bd ", 3) == 0) return COLOR_BOLD;
  if (strncasecmp(second, "ul ", 3) == 0) return COLOR_UNDERLINE;
  char* word = Word(1, second);
  report_parse_error("Invalid color index \"%s\"", word != nullptr ? word : "");
  mem_free(word);
  return -1;
}

// A component of the value form, 0 ... 255; -1 when it is out of range.
long color_component(unsigned long n, const char* line) {
  char* word = Word(n, line);
  if (word == nullptr) return -1;
  unsigned long value = std::strtoul(word, nullptr, 0);
  mem_free(word);
  return value <= 255 ? static_cast<long>(value) : -1;
}

// color INDEX NAME, or color INDEX RED GREEN BLUE.
void set_color(const char* line, const Attribute&) {
  if (word_count(line) < 3) {
    color_parameter_error(line);
    return;
  }
  const char* third = word_pointer(3, line);
  if (!starts_with_digit(third)) {
    int entry = color_entry_of(line);
    if (entry < 0) return;
    // The third word with its opening quote, so that a quoted name with
    // blanks in it stays whole.
    const char* from = third != nullptr ? third : "";
    if (third != nullptr && third > line && is_quote(third[-1])) from = third - 1;
    replace_text(&color_names[entry], Word(1, from));
    return;
  }
  if (word_count(line) != 5) {
    color_parameter_error(line);
    return;
  }
  long red = color_component(3, line);
  long green = color_component(4, line);
  long blue = color_component(5, line);
  if (red < 0 || green < 0 || blue < 0) {
    color_parameter_error(line);
    return;
  }
  int entry = color_entry_of(line);
  if (entry < 0) return;
  // Each component is 0 to 255 here: two hexadecimal digits.
  char spec[8];
  std::snprintf(spec, sizeof spec, "#%02x%02x%02x", static_cast<unsigned>(red) & 0xFFu,
                static_cast<unsigned>(green) & 0xFFu, static_cast<unsigned>(blue) & 0xFFu);
  replace_text(&color_names[entry], strdup(spec));
}

const Attribute color_attributes[] = {
    {"foreground", store_word, &color_names[COLOR_FG], 0},
    {"background", store_word, &color_names[COLOR_BG], 0},
    {"tint", store_number_after_keyword, &tint_mask, 0},
    {"shade", store_number_after_keyword, &shade_percent, 0},
    {"cursor", store_word, &color_names[COLOR_CURSOR], 0},
    {"cursor_text", store_word, &color_names[COLOR_CURSOR_TEXT], 0},
    {"menu_text", store_word, &color_names[COLOR_MENU_TEXT], 0},
    {"scrollbar", store_word, &color_names[COLOR_SCROLLBAR], 0},
    {"unfocusedscrollbar", store_word, &color_names[COLOR_UNFOCUSED_SCROLLBAR], 0},
    {"pointer", store_word, &color_names[COLOR_POINTER], 0},
    {"video", set_video, nullptr, 0},
    {"color", set_color, nullptr, 0},
};

// ---- attributes ----

// font INDEX NAME, or font bold NAME.
void set_font(const char* line, const Attribute&) {
  const char* rest = rest_of(line);
  if (word_count(line) != 3) {
    report_parse_error("Invalid parameter list \"%s\" for attribute font", rest);
    return;
  }
  if (starts_with_digit(rest)) {
    long index = std::strtol(rest, nullptr, 0);
    if (index < 0 || index >= NFONTS) {
      report_parse_error("Invalid font index %d", static_cast<int>(index));
      return;
    }
    replace_text(&font_names[index], Word(3, line));
  } else if (strncasecmp(rest, "bold ", 5) == 0) {
    replace_text(&bold_font_name, Word(3, line));
  } else {
    char* word = Word(2, line);
    report_parse_error("Invalid font index \"%s\"", word != nullptr ? word : "");
    mem_free(word);
  }
}

const Attribute attributes_attributes[] = {
    {"geometry", store_word, &geometry_spec, 0},
    {"title", store_word, &title_text, 0},
    {"name", store_word, &app_name, 0},
    {"iconname", store_word, &icon_name, 0},
    {"font", set_font, nullptr, 0},
};

// ---- toggles ----

struct Toggle {
  const char* keyword;
  uint32_t flag;  // 0: accepted, changes nothing
};

const Toggle toggles[] = {
    {"map_alert", OPT_MAP_ALERT},
    {"visual_bell", OPT_VISUAL_BELL},
    {"login_shell", OPT_LOGIN_SHELL},
    {"scrollbar", OPT_SCROLLBAR},
    {"utmp_logging", 0},  // no utmp entries are made
    {"meta8", OPT_META8},
    {"modified_keys", OPT_MODIFIED_KEYS},
    {"iconic", OPT_ICONIC},
    {"home_on_echo", OPT_HOME_ON_ECHO},
    {"home_on_input", OPT_HOME_ON_INPUT},
    {"home_on_refresh", OPT_HOME_ON_REFRESH},
    {"scrollbar_floating", OPT_SCROLLBAR_FLOATING},
    {"scrollbar_right", OPT_SCROLLBAR_RIGHT},
    {"borderless", OPT_BORDERLESS},
    {"save_under", OPT_SAVE_UNDER},
    {"trans", OPT_TRANS},
    {"watch_desktop", OPT_WATCH_DESKTOP},
    {"no_cursor", OPT_NO_CURSOR},
    {"menubar_move", OPT_MENUBAR_MOVE},
    {"pause", OPT_PAUSE},
    {"xterm_select", OPT_XTERM_SELECT},
    {"select_line", OPT_SELECT_LINE},
    {"viewport_mode", OPT_VIEWPORT_MODE},
    {"no_osc52", OPT_NO_OSC52},
};

// ---- keyboard ----

void store_font_key(const char* line, char** name_target, KeySym* keysym_target) {
  char* name = Word(2, line);
  if (name == nullptr) return;
  replace_text(name_target, name);
  KeySym keysym = keysym_from_name(name);
  if (keysym != NoSymbol) *keysym_target = keysym;
}

void set_small_font_key(const char* line, const Attribute&) {
  store_font_key(line, &small_font_key_name, &small_font_keysym);
}

void set_big_font_key(const char* line, const Attribute&) {
  store_font_key(line, &big_font_key_name, &big_font_keysym);
}

// keysym NUMBER STRING: the bytes a key of 0xff00 ... 0xffff sends.
void set_keysym(const char* line, const Attribute& attribute) {
  const char* number_text = line + std::strlen(attribute.keyword) + 1;
  errno = 0;
  long value = std::strtol(number_text, nullptr, 0);
  // Keysyms are 32-bit numbers; anything wider is as unreadable as an
  // overflow and is dropped the same way.
  if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return;
  long offset = value > 0xFEFF ? value - 0xFF00 : value;
  if (offset < 0 || offset >= KEY_STRING_MAP_SIZE) {
    report_parse_error("Keysym 0x%x out of range 0xff00-0xffff",
                       static_cast<unsigned>(offset + 0xFF00));
    return;
  }
  char* text = Word(3, line);
  if (text == nullptr) return;
  trim_whitespace(text);
  size_t length = decode_escapes(text);
  if (length > 255) length = 255;
  if (length > 0 && key_string_map[offset] == nullptr) {
    auto* entry = static_cast<unsigned char*>(mem_alloc(length + 1));
    if (entry != nullptr) {
      entry[0] = static_cast<unsigned char>(length);
      // Like a bounded string copy: past a zero byte the entry holds zeros.
      std::strncpy(reinterpret_cast<char*>(entry + 1), text, length);
      key_string_map[offset] = entry;
    }
  }
  mem_free(text);
}

void report_no_greek(const char*, const Attribute&) {
  report_error("warning:  support for the greek attribute was not compiled in, ignoring");
}

const Attribute keyboard_attributes[] = {
    {"smallfont_key", set_small_font_key, nullptr, 0},
    {"bigfont_key", set_big_font_key, nullptr, 0},
    {"keysym", set_keysym, nullptr, 0},
    {"greek", report_no_greek, nullptr, 0},
};

// ---- misc ----

void report_no_print_pipe(const char*, const Attribute&) {
  report_error("warning:  support for the print_pipe attribute was not compiled in, ignoring");
}

void set_border_width(const char* line, const Attribute&) {
  win_state.border_width = static_cast<int16_t>(number_value(rest_of(line)));
}

// exec COMMAND ARGUMENTS...: the words of the rest, quotes honoured.
void set_exec(const char* line, const Attribute&) {
  unsigned long count = word_count(rest_of(line));
  char** list = static_cast<char**>(mem_alloc((count + 1) * sizeof(char*)));
  if (list == nullptr) return;
  unsigned long k = 0;
  for (; k < count; k++) {
    list[k] = Word(k + 2, line);
    if (list[k] == nullptr) break;
  }
  list[k] = nullptr;
  release_list(exec_argv);
  exec_argv = list;
}

void set_cut_chars(const char* line, const Attribute&) {
  char* chars = Word(2, line);
  if (chars == nullptr) return;
  replace_text(&cut_chars, trim_whitespace(chars));
}

const Attribute misc_attributes[] = {
    {"print_pipe", report_no_print_pipe, nullptr, 0},
    {"save_lines", store_number, &save_lines_opt, 0},
    {"min_anchor_size", store_number, &min_anchor_size, 0},
    {"border_width", set_border_width, nullptr, 0},
    {"menu", store_word, &menu_file_name, 0},
    {"term_name", store_word, &term_name, 0},
    {"exec", set_exec, nullptr, 0},
    {"cut_chars", set_cut_chars, nullptr, 0},
};

// ---- pixmaps ----

long word_number(unsigned long n, const char* line) {
  char* word = Word(n, line);
  long value = word != nullptr ? std::strtol(word, nullptr, 0) : 0;
  mem_free(word);
  return value;
}

// KEYWORD WIDTH HEIGHT FILE: 0 0 tiles the image, any other size scales it
// to the whole window.
void set_image(const char* line, const Attribute& attribute) {
  if (word_count(line) < 4) {
    report_parse_error("Invalid parameter list \"%s\" for attribute %s", rest_of(line),
                       attribute.keyword);
    return;
  }
  long width = word_number(2, line);
  long height = word_number(3, line);
  char* file = Word(4, line);
  if (file == nullptr) return;
  if (width == 0 && height == 0) {
    replace_text(text_target(attribute), file);
    return;
  }
  size_t length = std::strlen(file) + sizeof "@100x100";
  char* scaled = static_cast<char*>(mem_alloc(length));
  if (scaled != nullptr) {
    std::snprintf(scaled, length, "%s@100x100", file);
    replace_text(text_target(attribute), scaled);
    if (attribute.flag != 0) set_option_flag(attribute.flag, true);
  }
  mem_free(file);
}

void set_anim(const char* line, const Attribute&) {
  replace_text(&anim_spec, strdup(rest_of(line)));
}

const Attribute pixmaps_attributes[] = {
    {"background", set_image, &background_pixmap_name, OPT_SCALE},
    {"scroll_up", set_image, &up_arrow_image_name, 0},
    {"scroll_up_clicked", set_image, &up_arrow_clicked_image_name, 0},
    {"scroll_down", set_image, &down_arrow_image_name, 0},
    {"scroll_down_clicked", set_image, &down_arrow_clicked_image_name, 0},
    {"scroll_background", set_image, &trough_image_name, 0},
    {"scroll_anchor", set_image, &anchor_image_name, 0},
    {"scroll_anchor_clicked", set_image, &anchor_clicked_image_name, 0},
    {"menu_background", set_image, &menu_background_image_name, 0},
    {"menu_selected", set_image, &menu_selected_image_name, 0},
    {"icon", store_word, &icon_image_name, 0},
    {"path", store_word, &pixmap_path, 0},
    {"anim", set_anim, nullptr, 0},
};

// The contexts with attribute tables, as the reader names them.
struct AttributeTable {
  const char* context;
  const Attribute* attributes;
  size_t count;
};

const AttributeTable attribute_tables[] = {
    {"color", color_attributes, std::size(color_attributes)},
    {"attributes", attributes_attributes, std::size(attributes_attributes)},
    {"keyboard", keyboard_attributes, std::size(keyboard_attributes)},
    {"misc", misc_attributes, std::size(misc_attributes)},
    {"pixmaps", pixmaps_attributes, std::size(pixmaps_attributes)},
};

// The form of a shared handler's target; the other handlers pick their own.
uint16_t target_kind(const Attribute& attribute) {
  if (attribute.target == nullptr) return 0;
  if (attribute.handle == store_word || attribute.handle == set_image) return OPT_KIND_STRING;
  if (attribute.handle == store_number || attribute.handle == store_number_after_keyword)
    return OPT_KIND_INTEGER;
  return 0;
}

}  // namespace

bool context_attribute(size_t index, AttributeView* view) {
  for (const AttributeTable& table : attribute_tables) {
    if (index < table.count) {
      const Attribute& attribute = table.attributes[index];
      const auto kind = target_kind(attribute);
      *view = {table.context, attribute.keyword, kind != 0 ? attribute.target : nullptr, kind};
      return true;
    }
    index -= table.count;
  }
  if (index < std::size(toggles)) {
    *view = {"toggles", toggles[index].keyword, nullptr, 0};
    return true;
  }
  return false;
}

// ---- the context handlers ----

void parse_main_context(char* line) {
  // This message carries a line end of its own, so an empty line follows it.
  report_parse_error("Attribute \"%s\" is not valid within context main\n", line);
}

void parse_color_context(char* line) { dispatch(line, color_attributes, "color"); }

void parse_attributes_context(char* line) { dispatch(line, attributes_attributes, "attributes"); }

// The value is checked before the keyword, so a bad value is reported even
// for an unknown toggle.
void parse_toggles_context(char* line) {
  const char* value = word_pointer(2, line);
  if (value == nullptr) {
    report_parse_error("Missing boolean value in context toggles");
    return;
  }
  bool on = is_one_of(value, true_words);
  if (!on && !is_one_of(value, false_words)) {
    report_parse_error("Invalid boolean value \"%s\" in context toggles", value);
    return;
  }
  for (const Toggle& toggle : toggles) {
    if (!keyword_matches(line, toggle.keyword)) continue;
    if (toggle.flag != 0) set_option_flag(toggle.flag, on);
    return;
  }
  not_valid(line, "toggles");
}

void parse_keyboard_context(char* line) { dispatch(line, keyboard_attributes, "keyboard"); }

void parse_misc_context(char* line) { dispatch(line, misc_attributes, "misc"); }

void parse_pixmaps_context(char* line) { dispatch(line, pixmaps_attributes, "pixmaps"); }

// Nothing of this context is understood, so its whole block is passed over.
void parse_kanji_context(char*) {
  report_error("warning:  kanji support was not compiled in, ignoring entire context");
  current_config_file().skip = 1;
}
