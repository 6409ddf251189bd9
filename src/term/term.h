// The terminal interpreter: the byte-stream loop, the escape and control
// sequences with the DEC private modes they set, and the operating-system
// commands.  It owns private_modes and the CSI parameter state; the screen,
// the windows, the background and the menus it changes through their headers.
#pragma once

#include <cstddef>
#include <cstdint>

// DEC private modes: the bits of private_modes.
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
// Button-event (1002) and any-event (1003) tracking report as 1000 does and
// the pointer's moves besides; of the four tracking modes one holds at a time.
inline constexpr uint32_t MODE_MOUSE_BUTTON_EVENT = 0x100000;
inline constexpr uint32_t MODE_MOUSE_ANY_EVENT = 0x200000;
inline constexpr uint32_t MODE_MOUSE_TRACKING =
    MODE_MOUSE_X10 | MODE_MOUSE_X11 | MODE_MOUSE_BUTTON_EVENT | MODE_MOUSE_ANY_EVENT;
// Reports in the SGR form (1006); focus changes reported (1004).
inline constexpr uint32_t MODE_MOUSE_SGR = 0x400000;
inline constexpr uint32_t MODE_FOCUS_EVENTS = 0x800000;
// Mode 1048: the cursor saved (reset: restored) as ESC 7 and ESC 8 do.
inline constexpr uint32_t MODE_SAVE_CURSOR = 0x80000000;
inline constexpr uint32_t MODE_DEFAULTS = 0x6A0;

extern uint32_t private_modes;
extern uint32_t saved_private_modes;

// The parameters and private marker of the control sequence being read.
inline constexpr int CSI_MAX_ARGS = 32;
extern int32_t csi_args[CSI_MAX_ARGS];
extern int csi_nargs;
extern unsigned char csi_private;
// The intermediate byte (0x20-0x2F) of the sequence, 0 if none, and
// CSI_MANY_INTERMEDIATES when there were several.
extern unsigned char csi_intermediate;
inline constexpr unsigned char CSI_MANY_INTERMEDIATES = 0xFE;
// In a CSI table row: any private marker, or any intermediate, matches.
inline constexpr unsigned char CSI_ANY = 0xFF;
// Which parameters followed a ':' (bit i for parameter i): the
// sub-parameters of the one before them.
extern uint32_t csi_sub_params;

// A row of the CSI dispatch table as the manual names it: the key (private
// marker, intermediate, final; 0 for none, CSI_ANY for any) and its label.
struct CsiSequence {
  unsigned char marker;
  unsigned char intermediate;
  unsigned char final;
  const char* label;
};
size_t csi_sequence_count();
CsiSequence csi_sequence(size_t index);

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
void handle_graphics_query();
void handle_osc();
void run_osc_command(int op, const char* text);
// The words and numbers of command 6: a transparency word (1 on, 0 off, -1
// any other word or none: toggle), a number (decimal, 0x hexadecimal or 0
// octal) and a tint (a colour word or a number).
int osc_switch_word(const char* word);
int32_t osc_number(const char* text);
int32_t osc_tint_value(const char* text);
