// The built program run as a command, the way a script runs it: standard
// input from /dev/null, no controlling terminal, standard output and error
// caught whole.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/pty_program.h"

namespace commands_test {

struct Ran {
  int exit_code = -1;  // -1: ended by a signal, or killed after the time ran out
  std::string out, err;
};

// The argument and environment vectors for execve of `quorvane args...` on
// drive `drive` (none given: QUORVANE_DRIVE_C unset). A variable of
// `extra_env` takes the place of one of the same name.
struct Exec {
  Exec(const std::vector<std::string>& args, const std::string& drive, const std::vector<std::string>& extra_env = {})
      : env(faults::program_env(drive, "/nonexistent")), binary(faults::program_path()) {
    auto name_of = [](const std::string& var) { return var.substr(0, var.find('=') + 1); };
    std::erase_if(env, [&](const std::string& var) {
      if (drive.empty() && name_of(var) == "QUORVANE_DRIVE_C=") return true;
      for (const std::string& extra : extra_env)
        if (name_of(extra) == name_of(var)) return true;
      return false;
    });
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;
  std::vector<std::string> env;
  std::string binary;
  std::vector<char*> argv, envp;
};

// `quorvane args...` on drive `drive` (the variable as given, so a test can
// name a drive that does not exist), with `extra_env` added to its
// environment.
inline Ran run_quorvane(const std::vector<std::string>& args, const std::string& drive,
                        std::chrono::seconds limit = std::chrono::seconds(60),
                        const std::vector<std::string>& extra_env = {}) {
  Exec exec(args, drive, extra_env);
  auto& argv = exec.argv;
  auto& envp = exec.envp;

  int out[2], err[2];
  Ran ran;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return ran;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the command must not need one
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&ran.out, &ran.err};
  int open_pipes = 2;
  char buf[1 << 16];
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
  return ran;
}

}  // namespace commands_test
