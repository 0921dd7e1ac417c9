// The built program on a pseudo-terminal of its own (80x25 unless asked,
// TERM=xterm-256color): the test types keys, reads the screen through a small
// terminal, waits until the program waits for its next key, and ends it with
// signals. The one driver of the fault tests and the terminal benchmarks,
// which also count the bytes written and read the program's processor time
// and memory.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "support/vt_screen.h"

namespace faults {

using namespace std::chrono_literals;

struct Launch {
  std::string binary;
  std::vector<std::string> env;  // the program's whole environment, "NAME=value"
  std::string cwd;               // empty: the test's own
  std::vector<std::string> args{};  // the arguments after the binary's name
  int columns = VtScreen::columns, lines = VtScreen::rows;
  // False: what the program writes is only counted (take_output), neither
  // kept whole nor shown on screen(), for runs that write gigabytes.
  bool watch = true;
};

// The path of the built program.
std::string program_path();

// An environment for the program on drive `drive`: TERM, PATH, HOME, the
// drive, and the sanitizers' options of the test's own environment.
std::vector<std::string> program_env(const std::string& drive, const std::string& home);

class PtyProgram {
 public:
  explicit PtyProgram(const Launch& launch);
  ~PtyProgram();  // a program still running is killed
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Types `keys` as a terminal sends them ("\r" is Enter).
  void send(std::string_view keys);

  // Waits until the program has taken every key sent so far and waits for
  // the next one, with everything it wrote on screen(). False when it ended
  // or the time ran out.
  [[nodiscard]] bool wait_idle(std::chrono::milliseconds timeout = 10s);

  // The wait status once the program has ended; nothing if the time ran out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s);

  void kill(int sig);
  pid_t pid() const { return pid_; }
  bool ended() const { return status_.has_value(); }

  // What the program wrote since the last call (all of it the first time).
  std::string take_output();
  // How many bytes it has written in all.
  std::size_t total_output() const { return total_; }
  // When it started, when its last byte arrived, and when wait_idle last saw
  // it wait for a key.
  std::chrono::steady_clock::time_point started() const { return started_; }
  std::chrono::steady_clock::time_point last_output() const { return last_output_; }
  std::chrono::steady_clock::time_point idle_at() const { return idle_at_; }
  // Processor time it has used so far (user and system), in seconds; -1 once
  // it has gone.
  double cpu_seconds() const;
  // A field of its /proc/<pid>/status in KiB (VmRSS, VmHWM), or -1.
  long status_kib(std::string_view field) const;

  // Makes the terminal `columns` x `lines`; the program gets SIGWINCH.
  void resize(int columns, int lines);
  // The terminal's modes now, and as they were before the program started.
  termios modes() const;
  const termios& modes_at_start() const { return modes_at_start_; }
  // Sets the terminal's modes, as a shell does when it takes the terminal back.
  void set_modes(const termios& modes);
  // The O_NONBLOCK flag of the terminal's open file, which the program shares.
  void set_nonblocking(bool on);
  bool nonblocking() const;

  const VtScreen& screen() const { return screen_; }
  std::string row(int y) const { return screen_.row(y); }
  // Every byte the program wrote to its terminal (with Launch::watch off, what
  // it wrote since the last take_output).
  const std::string& output() const { return output_; }
  // What it wrote to standard error, which goes to a pipe, not the terminal.
  const std::string& errors() const { return errors_; }

 private:
  // Takes in what the program wrote, waiting up to `timeout_ms` for something.
  void pump(int timeout_ms);
  void reap_if_ended();
  // Everything the program wrote before now reaches screen(): a mark written
  // behind it on the same terminal comes back after it.
  bool flush_output();

  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1, errors_fd_ = -1, pidfd_ = -1;
  std::optional<int> status_;
  VtScreen screen_;
  std::string output_, errors_;
  std::size_t taken_ = 0, total_ = 0;  // bytes of output_ given by take_output(); bytes in all
  bool watch_ = true;
  termios modes_at_start_{};
  std::string pending_;  // bytes that may begin a flush mark
  bool mark_seen_ = false;
  std::optional<long> switches_at_send_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_output_ = started_, idle_at_ = started_;
};

// Text for failure messages: the screen and what was written to stderr.
std::string describe(const PtyProgram& program);

// True when the wait status is a normal exit with `code`.
bool exited_with(const std::optional<int>& status, int code);

}  // namespace faults
