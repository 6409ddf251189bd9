// The manual page as its reader sees it: rendered to plain text, and the
// entries under its tags, so that tests can hold what it states against the
// program.
#pragma once

#include <string>

// Runs a shell command and returns what it wrote on stdout and stderr.
std::string run_command(const std::string& command, int* status = nullptr);

// The page rendered as plain text on long lines without hyphenation, so that
// an option name or a quoted sequence is never split.
std::string rendered_man_page(const std::string& page_file);

// The text of the entry whose tag line starts with `tag` (an option, a
// sequence), its lines joined with single blanks; empty if there is none.
std::string man_page_entry(const std::string& rendered, const std::string& tag);

// The text under a section or subsection heading (such as "Context misc"),
// up to the next heading of the same or an outer level; empty if there is no
// such heading.
std::string man_page_section(const std::string& rendered, const std::string& heading);

// Whether text holds word whole: not inside a longer name of letters,
// digits, '-' and '_' (scroll_up inside scroll_up_clicked does not count).
bool holds_word(const std::string& text, const std::string& word);
