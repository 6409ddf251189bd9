// The pseudo-terminal and the child process on its slave side: opening the
// pty, starting the child with its terminal modes and window size, signals,
// exit, pause mode and X protocol errors.  It owns the pty and tty names and
// descriptors, the child's process id and the work the signal handlers record.
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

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
