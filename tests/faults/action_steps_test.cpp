// Every action that changes ledger files, through the program's keys or
// through a command of the shell, cut at every one of its steps on
// the disk: killed there (the disk stops from that step on, then a start-up
// on the real disk recovers), or a write refused there (ENOSPC, in the
// running program), or the power cut after it on the disk in memory (with
// every choice of the changes not yet fsynced lost, up to a bound, and the
// recovery cut again the same way). Afterwards every file under drive C: is
// byte for byte as before the action or as after it, and nothing else is
// left there.
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <fcntl.h>

#include <gtest/gtest.h>

#include "commands/trade_commands.h"
#include "store/journal.h"
#include "store/history_entry.h"
#include "store/ledger_files.h"
#include "support/headless_session.h"
#include "support/file_tree.h"
#include "support/memory_disk.h"
#include "support/step_disk.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HeadlessRun;
using testing_support::MemoryDisk;
using testing_support::StepDisk;
using testing_support::Tree;
using testing_support::tree;
using testing_support::write_file;

std::string entries(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += store::history_entry("Bought.", i, "Wood", 2.5, 2.5 * i, -2.5 * i) + "\r\n";
  return text;
}

// A ledger in the middle of its life: a table, the item Wood, a history of
// `n` entries (also in Wood's log) and a full history.
void ledger(const std::string& root, int n) {
  const std::string data = root + "/vindar/ostrel/";
  store::Prices p{};
  p[store::slot::buyprice] = 2.5;
  p[store::slot::sellprice] = 3;
  p[store::slot::balance] = -13;
  p[store::slot::histcount] = n;
  p[store::slot::fullcount] = 4;
  p[store::slot::pendingcount] = n;
  p[100] = 7;
  write_file(data + "main.txt", store::main_file_text(p));
  write_file(data + "items.txt", "Wood");
  write_file(data + "history.txt", entries(n));
  write_file(data + "fullhist.txt", "\r\nSold.1.Oak.at.1.each(1gp).Balance:1\r\nBalance.Reset.to.0gp");
  write_file(root + "/ostrel/specifics/Wood.txt", entries(n));
  // A ledger in use keeps its journal, idle, from its last action.
  const store::Drive drive{root};
  store::Action last(drive, {});
  last.appends(store::Role::history);
  ASSERT_TRUE(last.begin() && last.commit());
}

struct ActionCase {
  const char* name;
  std::function<void(const std::string&)> files;
  std::function<void(HeadlessRun&)> keys;  // from the first main menu to "x" at the last
  // Or, in place of the keys, a command's action on the drive (its lock
  // taken); true when it says the action took effect.
  std::function<bool(const store::Drive&)> command = nullptr;
};

// The case's action on the run's drive; true when it ended as it should (the
// program with status 0, the command saying the action took effect).
bool act(const ActionCase& c, HeadlessRun& run) {
  if (c.command) return c.command(run.drive());
  c.keys(run);
  return run.run() == 0;
}

// `quorvane buy MONEY QUANTITY`, `sell`, `item NAME` once their arguments are read.
std::function<bool(const store::Drive&)> command(commands::TradeRequest::What what, double cash, double amount,
                                                 const char* name = "") {
  return [=](const store::Drive& drive) {
    commands::TradeRequest request{what, cash, amount, name};
    std::string error;
    return commands::carry_out(drive, request, error);
  };
}
using What = commands::TradeRequest::What;

// A case is shown by its name in the test's messages.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

void buy(HeadlessRun& run) {
  run.keys().keys("11");
  run.keys().type("25 10");
  run.keys().keys("2x");
}

const ActionCase actions[] = {
    {"Trade", [](const std::string& root) { ledger(root, 3); }, buy},
    {"FirstTrade", [](const std::string&) {}, buy},
    {"ItemChange",
     [](const std::string& root) { ledger(root, 1); },
     [](HeadlessRun& run) {
       run.keys().keys("4");
       run.keys().type("Oak");
       run.keys().keys("x");
     }},
    {"Copy", [](const std::string& root) { ledger(root, 3); }, [](HeadlessRun& run) { run.keys().keys("3c x"); }},
    // More than one batch of the copy, and than one piece of the journal.
    {"CopyOfALongHistory", [](const std::string& root) { ledger(root, 3000); },
     [](HeadlessRun& run) { run.keys().keys("3c x"); }},
    {"HistoryAndBalanceReset", [](const std::string& root) { ledger(root, 3); },
     [](HeadlessRun& run) { run.keys().keys("< x"); }},
    {"FullReset", [](const std::string& root) { ledger(root, 3); }, [](HeadlessRun& run) { run.keys().keys(">x"); }},
    {"FullResetInstallingTheFiles", [](const std::string&) {}, [](HeadlessRun& run) { run.keys().keys(">x"); }},
    {"TradeByCommand", [](const std::string& root) { ledger(root, 3); }, nullptr, command(What::buy, 25, 10)},
    {"FirstTradeByCommand", [](const std::string&) {}, nullptr, command(What::sell, 12, 4)},
    {"ItemChangeByCommand", [](const std::string& root) { ledger(root, 1); }, nullptr,
     command(What::item, 0, 0, "Oak")},
};

// The files and the last main menu's title and status line.
struct Outcome {
  Tree files;
  std::string title, status;  // rows 1 and 25 of the last main menu
};

class FaultsActionSteps : public ::testing::TestWithParam<ActionCase> {
 protected:
  void SetUp() override {
    // The reference: the action on the real disk, its steps counted.
    HeadlessRun run;
    prepare(run);
    before_ = tree(run.root());
    StepDisk counter;
    run.drive().disk = &counter;
    ASSERT_TRUE(act(GetParam(), run));
    steps_ = counter.steps();
    after_ = tree(run.root());
    ASSERT_NE(before_, after_);
    if (GetParam().command) return;  // no menu to look at
    before_menu_ = {before_, testing_support::row(run.wait(0), 1), testing_support::row(run.wait(0), 25)};
    after_menu_ = {after_, testing_support::row(run.last(), 1), testing_support::row(run.last(), 25)};
  }

  void prepare(HeadlessRun& run) const {
    GetParam().files(run.root());
    store::make_directories(run.drive());
  }

  std::string which(const Tree& t) const { return testing_support::which(t, before_, after_); }

  Tree before_, after_;
  Outcome before_menu_, after_menu_;
  int steps_ = 0;
};

TEST_P(FaultsActionSteps, KilledAtEveryStepTheNextStartFindsTheFilesAsBeforeOrAsAfter) {
  testing_support::Tally tally;
  int recovery_steps = 0;
  for (int k = 1; k <= steps_ + 1; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k) + " of " + std::to_string(steps_));
    HeadlessRun run;
    prepare(run);
    StepDisk dying(StepDisk::Mode::stop, k);
    run.drive().disk = &dying;
    (void)act(GetParam(), run);

    // A crash in the middle of the recovery too, at each of its steps, then
    // the start after it.
    StepDisk count;
    {
      testing_support::TempDir copy;
      fs::copy(run.root(), copy.path(), fs::copy_options::recursive);
      (void)store::recover(store::Drive{copy.path(), &count});
    }
    recovery_steps += count.steps();
    for (int j = 1; j <= count.steps(); ++j) {
      SCOPED_TRACE("and again at step " + std::to_string(j) + " of the recovery");
      testing_support::TempDir copy;
      fs::copy(run.root(), copy.path(), fs::copy_options::recursive);
      StepDisk stops(StepDisk::Mode::stop, j);
      (void)store::recover(store::Drive{copy.path(), &stops});
      ASSERT_TRUE(store::recover(store::Drive{copy.path()}));
      const std::string state = which(tree(copy.path()));
      ASSERT_TRUE(state == "before" || state == "after") << state;
    }

    ASSERT_TRUE(store::recover(store::Drive{run.root()}));
    const std::string state = which(tree(run.root()));
    EXPECT_TRUE(tally.count(state)) << state;
  }
  std::cout << GetParam().name << ": " << steps_ << " steps, killed at each: " << tally.before << " before, "
            << tally.after << " after; " << recovery_steps << " recovery steps cut too\n";
  EXPECT_GT(tally.before, 0);
  EXPECT_GT(tally.after, 0);
}

TEST_P(FaultsActionSteps, AWriteRefusedAtEveryStepLeavesTheFilesAsBeforeOrAsAfterAndTheMenuShowsThem) {
  testing_support::Tally tally;
  for (int k = 1; k <= steps_; ++k) {
    SCOPED_TRACE("refused at step " + std::to_string(k) + " of " + std::to_string(steps_));
    HeadlessRun run;
    prepare(run);
    StepDisk full(StepDisk::Mode::fail_once, k);
    run.drive().disk = &full;
    const bool took_effect = act(GetParam(), run);
    if (GetParam().command) {
      // No recovery: the command has already put everything back, and its
      // exit status says which it was.
      const std::string state = which(tree(run.root()));
      EXPECT_TRUE(tally.count(state)) << state;
      EXPECT_EQ(took_effect, state == "after") << state;
      continue;
    }
    ASSERT_TRUE(took_effect);
    ASSERT_TRUE(run.keys().exhausted());
    // No recovery: the running program has already put everything back.
    const std::string state = which(tree(run.root()));
    const Outcome& expected = state == "before" ? before_menu_ : after_menu_;
    if (!tally.count(state)) {
      ADD_FAILURE() << state;
      continue;
    }
    // The next pass loaded what the files hold: the failure stays silent.
    // (Without a main file the load keeps the values in memory instead.)
    if (!before_.count("vindar/ostrel/main.txt")) continue;
    EXPECT_EQ(testing_support::row(run.last(), 1), expected.title);
    EXPECT_EQ(testing_support::row(run.last(), 25), expected.status);
  }
  std::cout << GetParam().name << ": " << steps_ << " steps, a write refused at each: " << tally.before
            << " before, " << tally.after << " after\n";
}

// Drive C: on the disk in memory.
constexpr std::string_view memory_root = "/drive_c";

// The files a case starts from, put on the disk in memory; false when there
// are none (a new drive, whose root the program makes itself).
bool load_case(const ActionCase& c, MemoryDisk& disk) {
  testing_support::TempDir real;
  c.files(real.path());
  if (tree(real.path()).empty()) return false;
  store::make_directories(store::Drive{real.path()});
  (void)disk.mkdir(std::string(memory_root).c_str(), 0700);
  // Every file, the idle journal too.
  for (const auto& e : fs::recursive_directory_iterator(real.path())) {
    const std::string where = std::string(memory_root) + '/' + fs::relative(e.path(), real.path()).string();
    if (e.is_directory())
      (void)disk.mkdir(where.c_str(), 0755);
    else
      disk.put(where, testing_support::read_file(e.path().string()));
  }
  return true;
}

// What the program's start does to the drive before the first main menu:
// the drive root and the folders made (durable), the journal settled.
bool next_start(MemoryDisk& disk) {
  const store::Drive drive{std::string(memory_root), &disk};
  (void)store::make_dir(disk, drive.root, 0700);
  store::make_directories(drive);
  return store::recover(drive);
}

// How many losses are tried at each cut of an action, and of a recovery.
constexpr std::size_t action_losses = 64, recovery_losses = 6;

// The disk in memory that notes, while watching, the first time a ledger
// file (any file in the ledger's folders but the journal) is opened for
// writing: how many changes came before, and the journal then.
class LedgerWatch : public MemoryDisk {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  bool watching = false;
  std::size_t first_write = none;
  bool journal_there = false;
  std::string journal_then;

  int open(const char* path, int flags, mode_t mode) override {
    const std::string_view p(path);
    if (watching && first_write == none && (flags & (O_WRONLY | O_RDWR)) != 0 && !p.ends_with(journal_name) &&
        (p.find("/vindar/ostrel/") != p.npos || p.find("/ostrel/specifics/") != p.npos)) {
      first_write = changes();
      journal_there = get(std::string(memory_root) + "/vindar/ostrel/" + std::string(journal_name), journal_then);
    }
    return MemoryDisk::open(path, flags, mode);
  }

 private:
  static constexpr std::string_view journal_name = ".quorvane-journal";
};

class FaultsPowerCut : public ::testing::TestWithParam<ActionCase> {
 protected:
  void SetUp() override {
    // The action once, from the program's start to its end, every change
    // logged.
    new_drive_ = !load_case(GetParam(), disk_);
    disk_.record();
    disk_.watching = true;
    HeadlessRun run;
    run.drive() = store::Drive{std::string(memory_root), &disk_};
    // As the program makes the drive root before the cycle starts.
    if (new_drive_) {
      ASSERT_TRUE(store::make_dir(disk_, run.drive().root, 0700));
    }
    store::make_directories(run.drive());
    ASSERT_TRUE(act(GetParam(), run));
    ASSERT_TRUE(run.keys().exhausted());
    after_ = disk_.tree(memory_root);
    // Before: what the next start makes of the drive as it was.
    MemoryDisk first;
    disk_.power_cut(0, MemoryDisk::Loss{}, first);
    ASSERT_TRUE(next_start(first));
    before_ = first.tree(memory_root);
    ASSERT_NE(before_, after_);
  }

  // The drive after the next start on `disk`: before, after, or broken.
  std::string outcome(MemoryDisk& disk) const {
    if (!next_start(disk)) return "a journal that stays";
    return testing_support::which(disk.tree(memory_root), before_, after_);
  }

  LedgerWatch disk_;
  bool new_drive_ = false;
  Tree before_, after_;
};

TEST_P(FaultsPowerCut, CutAfterAnyChangeWithWhatWasNotFsyncedLostLeavesTheFilesAsBeforeOrAsAfter) {
  testing_support::Tally tally, in_recovery;
  const std::size_t cuts = disk_.changes();
  for (std::size_t cut = 0; cut <= cuts; ++cut) {
    const std::vector<MemoryDisk::Loss> losses = disk_.losses(cut, action_losses, static_cast<std::uint32_t>(cut));
    for (std::size_t l = 0; l < losses.size(); ++l) {
      SCOPED_TRACE("power cut after change " + std::to_string(cut) + " of " + std::to_string(cuts) + ", loss " +
                   std::to_string(l));
      MemoryDisk crashed;
      disk_.power_cut(cut, losses[l], crashed);
      // What the cut left is durable; the next start on it logged, and cut
      // too after each of its changes (for the loss of nothing and of all
      // that may be lost).
      crashed.record();
      const bool settled = next_start(crashed);
      if (l == 0 || l + 1 == losses.size()) {
        for (std::size_t again = 0; again < crashed.changes(); ++again)
          for (const MemoryDisk::Loss& loss : crashed.losses(again, recovery_losses, 7)) {
            MemoryDisk twice;
            crashed.power_cut(again, loss, twice);
            const std::string state = outcome(twice);
            ASSERT_TRUE(in_recovery.count(state)) << "and again after change " << again << " of the recovery: " << state;
          }
      }
      const std::string state =
          settled ? testing_support::which(crashed.tree(memory_root), before_, after_) : "a journal that stays";
      ASSERT_TRUE(tally.count(state)) << state;
      // The program has ended: its action is there whatever the cache lost.
      if (cut == cuts) {
        ASSERT_EQ(state, "after");
      }
    }
  }
  std::cout << GetParam().name << ": " << cuts << " changes, cut after each: " << tally.before << " before, "
            << tally.after << " after; cut in the recovery: " << in_recovery.before << " before, "
            << in_recovery.after << " after\n";
  EXPECT_GT(tally.before, 0);
  EXPECT_GT(tally.after, 0);
}

// What each action may flush on an existing ledger (the journal's header
// says what each flush is for); on a new drive the folders come first.
TEST_P(FaultsPowerCut, FlushesNoMoreThanTheActionNeeds) {
  const std::map<std::string_view, std::size_t> most = {
      {"Trade", 5}, {"ItemChange", 2}, {"Copy", 5}, {"CopyOfALongHistory", 5}, {"HistoryAndBalanceReset", 5},
      {"FullReset", 6}, {"TradeByCommand", 5}, {"ItemChangeByCommand", 2}};
  std::cout << GetParam().name << ": " << disk_.flushes() << " flushes\n";
  const auto bound = most.find(GetParam().name);
  if (bound != most.end()) {
    EXPECT_LE(disk_.flushes(), bound->second);
  }
}

TEST(FaultsPowerCutStartUp, AStartThatMakesNothingFlushesNothing) {
  MemoryDisk disk;
  ASSERT_TRUE(load_case(actions[0], disk));
  disk.record();
  HeadlessRun run;
  run.drive() = store::Drive{std::string(memory_root), &disk};
  store::make_directories(run.drive());
  run.keys().keys("x");
  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(disk.flushes(), 0u);
}

TEST_P(FaultsPowerCut, TheJournalAndItsFolderLastBeforeAnyLedgerFileIsOpenedForWriting) {
  ASSERT_NE(disk_.first_write, LedgerWatch::none);
  // One file replaced whole (a temporary file renamed over it) needs none:
  // the item change, from the screen or the command, leaves the kept
  // journal idle.
  if (std::string_view(GetParam().name).starts_with("ItemChange")) {
    EXPECT_TRUE(!disk_.journal_there || store::idle_journal(disk_.journal_then));
    return;
  }
  ASSERT_TRUE(disk_.journal_there);
  EXPECT_FALSE(store::idle_journal(disk_.journal_then));
  // Cut right there, with all lost that may be lost: the journal stands whole.
  MemoryDisk crashed;
  disk_.power_cut(disk_.first_write, disk_.losses(disk_.first_write, 1, 0).back(), crashed);
  std::string journal;
  ASSERT_TRUE(crashed.get(std::string(memory_root) + "/vindar/ostrel/.quorvane-journal", journal));
  EXPECT_EQ(journal, disk_.journal_then);
}

// A reset killed at each of its steps while the history file is another
// data file under a second name (a hard link): after the restart the
// history holds what it held, or the reset is whole.
TEST(FaultsHardLinkedHistory, AResetKilledAtEveryStepGivesTheHistoryBackAtTheNextStart) {
  for (const char* other : {"fullhist.txt", "main.txt"}) {
    SCOPED_TRACE(other);
    auto prepare = [other](HeadlessRun& run) {
      ledger(run.root(), 3);
      store::make_directories(run.drive());
      const std::string data = run.root() + "/vindar/ostrel/";
      fs::remove(data + "history.txt");
      fs::create_hard_link(data + other, data + "history.txt");
    };
    auto reset = [](HeadlessRun& run) { run.keys().keys("< x"); };
    int steps = 0;
    std::string old;
    {
      HeadlessRun run;
      prepare(run);
      old = testing_support::read_file(run.files().history);
      StepDisk counter;
      run.drive().disk = &counter;
      reset(run);
      ASSERT_EQ(run.run(), 0);
      steps = counter.steps();
      ASSERT_EQ(testing_support::read_file(run.files().history), "");
    }
    int back = 0;
    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k));
      HeadlessRun run;
      prepare(run);
      StepDisk dying(StepDisk::Mode::stop, k);
      run.drive().disk = &dying;
      reset(run);
      (void)run.run();
      ASSERT_TRUE(store::recover(store::Drive{run.root()}));
      const std::string history = testing_support::read_file(run.files().history);
      ASSERT_TRUE(history == old || history.empty()) << history;
      back += history == old;
    }
    EXPECT_GT(back, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, FaultsPowerCut, ::testing::ValuesIn(actions),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Actions, FaultsActionSteps, ::testing::ValuesIn(actions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
