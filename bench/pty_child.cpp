#include "bench/pty_child.h"

#include "support/process_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const auto& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

bool waits_for_key(pid_t pid) { return testing_support::waits_for_key(pid).value_or(false); }
long voluntary_switches(pid_t pid) { return testing_support::status_field(pid, "voluntary_ctxt_switches"); }

// Without /proc/<pid>/syscall the only sign of a settled screen is silence.
constexpr auto quiet_fallback = std::chrono::milliseconds(300);

}  // namespace

PtyChild::PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols, int lines) {
  // Built before the fork: the child only calls exec.
  auto args = pointers(argv);
  auto envp = pointers(env);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(lines);
  started_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    execve(args[0], args.data(), envp.data());
    std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  last_output_ = settled_at_ = started_;
}

PtyChild::~PtyChild() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    reap(0);
  }
  if (master_ >= 0) close(master_);
}

bool PtyChild::reap(int options) {
  if (ended_) return true;
  int st = 0;
  const pid_t r = waitpid(pid_, &st, options);
  if (r == pid_) {
    ended_ = true;
    status_ = st;
  }
  return ended_;
}

bool PtyChild::drain() {
  bool any = false;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      out_.append(buf, static_cast<std::size_t>(n));
      total_ += static_cast<std::size_t>(n);
      last_output_ = Clock::now();
      any = true;
      continue;
    }
    // EIO: the program has closed the terminal's last descriptor.
    return any;
  }
}

void PtyChild::send(std::string_view keys) {
  switches_at_send_ = voluntary_switches(pid_);
  burst_ = keys.size() > 1;
  while (!keys.empty()) {
    pollfd p{master_, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 1000) < 0 && errno != EINTR) throw std::runtime_error("poll on the terminal failed");
    if (p.revents & POLLIN) drain();
    if (p.revents & POLLOUT) {
      const ssize_t n = write(master_, keys.data(), keys.size());
      if (n > 0) keys.remove_prefix(static_cast<std::size_t>(n));
    }
    if (p.revents & (POLLHUP | POLLERR)) {
      drain();
      if (reap(WNOHANG)) return;
    }
  }
}

long PtyChild::status_kib(std::string_view field) const { return testing_support::status_field(pid_, field); }

double PtyChild::cpu_seconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses: state is the 3rd
  // field of the line, utime the 14th and stime the 15th.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool PtyChild::settle(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  if (sees_waits_ && !testing_support::waits_for_key(pid_)) sees_waits_ = false;
  while (Clock::now() < deadline) {
    drain();
    if (reap(WNOHANG)) {
      drain();
      settled_at_ = Clock::now();
      return true;
    }
    if (sees_waits_) {
      // It has blocked since the keys went in (so it has woken for them), it
      // blocks in the wait for a key now, and all it wrote before has been
      // read (a read of the terminal takes in what is still on its way). After
      // a burst, a second look a little later makes sure no key was left
      // behind on its way in.
      const long s = voluntary_switches(pid_);
      if (s > switches_at_send_ && waits_for_key(pid_)) {
        const auto seen = Clock::now();
        drain();
        if (burst_) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!burst_ || (!drain() && voluntary_switches(pid_) == s && waits_for_key(pid_))) {
          settled_at_ = seen;
          return true;
        }
      }
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 0);
      if (!(p.revents & POLLIN)) std::this_thread::sleep_for(std::chrono::microseconds(20));
    } else {
      pollfd p{master_, POLLIN, static_cast<int>(quiet_fallback.count())};
      if (poll(&p, 1, static_cast<int>(quiet_fallback.count())) == 0) {
        settled_at_ = last_output_;
        return true;
      }
    }
  }
  return false;
}

int PtyChild::wait_end(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd p{master_, POLLIN, 10};
    poll(&p, 1, 10);
    drain();
    if (reap(WNOHANG)) {
      drain();
      return status_;
    }
  }
  return -1;
}

std::string PtyChild::take_output() {
  drain();
  std::string s;
  s.swap(out_);
  return s;
}

}  // namespace bench
