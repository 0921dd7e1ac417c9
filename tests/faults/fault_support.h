// What the fault tests share: small file systems mounted for one test, a
// sandbox around drive C: that shows whether anything outside it changed, and
// the program started on a sandbox.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <map>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <cstdlib>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/pty_program.h"
#include "support/temp_dir.h"

namespace faults {

// Mounts made from here on are this process's own and vanish with it, however
// it ends. False (and why) where the process may not mount.
inline bool private_mounts(std::string& why) {
  static const std::string failure = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace (needs root): ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return std::string();
  }();
  why = failure;
  return failure.empty();
}

// A tmpfs of `size` bytes over `dir` for the life of the object.
class Tmpfs {
 public:
  Tmpfs(const std::string& dir, std::size_t size) : dir_(dir) {
    if (!private_mounts(why_)) return;
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = "cannot mount a tmpfs on " + dir + ": " + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Remounts it read-only: no write reaches it, whoever asks (root included).
  bool make_read_only() {
    if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
    why_ = "cannot remount " + dir_ + " read-only: " + std::strerror(errno);
    return false;
  }

 private:
  std::string dir_;
  std::string why_;
  bool mounted_ = false;
};

// Every file and directory under `root` with its bytes ("/" for a directory),
// `skip` and what lies under it left out, and an idle journal (kept for the
// next action, standing for none) too.
inline std::map<std::string, std::string> snapshot(const std::string& root, const std::string& skip = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string p = it->path().string();
    if (!skip.empty() && p == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      files[p] = "/";
      continue;
    }
    std::string bytes = testing_support::read_file(p);
    if (testing_support::idle_journal_file(it->path().filename().string(), bytes)) continue;
    files[p] = std::move(bytes);
  }
  return files;
}

// Drive C: inside a sandbox that also holds the program's home, its working
// directory and a file of its own, so a test sees anything written outside
// the drive.
class Sandbox {
 public:
  Sandbox() {
    std::filesystem::create_directories(drive());
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(cwd());
    testing_support::write_file(box_ / "untouched.txt", "stays as it is\n");
  }
  std::string drive() const { return box_ / "drive_c"; }
  std::string home() const { return box_ / "home"; }
  std::string cwd() const { return box_ / "cwd"; }
  std::string data(const std::string& name) const { return drive() + "/vindar/ostrel/" + name; }
  std::string log(const std::string& name) const { return drive() + "/ostrel/specifics/" + name; }

  // Everything outside drive C:.
  std::map<std::string, std::string> outside() const { return snapshot(box_.path(), drive()); }

  Launch launch(std::vector<std::string> extra_env = {}) const {
    Launch l{program_path(), program_env(drive(), home()), cwd()};
    for (auto& e : extra_env) l.env.push_back(std::move(e));
    return l;
  }

 private:
  testing_support::TempDir box_;
};

// Makes the locale `name` (say "de_DE.UTF-8") from the sources of `language`
// ("de_DE") in the character set `charset` ("UTF-8", "ISO-8859-1") under
// `dir`, for LOCPATH. Empty when it worked, else why not. When given, `is_it`
// is asked in a child under the made locale: the locale must really be what
// the test needs, or the test proves nothing. (In a child, so that the test's
// own process keeps its locale settings.)
inline std::string make_locale(const std::string& dir, const std::string& language, const std::string& charset,
                               const std::string& name, bool (*is_it)(locale_t) = nullptr) {
  if (!testing_support::exists("/usr/share/i18n/locales/" + language))
    return "no locale sources for " + language + " (the package 'locales' is not installed)";
  const std::string command = "localedef -i " + language + " -f " + charset + " '" + dir + "/" + name + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1)  // 1: made, with warnings
    return "localedef could not make " + name;
  if (is_it == nullptr) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("LOCPATH", dir.c_str(), 1);
    const locale_t loc = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    ::_exit(loc == static_cast<locale_t>(0) ? 2 : is_it(loc) ? 0 : 3);
  }
  int checked = 0;
  if (child < 0 || ::waitpid(child, &checked, 0) != child || !WIFEXITED(checked)) return "cannot check the made locale";
  if (WEXITSTATUS(checked) == 2) return "the locale made by localedef does not load";
  if (WEXITSTATUS(checked) != 0) return "the made locale " + name + " is not what the test needs";
  return {};
}

// The seven choices of the main menu, rows 2 to 8.
inline const char* const menu_rows[] = {
    "1. Buy", "2. Sell", "3. History / Manage", "4. Change Item", "<. Reset History and Balance",
    ">. Reset Everything or Install Core", "x. Exit",
};

// True when rows 2 to 8 show the main menu's choices.
inline bool shows_menu(const VtScreen& s) {
  for (int i = 0; i < 7; ++i)
    if (s.row(2 + i) != menu_rows[i]) return false;
  return true;
}

// The file at `path` holds exactly `expected`; a failure says where it differs
// rather than printing both.
inline ::testing::AssertionResult holds(const std::string& path, const std::string& expected) {
  if (!testing_support::exists(path)) return ::testing::AssertionFailure() << path << " is missing";
  const std::string actual = testing_support::read_file(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  auto around = [at](const std::string& s) { return ::testing::PrintToString(s.substr(at > 20 ? at - 20 : 0, 40)); };
  return ::testing::AssertionFailure() << path << ": " << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at byte " << at << ": " << around(actual)
                                       << " instead of " << around(expected);
}

// Waits until the program waits for a key; a failure names the screen.
inline ::testing::AssertionResult settles(PtyProgram& p, std::chrono::milliseconds timeout = 10s) {
  if (p.wait_idle(timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (p.ended() ? "the program ended\n" : "the program does not wait for a key\n")
                                       << describe(p);
}

// From the main menu: the buy screen, the money and the quantity typed, and
// key "2", which records the purchase and saves. Ends at the main menu.
inline ::testing::AssertionResult record_purchase(PtyProgram& p, std::string_view money, std::string_view quantity) {
  p.send("11");
  p.send(std::string(money) + "\r" + std::string(quantity) + "\r");
  if (auto r = settles(p); !r) return r;
  p.send("2");
  if (auto r = settles(p); !r) return r;
  if (!shows_menu(p.screen())) return ::testing::AssertionFailure() << "no main menu after the purchase\n" << describe(p);
  return ::testing::AssertionSuccess();
}

// Key "x" at the main menu ends the program with status 0.
inline ::testing::AssertionResult exits_normally(PtyProgram& p) {
  p.send("x");
  const auto status = p.wait_exit();
  if (exited_with(status, 0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no normal end after x (wait status "
                                       << (status ? std::to_string(*status) : "none: still running") << ")\n"
                                       << describe(p);
}

}  // namespace faults
