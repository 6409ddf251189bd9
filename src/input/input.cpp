// The input wait over the pty and the X connection, the buffer the interpreter
// reads from, and the queue of bytes written to the child.  It also keeps the
// refresh throttle's counters and the background-animation timer.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "pixmap/pixmap.h"
#include "pty/pty.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "support/effects.h"
#include "support/mem.h"
#include "support/misc.h"

unsigned char input_buffer[INPUT_BUFFER_SIZE];
unsigned char* input_ptr = input_buffer;
unsigned char* input_end = input_buffer;
int lines_since_refresh = 0;
int refresh_screens = 1;
int refresh_mode = 8;
int16_t screen_current = 0;
int arrow_repeat_countdown = 0;
unsigned anim_index = 0;
time_t anim_last_time = 0;
InputFeed* input_feed = nullptr;

namespace {

// The bytes inject_input put in front of the child's, as offsets into
// input_buffer: [injected_start, injected_end).  Every refill from the child
// empties the range, so a position inside it never holds a byte of the child.
size_t injected_start = 0;
size_t injected_end = 0;

void forget_injected() { injected_start = injected_end = 0; }

constexpr int MAX_REFRESH_SCREENS = 5;
constexpr size_t PTY_WRITE_CHUNK = 255;
constexpr size_t QUEUE_SHRINK_SLACK = 1024;
constexpr size_t FLUSH_PASS_BYTES = 64 * 1024;
constexpr long IDLE_WAIT_NS = 2500 * 1000L;  // 2500 microseconds
// How often a hung-up pty is looked at again while the child lives.
constexpr long long PTY_RECHECK_NS = 100 * 1000 * 1000LL;
constexpr long NS_PER_SECOND = 1000 * 1000 * 1000L;

// The output queue: bytes [out_head, out_tail) of a block of out_size bytes
// are still to be written to the child.
unsigned char* out_block = nullptr;
size_t out_size = 0;
size_t out_head = 0;
size_t out_tail = 0;
// The last write found the pty full (it waits for writability), or failed
// otherwise (it is retried each pass, but not waited for).
bool pty_full = false;
bool pty_broken = false;

// Whether queued bytes wait for the pty to become writable.
bool pty_writes_waiting() { return out_tail > out_head && !pty_broken; }

// The animation timer is folded into the wait's time-out: no signal handler is
// needed, and a step that falls due while the loop waits cannot be missed.
bool anim_busy = false;
bool anim_armed = false;
timespec anim_deadline = {0, 0};

long long refresh_line_limit() {
  return static_cast<long long>(win_state.nrow - 1) * refresh_screens;
}

int take_pending_byte() {
  screen_current = 0;
  return *input_ptr++;
}

long long nanoseconds_until(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ns = static_cast<long long>(deadline.tv_sec - now.tv_sec) * NS_PER_SECOND +
                 (deadline.tv_nsec - now.tv_nsec);
  return ns < 0 ? 0 : ns;
}

// The moment ns nanoseconds from now, for the wait's deadlines.
timespec deadline_after(long long ns) {
  timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += static_cast<time_t>(ns / NS_PER_SECOND);
  at.tv_nsec += static_cast<long>(ns % NS_PER_SECOND);
  if (at.tv_nsec >= NS_PER_SECOND) {
    at.tv_sec++;
    at.tv_nsec -= NS_PER_SECOND;
  }
  return at;
}

void arm_animation_timer() {
  anim_deadline = deadline_after(static_cast<long long>(anim_delay) * NS_PER_SECOND);
  anim_armed = true;
}

// Under a UTF-8 locale the child's bytes are held here as read and decoded
// into input_buffer a buffer at a time; raw_head is the first not decoded.
unsigned char raw_buffer[INPUT_BUFFER_SIZE];
size_t raw_head = 0;
size_t raw_tail = 0;
Utf8Decoder child_decoder = {0, 0, 0, 0, 0};

// Decodes from data into input_buffer in the interpreter's current
// character-set state; returns the bytes of data used.
size_t decode_child_bytes(const unsigned char* data, size_t length) {
  int slot = screen.charset >= 0 && screen.charset < 4 ? screen.charset : 0;
  size_t used = 0;
  size_t made = utf8_decode(&child_decoder, data, length, &used, input_buffer, INPUT_BUFFER_SIZE,
                            slot, charset_designations[slot]);
  input_ptr = input_buffer;
  input_end = input_buffer + made;
  forget_injected();
  return used;
}

// Decodes the next part of what was read; false when nothing is held.
bool decode_held_bytes() {
  while (raw_head < raw_tail) {
    raw_head += decode_child_bytes(raw_buffer + raw_head, raw_tail - raw_head);
    if (input_ptr < input_end) return true;
  }
  raw_head = raw_tail = 0;
  return false;
}

// The memory feed stands in for the pty: no waiting, no X, no child.
int next_fed_byte() {
  InputFeed* feed = input_feed;
  if (utf8_locale) {
    for (;;) {
      if (feed->used >= feed->length) input_feed_exhausted();
      feed->used += decode_child_bytes(feed->data + feed->used, feed->length - feed->used);
      if (input_ptr < input_end) return take_pending_byte();
    }
  }
  if (feed->used >= feed->length) input_feed_exhausted();
  size_t n = feed->length - feed->used;
  if (n > static_cast<size_t>(INPUT_BUFFER_SIZE)) n = INPUT_BUFFER_SIZE;
  std::memcpy(input_buffer, feed->data + feed->used, n);
  feed->used += n;
  input_ptr = input_buffer;
  input_end = input_buffer + n;
  forget_injected();
  return take_pending_byte();
}

// One pass of a held scrollbar arrow's auto-repeat; returns whether an arrow
// is held.  The countdown stops at -2 once the view could not move, so it
// never runs down without bound while the button stays pressed.
bool repeat_held_arrow() {
  int direction;
  if (scrollbar.state == SB_UP_HELD)
    direction = 0;
  else if (scrollbar.state == SB_DOWN_HELD)
    direction = 1;
  else
    return false;
  if (arrow_repeat_countdown >= -1) arrow_repeat_countdown--;
  if (arrow_repeat_countdown == -1 && view_page(direction, 1) != 0) {
    arrow_repeat_countdown = 2;
    screen_current = 0;
  }
  return true;
}

// Reads into buffer what the pty holds, up to size bytes; returns the count.
size_t read_pty_into(unsigned char* buffer, size_t size) {
  size_t have = 0;
  while (have < size) {
    size_t want = size - have;
    ssize_t got = read(pty_fd, buffer + have, want);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < want) break;
  }
  return have;
}

// Reads what the pty holds, up to a full buffer; returns the number of bytes
// the interpreter now has.  Under a UTF-8 locale they are decoded first, and
// a read that decodes to nothing (half a character) is followed by another.
size_t read_pty() {
  forget_injected();
  if (!utf8_locale) {
    input_ptr = input_buffer;
    input_end = input_buffer + read_pty_into(input_buffer, INPUT_BUFFER_SIZE);
    return static_cast<size_t>(input_end - input_buffer);
  }
  input_ptr = input_end = input_buffer;
  while (!decode_held_bytes()) {
    raw_tail = read_pty_into(raw_buffer, INPUT_BUFFER_SIZE);
    if (raw_tail == 0) return 0;
  }
  return static_cast<size_t>(input_end - input_buffer);
}

}  // namespace

// Set while every slave descriptor is closed; the pty is then looked at
// again from pty_recheck_at on, since the child may open its terminal anew.
static bool pty_hung_up = false;
static timespec pty_recheck_at = {0, 0};

// The throttle tripped: a long burst of output is drawn every few screenfuls.
static void refresh_during_burst() {
  if (refresh_screens < MAX_REFRESH_SCREENS) refresh_screens++;
  lines_since_refresh = 0;
  screen_current = 1;
  if (dpy != nullptr && (refresh_mode & 8)) {
    // One burst refresh in flight at most: wait for the last one, draw this
    // one without waiting, and let the server draw it while bytes are read.
    XSync(dpy, False);
    screen_refresh(4);
    XFlush(dpy);
  } else {
    screen_refresh(refresh_mode);
  }
}

// The work signal handlers and timers recorded, and the writes to the child;
// true when the pause prompt's last read left bytes to interpret.
static bool run_recorded_work() {
  if (terminal_signal_pending) end_on_terminal_signal();
  if (anim_armed && nanoseconds_until(anim_deadline) == 0) animation_tick();
  handle_child_exit();
  report_suppressed_messages();
  // The prompt follows whatever the child wrote before it ended.
  if (pause_prompt_due) {
    if (pty_fd >= 0 && read_pty() > 0) return true;
    show_pause_prompt();
  }
  flush_pty_writes();
  return false;
}

// Every queued X event; true as soon as one has put bytes in the buffer.
static bool dispatch_queued_events() {
  if (dpy == nullptr) return false;
  while (XPending(dpy)) {
    screen_current = 0;
    XEvent event;
    XNextEvent(dpy, &event);
    dispatch_x_event(&event);
    if (input_ptr < input_end) return true;
  }
  return false;
}

// The descriptors one wait watches.
struct WaitSet {
  pollfd fds[3];
  nfds_t nfds = 0;
  int pty_slot = -1;  // the pty's entry, -1 when it is not watched
  bool pty_live = false;
};

// Once the child has gone in pause mode the pty only reports its hang-up;
// watching it then would turn the wait into a busy loop.  A hung-up pty
// stays ready for good, so it is watched only at each re-check.
static WaitSet descriptors_to_watch() {
  WaitSet w;
  w.pty_live = pty_fd >= 0 && !exit_on_key;
  bool recheck_due = pty_hung_up && nanoseconds_until(pty_recheck_at) == 0;
  if (w.pty_live && (!pty_hung_up || recheck_due)) {
    w.pty_slot = static_cast<int>(w.nfds);
    // While bytes wait for the child, its reading wakes the wait too.
    short events = pty_writes_waiting() ? POLLIN | POLLOUT : POLLIN;
    w.fds[w.nfds++] = pollfd{pty_fd, events, 0};
  }
  if (display_fd >= 0) w.fds[w.nfds++] = pollfd{display_fd, POLLIN, 0};
  // A terminal signal that arrives between the check above and the wait
  // still ends the wait through its pipe.
  if (signal_wake_fd >= 0) w.fds[w.nfds++] = pollfd{signal_wake_fd, POLLIN, 0};
  return w;
}

// The wait's time-out: the nearest deadline (a redraw owed or an arrow held,
// the animation, the message summary, the hung-up pty's re-check); NULL,
// waiting for good, when there is none.
static timespec* wait_limit(const WaitSet& w, bool arrow_held, timespec* timeout) {
  *timeout = {0, 0};
  timespec* limit = nullptr;
  // Each deadline shortens the wait; none leaves it without a time-out.
  auto wait_at_most = [&](long long ns) {
    if (limit != nullptr &&
        ns >= static_cast<long long>(timeout->tv_sec) * NS_PER_SECOND + timeout->tv_nsec)
      return;
    timeout->tv_sec = static_cast<time_t>(ns / NS_PER_SECOND);
    timeout->tv_nsec = static_cast<long>(ns % NS_PER_SECOND);
    limit = timeout;
  };
  if (!screen_current || arrow_held) wait_at_most(IDLE_WAIT_NS);
  if (anim_armed) wait_at_most(nanoseconds_until(anim_deadline));
  long long summary_ns = suppressed_messages_wait_ns();
  if (summary_ns >= 0) wait_at_most(summary_ns);
  if (w.pty_live && pty_hung_up && w.pty_slot < 0) wait_at_most(nanoseconds_until(pty_recheck_at));
  return limit;
}

// What the wait found on the pty; true when bytes were read.  Writability
// alone is served by the flush at the start of the next pass.
static bool take_pty_readiness(short revents) {
  if ((revents & (POLLIN | POLLHUP | POLLERR)) && read_pty() > 0) {
    // Watched again at once: what remains is read before a hang-up counts.
    pty_hung_up = false;
    return true;
  }
  // A hang-up without data: looked at again after a pause until the child
  // opens its terminal again (the wait then finds no hang-up) or exits,
  // which ends the terminal.
  pty_hung_up = (revents & (POLLHUP | POLLERR)) != 0;
  if (pty_hung_up) pty_recheck_at = deadline_after(PTY_RECHECK_NS);
  return false;
}

// The output paused for the wait's time-out: the throttle starts again, and
// the screen owed a redraw gets it.
static void refresh_when_idle() {
  lines_since_refresh = 0;
  refresh_screens = 1;
  if (!screen_current) {
    screen_current = 1;
    screen_refresh(refresh_mode);
    if (scrollbar.state != SB_HIDDEN) scrollbar_draw(1);
  }
}

int next_input_byte_wait() {
  // Checked here too, since a long burst of output only passes through this
  // point between its fills.
  if (terminal_signal_pending) end_on_terminal_signal();
  if (lines_since_refresh >= refresh_line_limit()) refresh_during_burst();
  if (input_ptr < input_end) return take_pending_byte();
  // Decoded output stops before a box-drawing character drawn in a state
  // the bytes before it may change; the rest follows once they have run.
  if (raw_head < raw_tail && decode_held_bytes()) return take_pending_byte();
  if (input_feed != nullptr) return next_fed_byte();

  for (;;) {
    if (run_recorded_work()) return take_pending_byte();
    if (dispatch_queued_events()) return take_pending_byte();
    bool arrow_held = repeat_held_arrow();

    WaitSet w = descriptors_to_watch();
    timespec timeout;
    timespec* limit = wait_limit(w, arrow_held, &timeout);
    // The child-exit signal stays blocked outside the wait and is let through
    // only here, atomically, so that an exit after the check above still
    // ends this wait instead of being noticed only at the next event.
    sigset_t wait_mask;
    sigprocmask(SIG_SETMASK, nullptr, &wait_mask);
    sigdelset(&wait_mask, SIGCHLD);
    int ready = ppoll(w.fds, w.nfds, limit, &wait_mask);
    if (ready < 0) continue;  // interrupted by a signal: run the pass again

    if (w.pty_slot >= 0 && take_pty_readiness(w.fds[w.pty_slot].revents))
      return take_pending_byte();
    if (ready == 0) refresh_when_idle();
  }
}

void utf8_output_reset() {
  utf8_decoder_reset(&child_decoder);
  raw_head = raw_tail = 0;
}

void inject_input(const unsigned char* data, size_t length) {
  if (data == nullptr || length == 0) return;
  if (effect_log != nullptr) record_injected(data, length);
  // Positions as offsets: after a full read input_ptr may sit one past the end.
  const ptrdiff_t last = INPUT_BUFFER_SIZE - 1;  // the buffer's last byte is never used
  ptrdiff_t ptr = input_ptr - input_buffer;
  ptrdiff_t end = input_end - input_buffer;
  // Earlier injected bytes still pending stay marked behind the new ones.
  ptrdiff_t marked = std::min(static_cast<ptrdiff_t>(injected_end), end);
  if (marked <= ptr) marked = ptr;
  size_t n = length;
  if (n > static_cast<size_t>(ptr)) {
    ptrdiff_t room = last > ptr ? last - ptr : 0;
    size_t wanted = n - static_cast<size_t>(ptr);
    ptrdiff_t d = wanted < static_cast<size_t>(room) ? static_cast<ptrdiff_t>(wanted) : room;
    if (end + d > last) end = last - d > ptr ? last - d : ptr;  // drop what would pass it
    std::memmove(input_buffer + ptr + d, input_buffer + ptr, static_cast<size_t>(end - ptr));
    ptr += d;
    end += d;
    marked = std::min(marked + d, end);
  }
  input_ptr = input_buffer + ptr;
  input_end = input_buffer + end;
  while (n > 0 && input_ptr > input_buffer) *--input_ptr = data[--n];
  injected_start = static_cast<size_t>(input_ptr - input_buffer);
  injected_end = static_cast<size_t>(marked);
}

void input_discard() {
  input_ptr = input_end = input_buffer;
  forget_injected();
}

bool input_injected_behind(size_t back) {
  size_t at = static_cast<size_t>(input_ptr - input_buffer);
  if (back == 0 || back > at) return false;
  return at - back >= injected_start && at - back < injected_end;
}

namespace {

// Appends to the queue; false when the block could not grow (reported).
bool queue_bytes(const unsigned char* data, size_t length) {
  if (out_size - out_tail < length) {
    if (out_head > 0) {
      std::memmove(out_block, out_block + out_head, out_tail - out_head);
      out_tail -= out_head;
      out_head = 0;
    }
    if (out_size - out_tail < length) {
      // The first write allocates exactly its own length through this path.
      void* grown =
          length <= SIZE_MAX - out_tail ? mem_realloc(out_block, out_tail + length) : nullptr;
      if (grown == nullptr) {
        report_error("cannot allocate buffer space\n");
        return false;
      }
      out_block = static_cast<unsigned char*>(grown);
      out_size = out_tail + length;
    }
  }
  std::memcpy(out_block + out_tail, data, length);
  out_tail += length;
  return true;
}

// One write of at most 255 pending bytes; returns whether all of them went.
bool write_chunk() {
  size_t chunk = out_tail - out_head;
  if (chunk > PTY_WRITE_CHUNK) chunk = PTY_WRITE_CHUNK;
  ssize_t written = pty_fd >= 0 ? write(pty_fd, out_block + out_head, chunk) : -1;
  if (written > 0) out_head += static_cast<size_t>(written);
  if (out_head == out_tail) out_head = out_tail = 0;
  if (written < 0 && pty_fd >= 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      pty_full = true;
    else if (errno != EINTR)
      pty_broken = true;
  } else if (written > 0) {
    pty_full = pty_broken = false;
  }
  return written == static_cast<ssize_t>(chunk);
}

void shrink_queue() {
  if (out_size - out_tail > QUEUE_SHRINK_SLACK) {
    size_t keep = out_tail > 0 ? out_tail : 1;
    void* shrunk = mem_realloc(out_block, keep);
    if (shrunk != nullptr) {
      out_block = static_cast<unsigned char*>(shrunk);
      out_size = keep;
    }
  }
}

}  // namespace

void pty_write_as(WriteCause cause, const unsigned char* data, size_t length) {
  if (data != nullptr && length > 0) {
    if (effect_log != nullptr) record_child_write(cause, data, length);
    queue_bytes(data, length);
  }
  // A pty found full is tried again only by the loop, once the wait has seen
  // it writable: a flood of replies then costs no system call each.
  if (out_tail > out_head && !pty_full) write_chunk();
  shrink_queue();
}

void pty_write(const unsigned char* data, size_t length) {
  pty_write_as(WriteCause::Unnamed, data, length);
}

void pty_write_capped(WriteCause cause, const unsigned char* data, size_t length) {
  // A child that never reads its input must not grow the queue without
  // bound by asking for reports; typed and pasted bytes are never dropped.
  if (out_tail - out_head + length > REPLY_QUEUE_LIMIT) return;
  pty_write_as(cause, data, length);
}

void pty_write_reply(const unsigned char* data, size_t length) {
  pty_write_capped(WriteCause::Reply, data, length);
}

namespace {

// Formats at most 255 characters and hands them to the writer.
[[gnu::format(printf, 2, 0)]] void format_to(void (*write)(const unsigned char*, size_t),
                                             const char* format, va_list args) {
  char printf_buffer[256];
  int n = std::vsnprintf(printf_buffer, sizeof printf_buffer, format, args);
  if (n <= 0) return;
  size_t length = static_cast<size_t>(n);
  if (length > sizeof printf_buffer - 1) length = sizeof printf_buffer - 1;
  write(reinterpret_cast<const unsigned char*>(printf_buffer), length);
}

}  // namespace

void pty_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_to(pty_write, format, args);
  va_end(args);
}

void pty_printf_reply(const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_to(pty_write_reply, format, args);
  va_end(args);
}

int flush_pty_writes() {
  if (out_tail <= out_head) return 0;
  // Writes follow each other while the child takes them whole, up to a
  // bound per pass, so that X events are still served during a long paste.
  size_t budget = FLUSH_PASS_BYTES;
  while (out_tail > out_head) {
    size_t before = out_tail - out_head;
    if (!write_chunk()) break;
    size_t sent = before - (out_tail - out_head);
    if (sent >= budget) break;
    budget -= sent;
  }
  shrink_queue();
  return 1;
}

const unsigned char* pty_pending_output(size_t* length) {
  if (length != nullptr) *length = out_tail - out_head;
  return out_block == nullptr ? reinterpret_cast<const unsigned char*>("") : out_block + out_head;
}

void pty_discard_output() {
  out_head = out_tail = 0;
  pty_full = pty_broken = false;
}

void animation_tick() {
  if (anim_busy) return;
  anim_busy = true;
  if (anim_delay != 0) {
    if (anim_last_time != 0) {
      animation_step();
    }
    anim_last_time = time(nullptr);
    arm_animation_timer();
  } else {
    anim_armed = false;
  }
  anim_busy = false;
}
