// The commands on files no ledger writes: binary, NUL bytes, megabytes
// without a line break, pipes and directories in place of files. They end,
// with every byte accounted for.
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

#include "commands/report.h"
#include "commands/run_command.h"
#include "faults/fault_support.h"
#include "support/temp_dir.h"

namespace commands_test {
namespace {

using testing_support::write_file;

// The records as the system reads them: tokens between whitespace, CR
// dropped, byte 26 the end.
std::size_t count_records(const std::string& bytes) {
  // Counts the places where a token starts, so runs of whitespace and blank lines add nothing: "a
  // b\r\n" gives 2, and an empty file 0.
  std::size_t n = 0;
  bool in_token = false;
  for (unsigned char c : bytes) {
    if (c == 26) break;
    // Skipped before in_token is touched, so a CR inside a token does not split it: "f\rg" counts
    // once. Byte 13 therefore never reaches the whitespace range below.
    if (c == '\r') continue;
    const bool space = c == ' ' || (c >= 9 && c <= 13);
    if (!space && !in_token) ++n;
    in_token = !space;
  }
  return n;
}

// Takes the length of each character from its lead byte, then asks that every byte after it has
// the form 10xxxxxx. An empty string passes.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // 0xE2 shifted right by 4 is 14, so three bytes. A stray continuation byte such as 0x82
    // matches no case and gives 0, which is refused.
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // The length check comes before the loop, which would otherwise read past the end on a
    // character cut short.
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on each run and a
// failure can be repeated.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST(CommandsHostileFiles, MegabytesWithoutALineBreakAreOneRecordWrittenWhole) {
  faults::Sandbox box;
  std::string token(20 << 20, 'A');
  // Twenty quotes, one in each mebibyte, make the CSV writer quote the field and double quotes all
  // along the record, not just near its start.
  for (std::size_t at = 1000; at < token.size(); at += 1 << 20) token[at] = '"';
  write_file(box.data("history.txt"), token);
  std::string quoted = token;
  // The new quote goes in before the found one, and the step of 2 passes both. A step of 1 would
  // find the same quote again without end.
  for (std::size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2) quoted.insert(at, 1, '"');
  const Ran r = run_quorvane({"export", "history"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Compared inside EXPECT_TRUE so that a failure prints the size and not some 20 megabytes of
  // text.
  EXPECT_TRUE(r.out == "kind,quantity,item,unit_price,total,balance,text,note\r\nunknown,,,,,,\"" + quoted + "\",\r\n")
      << r.out.size() << " bytes";

  // The report has to get past the huge token and still count the trade that follows it in the row
  // of Big.
  write_file(box.log("Big.txt"), token + "\r\nBought.2.Big.at.1.each(2gp).Balance:-2\r\n");
  const Ran report = run_quorvane({"report", "--csv"}, box.drive());
  EXPECT_EQ(report.exit_code, 0) << report.err;
  EXPECT_NE(report.out.find("\r\nitem,Big,2,2,0,0,1,,-2,2,1\r\n"), std::string::npos) << report.out;
}

TEST(CommandsHostileFiles, NulBytesAreKeptAndEscaped) {
  faults::Sandbox box;
  write_file(box.data("fullhist.txt"), std::string(1 << 20, '\0'));
  const Ran r = run_quorvane({"export", "full", "--json"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string escaped;
  for (int i = 0; i < (1 << 20); ++i) escaped += "\\u0000";
  EXPECT_TRUE(r.out == "{\"kind\":\"unknown\",\"quantity\":null,\"item\":null,\"unit_price\":null,\"total\":null,"
                       "\"balance\":null,\"text\":\"" + escaped + "\",\"note\":null}\n")
      << r.out.substr(0, 200);
}

TEST(CommandsHostileFiles, BinaryGivesOneWholeRowPerRecordInValidUtf8) {
  faults::Sandbox box;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::string bytes = random_bytes(2 << 20, seed);
    // Without byte 26 the whole file is read; with it, only what comes first.
    if (seed < 3) std::replace(bytes.begin(), bytes.end(), '\x1a', 'z');
    write_file(box.data("history.txt"), bytes);
    const Ran r = run_quorvane({"export", "history", "--json"}, box.drive());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(valid_utf8(r.out));
    std::size_t rows = 0;
    // Walks the output line by line. The row count goes up in the loop header, once for each line
    // end found, and a last line without one stops the test.
    for (std::size_t at = 0; at < r.out.size(); ++rows) {
      const std::size_t end = r.out.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "a row without its end";
      const std::string_view row(r.out.data() + at, end - at);
      // The fixed beginning and end of a row show that it was neither cut short nor run together
      // with its neighbour.
      EXPECT_TRUE(row.starts_with("{\"kind\":\"") && row.ends_with(",\"note\":null}")) << row;
      at = end + 1;
    }
    // The expected number comes from the test's own token count, independent of the program's
    // reader.
    EXPECT_EQ(rows, count_records(bytes));
    const Ran csv = run_quorvane({"export", "history"}, box.drive());
    EXPECT_EQ(csv.exit_code, 0) << csv.err;
    EXPECT_TRUE(valid_utf8(csv.out));
  }
}

// Opening a pipe for reading normally blocks until a writer comes, and none does here. The 20
// second limit turns a hang into exit code -1, which fails the checks.
TEST(CommandsHostileFiles, PipesAndDirectoriesInPlaceOfFilesNeverHang) {
  faults::Sandbox box;
  // The folders must stand first, because mkfifo does not create missing parents.
  std::filesystem::create_directories(box.data(""));
  std::filesystem::create_directories(box.log(""));
  ASSERT_EQ(::mkfifo(box.data("history.txt").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(box.data("main.txt").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(box.log("Pipe.txt").c_str(), 0644), 0);
  std::filesystem::create_directories(box.data("fullhist.txt"));
  std::filesystem::create_directories(box.log("Dir.txt"));
  write_file(box.data("items.txt"), random_bytes(1 << 20, 7));
  write_file(box.log("Wood.txt"), "Sold.1.Wood.at.3.each(3gp).Balance:3\r\n");

  // Each is a file that is there but cannot be read: named, with no figures.
  const std::string history = box.drive() + "/vindar/ostrel/history.txt";
  Ran r = run_quorvane({"export", "history"}, box.drive(), std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "quorvane: cannot read " + history + ": is not a regular file\n");
  r = run_quorvane({"export", "full"}, box.drive(), std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "quorvane: cannot read " + box.drive() + "/vindar/ostrel/fullhist.txt: is a directory\n");
  r = run_quorvane({"export", "log", "Pipe"}, box.drive(), std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "quorvane: cannot read " + box.log("Pipe.txt") + ": is not a regular file\n");
  r = run_quorvane({"status"}, box.drive(), std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quorvane: cannot read " + box.drive() + "/vindar/ostrel/main.txt: is not a regular file\n");
  // Dir.txt and Pipe.txt are both unreadable, but the error names only Dir.txt. The readable log
  // of Wood yields no output either, so no partial report appears.
  r = run_quorvane({"report", "--csv"}, box.drive(), std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quorvane: cannot read " + box.log("Dir.txt") + ": is a directory\n");

  // The item name is the first 19 bytes of the item file's first token.
  std::filesystem::remove(box.data("main.txt"));
  write_file(box.data("main.txt"), "1\r\n");
  r = run_quorvane({"status"}, box.drive(), std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The item file still holds random bytes. One line end in the output shows that the name taken
  // from them did not break the status line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_TRUE(valid_utf8(r.out));
}

}  // namespace
}  // namespace commands_test

namespace commands_test {
namespace {

// Reads of one file fail half-way, as on a disk with a bad sector.
class BadSectorDisk : public store::Disk {
 public:
  explicit BadSectorDisk(std::string bad) : bad_(std::move(bad)) {}
  // Remembers the descriptor when the bad file opens, since read sees no path. The paths are
  // compared as text, so the test must spell it just as the program does.
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = Disk::open(path, flags, mode);
    if (fd >= 0 && bad_ == path) bad_fd_ = fd;
    return fd;
  }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    // The counter moves only for the bad file, because && stops early for others. Its first read
    // succeeds and each later one fails with EIO.
    if (fd == bad_fd_ && reads_++ > 0) {
      errno = EIO;
      return -1;
    }
    // At most 8 bytes a read, so of Oak's log only "Bought.1" arrives before the failure, in the
    // middle of a record.
    return Disk::read(fd, buf, n < 8 ? n : 8);
  }

 private:
  std::string bad_;
  // No open file has descriptor -1, so no read fails until the bad file has been opened.
  int bad_fd_ = -1;
  int reads_ = 0;
};

// A log the report cannot read whole would make every sum wrong: it is named,
// not summed in part.
TEST(CommandsHostile, AnItemLogThatCannotBeReadWholeIsNamed) {
  testing_support::TempDir dir;
  const std::string logs = dir / "ostrel/specifics";
  std::filesystem::create_directories(logs);
  write_file(logs + "/Oak.txt", "Bought.1.Oak.at.2.each(2gp).Balance:-2\r\nBought.1.Oak.at.2.each(2gp).Balance:-4\r\n");
  write_file(logs + "/Elm.txt", "Sold.1.Elm.at.3.each(3gp).Balance:3\r\n");
  BadSectorDisk disk(logs + "/Oak.txt");
  const store::Drive drive{dir.path(), &disk};
  std::string unreadable;
  const auto items = commands::tally_item_logs(drive, unreadable);
  EXPECT_EQ(unreadable, "cannot read " + logs + "/Oak.txt: a read failed");
  // Elm's log can be read, yet it is not returned either: one bad log empties the whole result.
  EXPECT_TRUE(items.empty());

  std::string none;
  const store::Drive healthy{dir.path()};
  // The same files on an ordinary disk give both items, so the empty result above came from the
  // failed read.
  EXPECT_EQ(commands::tally_item_logs(healthy, none).size(), 2u);
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace commands_test

namespace commands_test {
namespace {

// Files and folders the user may not read: an error naming them, never zeros.
TEST(CommandsHostileFiles, WhatTheUserMayNotReadIsAnErrorForEachCommand) {
  if (::geteuid() == 0) GTEST_SKIP() << "needs a user who is not root: root reads every file";
  // Each case pairs one path with the commands that need it, so all of them must fail while that
  // path has mode 0.
  struct Case {
    const char* what;
    std::string path;  // made unreadable (mode 0)
    std::vector<std::vector<std::string>> commands;
  };
  faults::Sandbox box;
  const Case cases[] = {
      {"main file", box.data("main.txt"), {{"status"}, {"check"}}},
      {"item file", box.data("items.txt"), {{"status"}, {"check"}}},
      {"history", box.data("history.txt"), {{"export", "history"}, {"check"}}},
      {"item log", box.log("Wood.txt"), {{"report"}, {"export", "log", "Wood"}, {"check"}}},
      {"data folder", box.drive() + "/vindar/ostrel", {{"status"}, {"export", "full"}, {"check"}}},
      {"item log folder", box.drive() + "/ostrel/specifics", {{"report"}, {"check"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(box.data("main.txt"), "1\r\n2\r\n-3\r\n");
    write_file(box.data("items.txt"), "Wood");
    write_file(box.data("history.txt"), "Sold.1.Wood.at.3.each(3gp).Balance:3\r\n");
    write_file(box.data("fullhist.txt"), "\r\nBalance.Reset.to.0gp");
    write_file(box.log("Wood.txt"), "Sold.1.Wood.at.3.each(3gp).Balance:3\r\n");
    ASSERT_EQ(::chmod(c.path.c_str(), 0), 0);
    for (const auto& args : c.commands) {
      SCOPED_TRACE(testing::PrintToString(args));
      const Ran r = run_quorvane(args, box.drive());
      EXPECT_EQ(r.exit_code, 1);
      // check prints its findings on standard output, so the reason is looked for there. The other
      // commands must leave standard output empty and write a single error line.
      if (args[0] == "check") {
        EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Permission denied\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      }
    }
    // Access is restored so that the next round can write its files again. The mode includes the
    // execute bit because two of the cases are folders, which cannot be entered without it.
    ASSERT_EQ(::chmod(c.path.c_str(), 0700), 0);
  }
}

}  // namespace
}  // namespace commands_test

namespace commands_test {
namespace {

TEST(CommandsHostileFiles, ALinkLoopOrADeviceInPlaceOfTheMainFileIsAnError) {
  faults::Sandbox box;
  std::filesystem::create_directories(box.data(""));
  write_file(box.data("items.txt"), "Wood");
  // A relative link target is resolved from the link's own folder, so this link points to itself
  // and opening it fails with ELOOP.
  std::filesystem::create_symlink("main.txt", box.data("main.txt"));
  Ran r = run_quorvane({"status"}, box.drive());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quorvane: cannot read " + box.data("main.txt") + ": Too many levels of symbolic links\n");
  std::filesystem::remove(box.data("main.txt"));
  // /dev/zero never reaches an end of file, so it has to be refused by its type and not read until
  // it ends. The time limit catches a program that tries.
  std::filesystem::create_symlink("/dev/zero", box.data("main.txt"));
  r = run_quorvane({"status"}, box.drive(), std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "quorvane: cannot read " + box.data("main.txt") + ": is not a regular file\n");
}

}  // namespace
}  // namespace commands_test
