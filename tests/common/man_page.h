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
