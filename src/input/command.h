// The input side of the terminal: the input wait over the pty and the X
// connection, the child's output buffer and the writes to the child, X event
// dispatch and key translation.  It owns the input buffer, the refresh throttle,
// the write queue and the key tables that the rest of the terminal shares.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "core/main.h"
#include "support/effects.h"

// ---- input wait and child output (src/input) ----
inline constexpr int INPUT_BUFFER_SIZE = 4096;
extern unsigned char input_buffer[INPUT_BUFFER_SIZE];
extern unsigned char* input_ptr;
extern unsigned char* input_end;
extern int lines_since_refresh;
extern int refresh_screens;
extern int refresh_mode;
extern int16_t screen_current;
extern int arrow_repeat_countdown;
extern unsigned anim_index;
extern time_t anim_last_time;

// The waiting half of next_input_byte: the forced refresh, the feed, the
// child's exit, X events, the held arrow, the wait and the pty read.
int next_input_byte_wait();
// The next byte from the child.  A pending byte that trips no forced refresh
// is handed out here, inline, since the interpreter asks once per byte.
inline int next_input_byte();
void inject_input(const unsigned char* data, size_t length);
// Whether the byte back places behind input_ptr (1: the byte just handed
// out) was put there by inject_input, from a menu action the user chose,
// rather than written by the child.
bool input_injected_behind(size_t back);
// Empties the input buffer, forgetting which of its bytes were injected.
void input_discard();
void pty_write(const unsigned char* data, size_t length);
[[gnu::format(printf, 1, 2)]] void pty_printf(const char* format, ...);
// The interpreter's answers to the child (status reports, identification):
// dropped while more than REPLY_QUEUE_LIMIT bytes would be queued, so that a
// child that asks without reading cannot grow the queue.  Everything else
// written through pty_write is kept however long the queue gets.
inline constexpr size_t REPLY_QUEUE_LIMIT = 64 * 1024;
void pty_write_reply(const unsigned char* data, size_t length);
// Queues bytes of the given cause as far as the reply queue's bound takes
// them: what may come in floods (pointer motion, focus changes) is capped.
void pty_write_capped(WriteCause cause, const unsigned char* data, size_t length);
[[gnu::format(printf, 1, 2)]] void pty_printf_reply(const char* format, ...);
int flush_pty_writes();
void animation_tick();

// The bytes queued for the child and not yet written (tests and tools read
// them when there is no pty).
const unsigned char* pty_pending_output(size_t* length);
void pty_discard_output();

// Feeding the interpreter from memory instead of the pty: while a feed is set,
// next_input_byte refills input_buffer from it in blocks of up to 4096 bytes,
// and when the feed is used up it returns to the caller of interpret_bytes.
struct InputFeed {
  const unsigned char* data;
  size_t length;
  size_t used;
};
extern InputFeed* input_feed;
// Called by next_input_byte when the feed is used up; returns to interpret_bytes.
[[noreturn]] void input_feed_exhausted();

// X event dispatch and key translation.
void dispatch_x_event(XEvent* event);
extern char* big_font_key_name;
extern char* small_font_key_name;

// Per-key overrides for the keysyms 0xFF00-0xFFFF, indexed by keysym - 0xFF00:
// each entry is a length byte followed by that many bytes to send.
inline constexpr int KEY_STRING_MAP_SIZE = 256;
extern unsigned char* key_string_map[KEY_STRING_MAP_SIZE];
extern KeySym big_font_keysym;    // with Ctrl: one font size up (default XK_greater)
extern KeySym small_font_keysym;  // with Ctrl: one font size down (default XK_less)
extern unsigned last_numlock;     // NumLock bit of the last key event, 0 until NumLock was seen on
// The modifier bit that carries NumLock, found in the server's modifier mapping
// at the first key press (0 while no modifier carries Num_Lock).
extern unsigned numlock_mask;

// What a key press comes to: bytes for the child or a local action.
inline constexpr int KEY_NOTHING = 0;
inline constexpr int KEY_SEND = 1;           // write bytes[0 .. length) to the child
inline constexpr int KEY_FONT_UP = 2;        // switch_font(0, "#+")
inline constexpr int KEY_FONT_DOWN = 3;      // switch_font(0, "#-")
inline constexpr int KEY_PAGE_BACK = 4;      // view_page(0, lines)
inline constexpr int KEY_PAGE_FORWARD = 5;   // view_page(1, lines)
inline constexpr int KEY_PASTE = 6;          // sel_request_paste at the event
inline constexpr int KEY_BUFFER_SIZE = 8;    // room for the looked-up bytes of one key
inline constexpr int KEY_RESULT_SIZE = 256;  // ESC and the longest mapped string

// What the BackSpace key sends, and so the child's erase character.
inline constexpr unsigned char BACKSPACE_BYTE = 0x08;

struct KeyResult {
  int action;
  int lines;  // for the page actions
  int typed;  // bytes the lookup gave (after the Latin-2 rule), for home-on-input
  int length;
  unsigned char bytes[KEY_RESULT_SIZE];
};

// The keyboard protocol without X: keysym, the bytes the lookup gave and the
// modifier state, under private_modes, meta_prefix, win_state, key_string_map
// and the font keysyms.
KeyResult translate_keysym(unsigned long keysym, const unsigned char* looked_up, int n,
                           unsigned state);
// Once NumLock has been seen on, the key's NumLock bit sets the keypad mode.
void update_numlock(unsigned state);
// The bit of the first of Mod1-Mod5 that holds the given key code, else 0.
unsigned find_numlock_mask(const XModifierKeymap* map, unsigned numlock_keycode);
// The modifier mapping changed (MappingNotify): look numlock_mask up again.
void forget_numlock_mask();
// The keysym a key name stands for (no display needed), else NoSymbol.
KeySym keysym_from_name(const char* name);
void translate_key(XKeyEvent* event);

inline int next_input_byte() {
  // A terminal signal is acted on where the buffer is refilled, at most 4096
  // bytes later.
  if (input_ptr < input_end &&
      lines_since_refresh < static_cast<long long>(win_state.nrow - 1) * refresh_screens) {
    screen_current = 0;
    return *input_ptr++;
  }
  return next_input_byte_wait();
}
