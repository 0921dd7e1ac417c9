/*
 * Runs a program as a child on a pseudo-terminal, types keys to it, gathers its terminal output
 * and its error stream apart, and tells when it waits for a key or has ended. All reading goes
 * through pump(), which sending, waiting and taking output call in turn, so output moves on only
 * while one of them runs. The parent keeps the slave end open too: through it flush_output()
 * writes a mark behind the program's output, and the terminal's modes can be read and changed.
 * Once status_ is set the child has been reaped, and its pid is signalled no more.
 */
#include "support/pty_program.h"

#include "support/process_probe.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;

// Written behind the program's output; the terminal ignores it (an
// application program command), and the reader takes it out.
constexpr std::string_view mark = "\x1b_quorvane-test-mark\x1b\\";

long voluntary_switches(pid_t pid) { return testing_support::status_field(pid, "voluntary_ctxt_switches"); }

void set_flag(int fd, int flag) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | flag); }
void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Reads what is there without waiting; false at the end of the input.
bool drain(int fd, std::string& into) {
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the descriptor is empty for now but still open, which needs O_NONBLOCK on it; a
    // read of 0 or another error counts as the end.
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

std::string program_path() {
  if (const char* env = std::getenv("QUORVANE_BINARY"); env != nullptr && *env != '\0') return env;
  return QUORVANE_FAULTS_BINARY;
}

std::vector<std::string> program_env(const std::string& drive, const std::string& home) {
  std::vector<std::string> env = {
      "TERM=xterm-256color",
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "HOME=" + home,
      "QUORVANE_DRIVE_C=" + drive,
  };
  // Of the caller's own environment only the sanitizers' options pass through, so the rest cannot
  // change how the program behaves.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    for (std::string_view prefix : {"ASAN_", "UBSAN_", "LSAN_", "MSAN_", "TSAN_"})
      if (var.substr(0, prefix.size()) == prefix) env.emplace_back(var);
  }
  return env;
}

PtyProgram::PtyProgram(const Launch& launch) {
  watch_ = launch.watch;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.lines);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  set_cloexec(master_);
  set_cloexec(slave_);
  ::tcgetattr(slave_, &modes_at_start_);
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");

  // Everything the child needs is made before fork.
  std::vector<char*> argv = {const_cast<char*>(launch.binary.c_str())};
  for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  started_ = last_output_ = idle_at_ = Clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(master_);
    ::close(err[0]);
    // login_tty() puts all three standard streams on the terminal, so the error pipe can take over
    // stderr only after it.
    if (::login_tty(slave_) != 0) ::_exit(126);
    ::dup2(err[1], STDERR_FILENO);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  errors_fd_ = err[0];
  set_flag(master_, O_NONBLOCK);
  set_flag(errors_fd_, O_NONBLOCK);
  // Where pidfd_open fails this is -1, and pump() and wait_exit() do without it.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

PtyProgram::~PtyProgram() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {master_, slave_, errors_fd_, pidfd_})
    if (fd >= 0) ::close(fd);
}

void PtyProgram::send(std::string_view keys) {
  // Taken before the first byte is written and kept over several sends, until wait_idle() succeeds
  // in seeing the program asleep again.
  if (!switches_at_send_) switches_at_send_ = voluntary_switches(pid_);
  while (!keys.empty()) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The terminal's input is full. Reading output meanwhile lets a program that is itself
      // blocked on writing go on and read its keys.
      pump(10);
      continue;
    }
    if (n <= 0) throw std::runtime_error("cannot type on the program's terminal");
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProgram::pump(int timeout_ms) {
  pollfd fds[3] = {{master_, POLLIN, 0}, {errors_fd_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  // The pidfd stays readable after the child ends, so polling it once the status is known would
  // make every wait return at once. A closed errors_fd_ of -1 is ignored by poll().
  const nfds_t n = pidfd_ >= 0 && !status_ ? 3 : 2;
  if (::poll(fds, n, timeout_ms) < 0 && errno != EINTR) return;
  std::string got;
  drain(master_, got);
  if (errors_fd_ >= 0 && !drain(errors_fd_, errors_)) {
    ::close(errors_fd_);
    errors_fd_ = -1;
  }
  pending_ += got;
  // total_ counts the program's own bytes without marks, so a mark alone does not count as fresh
  // output in last_output_.
  const std::size_t before = total_;
  auto take = [&](std::size_t n) {
    total_ += n;
    output_.append(pending_, 0, n);
    if (watch_) screen_.feed(std::string_view(pending_).substr(0, n));
  };
  // Take the marks out, and keep back a tail that may begin one.
  for (;;) {
    const auto at = pending_.find(mark);
    if (at == std::string::npos) break;
    take(at);
    pending_.erase(0, at + mark.size());
    mark_seen_ = true;
  }
  std::size_t keep = 0;
  // Longest match first. With "abc\x1b_" pending, k falls to 2, where the tail equals the first
  // two bytes of the mark: "abc" is taken and two bytes wait for the next read.
  for (std::size_t k = std::min(pending_.size(), mark.size() - 1); k > 0; --k) {
    if (std::string_view(pending_).substr(pending_.size() - k) == mark.substr(0, k)) {
      keep = k;
      break;
    }
  }
  take(pending_.size() - keep);
  pending_.erase(0, pending_.size() - keep);
  if (total_ != before) last_output_ = Clock::now();
  reap_if_ended();
}

void PtyProgram::reap_if_ended() {
  if (status_) return;
  int status = 0;
  // With WNOHANG, waitpid() gives 0 while the child still runs, and status_ stays empty.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
}

// The mark joins the same queue as the program's output, so once pump() meets it, all that was
// written before it has been read.
bool PtyProgram::flush_output() {
  mark_seen_ = false;
  if (::write(slave_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return false;
  const auto deadline = Clock::now() + 5s;
  while (!mark_seen_ && Clock::now() < deadline) pump(50);
  return mark_seen_;
}

bool PtyProgram::wait_idle(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pump(1);
    if (status_) return false;
    int unread = 0;
    // Keys still unread in the terminal mean the program has not caught up; pump(1) at the top
    // paces the loop.
    if (::ioctl(slave_, FIONREAD, &unread) != 0 || unread != 0) continue;
    // It must have gone to sleep again since the last keys, or it has not
    // seen them yet.
    if (switches_at_send_ && *switches_at_send_ >= 0 && voluntary_switches(pid_) <= *switches_at_send_) continue;
    if (const auto waiting = testing_support::waits_for_key(pid_)) {
      if (!*waiting) continue;
    } else if (Clock::now() - last_output_ < 250ms) {
      continue;  // where /proc does not say, a quarter of a second of quiet stands in
    }
    switches_at_send_.reset();
    idle_at_ = Clock::now();
    return flush_output();
  }
  return false;
}

std::optional<int> PtyProgram::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_ && Clock::now() < deadline) pump(pidfd_ >= 0 ? 100 : 5);
  if (status_) pump(0);  // what it wrote last
  return status_;
}

void PtyProgram::kill(int sig) {
  if (!status_) ::kill(pid_, sig);
}

// When watching, output_ is kept whole and taken_ marks how far it was handed out: after 100 bytes
// taken and 30 more read, only the 30 are returned. Otherwise the buffer is emptied each time.
std::string PtyProgram::take_output() {
  pump(0);
  std::string s = output_.substr(taken_);
  if (watch_) {
    taken_ = output_.size();
  } else {
    output_.clear();
  }
  return s;
}

double PtyProgram::cpu_seconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses: the state is
  // the 3rd field of the line, utime the 14th and stime the 15th.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // Both times are in clock ticks: 150 and 50 at 100 ticks a second give 2.0.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long PtyProgram::status_kib(std::string_view field) const { return testing_support::status_field(pid_, field); }

// Setting a new size makes the kernel send SIGWINCH to the terminal's foreground process group.
void PtyProgram::resize(int columns, int lines) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(lines);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

termios PtyProgram::modes() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

void PtyProgram::set_modes(const termios& modes) { ::tcsetattr(slave_, TCSANOW, &modes); }

// The flag belongs to the open file description, which the child's standard input and output share
// with slave_, so a change on either side is seen by both.
void PtyProgram::set_nonblocking(bool on) {
  const int flags = ::fcntl(slave_, F_GETFL);
  ::fcntl(slave_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

bool PtyProgram::nonblocking() const { return (::fcntl(slave_, F_GETFL) & O_NONBLOCK) != 0; }

std::string describe(const PtyProgram& program) {
  std::ostringstream out;
  out << "screen:\n" << program.screen().dump();
  if (!program.errors().empty()) out << "stderr: " << program.errors() << "\n";
  return out.str();
}

// `status` is the raw value from waitpid(), so a program killed by a signal, or one with no status
// yet, gives false for any code.
bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace faults
