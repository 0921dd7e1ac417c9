// quorvane_export_bench: `quorvane export full` beside `iconv -f CP437 -t
// UTF-8` over the same full-history file, run in turns so that both meet the
// same machine, and the peak memory of the export on hostile files.
//
//   quorvane_export_bench [--binary PATH] [--records N] [--runs R] [--hostile-mb M]
//
// Defaults: 1,000,000 records, 7 runs of each, hostile files of 1024 MB.
// Both write to /dev/null. Times are wall clock from fork to exit; memory is
// the child's peak resident set (ru_maxrss).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "store/history_entry.h"
#include "store/ledger_files.h"
#include "store/number_text.h"

namespace {

std::string binary = QUORVANE_BINARY_PATH;

struct Run {
  double seconds;
  long max_rss_kb;
  int status;
};

Run run(const std::vector<std::string>& args, const std::string& drive) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QUORVANE_DRIVE_C", drive.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {s, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Trades as the ledger writes them: several items (one with a byte above
// 127, one that starts with digits), varied quantities and prices, a reset
// marker after every 500 records.
void write_full_history(const std::string& path, long records) {
  const char* items[] = {"Wood", "Iron.Ore", "Caf\x82", "10kg.Salt", "Rope"};
  std::ofstream out(path, std::ios::binary);
  std::string bytes;
  double balance = 0;
  for (long i = 0; i < records; ++i) {
    if (i % 500 == 499) {
      store::add_full_history_record(bytes, store::reset_marker);
      balance = 0;
    } else {
      const double qty = static_cast<double>(i % 97 + 1);
      const double price = 2.5 + static_cast<double>(i % 13) / 3;
      const bool sold = i % 3 == 0;
      balance += sold ? qty * price : -qty * price;
      store::add_full_history_record(
          bytes, store::history_entry(sold ? "Sold." : "Bought.", qty, items[i % 5], price, qty * price, balance));
    }
    if (bytes.size() > (1 << 20)) {
      out << bytes;
      bytes.clear();
    }
  }
  out << bytes;
}

// `mb` megabytes made by `fill` one megabyte at a time.
template <class Fill>
void write_big(const std::string& path, long mb, Fill fill) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  for (long i = 0; i < mb; ++i) {
    fill(chunk);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  long records = 1000000, runs = 7, hostile_mb = 1024;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--binary") == 0) binary = argv[i + 1];
    if (std::strcmp(argv[i], "--records") == 0) records = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--hostile-mb") == 0) hostile_mb = std::atol(argv[i + 1]);
  }
  char pattern[] = "/tmp/quorvane-export-bench-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  const std::string drive = root + "/drive_c";
  const std::string data = drive + "/vindar/ostrel";
  std::filesystem::create_directories(data);
  const std::string full = data + "/fullhist.txt";
  write_full_history(full, records);
  std::printf("full history: %ld records, %ju bytes\n", records,
              static_cast<std::uintmax_t>(std::filesystem::file_size(full)));

  std::vector<double> iconv_s, csv_s, json_s;
  long iconv_rss = 0, csv_rss = 0, json_rss = 0;
  for (long r = 0; r < runs; ++r) {
    const Run a = run({"iconv", "-f", "CP437", "-t", "UTF-8", full}, drive);
    const Run b = run({binary, "export", "full"}, drive);
    const Run c = run({binary, "export", "full", "--json"}, drive);
    if (a.status != 0 || b.status != 0 || c.status != 0) {
      std::fprintf(stderr, "a run failed: iconv %d, export %d, export --json %d\n", a.status, b.status, c.status);
      return 1;
    }
    iconv_s.push_back(a.seconds);
    csv_s.push_back(b.seconds);
    json_s.push_back(c.seconds);
    iconv_rss = std::max(iconv_rss, a.max_rss_kb);
    csv_rss = std::max(csv_rss, b.max_rss_kb);
    json_rss = std::max(json_rss, c.max_rss_kb);
  }
  const double base = median(iconv_s);
  std::printf("%-34s %10s %8s %12s\n", "", "median s", "ratio", "peak RSS KB");
  std::printf("%-34s %10.3f %8.2f %12ld\n", "iconv -f CP437 -t UTF-8", base, 1.0, iconv_rss);
  std::printf("%-34s %10.3f %8.2f %12ld\n", "quorvane export full", median(csv_s), median(csv_s) / base, csv_rss);
  std::printf("%-34s %10.3f %8.2f %12ld\n", "quorvane export full --json", median(json_s), median(json_s) / base,
              json_rss);

  // Hostile files, one at a time in place of the full history.
  std::filesystem::remove(full);
  std::mt19937 gen(1);
  struct Hostile {
    const char* name;
    void (*fill)(std::string&, std::mt19937&);
  };
  const Hostile hostile[] = {
      {"no line break ('A')", [](std::string& c, std::mt19937&) { std::fill(c.begin(), c.end(), 'A'); }},
      {"NUL bytes", [](std::string& c, std::mt19937&) { std::fill(c.begin(), c.end(), '\0'); }},
      {"random binary", [](std::string& c, std::mt19937& g) {
         for (char& b : c) b = static_cast<char>(g() & 0xFF);
         std::replace(c.begin(), c.end(), '\x1a', 'z');  // byte 26 would end the file
       }},
  };
  std::printf("\n%-34s %10s %12s\n", "hostile full history", "seconds", "peak RSS KB");
  for (const Hostile& h : hostile) {
    write_big(full, hostile_mb, [&](std::string& c) { h.fill(c, gen); });
    for (const char* format : {"--csv", "--json"}) {
      const Run r = run({binary, "export", "full", format}, drive);
      std::printf("%-20s %5ld MB %-6s %10.3f %12ld%s\n", h.name, hostile_mb, format, r.seconds, r.max_rss_kb,
                  r.status == 0 ? "" : "  (failed)");
    }
    std::filesystem::remove(full);
  }
  std::filesystem::remove_all(root);
  return 0;
}
