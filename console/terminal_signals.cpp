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
                                       SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSTKFLT, SIGXCPU, SIGXFSZ};

volatile std::sig_atomic_t g_signal = 0;  // the first ending signal to arrive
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
volatile std::sig_atomic_t g_crash_armed = 0;

void wake() {
  if (g_wake_write >= 0) {
    const char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_wake_write, &b, 1);
  }
}

extern "C" void on_ending(int sig) {
  const int saved_errno = errno;
  if (g_signal == 0) g_signal = sig;
  wake();
  errno = saved_errno;
}

extern "C" void on_crash(int sig, siginfo_t* info, void*) {
  if (g_crash_armed) {
    g_crash_armed = 0;
    std::size_t done = 0;
    while (done < g_crash_length) {
      const ssize_t n = ::write(STDOUT_FILENO, g_crash_bytes + done, g_crash_length - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &g_crash_modes);
  }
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

  struct sigaction ending {};
  ending.sa_handler = on_ending;
  sigemptyset(&ending.sa_mask);
  ending.sa_flags = 0;  // no SA_RESTART: a signal ends the wait
  for_each_ending([&](int sig) { sigaction(sig, &ending, &g_previous[sig]); });

  struct sigaction crash {};
  crash.sa_sigaction = on_crash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO;
  for (int sig : crash_signals) sigaction(sig, &crash, &g_previous[sig]);

  // Curses changes these two; they go back as they were.
  sigaction(SIGTSTP, nullptr, &g_previous[SIGTSTP]);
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
  sigaction(SIGTSTP, &g_previous[SIGTSTP], nullptr);
  sigaction(SIGWINCH, &g_previous[SIGWINCH], nullptr);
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

void on_crash_restore(std::string_view bytes, const termios& modes) {
  g_crash_armed = 0;
  g_crash_length = std::min(bytes.size(), sizeof g_crash_bytes);
  std::memcpy(g_crash_bytes, bytes.data(), g_crash_length);
  g_crash_modes = modes;
  g_crash_armed = 1;
}

void forget_crash_restore() { g_crash_armed = 0; }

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
