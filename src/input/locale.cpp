// Whether the child's locale uses UTF-8, decided once at startup from the
// environment the child inherits.  The keys, selections and child output
// convert at the terminal's edges only while this is set.
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "input/command.h"

bool child_locale_utf8 = false;

bool detect_child_locale_utf8() {
  // The C library reads LC_ALL, else LC_CTYPE, else LANG, as the child will.
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }
  // The rest of the program relies on the C locale's character classes.
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}
