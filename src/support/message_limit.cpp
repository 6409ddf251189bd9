// The limit on messages while the terminal runs: a repeated text is printed
// once and then counted, a burst prints only a few texts, and a line gives the
// count once the burst is over, so no amount of child output floods standard
// error.  The logic takes the time as an argument; the glue reads the clock.
#include <time.h>

#include <cstdio>
#include <string>

#include "support/effects.h"
#include "support/misc.h"

bool messages_limited = false;
MessageLimiter message_limiter;

bool message_limiter_admit(MessageLimiter* limiter, const std::string& line, long long now_ms,
                           unsigned long* ended) {
  *ended = message_limiter_expire(limiter, now_ms);
  limiter->in_burst = true;
  limiter->last_ms = now_ms;
  for (unsigned i = 0; i < limiter->printed_count; i++) {
    if (limiter->printed[i] == line) {
      limiter->suppressed++;
      return false;
    }
  }
  // Distinct texts are bounded too: a child can vary a name without end.
  if (limiter->printed_count < MESSAGE_BURST_LINES) {
    limiter->printed[limiter->printed_count++] = line;
    return true;
  }
  limiter->suppressed++;
  return false;
}

unsigned long message_limiter_expire(MessageLimiter* limiter, long long now_ms) {
  if (!limiter->in_burst || now_ms - limiter->last_ms < MESSAGE_QUIET_MS) return 0;
  return message_limiter_finish(limiter);
}

long long message_limiter_deadline(const MessageLimiter* limiter) {
  if (!limiter->in_burst || limiter->suppressed == 0) return -1;
  return limiter->last_ms + MESSAGE_QUIET_MS;
}

unsigned long message_limiter_finish(MessageLimiter* limiter) {
  unsigned long count = limiter->suppressed;
  for (unsigned i = 0; i < limiter->printed_count; i++) std::string().swap(limiter->printed[i]);
  limiter->printed_count = 0;
  limiter->suppressed = 0;
  limiter->in_burst = false;
  return count;
}

namespace {

long long clock_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string shown_safely(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      out += '^';
      out += static_cast<char>(c == 0x7f ? '?' : c + 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

void write_summary(unsigned long count) {
  if (count == 0) return;
  char line[96];
  int n = std::snprintf(line, sizeof line, "Orvex:  %lu more message%s suppressed", count,
                        count == 1 ? "" : "s");
  if (effect_log != nullptr) record_message(line, static_cast<size_t>(n));
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace

void write_message(const char* prefix, const char* format, va_list args) {
  std::string line = prefix;
  // Formatted in full before anything is written: the limiter compares
  // whole lines, and a line goes out in one write.
  char text[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (n > 0 && static_cast<size_t>(n) < sizeof text) {
    line.append(text, static_cast<size_t>(n));
  } else if (n > 0) {
    size_t at = line.size();
    line.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&line[at], static_cast<size_t>(n) + 1, format, args);
    line.resize(at + static_cast<size_t>(n));
  }
  // Names in messages may come from the child's output or from files it
  // named: control bytes are shown in caret form, so that a terminal showing
  // standard error does not act on them.
  line = shown_safely(line);
  if (messages_limited) {
    unsigned long ended = 0;
    bool print = message_limiter_admit(&message_limiter, line, clock_ms(), &ended);
    write_summary(ended);
    if (!print) return;
  }
  if (effect_log != nullptr) record_message(line.data(), line.size());
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void report_suppressed_messages() {
  // Called on every pass of the input wait: the clock only while counting.
  if (messages_limited && message_limiter_deadline(&message_limiter) >= 0)
    write_summary(message_limiter_expire(&message_limiter, clock_ms()));
}

long long suppressed_messages_wait_ns() {
  if (!messages_limited) return -1;
  long long due = message_limiter_deadline(&message_limiter);
  if (due < 0) return -1;
  long long ms = due - clock_ms();
  return ms > 0 ? ms * 1000000 : 0;
}

void end_message_limit() {
  if (!messages_limited) return;
  messages_limited = false;
  write_summary(message_limiter_finish(&message_limiter));
}
