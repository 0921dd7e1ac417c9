// The commands on a ledger with an action under way or cut short by a crash:
// whatever step it stopped at, they show the ledger as it was before the
// action, as the program's next start leaves it, never half of it.
#include <gtest/gtest.h>

#include "commands/run_command.h"
#include "commands/status.h"
#include "commands/steady.h"
#include "faults/fault_support.h"
#include "store/ledger_files.h"
#include "store/trade_record.h"
#include "support/file_tree.h"
#include "support/headless_session.h"
#include "support/step_disk.h"

namespace commands_test {
namespace {

using testing_support::StepDisk;
using testing_support::write_file;

TEST(CommandsUnfinishedAction, ATradeCutShortAtAnyStepShowsAsBeforeIt) {
  faults::Sandbox box;
  const store::Prices before{2.5, 3, -25, 1, 0, 0, 1};
  const std::string history = "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n";
  const auto lay_out = [&] {
    write_file(box.data("main.txt"), store::main_file_text(before));
    write_file(box.data("items.txt"), "Wood");
    write_file(box.data("history.txt"), history);
    write_file(box.log("Wood.txt"), history);
    std::filesystem::remove(box.log("Oak.txt"));
    std::filesystem::remove(box.data(".quorvane-journal"));
  };
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"export", "history"}, {"export", "log", "Wood"}, {"report", "--csv"}};
  lay_out();
  std::vector<Ran> want;
  for (const auto& c : commands) want.push_back(run_quorvane(c, box.drive()));

  // A sale of Oak: the history appended to, a log made, the table saved.
  store::Prices after = before;
  after[store::slot::balance] = -13;
  after[store::slot::histcount] = 2;
  after[store::slot::pendingcount] = 2;
  const std::string entry = "Sold.4.Oak.at.3.each(12gp).Balance:-13";
  int cut = 0;
  for (int k = 1;; ++k) {
    lay_out();
    StepDisk dies(StepDisk::Mode::stop, k);
    const store::Drive dying{box.drive(), &dies};
    store::record_trade(dying, {}, entry, after, "Oak");
    if (!dies.hit()) break;  // the trade ran whole
    if (!testing_support::journal_stands(box.drive())) continue;
    ++cut;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const Ran got = run_quorvane(commands[i], box.drive());
      EXPECT_EQ(got.exit_code, want[i].exit_code) << "step " << k << ": " << commands[i][0];
      EXPECT_EQ(got.out, want[i].out) << "step " << k << ": " << commands[i][0] << " " << got.err;
    }
  }
  EXPECT_GT(cut, 3) << "too few steps left a journal behind";
}

// The full reset replaces the main file and the item file and empties the
// history: cut short, the old bytes are read from the journal.
TEST(CommandsUnfinishedAction, AFullResetCutShortAtAnyStepShowsAsBeforeIt) {
  const std::vector<std::vector<std::string>> commands = {
      {"status", "--json"}, {"export", "history", "--json"}, {"export", "full"}, {"report"}};
  const std::string history = "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n";
  const auto lay_out = [&](const testing_support::HeadlessRun& run) {
    const testing_support::DataFiles f = run.files();
    std::filesystem::create_directories(f.log_dir);
    write_file(f.main, store::main_file_text({2.5, 3, -25, 1, 0, 1, 1}));
    write_file(f.items, "Wood");
    write_file(f.history, history);
    write_file(f.full_history, "\r\nBalance.Reset.to.0gp");
    write_file(f.log_dir + "/Wood.txt", history);
  };
  std::vector<Ran> want;
  {
    testing_support::HeadlessRun run;
    lay_out(run);
    for (const auto& c : commands) want.push_back(run_quorvane(c, run.root()));
  }
  int cut = 0;
  for (int k = 1;; ++k) {
    testing_support::HeadlessRun run;
    lay_out(run);
    StepDisk dies(StepDisk::Mode::stop, k);
    run.drive().disk = &dies;
    run.keys().keys(">");
    (void)run.run();  // ends when its keys run out
    if (!dies.hit()) break;
    if (!testing_support::journal_stands(run.root())) continue;
    ++cut;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const Ran got = run_quorvane(commands[i], run.root());
      EXPECT_EQ(got.out, want[i].out) << "step " << k << ": " << commands[i][0] << " " << got.err;
    }
  }
  EXPECT_GT(cut, 3) << "too few steps left a journal behind";
}

// A disk on which another program records a trade (and changes the item)
// right when the item file is first opened, after the main file was read.
class TradeMidway : public store::Disk {
 public:
  TradeMidway(std::string root, std::string items) : root_(std::move(root)), items_(std::move(items)) {}
  int open(const char* path, int flags, mode_t mode) override {
    if (!traded_ && items_ == path) {
      traded_ = true;
      store::Prices after{2.5, 3, -13, 2, 0, 0, 2};
      store::record_trade(store::Drive{root_}, {}, "Sold.4.Oak.at.3.each(12gp).Balance:-13", after, "Oak");
    }
    return Disk::open(path, flags, mode);
  }

 private:
  std::string root_, items_;
  bool traded_ = false;
};

TEST(CommandsUnfinishedAction, AnActionDuringTheReadingIsSeenWholeOrNotAtAll) {
  faults::Sandbox box;
  write_file(box.data("main.txt"), store::main_file_text({2.5, 3, -25, 1, 0, 0, 1}));
  write_file(box.data("items.txt"), "Wood");
  write_file(box.data("history.txt"), "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n");
  TradeMidway racing(box.drive(), box.data("items.txt"));
  commands::StatusFigures seen;
  int readings = 0;
  const bool steady = commands::read_steadily(store::Drive{box.drive(), &racing}, [&](const store::Drive& drive) {
    ++readings;
    seen = commands::read_status(drive);
  });
  // The first reading took the table from before the trade and the name from
  // after it; the second, both from after.
  EXPECT_TRUE(steady);
  EXPECT_EQ(readings, 2);
  EXPECT_EQ(seen.items, "Oak");
  EXPECT_EQ(seen.prices[store::slot::balance], -13);
}

}  // namespace
}  // namespace commands_test
