// The child and its pty, the input wait and the writes to the child, the
// interpreter's entry points and modes, X event dispatch and key translation:
// everything that other subsystems call in src/pty, src/input and src/term.
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "core/main.h"
#include "xwin/xwin.h"

// ---- pty and child (src/pty) ----
extern int pty_fd;
extern pid_t child_pid;
extern int display_fd;
extern int fd_limit;
// Room for the device names of the system's pty service (Linux slaves such as
// /dev/pts/12 do not fit the 16 bytes of a classic pty name).
inline constexpr int PTY_NAME_SIZE = 64;
extern char pty_name[PTY_NAME_SIZE];
extern char tty_name[PTY_NAME_SIZE];
extern struct stat tty_stat;
extern unsigned char meta_prefix;
extern Atom wm_delete_atom;
extern unsigned char exit_on_key;

void start_child(char** argv);
int spawn_child(char** argv);
int open_pty_master();
int open_pty_slave();
void prepare_tty_modes(struct termios* modes);
void send_window_size(int fd);
void resize_pty();

// Exit, signals and X errors.
const char* signal_name(int number);
const char* x_request_name(int code);
void on_terminal_signal(int number);
void on_child_exit(int number);
// The number of a terminal signal received and not yet acted on, else 0.  The
// handler only records it (and arms the overdue exit); the loop reports it
// and ends the process through exit, so that cleanup_at_exit runs.
extern volatile sig_atomic_t terminal_signal_pending;
// The read end of the pipe on_terminal_signal writes to, which the input wait
// watches; -1 until prepare_terminal_signals has made it.
extern int signal_wake_fd;
// Makes the wake-up pipe and the overdue-exit handler; before the handlers.
void prepare_terminal_signals();
void end_on_terminal_signal();  // the loop's half of on_terminal_signal
// The top-level window was destroyed by another client: the windows are
// forgotten, so that nothing draws into them, and the child is hung up.
void on_top_window_destroyed();
void handle_child_exit();  // the loop's half of on_child_exit
// Set when the child has exited in pause mode; the loop shows the prompt once
// the child's last output has been read.
extern unsigned char pause_prompt_due;
void show_pause_prompt();
void cleanup_at_exit();
int on_x_error(Display* display, XErrorEvent* error);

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
[[gnu::format(printf, 1, 2)]] void pty_printf_reply(const char* format, ...);
// Whether queued bytes wait for the pty to become writable.
bool pty_writes_waiting();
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
void translate_key(XKeyEvent* event);

// ---- the interpreter (src/term) ----
inline constexpr uint32_t MODE_132 = 0x1;
inline constexpr uint32_t MODE_ALLOW_132 = 0x2;
inline constexpr uint32_t MODE_REVERSE_VIDEO = 0x4;
inline constexpr uint32_t MODE_ORIGIN = 0x8;
inline constexpr uint32_t MODE_ALT_SCREEN = 0x10;
inline constexpr uint32_t MODE_AUTOWRAP = 0x20;
inline constexpr uint32_t MODE_APP_CURSOR = 0x40;
inline constexpr uint32_t MODE_APP_KEYPAD = 0x80;
inline constexpr uint32_t MODE_BACKSPACE = 0x100;
inline constexpr uint32_t MODE_SHIFT_KEYS = 0x200;
inline constexpr uint32_t MODE_VISIBLE_CURSOR = 0x400;
inline constexpr uint32_t MODE_MOUSE_X10 = 0x800;
inline constexpr uint32_t MODE_MOUSE_X11 = 0x1000;
inline constexpr uint32_t MODE_SCROLLBAR = 0x4000;
inline constexpr uint32_t MODE_MENUBAR = 0x8000;
// Pastes go between ESC [ 200 ~ and ESC [ 201 ~ (mode 2004).
inline constexpr uint32_t MODE_BRACKETED_PASTE = 0x10000;
// Mode 1048: the cursor saved by its set, restored by its reset.  Modes 1047
// and 1049 share MODE_ALT_SCREEN with mode 47.
inline constexpr uint32_t MODE_SAVE_CURSOR = 0x80000000;
inline constexpr uint32_t MODE_DEFAULTS = 0x6A0;

extern uint32_t private_modes;
extern uint32_t saved_private_modes;

inline constexpr int CSI_MAX_ARGS = 32;
extern int32_t csi_args[CSI_MAX_ARGS];
extern int csi_nargs;
extern unsigned char csi_private;

[[noreturn]] void run_byte_loop();
// Interprets the next byte or run, and then everything else that is pending in
// input_buffer; next_input_byte waits when the buffer is empty at the start or
// inside a sequence.  run_byte_loop and interpret_bytes both repeat it.
void byte_loop_step();
// Interprets data as if the child had written it (tests, tools, fuzzing).  A
// sequence cut off by the end of data is dropped.  Not reentrant.
void interpret_bytes(const unsigned char* data, size_t length);
// Puts the model into its power-on state at the given size (cols 1 to
// COLUMN_LIMIT; the scrollback gives way where rows + save_lines would pass
// the 16-bit row range) for running without a display or a child: pty_fd is
// -1, so replies stay queued.
void terminal_model_init(int cols, int rows, int save_lines);

void handle_escape();
void handle_csi();
void handle_modes(int final, int priv, int nargs, const int32_t* args);
void handle_sgr(int nargs, const int32_t* args);
void handle_graphics_query();
void handle_osc();
void run_osc_command(int op, const char* text);
// The words and numbers of command 6: a transparency word (1 on, 0 off, -1
// any other word or none: toggle), a number (decimal, 0x hexadecimal or 0
// octal) and a tint (a colour word or a number).
int osc_switch_word(const char* word);
int32_t osc_number(const char* text);
int32_t osc_tint_value(const char* text);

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
