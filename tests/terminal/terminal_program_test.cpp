// The built program on a pseudo-terminal, as a good citizen of the user's
// terminal: what it sends from start to the first menu and at the end, how
// every signal that ends it gives the terminal back, an interrupt in the
// middle of a huge record, typed characters that look like control codes, a
// Latin-1 locale, Ctrl-D at a typed prompt, and no processor time spent
// waiting after a size change.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"
#include "trade/trade_script.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using testing_support::main_lines;
using testing_support::read_file;
using testing_support::write_file;

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Types `keys` and waits until the program waits for the next key.
::testing::AssertionResult types(PtyProgram& p, std::string_view keys) {
  p.send(keys);
  return settles(p);
}

// Whether some row of the screen reads `text`.
bool shows_row(const PtyProgram& p, std::string_view text) {
  for (int y = 1; y <= VtScreen::rows; ++y)
    if (p.row(y) == text) return true;
  return false;
}

// Whether `on` comes last of `on` and `off` in `bytes` (nothing of either: off).
bool left_on(std::string_view bytes, std::string_view on, std::string_view off) {
  const auto a = bytes.rfind(on), b = bytes.rfind(off);
  return a != std::string_view::npos && (b == std::string_view::npos || a > b);
}

// The terminal as the program found it: no alternate screen, the cursor
// shown, the keypad in its normal mode, and the same modes (stty).
::testing::AssertionResult given_back(const PtyProgram& p) {
  const std::string& out = p.output();
  if (left_on(out, "\x1b[?1049h", "\x1b[?1049l")) return ::testing::AssertionFailure() << "left on the alternate screen";
  if (left_on(out, "\x1b[?25l", "\x1b[?25h")) return ::testing::AssertionFailure() << "the cursor left hidden";
  if (left_on(out, "\x1b[?1h", "\x1b[?1l")) return ::testing::AssertionFailure() << "the keypad left in its application mode";
  const termios now = p.modes(), then = p.modes_at_start();
  if (now.c_iflag != then.c_iflag || now.c_oflag != then.c_oflag || now.c_lflag != then.c_lflag ||
      std::string_view(reinterpret_cast<const char*>(now.c_cc), sizeof now.c_cc) !=
          std::string_view(reinterpret_cast<const char*>(then.c_cc), sizeof then.c_cc))
    return ::testing::AssertionFailure() << "the terminal's modes are not as they were";
  return ::testing::AssertionSuccess();
}

TEST(TerminalProgram, StartEntersTheAlternateScreenOnceAndChangesNoColourOfTheTerminal) {
  Sandbox box;
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(shows_menu(p.screen())) << describe(p);
  const std::string start = p.output();
  EXPECT_EQ(count(start, "\x1b[?1049h"), 1u);
  EXPECT_EQ(count(start, "\x1b[?1049l"), 0u);
  // No operating system command at all: no palette reset (OSC 104), no
  // palette entry set (OSC 4).
  EXPECT_EQ(count(start, "\x1b]"), 0u) << ::testing::PrintToString(start);

  p.send("x");
  EXPECT_TRUE(exited_with(p.wait_exit(), 0)) << describe(p);
  EXPECT_EQ(count(p.output(), "\x1b[?1049h"), 1u);
  EXPECT_EQ(count(p.output(), "\x1b[?1049l"), 1u);
  EXPECT_EQ(count(p.output(), "\x1b]"), 0u);
  EXPECT_TRUE(given_back(p));
}

// Signals that end the program by default: each gives the terminal back, then
// ends the program with that very signal. The crash signals go through their
// own handler, which may use async-signal-safe calls only.
TEST(TerminalProgram, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
                         SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,  SIGRTMIN + 1};
  for (int sig : signals) {
    SCOPED_TRACE(std::string("signal ") + ::strsignal(sig));
    Sandbox box;
    // A sanitizer would report the crash signals as its own findings.
    Launch launch = box.launch();
    const std::string leave_alone = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
    bool set = false;
    for (std::string& e : launch.env) {
      if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
        e += ":" + leave_alone;
        set = true;
      }
    }
    if (!set) launch.env.push_back("ASAN_OPTIONS=" + leave_alone);
    PtyProgram p(launch);
    ASSERT_TRUE(settles(p));
    p.kill(sig);
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << "wait status " << *status << "\n" << describe(p);
    EXPECT_TRUE(given_back(p)) << describe(p);
    EXPECT_FALSE(testing_support::exists(box.data("main.txt"))) << "the table was saved";
  }
}

// The pager reads a record of 2 GB (a sparse file, all zero bytes, which it
// shows as blanks) for many seconds; Ctrl-C ends it at once.
TEST(TerminalProgram, CtrlCEndsTheProgramInTheMiddleOfAHugeRecord) {
  Sandbox box;
  write_file(box.data("main.txt"), main_lines({"0", "0", "0", "0", "0", "1"}));  // fullcount 1
  write_file(box.data("fullhist.txt"), "");
  ASSERT_EQ(::truncate(box.data("fullhist.txt").c_str(), 2LL << 30), 0);
  Launch launch = box.launch();
  launch.watch = false;
  PtyProgram p(launch);
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(types(p, "3"));
  p.send("3");
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(p.ended());
  ASSERT_EQ(testing_support::waits_for_key(p.pid()).value_or(false), false) << "not in the record";
  const auto sent = std::chrono::steady_clock::now();
  p.send("\x03");
  const auto status = p.wait_exit(5s);
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_TRUE(status.has_value()) << "still in the record after 5 s";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "wait status " << *status;
  EXPECT_TRUE(given_back(p));
  std::printf("Ctrl-C in the record: ended after %.1f ms\n", std::chrono::duration<double, std::milli>(took).count());
}

// "\u25D8" (the glyph of byte 8), "\u266A" (13) and "\u2666" (4) are
// characters like any other that the code page lacks as typed keys: they
// neither erase, nor end the line, nor end the input, but stay in the line
// as bytes of their own.
TEST(TerminalProgram, TypedGlyphsOfControlCodesAreNotControlKeys) {
  Sandbox box;
  write_file(box.data("items.txt"), "Wood");
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(types(p, "4"));
  ASSERT_TRUE(types(p, "ab\u25D8c\u266Ad\u2666e\xc3\xbc\r")) << describe(p);
  EXPECT_TRUE(holds(box.data("items.txt"), "ab?c?d?e\x81"));
  EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
}

// Ctrl-D ends one typed read as the end of input does, and nothing of it is
// left for the next: the money prompt after it waits for its own line.
TEST(TerminalProgram, CtrlDEndsOneTypedReadOnly) {
  Sandbox box;
  write_file(box.data("items.txt"), "Wood");
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(types(p, "4"));
  ASSERT_TRUE(types(p, "Oak\x04"));
  ASSERT_TRUE(shows_menu(p.screen())) << describe(p);
  EXPECT_TRUE(holds(box.data("items.txt"), "Oak"));
  ASSERT_TRUE(types(p, "1"));
  ASSERT_TRUE(types(p, "1"));
  EXPECT_TRUE(shows_row(p, "Enter the money lost :")) << describe(p);
  ASSERT_TRUE(types(p, "30\r"));
  EXPECT_TRUE(shows_row(p, "Enter the money lost : 30")) << describe(p);
  EXPECT_TRUE(shows_row(p, "Enter how many Oak's :")) << describe(p);
  ASSERT_TRUE(types(p, "2\r"));
  EXPECT_EQ(p.row(10), "You are buying 2 Oak at 15 each.") << describe(p);

  // An empty line ended by Ctrl-D at the money prompt: the money stays, and
  // the quantity prompt still waits for a line of its own.
  ASSERT_TRUE(types(p, "1"));
  ASSERT_TRUE(types(p, "\x04"));
  EXPECT_TRUE(shows_row(p, "Enter how many Oak's :")) << describe(p);
  ASSERT_TRUE(types(p, "3\r"));
  EXPECT_EQ(p.row(10), "You are buying 3 Oak at 10 each.") << describe(p);
}

// The wait for a key sleeps, also once a size change has woken it.
TEST(TerminalProgram, WaitingAfterASizeChangeTakesNoProcessorTime) {
  Sandbox box;
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  p.resize(100, 30);
  ASSERT_TRUE(settles(p));
  p.resize(80, 25);
  ASSERT_TRUE(settles(p));
  const double before = p.cpu_seconds();
  std::this_thread::sleep_for(1s);
  const double used = p.cpu_seconds() - before;
  EXPECT_LT(used, 0.2) << "the wait spins";
  EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
}

constexpr const char* latin1 = "de_DE.ISO-8859-1";

// Builds the Latin-1 locale under `dir`; empty when it worked, else why not.
std::string make_latin1_locale(const std::string& dir) {
  const auto is_latin1 = [](locale_t loc) { return std::string_view(::nl_langinfo_l(CODESET, loc)) == "ISO-8859-1"; };
  if (std::string why = make_locale(dir, "de_DE", "ISO-8859-1", latin1, is_latin1); !why.empty()) return why;
  // And the UTF-8 locale beside it, as on the system: a program that drove
  // the terminal in UTF-8 all the same would be seen doing so.
  if (!testing_support::exists("/usr/lib/locale/C.utf8")) return "no C.utf8 locale in /usr/lib/locale";
  if (::symlink("/usr/lib/locale/C.utf8", (dir + "/C.utf8").c_str()) != 0) return "cannot link the C.utf8 locale";
  return {};
}

// Under a Latin-1 locale the cells go out in Latin-1, as the nearest ASCII
// character where Latin-1 lacks the glyph, and typed Latin-1 bytes are read
// as the letters they are. Under LANG=C the output stays UTF-8.
TEST(TerminalProgram, ALatin1LocaleGetsLatin1) {
  testing_support::TempDir locales;
  if (const std::string why = make_latin1_locale(locales.path()); !why.empty()) GTEST_SKIP() << why;
  Sandbox box;
  write_file(box.data("items.txt"), "K\x81hl\xCE");  // "Kühl" and a box corner, in code page 437
  PtyProgram p(box.launch({"LOCPATH=" + locales.path(), "LANG=" + std::string(latin1), "LC_ALL=" + std::string(latin1)}));
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(count(p.output(), "K\xFChl+"), 2u) << ::testing::PrintToString(p.output());
  EXPECT_EQ(count(p.output(), "\xC3"), 0u);
  ASSERT_TRUE(types(p, "4"));
  p.send("S\xE4ge\r");  // "Säge" in Latin-1
  ASSERT_TRUE(settles(p));
  EXPECT_TRUE(holds(box.data("items.txt"), "S\x84ge"));  // in code page 437
  p.send("x");
  EXPECT_TRUE(exited_with(p.wait_exit(), 0));

  PtyProgram plain(box.launch({"LANG=C", "LC_ALL=C"}));
  ASSERT_TRUE(settles(plain));
  EXPECT_EQ(count(plain.output(), "S\xC3\xA4ge"), 2u) << ::testing::PrintToString(plain.output());
}

}  // namespace
}  // namespace faults
