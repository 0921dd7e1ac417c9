// The signals of a program that holds the terminal. One set for the process,
// taken by the terminal backend while it is live. A signal that was ignored
// when the program started stays ignored; SIGXFSZ is ignored, so a file-size
// limit makes a write fail (as a full disk does) rather than end the program.
//
// An ending signal (one whose default action ends the program and that can
// wait a moment: Ctrl-C, SIGTERM, a hang-up, SIGQUIT, SIGUSR1, ...) is noted
// and wakes the wait through a self-pipe; the backend ends the program in
// order, gives the terminal back, and then ends it with that signal. While
// output to the terminal is under way (which waits as long as the terminal
// does not read), the handler itself gives the terminal back as a crash does
// and ends the program.
// A crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS)
// cannot wait: its handler writes the bytes that leave the alternate screen,
// puts the terminal's modes back, with async-signal-safe calls only, and
// passes the signal on to what handled it before (the default action, or a
// sanitizer's report).
// Ctrl-Z (SIGTSTP) is noted too: the backend gives the terminal back and
// stops; a SIGCONT, after that or after a SIGSTOP from outside, is noted so
// that the backend takes the terminal again.
#pragma once

#include <termios.h>

#include <string_view>

namespace console::signals {

// Makes the self-pipe and installs the handlers. False, with errno set, when
// no pipe could be made (nothing is installed then).
bool install();
// Puts back the handlers found at install() and closes the self-pipe.
void uninstall();

// The read end of the self-pipe, readable once a signal has come; -1 when
// not installed.
int wake_fd();
// Empties the self-pipe.
void drain();

// The first ending signal that arrived since install(), or 0.
int pending();
// Whether a Ctrl-Z, or a SIGCONT, came since the last call.
bool take_stop();
bool take_continued();
// Stops the program as Ctrl-Z does by default; returns once it continues.
void stop_now();

// Whether the program's process group owns the terminal now.
bool in_foreground();

// What giving the terminal back at once (a crash, an ending signal during
// output, an end while the terminal does not read) sends: `bytes` written to
// `fd` without waiting, then `modes` set on standard input, unless the
// program is in the background. Set once the terminal is started; forget()
// ends it when the terminal has been given back.
void on_crash_restore(std::string_view bytes, const termios& modes, int fd);
void forget_crash_restore();
// Gives the terminal back that way now, if it is set.
void give_back_now();

// Marks output to the terminal, during which an ending signal ends the
// program from its handler.
void output_begins();
void output_ends();

// Curses puts its own handler on SIGWINCH (it makes KEY_RESIZE); this puts
// ours over it, which runs curses' and then wakes the wait, so a size change
// is never missed between a read and the poll.
void chain_resize();

// Ends the program with `sig`'s default action (its usual status), once the
// terminal has been given back.
[[noreturn]] void end_with(int sig);

}  // namespace console::signals
