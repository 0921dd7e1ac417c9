// The built program on a pseudo-terminal as a process among others: a drive
// it cannot write, signals that were ignored when it started, a file-size
// limit, stops and hang-ups from outside, a terminal that does not read,
// sizes from the environment and descriptors left non-blocking.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/temp_dir.h"
#include "trade/trade_script.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using testing_support::read_file;
using testing_support::write_file;

// A ledger with a balance and a history, so that a stray reset would show.
void plant_ledger(const Sandbox& box) {
  write_file(box.data("main.txt"), testing_support::main_lines({"4", "5", "-40", "1", "0", "0", "1"}));
  write_file(box.data("items.txt"), "Wood");
  write_file(box.data("history.txt"), "Bought.10.Wood.at.4.each(40gp).Balance:-40\r\n");
}

// The program started by `sh -c`, after `setup` (say, "trap '' INT").
Launch through_shell(const Sandbox& box, const std::string& setup, std::vector<std::string> env = {}) {
  Launch l = box.launch(std::move(env));
  l.args = {"-c", setup + "; exec \"$0\"", l.binary};
  l.binary = "/bin/sh";
  return l;
}

// The state letter of /proc/<pid>/stat ('S', 'T', 'Z', ...); 0 when gone.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? 0 : line[paren + 2];
}

// Waits up to `limit` for the program to end (a zombie: the test has not
// reaped it yet, and reads none of its output meanwhile).
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    const char s = state_of(pid);
    if (s == 'Z' || s == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Whether the program sits in a write() (or, with the flag of a non-blocking
// terminal, spins on one).
bool in_write(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return (in >> number) && (number == "running" || std::atol(number.c_str()) == SYS_write);
}

// Keys that make the program draw again and again while the test reads
// nothing (the buy screen and back: most rows change every time), until its
// output fills the terminal and its writes wait.
::testing::AssertionResult stall_output(PtyProgram& p) {
  for (int i = 0; i < 4000; ++i) {
    p.send(i % 2 ? "x" : "1");
    std::this_thread::sleep_for(1ms);
    if (i % 20 == 19 && in_write(p.pid())) {
      std::this_thread::sleep_for(100ms);
      if (in_write(p.pid())) return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "the output never filled the terminal";
}

// Reads the program's output until `done` holds or 10 s have passed (after a
// signal or a size change, which are no keys, settles() cannot tell when the
// program has taken them).
template <class Done>
bool reads_until(PtyProgram& p, Done done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until || p.ended()) return false;
    (void)p.wait_idle(20ms);
  }
  return true;
}

bool is_signalled(const std::optional<int>& status, int sig) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == sig;
}

// Mouse reports in each encoding, focus changes and replies to queries at
// the main menu: at column 28 a click is "<" in X10, at 30 ">"; SGR and the
// decimal form carry digits. None is a key: no file changes, the menu stays.
TEST(TerminalProcess, ReportsOfTheTerminalAreNoKeysAndMouseReportingGoesOff) {
  Sandbox box;
  plant_ledger(box);
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  const auto before = snapshot(box.drive());  // with the folders start-up makes
  EXPECT_NE(p.output().find("\x1b[?9;1000;1001;1002;1003;1004l"), std::string::npos)
      << "mouse reporting is not switched off";
  const char* reports[] = {
      "\x1b[M <%",          "\x1b[M >%",           "\x1b[M#>%",         "\x1b[<0;35;5M", "\x1b[<0;35;5m",
      "\x1b[<35;28;5M",     "\x1b[32;28;5M",       "\x1b[I",            "\x1b[O",        "\x1b[12;40R",
      "\x1b[?64;1;2;6;22c", "\x1b]11;rgb:0/0/0\x07", "\x1bP1$r0m\x1b\\",
  };
  for (const char* r : reports) {
    p.send(r);
    ASSERT_TRUE(settles(p)) << ::testing::PrintToString(std::string(r));
    EXPECT_TRUE(shows_menu(p.screen())) << ::testing::PrintToString(std::string(r)) << "\n" << describe(p);
  }
  EXPECT_EQ(p.row(25).substr(0, 13), "Balance: -40 ");
  EXPECT_TRUE(exits_normally(p));
  EXPECT_EQ(snapshot(box.drive()), before);
}

// "€5" typed at the money prompt is a token that is no number: the money
// stays as it was.
TEST(TerminalProcess, TypedCharacterOutsideTheCodePageStaysInTheToken) {
  Sandbox box;
  write_file(box.data("items.txt"), "Wood");
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  p.send("11");
  p.send("\u20AC5\r2\r");
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(p.row(10), "You are buying 2 Wood at 0 each.") << describe(p);
}

// nohup, `trap '' INT` and launchers that ignore signals: each stays ignored.
TEST(TerminalProcess, SignalsIgnoredAtStartStayIgnored) {
  Sandbox box;
  PtyProgram p(through_shell(box, "trap '' INT TERM HUP QUIT USR1 PIPE"));
  ASSERT_TRUE(settles(p));
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE}) p.kill(sig);
  std::this_thread::sleep_for(50ms);
  p.send("\x03");  // Ctrl-C from the keyboard: SIGINT, ignored too (and no key)
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
  EXPECT_TRUE(exits_normally(p));
}

// A file-size limit makes the save a failed write, as a full disk does: the
// action is undone and the program goes on at its menu.
TEST(TerminalProcess, FileSizeLimitIsAFailedWrite) {
  Sandbox box;
  plant_ledger(box);
  PtyProgram p(through_shell(box, "ulimit -f 0"));
  ASSERT_TRUE(settles(p));
  const auto before = snapshot(box.drive());
  ASSERT_TRUE(record_purchase(p, "25", "10")) << describe(p);
  EXPECT_EQ(p.row(25).substr(0, 13), "Balance: -40 ") << describe(p);
  EXPECT_EQ(snapshot(box.drive()), before);
  EXPECT_TRUE(exits_normally(p));
}

// SIGSTOP from outside, the shell's cooked modes put back meanwhile, then
// SIGCONT: the program's own modes again and the whole screen drawn anew,
// and a key acts without Enter.
TEST(TerminalProcess, ContinueAfterAStopFromOutsidePutsTheModesBackAndRedraws) {
  Sandbox box;
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  p.kill(SIGSTOP);
  std::this_thread::sleep_for(50ms);
  p.set_modes(p.modes_at_start());
  (void)p.take_output();
  p.kill(SIGCONT);
  std::string redraw;
  EXPECT_TRUE(reads_until(p, [&] {
    redraw += p.take_output();
    return (p.modes().c_lflag & (ICANON | ECHO)) == 0 && redraw.find("Reset Everything or Install Core") != std::string::npos;
  })) << "not in its own modes again, or no full redraw: " << ::testing::PrintToString(redraw);
  p.send("1");
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(p.row(10), "You are buying 0  at 0 each.") << describe(p);
}

// Ctrl-Z under a shell with job control, then `kill %1`: the stopped program
// ends at once, in the background, without waiting to be brought back.
TEST(TerminalProcess, StoppedByCtrlZEndsOnSigterm) {
  Sandbox box;
  if (!testing_support::exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash for job control";
  Launch l = box.launch();
  // Job control needs the shell's standard error on the terminal.
  l.args = {"-c", "exec /bin/bash -m -c '\"$0\"; sleep 30' \"$0\" 2>&1", l.binary};
  l.binary = "/bin/sh";
  PtyProgram shell(l);
  // The shell waits for its job, not for a key: the menu tells.
  const auto shown_by = std::chrono::steady_clock::now() + 10s;
  while (!shows_menu(shell.screen()) && std::chrono::steady_clock::now() < shown_by) (void)shell.wait_idle(50ms);
  ASSERT_TRUE(shows_menu(shell.screen())) << describe(shell);
  std::string children;
  std::getline(std::ifstream("/proc/" + std::to_string(shell.pid()) + "/task/" + std::to_string(shell.pid()) + "/children"),
               children);
  const pid_t program = static_cast<pid_t>(std::atol(children.c_str()));
  ASSERT_GT(program, 0) << "no child of the shell";
  shell.send("\x1a");
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (state_of(program) != 'T' && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(state_of(program), 'T') << "Ctrl-Z did not stop it\n" << describe(shell);
  // As the shell's `kill %1` does: the signal, and a continue behind it, so
  // that a stopped job sees it. The program is in the background now.
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_EQ(::kill(program, SIGCONT), 0);
  EXPECT_TRUE(ends_within(program, 1s)) << "the stopped program did not end";
  shell.kill(SIGKILL);
}

// LINES and COLUMNS in the environment do not override the real size.
TEST(TerminalProcess, RealSizeBeatsLinesAndColumns) {
  Sandbox box;
  {
    PtyProgram p(box.launch({"LINES=24", "COLUMNS=80"}));
    ASSERT_TRUE(settles(p));
    EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
  }
  Launch small = box.launch({"LINES=30", "COLUMNS=90"});
  small.lines = 24;
  PtyProgram p(small);
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(p.row(1).rfind("Quorvane needs", 0), 0u) << describe(p);
}

// Started too small, then enlarged: the cursor that the size notice hid is
// shown at the typed prompt.
TEST(TerminalProcess, CursorIsShownAtATypedPromptAfterTheSizeNotice) {
  Sandbox box;
  Launch l = box.launch();
  l.lines = 24;
  PtyProgram p(l);
  ASSERT_TRUE(settles(p));
  ASSERT_EQ(p.row(1).rfind("Quorvane needs", 0), 0u) << describe(p);
  p.resize(80, 25);
  ASSERT_TRUE(reads_until(p, [&] { return shows_menu(p.screen()); })) << describe(p);
  p.send("4");
  ASSERT_TRUE(settles(p));
  const std::string& out = p.output();
  const auto shown = out.rfind("\x1b[?25h"), hidden = out.rfind("\x1b[?25l");
  EXPECT_TRUE(shown != std::string::npos && shown > hidden) << "the cursor stays hidden";
}

// A terminal left non-blocking by another program, which then stops
// reading: the program waits in its write, it does not spin; the flag is
// put back at the end.
TEST(TerminalProcess, NonBlockingTerminalThatDoesNotReadTakesNoProcessorTime) {
  Sandbox box;
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  p.set_nonblocking(true);
  ASSERT_TRUE(stall_output(p));
  const double cpu = p.cpu_seconds();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(p.cpu_seconds() - cpu, 0.1) << "it spins while the terminal does not read";
  ASSERT_TRUE(settles(p));
  EXPECT_TRUE(exits_normally(p));
  EXPECT_TRUE(p.nonblocking()) << "the terminal's flag is not put back";
}

// SIGTERM, a hang-up and Ctrl-C while nobody reads the output (a stalled
// link): the program ends within a second all the same.
TEST(TerminalProcess, EndingSignalsEndTheProgramWhileNobodyReads) {
  for (const auto& [name, sig, keys] : {std::tuple{"SIGTERM", SIGTERM, ""}, std::tuple{"SIGHUP", SIGHUP, ""},
                                        std::tuple{"Ctrl-C", SIGINT, "\x03"}}) {
    SCOPED_TRACE(name);
    Sandbox box;
    PtyProgram p(box.launch());
    ASSERT_TRUE(settles(p));
    ASSERT_TRUE(stall_output(p));
    if (*keys) {
      p.send(keys);
    } else {
      p.kill(sig);
    }
    EXPECT_TRUE(ends_within(p.pid(), 1s)) << "still running";
    EXPECT_TRUE(is_signalled(p.wait_exit(), sig));
  }
}

// Drive C: write-protected and without data files: the start goes ahead, a
// purchase shows its new balance, which lives on in memory from pass to
// pass, and "X" (start-up again) shows 0; nothing reaches the drive.
TEST(TerminalProcess, WriteProtectedDriveWithoutDataFilesRunsOnInMemory) {
  Sandbox box;
  std::unique_ptr<Tmpfs> disk;
  if (::geteuid() == 0) {
    // Root writes through any mode: only a read-only mount stops it.
    disk = std::make_unique<Tmpfs>(box.drive(), 64 * 1024);
    if (!disk->mounted() || !disk->make_read_only()) GTEST_SKIP() << disk->why();
  } else {
    ::chmod(box.drive().c_str(), 0555);
  }
  ASSERT_NE(::access(box.drive().c_str(), W_OK), 0) << "the drive can still be written";

  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(shows_menu(p.screen())) << describe(p);
  ASSERT_TRUE(record_purchase(p, "25", "10"));
  EXPECT_EQ(p.row(25).substr(0, 15), "Balance: -25 ; ") << describe(p);
  EXPECT_EQ(p.row(1), "B:  at 2.5 - S:  at 0");
  p.send("X");
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(p.row(25).substr(0, 14), "Balance: 0 ; C") << describe(p);
  EXPECT_TRUE(exits_normally(p));
  EXPECT_EQ(p.errors(), "");
  EXPECT_TRUE(std::filesystem::is_empty(box.drive()));
  ::chmod(box.drive().c_str(), 0755);
}

// "vindar" a plain file: no data folder can be made, and the start goes
// ahead all the same, on the values in memory; the file stays as it was.
TEST(TerminalProcess, DataFolderThatCannotBeMadeStopsNothing) {
  Sandbox box;
  write_file(box.drive() + "/vindar", "not a folder");
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(shows_menu(p.screen())) << describe(p);
  ASSERT_TRUE(record_purchase(p, "25", "10"));
  EXPECT_EQ(p.row(25).substr(0, 15), "Balance: -25 ; ") << describe(p);
  EXPECT_TRUE(exits_normally(p));
  EXPECT_EQ(p.errors(), "");
  EXPECT_EQ(read_file(box.drive() + "/vindar"), "not a folder");
}

}  // namespace
}  // namespace faults
