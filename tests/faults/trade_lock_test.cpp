// buy, sell and item against the interactive program on the same ledger: a
// command refuses while the program holds the ledger, and with --wait it
// waits for the program to end and then trades on what the program left.
#include <chrono>
#include <future>
#include <gtest/gtest.h>

#include "commands/run_command.h"
#include "faults/fault_support.h"

namespace faults {
namespace {

using commands_test::Ran;
using testing_support::read_file;

// The command on the sandbox's drive, meeting the program's lock.
Ran run_beside(const Sandbox& box, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (const std::string& e : box.launch().env)
    if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) env.push_back(e);
  return commands_test::run_quorvane(args, box.drive(), std::chrono::seconds(60), env);
}

TEST(FaultsTradeCommands, RefuseWhileTheProgramHoldsTheLedgerAndChangeNothing) {
  Sandbox box;
  PtyProgram program(box.launch());
  ASSERT_TRUE(settles(program));
  ASSERT_TRUE(shows_menu(program.screen())) << describe(program);
  const auto before = snapshot(box.drive());

  const std::string refusal = "quorvane: the ledger in " + box.drive() + " is open in another window (process " +
                              std::to_string(program.pid()) + ")";
  for (const auto& args : std::vector<std::vector<std::string>>{{"buy", "25", "10"}, {"sell", "1", "1"}, {"item", "Oak"}}) {
    const Ran r = run_beside(box, args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, refusal + "\n");
    EXPECT_EQ(r.out, "");
  }
  // A limit that runs out while the program still holds it.
  const Ran waited = run_beside(box, {"buy", "--wait=1", "25", "10"});
  EXPECT_EQ(waited.exit_code, 1);
  EXPECT_EQ(waited.err, refusal + " still, after 1 s\n");
  EXPECT_EQ(snapshot(box.drive()), before);

  // The program saw none of it.
  ASSERT_TRUE(record_purchase(program, "25", "10"));
  EXPECT_EQ(read_file(box.data("history.txt")), "Bought.10..at.2.5.each(25gp).Balance:-25\r\n");
  EXPECT_TRUE(exits_normally(program));
}

TEST(FaultsTradeCommands, WaitForTheProgramToEndAndTradeOnWhatItSaved) {
  Sandbox box;
  PtyProgram program(box.launch());
  ASSERT_TRUE(settles(program));
  // Started while the program holds the ledger; the one without a limit and
  // the one with a limit to spare both wait.
  auto buying = std::async(std::launch::async, [&] { return run_beside(box, {"buy", "--wait", "30", "10"}); });
  auto naming = std::async(std::launch::async, [&] { return run_beside(box, {"item", "Oak", "--wait=50"}); });
  ASSERT_TRUE(record_purchase(program, "25", "10"));
  ASSERT_TRUE(exits_normally(program));

  const Ran bought = buying.get(), named = naming.get();
  EXPECT_EQ(bought.exit_code, 0) << bought.err;
  EXPECT_EQ(named.exit_code, 0) << named.err;
  // The program's trade first, then the command's on the balance it saved.
  const std::string history = read_file(box.data("history.txt"));
  EXPECT_EQ(history.rfind("Bought.10..at.2.5.each(25gp).Balance:-25\r\n", 0), 0u) << history;
  EXPECT_NE(history.find("Bought.10.", 40), std::string::npos) << history;
  EXPECT_NE(history.find(".at.3.each(30gp).Balance:-55\r\n"), std::string::npos) << history;
  EXPECT_EQ(read_file(box.data("items.txt")), "Oak");
}

}  // namespace
}  // namespace faults
