// The signals of a program that holds the terminal. One set for the process,
// taken by the terminal backend while it is live.
//
// An ending signal (one whose default action ends the program and that can
// wait a moment: Ctrl-C, SIGTERM, a hang-up, SIGQUIT, SIGUSR1, ...) is noted
// and wakes the wait through a self-pipe; the backend ends the program in
// order, gives the terminal back, and then ends it with that signal.
// A crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS)
// cannot wait: its handler writes the bytes that leave the alternate screen,
// puts the terminal's modes back, with async-signal-safe calls only, and
// passes the signal on to what handled it before (the default action, or a
// sanitizer's report).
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

// What a crash gives back to the terminal: `bytes` written to standard
// output, then `modes` set on standard input. Set once the terminal is
// started; forget() ends it when the terminal has been given back.
void on_crash_restore(std::string_view bytes, const termios& modes);
void forget_crash_restore();

// Curses puts its own handler on SIGWINCH (it makes KEY_RESIZE); this puts
// ours over it, which runs curses' and then wakes the wait, so a size change
// is never missed between a read and the poll.
void chain_resize();

// Ends the program with `sig`'s default action (its usual status), once the
// terminal has been given back.
[[noreturn]] void end_with(int sig);

}  // namespace console::signals
