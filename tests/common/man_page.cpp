// Renders the manual page with groff and finds its tagged entries.
#include "common/man_page.h"

#include <cctype>
#include <cstdio>
#include <sstream>

// The status is the raw value from pclose, a wait status and not a plain exit code; when popen
// fails it is left untouched and only the returned text tells.
std::string run_command(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return output;
}

std::string rendered_man_page(const std::string& page_file) {
  // The -P flags have the terminal driver leave out colour escapes and overstrikes, so plain text
  // searches match; LL sets the long lines and HY=0 stops hyphenation.
  return run_command("groff -man -Tascii -P-cbou -rLL=250n -rHY=0 '" + page_file + "'");
}

namespace {

// A blank line gives its own size, which stays a valid position for compare and substr.
size_t indent_of(const std::string& line) {
  size_t at = line.find_first_not_of(' ');
  return at == std::string::npos ? line.size() : at;
}

// Appends words to text with single blanks, however the renderer spaced them.
void append_words(std::string& text, const std::string& words) {
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    if (!text.empty()) text += ' ';
    text += word;
  }
}

}  // namespace

std::string man_page_entry(const std::string& rendered, const std::string& tag) {
  std::istringstream in(rendered);
  std::string line, entry;
  size_t body_indent = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      size_t at = indent_of(line);
      // Only the start of the line is compared and the first match wins, so "-s" would also find a
      // line starting "-sb".
      if (line.compare(at, tag.size(), tag) != 0) continue;
      // A tag shorter than the body's indent shares its line with the body.
      inside = true;
      // Body text must sit seven columns deeper than its tag: with a tag at 7, lines at 14 belong
      // to the entry and the next tag at 7 ends it.
      body_indent = at + 7;
      append_words(entry, line.substr(at + tag.size()));
      continue;
    }
    if (line.empty() || indent_of(line) < body_indent) break;
    append_words(entry, line);
  }
  return entry;
}

std::string man_page_section(const std::string& rendered, const std::string& heading) {
  std::istringstream in(rendered);
  std::string line, section;
  size_t level = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    size_t at = indent_of(line);
    // Indents up to 3 count as headings, so body text at 7 never does.
    bool is_heading = at < line.size() && at <= 3;
    if (!inside) {
      inside = is_heading && line.substr(at) == heading;
      level = at;
      continue;
    }
    // A heading at 0 keeps its subsections at 3, while one at 3 ends at the next heading of either
    // depth.
    if (is_heading && at <= level) break;
    section += line + '\n';
  }
  return section;
}

// The word must not be empty, since its first and last characters are looked at. A side of the
// word that is no name character needs no boundary there.
bool holds_word(const std::string& text, const std::string& word) {
  auto is_name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    size_t end = at + word.size();
    bool starts = at == 0 || !is_name_char(text[at - 1]) || !is_name_char(word.front());
    bool ends = end == text.size() || !is_name_char(text[end]) || !is_name_char(word.back());
    if (starts && ends) return true;
  }
  return false;
}
