// A drive C: set up against the ledger: files the user may not write or read,
// a folder the user may not write, links that lead out of the drive (to a
// device, a pipe, a file; relative, absolute, in chains), names planted where
// the save's temporary file goes, an upper-case ledger under a Turkish locale,
// a linked history that is reset, a history that cannot be read and is
// copied. Each case runs the real program, as the user "nobody" where another
// owner matters, then compares every file inside and outside the drive (type,
// mode, owner, bytes) with what it was: only the changes the case names may
// happen, and those give the bytes it names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <wctype.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "trade/trade_script.h"

namespace faults {
namespace {

using testing_support::main_lines;
using testing_support::write_file;
namespace fs = std::filesystem;

// One entry of a tree: what it is, its mode and owner, and its bytes (a
// file), its target (a link) or its device number (a device).
struct Entry {
  char type;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  std::string content;
  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& e, std::ostream* out) {
  *out << e.type << " mode " << std::oct << e.mode << std::dec << " owner " << e.uid << ":" << e.gid << " "
       << ::testing::PrintToString(e.content.size() > 80 ? e.content.substr(0, 80) + "..." : e.content);
}

// Every entry under `root`, by its path below it, links not followed.
using Tree = std::map<std::string, Entry>;
void walk(const std::string& root, const std::string& rel, Tree& tree) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root + "/" + rel)) names.push_back(e.path().filename());
  for (const std::string& name : names) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    const std::string p = root + "/" + r;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    Entry e{'?', static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, {}};
    if (S_ISREG(st.st_mode)) {
      e.type = 'f';
      e.content = testing_support::read_file(p);
    } else if (S_ISDIR(st.st_mode)) {
      e.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      e.type = 'l';
      e.content = fs::read_symlink(p).string();
    } else if (S_ISFIFO(st.st_mode)) {
      e.type = 'p';
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      e.type = S_ISCHR(st.st_mode) ? 'c' : 'b';
      e.content = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    }
    // The journal kept idle for the next action (the user's alone) is no
    // change to the ledger.
    if (e.type == 'f' && e.mode == 0600 && testing_support::idle_journal_file(name, e.content)) continue;
    tree[r] = e;
    if (e.type == 'd') walk(root, r, tree);
  }
}
Tree tree_of(const std::string& root) {
  Tree t;
  walk(root, "", t);
  return t;
}

// The user the program runs as in the other-owner cases.
struct Nobody {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string why_not;  // empty when the cases can run
};
const Nobody& nobody() {
  static const Nobody n = [] {
    Nobody r;
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("nogroup");
    if (::geteuid() != 0) r.why_not = "needs root, to give files to another user and drop privileges";
    else if (pw == nullptr || gr == nullptr) r.why_not = "no user nobody or group nogroup";
    else if (!testing_support::exists("/usr/bin/setpriv")) r.why_not = "no /usr/bin/setpriv";
    if (pw != nullptr) r.uid = pw->pw_uid;
    if (gr != nullptr) r.gid = gr->gr_gid;
    return r;
  }();
  return n;
}

const std::string data_dir = "drive_c/vindar/ostrel/";

// Sets "NAME=value" in `env`, or unsets "NAME".
void set_env(std::vector<std::string>& env, const std::string& setting) {
  const std::string name = setting.substr(0, setting.find('='));
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
  if (setting.find('=') != std::string::npos) env.push_back(setting);
}

// The sandbox of one case: drive C: with its folders, a home, a working
// directory and a folder "outside", all below `root`; the lock's private
// folder and the program's copy for another user apart from it.
class Box {
 public:
  Box() {
    ::chmod(box_.path().c_str(), 0755);
    ::chmod(apart_.path().c_str(), 0755);
    for (const char* d : {"drive_c/vindar/ostrel/specifics", "drive_c/ostrel/specifics", "home", "cwd", "outside"})
      fs::create_directories(box_ / d);
    write_file(box_ / "outside/untouched.txt", "stays as it is\n");
    fs::create_directories(apart_ / "run");
    ::chmod((apart_ / "run").c_str(), 0700);
  }
  std::string root() const { return box_.path(); }
  std::string at(const std::string& rel) const { return box_ / rel; }
  std::string data(const std::string& name) const { return at(data_dir + name); }

  void file(const std::string& rel, const std::string& bytes, mode_t mode = 0644) const {
    write_file(at(rel), bytes);
    ::chmod(at(rel).c_str(), mode);
  }
  void link(const std::string& target, const std::string& rel) const { fs::create_symlink(target, at(rel)); }
  // Everything under the drive (or `rel`) becomes nobody's.
  void give_to_nobody(const std::string& rel = "drive_c") const {
    own(rel, nobody().uid, nobody().gid);
    if (!fs::is_directory(at(rel))) return;
    for (const auto& e : fs::recursive_directory_iterator(at(rel)))
      EXPECT_EQ(::lchown(e.path().c_str(), nobody().uid, nobody().gid), 0) << e.path();
  }
  void own(const std::string& rel, uid_t uid, gid_t gid) const {
    EXPECT_EQ(::lchown(at(rel).c_str(), uid, gid), 0) << rel;
  }

  std::string lock_folder() const { return apart_ / "run"; }

  // The program on drive C: (or, with `drive` empty, on the default
  // location); `extra_env` sets variables or, as "NAME" alone, unsets them.
  Launch launch(bool as_nobody, const std::vector<std::string>& extra_env, std::string drive = "drive_c") const {
    Launch l{program_path(), program_env(drive.empty() ? "" : at(drive), at("home")), at("cwd")};
    l.env.push_back("XDG_RUNTIME_DIR=" + lock_folder());
    if (drive.empty()) set_env(l.env, "QUORVANE_DRIVE_C");
    for (const std::string& e : extra_env) set_env(l.env, e);
    if (as_nobody) {
      // The program is copied where nobody may run it; the script drops root.
      fs::copy_file(l.binary, apart_ / "quorvane");
      ::chmod((apart_ / "quorvane").c_str(), 0755);
      write_file(apart_ / "as-nobody", "#!/bin/sh\nexec /usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
                                           apart_ / "quorvane" + "'\n");
      ::chmod((apart_ / "as-nobody").c_str(), 0755);
      EXPECT_EQ(::chown((apart_ / "run").c_str(), nobody().uid, nobody().gid), 0);
      l.binary = apart_ / "as-nobody";
    }
    return l;
  }

 private:
  testing_support::TempDir box_;
  testing_support::TempDir apart_;
};

// Keys typed once the program waits, and a text the screen shows afterwards.
struct Step {
  std::string keys;
  std::string shows;
};
const std::string at_menu = "1. Buy";
// A purchase of 10 for 25, saved, back at the main menu.
const std::vector<Step> purchase = {{"1", "You are buying"}, {"125\r10\r", "The total is: "}, {"2", at_menu}};

// Needs of a case that not every machine meets.
enum Needs : unsigned { plain = 0, as_nobody = 1, root = 2, turkish = 4 };

struct Case {
  std::string name;
  unsigned needs;
  std::function<void(const Box&)> plant;
  std::vector<Step> steps;
  // The entries that may change, and what each must be afterwards (nothing:
  // it must be gone).
  std::map<std::string, std::optional<Entry>> changes;
  std::string balance;  // the status line begins "Balance: " and this, at the end
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// An entry owned by nobody or, as the test's own files and what the program
// makes when it runs as the test's user, by the user the tests run as.
Entry owned(char type, mode_t mode, bool nobodys, std::string content = {}) {
  return {type, mode, nobodys ? nobody().uid : ::geteuid(), nobodys ? nobody().gid : ::getegid(), std::move(content)};
}
Entry regular(std::string bytes, mode_t mode = 0644, bool nobodys = false) {
  return owned('f', mode, nobodys, std::move(bytes));
}
const std::string bought_from_0 = "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n";
const std::string bought_from_100 = "Bought.10.Wood.at.2.5.each(25gp).Balance:75\r\n";
const std::string table_100 = main_lines({"4", "5", "100", "0", "0", "0", "0"});
const std::string table_75 = main_lines({"2.5", "5", "75", "1", "0", "0", "1"});
const std::string two_entries = "Sold.1.Wood.at.2.each(2gp).Balance:2\r\nSold.1.Wood.at.3.each(3gp).Balance:5\r\n";

// A ledger of 100 with the item Wood, for the cases that trade.
void wood_ledger(const Box& b, mode_t main_mode = 0644) {
  b.file(data_dir + "main.txt", table_100, main_mode);
  b.file(data_dir + "items.txt", "Wood");
}

std::vector<Case> cases() {
  const std::string log = "drive_c/ostrel/specifics/Wood.txt";
  return {
      {"WriteProtectedMainFileReceivesNothing", as_nobody,
       [](const Box& b) {
         wood_ledger(b, 0444);
         b.give_to_nobody();
       },
       purchase,
       {{data_dir + "history.txt", regular(bought_from_100, 0644, true)}, {log, regular(bought_from_100, 0644, true)}},
       "100"},
      {"OtherOwnersUnreadableMainFileIsNotReplacedByZeros", as_nobody,
       [](const Box& b) {
         wood_ledger(b, 0600);
         b.give_to_nobody();
         b.own(data_dir + "main.txt", 0, 0);
       },
       purchase,
       {{data_dir + "history.txt", regular(bought_from_0, 0644, true)}, {log, regular(bought_from_0, 0644, true)}},
       "-25"},
      {"LinkToADeviceOutsideTheDriveKeepsTheDevice", root,
       [](const Box& b) {
         ASSERT_EQ(::mknod(b.at("outside/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         b.link(b.at("outside/null"), data_dir + "main.txt");
         b.file(data_dir + "items.txt", "Wood");
       },
       purchase, {{data_dir + "history.txt", regular(bought_from_0)}, {log, regular(bought_from_0)}}, "-25"},
      {"DeviceAsMainFileStaysADevice", root,
       [](const Box& b) {
         ASSERT_EQ(::mknod(b.data("main.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         b.file(data_dir + "items.txt", "Wood");
       },
       purchase, {{data_dir + "history.txt", regular(bought_from_0)}, {log, regular(bought_from_0)}}, "-25"},
      {"PipesInsideAndOutsideTheDriveStayPipesAndNothingHangs", plain,
       [](const Box& b) {
         ASSERT_EQ(::mkfifo(b.at("outside/pipe").c_str(), 0644), 0);
         ASSERT_EQ(::mkfifo(b.data("items.txt").c_str(), 0644), 0);
         b.link("../../../outside/pipe", data_dir + "main.txt");
         b.link(b.at("outside/pipe"), data_dir + "history.txt");
       },
       purchase, {{"drive_c/ostrel/specifics/.txt", regular("Bought.10..at.2.5.each(25gp).Balance:-25\r\n")}}, "-25"},
      {"RelativeLinkChainLeadsToAFileOutsideTheDrive", plain,
       [](const Box& b) {
         fs::create_directories(b.at("outside/ledger"));
         b.file("outside/ledger/main.txt", table_100, 0640);
         b.file(data_dir + "items.txt", "Wood");
         fs::create_directories(b.data("links"));
         // Each relative link is read against its own folder, never the working directory.
         b.link("links/main", data_dir + "main.txt");
         b.link("../../../../outside/ledger/main.txt", data_dir + "links/main");
       },
       purchase,
       {{"outside/ledger/main.txt", regular(table_75, 0640)},
        {data_dir + "history.txt", regular(bought_from_100)},
        {log, regular(bought_from_100)}},
       "75"},
      {"HardLinkAtTheOldTemporaryNameKeepsItsFileOutsideTheDrive", plain,
       [](const Box& b) {
         wood_ledger(b);
         b.file("outside/victim.txt", "another program's file\n");
         fs::create_hard_link(b.at("outside/victim.txt"), b.data(".main.txt.tmp"));
       },
       // The start-up removes what looks like a save's leftover: the name, not the file.
       purchase,
       {{data_dir + "main.txt", regular(table_75)},
        {data_dir + ".main.txt.tmp", std::nullopt},
        {data_dir + "history.txt", regular(bought_from_100)},
        {log, regular(bought_from_100)}},
       "75"},
      {"DirectoryAtTheOldTemporaryNameStopsNoSave", plain,
       [](const Box& b) {
         wood_ledger(b);
         fs::create_directories(b.data(".main.txt.tmp"));
       },
       purchase,
       {{data_dir + "main.txt", regular(table_75)},
        {data_dir + "history.txt", regular(bought_from_100)},
        {log, regular(bought_from_100)}},
       "75"},
      {"LeftoverTemporaryOfMode0666LeavesTheMainFilePrivate", plain,
       [](const Box& b) {
         wood_ledger(b, 0600);
         b.file(data_dir + ".main.txt.tmp", "left over\n", 0666);
       },
       purchase,
       {{data_dir + "main.txt", regular(table_75, 0600)},
        {data_dir + ".main.txt.tmp", std::nullopt},
        {data_dir + "history.txt", regular(bought_from_100)},
        {log, regular(bought_from_100)}},
       "75"},
      {"FolderTheUserCannotWriteHoldingFilesTheUserCanSavesInPlace", as_nobody,
       [](const Box& b) {
         wood_ledger(b);
         b.file(data_dir + "history.txt", "");
         b.give_to_nobody();
         b.own("drive_c/vindar/ostrel", 0, 0);
         b.own("drive_c/vindar/ostrel/specifics", 0, 0);
       },
       purchase,
       {{data_dir + "main.txt", regular(table_75, 0644, true)},
        {data_dir + "history.txt", regular(bought_from_100, 0644, true)},
        {log, regular(bought_from_100, 0644, true)}},
       "75"},
      {"UpperCaseLedgerUnderATurkishLocale", turkish,
       [](const Box& b) {
         fs::remove_all(b.at("drive_c/vindar"));
         fs::remove_all(b.at("drive_c/ostrel"));
         fs::create_directories(b.at("drive_c/VINDAR/OSTREL/SPECIFICS"));
         fs::create_directories(b.at("drive_c/OSTREL/SPECIFICS"));
         b.file("drive_c/VINDAR/OSTREL/MAIN.TXT", table_100);
         b.file("drive_c/VINDAR/OSTREL/ITEMS.TXT", "Wood");
         b.file("drive_c/VINDAR/OSTREL/HISTORY.TXT", "");
       },
       purchase,
       {{"drive_c/VINDAR/OSTREL/MAIN.TXT", regular(table_75)},
        {"drive_c/VINDAR/OSTREL/HISTORY.TXT", regular(bought_from_100)},
        {"drive_c/OSTREL/SPECIFICS/Wood.txt", regular(bought_from_100)}},
       "75"},
      {"ResetEmptiesTheTargetOfARelativeLinkChainAndKeepsTheLinks", plain,
       [](const Box& b) {
         b.file(data_dir + "main.txt", main_lines({"4", "5", "100", "2", "0", "0", "2"}));
         b.file(data_dir + "items.txt", "Wood");
         b.file("outside/history.txt", two_entries, 0640);
         fs::create_directories(b.data("links"));
         b.link("links/history", data_dir + "history.txt");
         b.link("../../../../outside/history.txt", data_dir + "links/history");
       },
       {{"<", "History Cleared"}, {" ", at_menu}},
       {{"outside/history.txt", regular("", 0640)},
        {data_dir + "main.txt", regular(main_lines({"4", "5", "0", "0", "0", "1", "2"}))},
        {data_dir + "fullhist.txt", regular("\r\nBalance.Reset.to.0gp")}},
       "0"},
      {"CopyKeepsAHistoryThatCannotBeRead", as_nobody,
       [](const Box& b) {
         b.file(data_dir + "main.txt", main_lines({"4", "5", "100", "2", "0", "3", "2"}));
         b.file(data_dir + "items.txt", "Wood");
         b.file(data_dir + "fullhist.txt", "\r\nSold.1\r\nSold.2\r\nSold.3");
         b.file(data_dir + "history.txt", two_entries, 0000);
         b.give_to_nobody();
         b.own(data_dir + "history.txt", 0, 0);
       },
       {{"3", "Press x to return to the Menu"}, {"c", at_menu}},
       {},
       "100"},
  };
}

// The Turkish locale for the case that needs it, made once; why not, if not.
const std::string& turkish_locale(std::string& why) {
  static testing_support::TempDir dir;
  static const std::string failure = make_locale(dir.path(), "tr_TR", "UTF-8", "tr_TR.UTF-8", [](locale_t loc) {
    // Turkish pairs "i" with a dotted capital, not with "I".
    return ::towupper_l(L'i', loc) == 0x130;
  });
  why = failure;
  return dir.path();
}

using Changes = std::map<std::string, std::optional<Entry>>;

// Every entry of `after` is what it was in `before`, but for `changes`, which
// are what they say (nothing: gone, or never made).
void expect_only(const Changes& changes, const Tree& before, const Tree& after) {
  std::set<std::string> paths;
  for (const auto& [path, entry] : before) paths.insert(path);
  for (const auto& [path, entry] : after) paths.insert(path);
  auto entry_in = [](const Tree& t, const std::string& path) {
    const auto at = t.find(path);
    return at == t.end() ? std::nullopt : std::optional<Entry>(at->second);
  };
  for (const std::string& path : paths) {
    if (const auto change = changes.find(path); change != changes.end())
      EXPECT_EQ(entry_in(after, path), change->second) << path;
    else
      EXPECT_EQ(entry_in(after, path), entry_in(before, path)) << path << " changed";
  }
}

class FaultsHostileFileSystem : public ::testing::TestWithParam<Case> {};

TEST_P(FaultsHostileFileSystem, WritesOnlyWhereItMayAndKeepsWhatItCannotRead) {
  const Case& c = GetParam();
  if ((c.needs & as_nobody) && !nobody().why_not.empty()) GTEST_SKIP() << nobody().why_not;
  if ((c.needs & root) && ::geteuid() != 0) GTEST_SKIP() << "needs root, to make a device node";
  std::vector<std::string> env;
  if (c.needs & turkish) {
    std::string why;
    const std::string& dir = turkish_locale(why);
    if (!why.empty()) GTEST_SKIP() << why;
    env = {"LOCPATH=" + dir, "LANG=tr_TR.UTF-8", "LC_ALL=tr_TR.UTF-8"};
  }

  Box box;
  c.plant(box);
  if (HasFatalFailure()) return;
  const Tree before = tree_of(box.root());

  {
    PtyProgram p(box.launch(c.needs & as_nobody, env));
    ASSERT_TRUE(settles(p));
    ASSERT_TRUE(shows_menu(p.screen())) << describe(p);
    for (const Step& step : c.steps) {
      SCOPED_TRACE("after keys " + ::testing::PrintToString(step.keys));
      p.send(step.keys);
      ASSERT_TRUE(settles(p));
      ASSERT_NE(p.screen().dump().find(step.shows), std::string::npos) << "no " << step.shows << "\n" << describe(p);
    }
    EXPECT_EQ(p.row(25).substr(0, 9 + c.balance.size() + 1), "Balance: " + c.balance + " ") << describe(p);
    EXPECT_TRUE(exits_normally(p));
  }

  expect_only(c.changes, before, tree_of(box.root()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultsHostileFileSystem, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Start-up on a hostile system: where the default location is made and with
// what modes, a start that is refused, the ledger lock against other users
// and through links. Each case starts the program once (standard input a
// terminal or not); `meanwhile` holds what stands in its way while it runs.
struct Start {
  std::string name;
  unsigned needs;
  std::function<void(const Box&)> plant;
  std::vector<std::string> env;  // changes to the program's environment ("NAME" alone unsets; "{box}" is the box)
  std::string drive;              // drive C: below the box; empty: the default location
  bool terminal;                  // standard input and output a terminal
  std::function<std::shared_ptr<void>(const Box&)> meanwhile;
  int status;          // the exit status; -1: the main menu comes and "x" ends it
  std::string error;   // what standard error says
  Changes changes;
};
void PrintTo(const Start& c, std::ostream* out) { *out << c.name; }

Entry folder(mode_t mode, bool nobodys = false) { return owned('d', mode, nobodys); }

// The program with standard input and output on /dev/null: its exit status
// and what it wrote to standard error.
std::pair<int, std::string> run_without_terminal(const Launch& l, const std::string& errors_file) {
  std::string command = "cd '" + l.cwd + "' && env -i";
  for (const std::string& e : l.env) command += " '" + e + "'";
  command += " '" + l.binary + "' </dev/null >/dev/null 2>'" + errors_file + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing_support::read_file(errors_file)};
}

// A flock held on `path` for the life of the object.
std::shared_ptr<void> flock_on(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
  return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
}

std::vector<Start> starts() {
  const std::string share = "home/.local/share";
  return {
      {"DefaultLocationFoldersArePrivate", plain, [](const Box&) {}, {}, "", true, nullptr, -1, "",
       {{"home/.local", folder(0700)},
        {share, folder(0700)},
        {share + "/quorvane", folder(0700)},
        {share + "/quorvane/drive_c", folder(0700)},
        // The data folders inside: what start-up always made.
        {share + "/quorvane/drive_c/vindar", folder(0755)},
        {share + "/quorvane/drive_c/vindar/ostrel", folder(0755)},
        {share + "/quorvane/drive_c/vindar/ostrel/specifics", folder(0755)},
        {share + "/quorvane/drive_c/ostrel", folder(0755)},
        {share + "/quorvane/drive_c/ostrel/specifics", folder(0755)}}},
      {"MissingHomeIsAnErrorAndNothingIsMade", plain, [](const Box&) {}, {"HOME={box}/home/gone"}, "", true, nullptr, 2,
       "quorvane: HOME names no existing directory: ", {}},
      {"DumbTerminalMakesNoDrive", plain, [](const Box&) {}, {"TERM=dumb"}, "", true, nullptr, 1,
       "quorvane: cannot use this terminal (TERM=dumb)", {}},
      {"InputNotATerminalMakesNoDrive", plain, [](const Box&) {}, {}, "", false, nullptr, 1,
       "quorvane: standard input and output must be a terminal", {}},
      {"AnotherProcessLockingTheDriveFolderLocksNobodyOut", plain, [](const Box&) {}, {}, "drive_c", true,
       [](const Box& b) { return flock_on(b.at("drive_c")); }, -1, "", {}},
      {"DataFolderSharedThroughALinkIsOneLedger", plain,
       [](const Box& b) {
         fs::create_directories(b.at("drive_b/vindar"));
         b.link(b.at("drive_c/vindar/ostrel"), "drive_b/vindar/ostrel");
       },
       {}, "drive_b", true,
       [](const Box& b) {
         auto first = std::make_shared<PtyProgram>(b.launch(false, {}));
         EXPECT_TRUE(settles(*first));
         EXPECT_TRUE(shows_menu(first->screen())) << describe(*first);
         return std::shared_ptr<void>(first);
       },
       1, "quorvane: the ledger in ", {}},
      {"DriveFolderThatCannotBeOpenedSaysWhy", as_nobody,
       [](const Box& b) {
         b.give_to_nobody();
         ::chmod(b.at("drive_c").c_str(), 0);
       },
       {}, "drive_c", true, nullptr, 1, ": Permission denied", {}},
      // The lock is on the data folder: where the environment points plays no part.
      {"MissingRuntimeFolderIsNoHindrance", plain, [](const Box&) {}, {"XDG_RUNTIME_DIR={box}/outside/gone"}, "drive_c",
       true, nullptr, -1, "", {}},
      {"RuntimeAndTemporaryFoldersThatAreFilesAreNoHindrance", plain, [](const Box& b) { b.file("outside/a-file", ""); },
       {"XDG_RUNTIME_DIR={box}/outside/a-file", "TMPDIR={box}/outside/a-file"}, "drive_c", true, nullptr, -1, "", {}},
  };
}

class FaultsHostileStart : public ::testing::TestWithParam<Start> {};

TEST_P(FaultsHostileStart, MakesOnlyWhatAStartThatGoesAheadNeedsAndLocksOnlyAgainstItsOwnLedger) {
  const Start& c = GetParam();
  if ((c.needs & as_nobody) && !nobody().why_not.empty()) GTEST_SKIP() << nobody().why_not;
  if ((c.needs & root) && ::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
  Box box;
  c.plant(box);
  std::vector<std::string> env = c.env;
  for (std::string& e : env)
    if (const auto at = e.find("{box}"); at != std::string::npos) e.replace(at, 5, box.root());
  const Tree before = tree_of(box.root());
  const std::shared_ptr<void> held = c.meanwhile ? c.meanwhile(box) : nullptr;
  const Launch launch = box.launch(c.needs & as_nobody, env, c.drive);

  if (!c.terminal) {
    testing_support::TempDir scratch;
    const auto [status, errors] = run_without_terminal(launch, scratch / "errors");
    EXPECT_EQ(status, c.status);
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
  } else {
    PtyProgram p(launch);
    if (c.status < 0) {
      ASSERT_TRUE(settles(p));
      EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
      EXPECT_TRUE(exits_normally(p));
    } else {
      EXPECT_TRUE(exited_with(p.wait_exit(), c.status)) << describe(p);
      EXPECT_NE(p.errors().find(c.error), std::string::npos) << p.errors();
      // A ledger that cannot be locked is refused before the terminal is touched.
      if (c.error.find("terminal") == std::string::npos) {
        EXPECT_EQ(p.output(), "") << "the refused start wrote to its terminal";
      }
    }
  }
  expect_only(c.changes, before, tree_of(box.root()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultsHostileStart, ::testing::ValuesIn(starts()),
                         [](const ::testing::TestParamInfo<Start>& info) { return info.param.name; });

}  // namespace
}  // namespace faults
