// A program run on a pseudo-terminal of its own, for the terminal benchmarks:
// keys go in, every byte it writes to the terminal is counted, and its memory
// is read from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

class PtyChild {
 public:
  // Starts `argv` on a new terminal of `cols` x `lines` with exactly the
  // environment `env` ("NAME=value" each).
  PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols = 80, int lines = 25);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }

  // Writes all of `keys` to the terminal, reading what the program writes
  // meanwhile, so neither side stalls however long the burst.
  void send(std::string_view keys);

  // Waits until the program has taken every key sent and waits for the next
  // one with nothing left to write, or has ended. False after `limit`.
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Waits until the program has ended and everything it wrote has been read;
  // its wait status, or -1 after `limit`.
  int wait_end(std::chrono::milliseconds limit = std::chrono::seconds(60));

  // What the program wrote since the last call.
  std::string take_output();
  std::size_t total_output() const { return total_; }
  // When the last byte arrived, and when settle() last saw the program wait.
  Clock::time_point last_output() const { return last_output_; }
  Clock::time_point settled_at() const { return settled_at_; }

  // A field of /proc/<pid>/status in KiB (VmRSS, VmHWM), or -1.
  long status_kib(std::string_view field) const;

  // Processor time the program has used so far (user and system), seconds.
  double cpu_seconds() const;

  // Whether settle() can see the program wait (it reads /proc/<pid>/syscall);
  // without that it falls back to waiting for quiet.
  bool sees_waits() const { return sees_waits_; }

 private:
  bool drain();  // true when it read anything
  bool reap(int options);

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  int status_ = 0;
  bool sees_waits_ = true;
  long switches_at_send_ = -1;
  bool burst_ = false;  // the last send was more than one key
  std::string out_;
  std::size_t total_ = 0;
  Clock::time_point started_, last_output_, settled_at_;
};

}  // namespace bench
