// Messages on standard error, the file search along directory lists, and the
// small process helpers used when the child starts.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "support/effects.h"

[[gnu::format(printf, 1, 2)]] void report_error(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void report_warning(const char* format, ...);
[[gnu::format(printf, 1, 2)]] [[noreturn]] void report_fatal(const char* format, ...);

// Writes one message line: prefix, the formatted text, a newline; once the
// limit is on (message_limit.cpp), through the limiter.
[[gnu::format(printf, 2, 0)]] void write_message(const char* prefix, const char* format,
                                                 va_list args);

// Once the byte loop runs, messages are caused by the child's output (an
// image, a font or a menu command it names) and a flood of them is cut short:
// during a burst each text is printed once and at most MESSAGE_BURST_LINES
// texts are printed; the rest are counted.  A burst ends when
// MESSAGE_QUIET_MS pass without a message, and one line then gives the count.
// Startup messages (the user's own files and options) are never limited, nor
// is a fatal one.
inline constexpr unsigned MESSAGE_BURST_LINES = 8;
inline constexpr long long MESSAGE_QUIET_MS = 1000;

struct MessageLimiter {
  std::string printed[MESSAGE_BURST_LINES];  // whole lines of this burst, prefix included
  unsigned printed_count = 0;
  unsigned long suppressed = 0;
  bool in_burst = false;
  long long last_ms = 0;  // the burst's latest message
};

// The limiter's logic, on the caller's clock (milliseconds).  admit takes one
// line and says whether to print it; *ended receives the count of a burst
// that had already ended by now, to be reported before this line (0: none).
bool message_limiter_admit(MessageLimiter* limiter, const std::string& line, long long now_ms,
                           unsigned long* ended);
// The count of a burst that has ended by now (the burst is then over), else 0.
unsigned long message_limiter_expire(MessageLimiter* limiter, long long now_ms);
// When the running burst's count falls due, or -1 when nothing is counted.
long long message_limiter_deadline(const MessageLimiter* limiter);
// The count still held (at exit); the limiter starts afresh.
unsigned long message_limiter_finish(MessageLimiter* limiter);

// The limit of the running terminal: switched on as the byte loop starts.
extern bool messages_limited;
extern MessageLimiter message_limiter;
// The summary line, when the burst has ended by now (the input wait calls it).
void report_suppressed_messages();
// Nanoseconds until the summary falls due, or -1 when none is pending.
long long suppressed_messages_wait_ns();
// Reports what is still counted and lets every later message through (the
// terminal is ending: its last messages are its own).
void end_message_limit();

// The terminal's own directory lists (the image path) hold their elements
// apart with ";"; PATH holds them apart with ":"; ORVEXPATH takes either,
// since a Unix user writes it as PATH is written.
inline constexpr const char* PATH_LIST_SEPARATOR = ";";
inline constexpr const char* PATH_ENV_SEPARATOR = ":";
inline constexpr const char* ORVEXPATH_SEPARATORS = ";:";

// The length of the list element that starts at *cursor; *cursor moves past it
// and the separator (any byte of separators) that ends it, and becomes NULL
// after the last element.
size_t next_path_element(const char** cursor, const char* separators);

// Returns name itself or a pointer into a static 256-byte buffer that the next
// search overwrites; NULL when nothing readable (and not a directory) is found.
const char* search_path_list(const char* list, const char* name, const char* ext);
// Image and icon files: along the image path, ORVEXPATH and PATH.
const char* find_image_file(const char* name);
// Menu files: the same lists, then the startup directory.
const char* find_file(const char* name, const char* ext);

// Opens name for reading only if it is a regular file (checked on the open
// descriptor, close-on-exec, blocking again once checked): a FIFO or a device
// named from outside would hold the terminal.  -1 otherwise, with errno 0
// when the name is there but is no regular file.
int open_regular_file(const char* name, FileUse use);

// What the child's output may have the terminal do within one second of the
// clock (bytes of menu files read, pixels decoded, dumps written), so that a
// few bytes of output asking for the same costly work again and again cannot
// keep the terminal busy.  The count starts afresh with every second.
struct SecondAllowance {
  long long second = -1;  // the second the count is of
  long used = 0;          // taken in it so far
};
long long monotonic_second();
// What is left of limit in the given second.
long allowance_left(SecondAllowance* allowance, long long second, long limit);
// Takes amount if that much is left (then true); a negative amount never fits.
bool allowance_take(SecondAllowance* allowance, long long second, long amount, long limit);

const char* path_basename(const char* path);
void remove_env_var(const char* prefix);
