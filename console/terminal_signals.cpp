#include "console/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace console::signals {

namespace {

constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::array ending_signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2,  SIGALRM, SIGPIPE,
                                       SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSTKFLT, SIGXCPU};
// Handled here besides the ending and the crash signals; put back at uninstall.
constexpr std::array other_signals = {SIGXFSZ, SIGTSTP, SIGCONT, SIGWINCH};

volatile std::sig_atomic_t g_signal = 0;  // the first ending signal to arrive
volatile std::sig_atomic_t g_stop = 0, g_continued = 0;
volatile std::sig_atomic_t g_in_output = 0;
int g_wake_read = -1, g_wake_write = -1;  // the self-pipe
bool g_installed = false;

struct sigaction g_previous[NSIG];  // what handled each signal before install()
struct sigaction g_curses_resize;   // the handler curses put on SIGWINCH
bool g_resize_saved = false;

// What a crash writes to the terminal: set before the handlers can need it,
// read only by the handler.
char g_crash_bytes[256];
std::size_t g_crash_length = 0;
termios g_crash_modes{};
int g_crash_fd = -1;
volatile std::sig_atomic_t g_crash_armed = 0;

// Whether `sig` was ignored when install() found it: it stays so.
bool was_ignored(int sig) {
  return !(g_previous[sig].sa_flags & SA_SIGINFO) && g_previous[sig].sa_handler == SIG_IGN;
}

// Async-signal-safe: the bytes that give the terminal back, written without
// waiting (the terminal may not read), and the modes, unless the shell owns
// the terminal now. A background write must not stop the program either.
void give_back_at_once() {
  if (!g_crash_armed) return;
  g_crash_armed = 0;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  const int flags = fcntl(g_crash_fd, F_GETFL);
  if (flags >= 0) fcntl(g_crash_fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < g_crash_length) {
    const ssize_t n = ::write(g_crash_fd, g_crash_bytes + done, g_crash_length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (flags >= 0) fcntl(g_crash_fd, F_SETFL, flags);
  if (in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &g_crash_modes);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void wake() {
  if (g_wake_write >= 0) {
    const char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_wake_write, &b, 1);
  }
}

extern "C" void on_ending(int sig) {
  const int saved_errno = errno;
  if (g_signal == 0) g_signal = sig;
  // Output under way may wait for ever on a terminal that does not read, and
  // curses writes again after an interruption: end here.
  if (g_in_output && g_crash_armed) {
    give_back_at_once();
    end_with(g_signal);
  }
  wake();
  errno = saved_errno;
}

extern "C" void on_stop(int) {
  const int saved_errno = errno;
  if (g_in_output) {
    // The terminal is in the middle of a screen: stop now, redraw after.
    kill(getpid(), SIGSTOP);
  } else {
    g_stop = 1;
    wake();
  }
  errno = saved_errno;
}

extern "C" void on_continue(int) {
  const int saved_errno = errno;
  g_continued = 1;
  wake();
  errno = saved_errno;
}

extern "C" void on_crash(int sig, siginfo_t* info, void*) {
  give_back_at_once();
  // Whatever handled the signal before takes it: a fault comes again when
  // the instruction runs again, a sent signal is sent again (it arrives as
  // soon as this handler returns).
  sigaction(sig, &g_previous[sig], nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

extern "C" void on_resize(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (g_curses_resize.sa_flags & SA_SIGINFO) {
    if (g_curses_resize.sa_sigaction) g_curses_resize.sa_sigaction(sig, info, context);
  } else if (g_curses_resize.sa_handler != SIG_DFL && g_curses_resize.sa_handler != SIG_IGN) {
    g_curses_resize.sa_handler(sig);
  }
  wake();
  errno = saved_errno;
}

template <class Each>
void for_each_ending(Each each) {
  for (int sig : ending_signals) each(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

}  // namespace

bool install() {
  if (g_installed) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_wake_read = fds[0];
  g_wake_write = fds[1];
  g_signal = 0;

  g_stop = 0;
  g_continued = 0;
  // Each handler only where the signal was not ignored when the program started.
  const auto take = [](int sig, void (*handler)(int)) {
    sigaction(sig, nullptr, &g_previous[sig]);
    if (was_ignored(sig)) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a signal ends the wait
    sigaction(sig, &sa, nullptr);
  };
  for_each_ending([&](int sig) { take(sig, on_ending); });
  take(SIGTSTP, on_stop);  // before curses starts, so that it leaves Ctrl-Z to us
  take(SIGCONT, on_continue);

  struct sigaction crash {};
  crash.sa_sigaction = on_crash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO;
  for (int sig : crash_signals) {
    sigaction(sig, nullptr, &g_previous[sig]);
    if (!was_ignored(sig)) sigaction(sig, &crash, nullptr);
  }

  // A file-size limit makes a write fail, which the journal undoes.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &g_previous[SIGXFSZ]);
  // Curses changes this one; it goes back as it was.
  sigaction(SIGWINCH, nullptr, &g_previous[SIGWINCH]);
  g_installed = true;
  return true;
}

void uninstall() {
  if (!g_installed) return;
  g_installed = false;
  forget_crash_restore();
  for_each_ending([](int sig) { sigaction(sig, &g_previous[sig], nullptr); });
  for (int sig : crash_signals) sigaction(sig, &g_previous[sig], nullptr);
  for (int sig : other_signals) sigaction(sig, &g_previous[sig], nullptr);
  g_resize_saved = false;
  const int w = g_wake_write;
  g_wake_write = -1;
  ::close(w);
  ::close(g_wake_read);
  g_wake_read = -1;
}

int wake_fd() { return g_wake_read; }

void drain() {
  char buf[64];
  while (g_wake_read >= 0 && ::read(g_wake_read, buf, sizeof buf) > 0) {
  }
}

int pending() { return g_signal; }

bool take_stop() {
  const bool stop = g_stop != 0;
  g_stop = 0;
  return stop;
}

bool take_continued() {
  const bool continued = g_continued != 0;
  g_continued = 0;
  return continued;
}

void stop_now() {
  // While it is stopped the terminal is the shell's: a SIGTERM or a hang-up
  // then ends the program at once, as it would any stopped program, instead
  // of waiting for a continue.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  static struct sigaction mine[NSIG];
  for_each_ending([&](int sig) {
    if (!was_ignored(sig)) sigaction(sig, &dfl, &mine[sig]);
  });
  sigaction(SIGTSTP, &dfl, &mine[SIGTSTP]);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &mine[SIGTSTP], nullptr);
  for_each_ending([&](int sig) {
    if (!was_ignored(sig)) sigaction(sig, &mine[sig], nullptr);
  });
}

bool in_foreground() {
  const pid_t owner = tcgetpgrp(STDIN_FILENO);
  return owner < 0 || owner == getpgrp();
}

void on_crash_restore(std::string_view bytes, const termios& modes, int fd) {
  g_crash_armed = 0;
  g_crash_length = std::min(bytes.size(), sizeof g_crash_bytes);
  std::memcpy(g_crash_bytes, bytes.data(), g_crash_length);
  g_crash_modes = modes;
  g_crash_fd = fd;
  g_crash_armed = 1;
}

void forget_crash_restore() { g_crash_armed = 0; }

void give_back_now() { give_back_at_once(); }

void output_begins() { g_in_output = 1; }
void output_ends() { g_in_output = 0; }

void chain_resize() {
  if (sigaction(SIGWINCH, nullptr, &g_curses_resize) != 0) return;
  const bool curses_has_one = (g_curses_resize.sa_flags & SA_SIGINFO)
                                  ? g_curses_resize.sa_sigaction != nullptr
                                  : (g_curses_resize.sa_handler != SIG_DFL && g_curses_resize.sa_handler != SIG_IGN);
  if (!curses_has_one) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_resize;
  sa.sa_mask = g_curses_resize.sa_mask;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGWINCH, &sa, nullptr);
  g_resize_saved = true;
}

void end_with(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal whose default action does not end the program
}

}  // namespace console::signals
