// One program per ledger, with two real programs on one drive C:.
#include <csignal>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::read_file;

TEST(FaultsOneLedger, SecondProgramRefusesBeforeTouchingItsTerminalAndTheFirstGoesOn) {
  Sandbox box;
  PtyProgram first(box.launch());
  // The second program may start only after this: before the menu is up, it is not settled which
  // of the two holds the ledger.
  ASSERT_TRUE(settles(first));
  ASSERT_TRUE(shows_menu(first.screen())) << describe(first);

  PtyProgram second(box.launch());
  const auto status = second.wait_exit();
  EXPECT_TRUE(exited_with(status, 1)) << describe(second);
  // The whole message is compared, with the process number of the first program in it.
  EXPECT_EQ(second.errors(), "quorvane: the ledger in " + box.drive() + " is open in another window (process " +
                                 std::to_string(first.pid()) + ")\n");
  // Not even an escape sequence may come out, so the refusal has to happen before the screen is
  // set up.
  EXPECT_EQ(second.output(), "") << "the second program wrote to its terminal";

  // The first one still has the ledger to itself.
  ASSERT_TRUE(record_purchase(first, "25", "10"));
  // The space after the number is part of the match, so that a balance of -250 would not pass.
  EXPECT_EQ(first.row(25).substr(0, 13), "Balance: -25 ");
  // The two dots in a row enclose an empty item name, as none was set; 25 for 10 gives 2.5 each.
  EXPECT_EQ(read_file(box.data("history.txt")), "Bought.10..at.2.5.each(25gp).Balance:-25\r\n");
  EXPECT_TRUE(exits_normally(first));
}

TEST(FaultsOneLedger, KilledProgramLeavesTheLedgerFree) {
  Sandbox box;
  {
    PtyProgram first(box.launch());
    ASSERT_TRUE(settles(first));
    // SIGKILL cannot be caught, so no code of the program runs to give the ledger back. The lock
    // has to vanish with the process.
    first.kill(SIGKILL);
    // The next program must not start while the killed one is still going, or it could rightly be
    // refused.
    const auto status = first.wait_exit();
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  }
  PtyProgram next(box.launch());
  ASSERT_TRUE(settles(next));
  EXPECT_TRUE(shows_menu(next.screen())) << describe(next);
  EXPECT_TRUE(exits_normally(next));
  EXPECT_EQ(next.errors(), "");
}

// A first program holds the ledger; a second one, started with another
// environment, must meet its lock, and the first one's trade must stand.
void second_refuses_and_no_trade_is_lost(PtyProgram& first, const Launch& second_launch, const std::string& drive,
                                         const std::string& history) {
  ASSERT_TRUE(settles(first));
  ASSERT_TRUE(shows_menu(first.screen())) << describe(first);
  first.send("11");  // the buy screen is open while the second one starts
  ASSERT_TRUE(settles(first));

  PtyProgram second(second_launch);
  // The first program is left in the middle of its purchase here, so the refusal comes while a
  // trade is half typed.
  EXPECT_TRUE(exited_with(second.wait_exit(), 1)) << describe(second);
  // Matched only up to the process number, unlike the first test.
  EXPECT_NE(second.errors().find("quorvane: the ledger in " + drive + " is open in another window"), std::string::npos)
      << second.errors();
  EXPECT_EQ(second.output(), "") << "the refused program wrote to its terminal";

  // Carries on from the "11" sent above: total 25, quantity 10, then "2" to go back. The history
  // must hold this one trade and nothing else, so each caller needs a fresh drive.
  first.send("25\r10\r2");
  ASSERT_TRUE(settles(first));
  EXPECT_EQ(read_file(history), "Bought.10..at.2.5.each(25gp).Balance:-25\r\n");
  EXPECT_TRUE(exits_normally(first));
}

TEST(FaultsOneLedger, EnvironmentOfTheSecondProgramPlaysNoPart) {
  struct Case {
    const char* name;
    std::vector<std::string> first, second;
  };
  // The text {box} stands for a folder of the sandbox and is filled in below, as the sandbox does
  // not exist yet.
  const Case cases[] = {
      {"runtime folder against none", {"XDG_RUNTIME_DIR={box}/run-a"}, {"TMPDIR={box}/tmp-b"}},
      {"two runtime folders", {"XDG_RUNTIME_DIR={box}/run-a"}, {"XDG_RUNTIME_DIR={box}/run-b"}},
      {"two temporary folders, one missing", {"TMPDIR={box}/tmp-a"}, {"TMPDIR={box}/gone", "HOME=/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    // Takes the variables by value, so the table keeps its placeholders.
    const auto env = [&](std::vector<std::string> vars) {
      for (std::string& v : vars) {
        // 5 is the length of "{box}". The folder lands beside the sandbox's home, not in it.
        if (const auto at = v.find("{box}"); at != std::string::npos) v.replace(at, 5, box.home() + "/..");
        // Each folder named after the equals sign is made, except the one that has to be missing.
        // For HOME=/ there is nothing to make.
        if (v.find("/gone") == std::string::npos) std::filesystem::create_directories(v.substr(v.find('=') + 1));
      }
      return vars;
    };
    PtyProgram first(box.launch(env(c.first)));
    // A failed assertion inside the helper returns from the helper only, so the remaining cases
    // still run.
    second_refuses_and_no_trade_is_lost(first, box.launch(env(c.second)), box.drive(), box.data("history.txt"));
  }
}

TEST(FaultsOneLedger, RootOnAnotherUsersLedgerMeetsTheirLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the first program as another user";
  const passwd* pw = ::getpwnam("nobody");
  const group* gr = ::getgrnam("nogroup");
  if (pw == nullptr || gr == nullptr || !testing_support::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "no user nobody, group nogroup or /usr/bin/setpriv";

  // The user's own drive and home, in a folder they may enter; the program is
  // copied where they may run it.
  testing_support::TempDir top;
  ::chmod(top.path().c_str(), 0755);
  const std::string drive = top / "drive_c", home = top / "home", binary = top / "quorvane";
  for (const std::string& d : {drive, home}) {
    std::filesystem::create_directories(d);
    // The folders were made by root, so they are handed over before the user's program has to
    // write in them.
    ASSERT_EQ(::chown(d.c_str(), pw->pw_uid, gr->gr_gid), 0) << d;
  }
  std::filesystem::copy_file(program_path(), binary);
  ::chmod(binary.c_str(), 0755);

  // setpriv switches to the user and group, drops the other groups and then runs the copied
  // program in its own place.
  Launch user{"/usr/bin/setpriv", program_env(drive, home), home,
              {"--reuid=nobody", "--regid=nogroup", "--clear-groups", binary}};
  user.env.push_back("XDG_RUNTIME_DIR=" + home);
  PtyProgram first(user);
  // Root gets the same drive and home but a different folder variable, so the two programs share
  // neither user nor environment and can meet only through what belongs to the ledger.
  Launch as_root{program_path(), program_env(drive, home), home};
  as_root.env.push_back("TMPDIR=" + top.path());
  second_refuses_and_no_trade_is_lost(first, as_root, drive, drive + "/vindar/ostrel/history.txt");
}

}  // namespace
}  // namespace faults
