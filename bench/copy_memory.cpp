// Peak memory of the copy to full history: the whole program on the headless
// console copies a history of one very long entry, then one of very many
// short entries, each in a child process of its own, whose peak resident
// memory (VmHWM) is read before and after the copy.
//
//   quorvane_copy_memory [--entry-mb N] [--entries N]   (defaults 1024 and 5000000)
//
// The drives go to $TMPDIR (or /tmp): the history, the full history it is
// copied to and the journal, about three times the history's size.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/headless_console.h"
#include "cycle/menu.h"
#include "cycle/typed_input.h"
#include "store/history_entry.h"
#include "store/ledger_files.h"
#include "support/unjournaled_save.h"

namespace {

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::size_t n = std::strlen(field);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, n, field) == 0 && line[n] == ':') return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

// Writes the history with `write(out)` in constant memory, runs "3", "c" and
// a key at the report, and prints the figures. Runs in a child process.
int copy_case(const char* name, long long entries, const std::function<void(std::ofstream&)>& write) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-copy-XXXXXX").string();
  const std::string root = ::mkdtemp(pattern.data());
  const store::Drive drive{root};
  store::make_directories(drive);
  store::Prices prices{};
  prices[store::slot::histcount] = static_cast<double>(entries);
  prices[store::slot::pendingcount] = static_cast<double>(entries);
  (void)testing_support::unjournaled_dump(prices, "Wood", drive);
  {
    std::ofstream out(root + "/vindar/ostrel/history.txt", std::ios::binary);
    write(out);
  }
  const auto history_size = std::filesystem::file_size(root + "/vindar/ostrel/history.txt");

  const long before = status_kib("VmHWM");
  console::HeadlessBackend keys;
  console::Console con(keys);
  cycle::TypedSource typed_source(con);
  store::TokenReader typed(&typed_source, store::TokenReader::Mode::typed);
  session::Session session{con, drive, typed};
  keys.keys("3c ");
  store::Item items;
  const auto start = std::chrono::steady_clock::now();
  cycle::menu(prices, items, session);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = status_kib("VmHWM");
  const auto full_size = std::filesystem::file_size(root + "/vindar/ostrel/fullhist.txt");
  std::printf("%-28s history %10.1f MiB, full history after %10.1f MiB, %6.1f s; peak resident memory %ld KiB "
              "before the copy, %ld KiB after\n",
              name, history_size / 1048576.0, full_size / 1048576.0, seconds, before, after);
  std::filesystem::remove_all(root);
  return full_size > history_size ? 0 : 1;
}

int in_child(const std::function<int()>& body) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int status = body();
    std::fflush(stdout);
    std::_Exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  long long entry_mb = 1024, entries = 5000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--entry-mb") == 0) entry_mb = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoll(argv[i + 1]);
  }
  int failed = 0;
  failed |= in_child([&] {
    return copy_case(("one entry of " + std::to_string(entry_mb) + " MiB").c_str(), 1, [&](std::ofstream& out) {
      const std::string piece(1 << 20, '7');
      out << "Sold.";
      for (long long i = 0; i < entry_mb; ++i) out << piece;
      out << "\r\n";
    });
  });
  failed |= in_child([&] {
    return copy_case((std::to_string(entries) + " entries").c_str(), entries, [&](std::ofstream& out) {
      for (long long i = 1; i <= entries; ++i)
        out << store::history_entry("Bought.", 1, "Wood", 2.5, 2.5, -2.5 * static_cast<double>(i)) << "\r\n";
    });
  });
  return failed;
}
