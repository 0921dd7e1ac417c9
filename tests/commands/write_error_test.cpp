// A write to standard output that fails ends the command at once, with its
// one line and status 1: a reader that went away (SIGPIPE ignored, as under
// many service managers) or a full device.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/export.h"
#include "commands/run_command.h"
#include "faults/fault_support.h"
#include "support/temp_dir.h"

namespace commands_test {
namespace {

// A history of many records, counting what is read of it.
class CountingSource : public store::Source {
 public:
  std::size_t fill(char* buf, std::size_t cap) override {
    if (given_ >= total) return 0;
    std::size_t n = 0;
    for (; n + line.size() <= cap && given_ < total; n += line.size(), given_ += line.size())
      std::memcpy(buf + n, line.data(), line.size());
    return n;
  }
  static constexpr std::size_t total = 64 << 20;
  const std::string line = "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n";
  std::size_t given() const { return given_; }

 private:
  std::size_t given_ = 0;
};

TEST(CommandsWriteError, TheFirstFailedWriteEndsTheExport) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  CountingSource source;
  store::TokenReader records(&source);
  commands::Output out(full);
  bool failed = false;
  try {
    commands::export_records(records, commands::Format::csv, out);
    out.flush();
  } catch (const commands::WriteFailed& e) {
    failed = true;
    EXPECT_EQ(e.error, ENOSPC);
  }
  ::close(full);
  EXPECT_TRUE(failed);
  // One buffer's worth of rows, not the 64 MiB the file holds.
  EXPECT_LT(source.given(), std::size_t{1} << 20);
}

// The program with standard output on `fd`, SIGPIPE ignored.
Ran run_with_stdout(const std::vector<std::string>& args, const std::string& drive, int fd) {
  Exec exec(args, drive);
  auto& argv = exec.argv;
  auto& envp = exec.envp;
  int err[2];
  Ran ran;
  if (::pipe2(err, O_CLOEXEC) != 0) return ran;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_IGN);  // kept across exec
    ::dup2(fd, 1);
    ::dup2(err[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) ran.err.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
  return ran;
}

TEST(CommandsWriteError, AClosedPipeAndAFullDeviceAreOneLineAndStatusOne) {
  faults::Sandbox box;
  std::string history;
  for (int i = 0; i < 20000; ++i) history += "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n";
  testing_support::write_file(box.data("history.txt"), history);

  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);  // the reader is gone before the first row
  Ran r = run_with_stdout({"export", "history"}, box.drive(), pipe_fds[1]);
  ::close(pipe_fds[1]);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "quorvane: cannot write to standard output: Broken pipe\n");

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "history", "--json"}, {"status"}, {"report"}, {"check"}}) {
    r = run_with_stdout(args, box.drive(), full);
    if (args[0] == "check" || args[0] == "status") continue;  // no output to fail on, or figures first
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, "quorvane: cannot write to standard output: No space left on device\n") << args[0];
  }
  ::close(full);
}

}  // namespace
}  // namespace commands_test
