// quorvane_terminal_bench: the real program on a pseudo-terminal of 80x25
// (TERM=xterm-256color). Counts the bytes each redraw sends beside the bytes
// a minimal encoding of the changed cells needs (redraw_bound.h; the cells of
// each screen come from the same keys run on the headless console), times
// start-up, bursts of keys and the pager, and reads resident memory.
//
//   quorvane_terminal_bench [--binary PATH] [--quick] [--dump DIR]
//
// --quick runs smaller counts (a check that everything works, not figures);
// --dump writes the bytes of every redraw to DIR.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/redraw_bound.h"
#include "store/history_entry.h"
#include "store/ledger_files.h"
#include "store/paths.h"
#include "support/unjournaled_save.h"
#include "support/headless_session.h"
#include "support/pty_program.h"

namespace bench {

namespace {

using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

std::string binary = QUORVANE_BINARY_PATH;
std::string dump_dir;
bool quick = false;

// What drive C: holds when a run starts.
struct Ledger {
  double buyprice = 2.5, sellprice = 3, balance = -13;
  std::string item = "Wood";
  long full_records = 0;  // records in the full-history file, and fullcount
};

void write_full_history(const std::string& path, long records) {
  std::ofstream out(path, std::ios::binary);
  std::string bytes;
  for (long i = 0; i < records; ++i) {
    const double qty = static_cast<double>(i % 97 + 1);
    const double price = 2.5 + static_cast<double>(i % 13) / 4;
    store::add_full_history_record(bytes, store::history_entry(i % 2 ? "Sold." : "Bought.", qty, "Wood", price,
                                                               qty * price, -13 - static_cast<double>(i)));
    // Records gather in memory and go out in pieces of a little over 1 MiB, so a file of a million
    // records never sits in one string.
    if (bytes.size() > (1 << 20)) {
      out << bytes;
      bytes.clear();
    }
  }
  // The last piece, which never reached the size that triggers a write.
  out << bytes;
}

// The folders must exist before any file is written into them. A failed save throws, which ends
// the whole benchmark through the handler in main, since figures over a half-made ledger would
// mean little.
void lay_out(const std::string& root, const Ledger& l) {
  const store::Drive drive{root};
  store::make_directories(drive);
  store::Prices p{};
  p[store::slot::buyprice] = l.buyprice;
  p[store::slot::sellprice] = l.sellprice;
  p[store::slot::balance] = l.balance;
  p[store::slot::fullcount] = static_cast<double>(l.full_records);
  if (!testing_support::unjournaled_dump(p, l.item, drive)) throw std::runtime_error("cannot write the ledger in " + root);
  // The recent history is laid out empty, to agree with its count, which stays zero in the table
  // above. Only the full history is ever given records here.
  testing_support::write_file(store::resolve(drive, store::path::history_file), "");
  if (l.full_records > 0) write_full_history(store::resolve(drive, store::path::full_history_file), l.full_records);
}

// The screens the program shows for `keys`: the one at each wait for a key.
std::vector<console::Screen> model(const Ledger& l, const std::string& keys) {
  testing_support::HeadlessRun run;
  lay_out(run.root(), l);
  // The keys are queued before the run starts. The result holds one screen for each wait, so index
  // k is the screen after k keys and index 0 is the one before any key; redraws() relies on that
  // numbering.
  run.keys().keys(keys);
  run.run();
  return run.keys().waits();
}

// The program on a terminal over a fresh drive C:.
struct Session {
  // Declared before the child on purpose: members are destroyed in reverse order, so the program's
  // handle goes first and its folder is removed only afterwards.
  TempDir dir;
  std::unique_ptr<faults::PtyProgram> child;
  // `watch`: keep what the program writes on a screen too (off for runs that
  // write more than a test would look at).
  explicit Session(const Ledger& l, bool watch = true) {
    lay_out(dir.path(), l);
    faults::Launch launch{binary, environment(dir.path()), ""};
    launch.watch = watch;
    child = std::make_unique<faults::PtyProgram>(launch);
  }
  // Static, so that cat_through() can give cat the same environment without starting the program.
  static std::vector<std::string> environment(const std::string& root) {
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + root, "QUORVANE_DRIVE_C=" + root};
  }
};

// A floating-point duration keeps the fraction; a cast to whole milliseconds would turn 1.7 ms
// into 1.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Bytes as text: printable ASCII as it is, ESC as "\e", others as \xNN.
std::string shown(const std::string& bytes, std::size_t limit) {
  std::string s;
  // The limit counts bytes read, not characters written: one byte can become four characters, as
  // 0x8f becomes "\x8f".
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Without the cast, a byte above 127 would be negative where char is signed, and %02x would
    // print it widened with leading f digits.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    char buf[8];
    if (c == 27) s += "\\e";
    else if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else if (c >= 32 && c < 127) s += static_cast<char>(c);
    else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    }
  }
  if (bytes.size() > limit) s += "...";
  return s;
}

void dump(const std::string& name, const std::string& bytes) {
  if (dump_dir.empty()) return;
  std::ofstream(dump_dir + "/" + name + ".bin", std::ios::binary) << bytes;
}

// Set by check() and turned into exit status 1 by main. A figure over its target is only marked in
// the printed table and does not set it.
bool failed = false;

// Prints the problem and carries on, so one step that does not settle still leaves the later
// sections to run.
void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("!! %s\n", what);
    failed = true;
  }
}

// A pass that changes nothing visible may still move the cursor once.
constexpr std::size_t almost_nothing = 16;

struct Redraw {
  std::string label;
  RedrawBound bound;
  std::string bytes;
};

void print_redraw_header() {
  std::printf("%-50s %6s %7s %7s %6s  %s\n", "redraw", "cells", "bound", "sent", "ratio", "target");
}

// Where cells changed, the limit is twice the bound: for a bound of 40 bytes, 80 is ok and 81 is
// over. Where none changed, the fixed allowance applies instead, because twice a bound of zero
// would forbid even a cursor move. The ratio shows as 0 when there is no bound to divide by.
// Callers that pass empty bytes get the figures without the "sent" line.
void print_redraw(const std::string& label, const RedrawBound& b, std::size_t sent, const std::string& bytes) {
  const bool ok = b.changed_cells == 0 ? sent <= almost_nothing : sent <= 2 * static_cast<std::size_t>(b.bytes);
  const double ratio = b.bytes > 0 ? static_cast<double>(sent) / static_cast<double>(b.bytes) : 0;
  std::printf("%-50s %6d %7ld %7zu %6.2f  %s\n", label.c_str(), b.changed_cells, b.bytes, sent, ratio,
              ok ? "ok" : (b.changed_cells == 0 ? "OVER (nothing changed)" : "OVER (more than twice)"));
  if (!bytes.empty() && bytes.size() <= 120) std::printf("    sent: %s\n", shown(bytes, 120).c_str());
}

// Keys sent at once, then the screen settles. The first step, with no keys,
// is the start.
struct Step {
  std::string label;
  std::string keys;
};

// Runs `steps` on the terminal; the bound of each comes from the same keys on
// the headless console.
std::vector<Redraw> redraws(const Ledger& l, const std::vector<Step>& steps, const std::string& name) {
  std::string all;
  // The headless console runs all keys in one go, and each step then picks its screen by the
  // number of keys sent so far. The menu steps "", "1", "x", "5", "1x" give the indexes 0, 1, 2, 3
  // and 5; the screen at 4, inside the burst, is left out because the terminal is only looked at
  // once it has settled.
  for (const auto& s : steps) all += s.keys;
  const auto screens = model(l, all);
  Session run(l);
  BoundModel bound;
  std::vector<Redraw> out;
  std::size_t keys_done = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].keys.empty()) run.child->send(steps[i].keys);
    // Waiting before the output is taken keeps the bytes of one step from being counted with the
    // next.
    check(run.child->wait_idle(), "the screen did not settle");
    keys_done += steps[i].keys.size();
    // The bound model remembers the last screen and pen, so it must be called exactly once for
    // each step, in order. A missing screen makes at() throw instead of comparing with the wrong
    // one.
    const RedrawBound b = i == 0 ? bound.first(screens.at(0)) : bound.next(screens.at(keys_done));
    out.push_back({steps[i].label, b, run.child->take_output()});
    dump(name + "-" + std::to_string(i), out.back().bytes);
  }
  // Ends the program from the main menu, so each list of steps has to finish there.
  run.child->send("x");
  // When no exit status arrives, -1 stands in for it; WIFEXITED is false for that value, so the
  // check below fails as it should.
  const int status = run.child->wait_exit().value_or(-1);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the program did not end normally on x");
  out.push_back({"end of program (\"x\"), the terminal given back", {}, run.child->take_output()});
  return out;
}

// Every redraw of a run; the last one, the end of program, has no bound.
void print_redraws(const std::vector<Redraw>& rs) {
  // Adding to the index instead of subtracting from the size keeps an empty list from wrapping
  // round to a huge count.
  for (std::size_t i = 0; i + 1 < rs.size(); ++i) print_redraw(rs[i].label, rs[i].bound, rs[i].bytes.size(), rs[i].bytes);
}
void print_end(const std::vector<Redraw>& rs) {
  std::printf("%-50s %6s %7s %7zu\n", rs.back().label.c_str(), "", "", rs.back().bytes.size());
}

void terminal_bytes() {
  std::printf("\n== Terminal bytes per redraw, the screen settling after each step\n");
  std::printf("   bound: bytes of a minimal encoding of the changed cells (see redraw_bound.h);\n");
  std::printf("   target: sent <= 2 x bound, and <= %zu bytes where no cell changes\n\n", almost_nothing);
  print_redraw_header();
  const Ledger menu_ledger;
  const auto menu = redraws(menu_ledger,
                            {{"(a) first full screen (start-up, main menu)", ""},
                             {"(c) buy screen over the main menu (\"1\")", "1"},
                             {"    back to the main menu (buy screen \"x\")", "x"},
                             {"key outside the menu's table (\"5\"): no change", "5"},
                             {"pass \"1\" \"x\" in one burst: no change", "1x"},
                             {"buy screen again (\"1\")", "1"},
                             {"buy screen key outside its table (\"z\"): no change", "z"},
                             {"back to the main menu (\"x\")", "x"}},
                            "menu");
  print_redraws(menu);
  // The terminal's set-up strings (alternate screen, keypad mode, ...) come
  // before the first clear; they show no cell.
  const std::string& first = menu[0].bytes;
  const auto clear = first.find("\x1b[2J");
  if (clear != std::string::npos) {
    // A cursor-home directly before the clear belongs to the redraw, so the count starts there.
    // With the clear at byte 40 and the home at 37, start is 37; if other bytes stand between
    // them, the count starts at the clear itself.
    const std::size_t start = first.rfind("\x1b[H", clear) == clear - 3 ? clear - 3 : clear;
    print_redraw("(a) without the set-up before its clear (" + std::to_string(start) + " B)", menu[0].bound,
                 first.size() - start, "");
  }
  // The two halves were measured with a settle between them, so their bounds are added and the sum
  // of their bytes is held to twice that.
  RedrawBound pass{menu[1].bound.changed_cells + menu[2].bound.changed_cells, menu[1].bound.bytes + menu[2].bound.bytes};
  print_redraw("(b) pass \"1\" then \"x\", settling between (sum)", pass, menu[1].bytes.size() + menu[2].bytes.size(), "");
  print_end(menu);

  Ledger paged;
  // One hundred records fill four pages of 23 and leave 8 over. The pager thus stops after records
  // 23, 46, 69 and 92; the fourth space shows the last 8 with the closing prompt, and the fifth
  // goes back to the main menu.
  paged.full_records = 100;
  const auto pager = redraws(paged,
                             {{"start-up, main menu", ""},
                              {"history view (\"3\")", "3"},
                              {"pager, first page (\"3\")", "3"},
                              {"(d) pager, next page (any key)", " "},
                              {"pager, next page (any key)", " "},
                              {"pager, next page (any key)", " "},
                              {"pager, last records and closing prompt", " "},
                              {"back to the main menu (any key)", " "}},
                             "pager");
  print_redraws(pager);
  print_end(pager);
}

// Each pass opens the buy screen and leaves it again, so any number of passes ends on the main
// menu where it began.
std::string passes(long n) {
  std::string keys;
  for (long i = 0; i < n; ++i) keys += "1x";
  return keys;
}

void key_bursts() {
  const long n = quick ? 1000 : 10000;
  std::printf("\n== Keys in one burst: %ld passes of \"1\" then \"x\" written at once\n", n);
  Session run(Ledger{}, false);
  check(run.child->wait_idle(), "start-up did not settle");
  // Drops the start-up output, so that the bytes counted below are those of the burst alone.
  run.child->take_output();
  const double cpu0 = run.child->cpu_seconds();
  const auto t0 = Clock::now();
  run.child->send(passes(n));
  check(run.child->wait_idle(std::chrono::seconds(120)), "the burst did not settle");
  // The end is the time idle_at() reports and not the moment the wait returned, so that the time
  // spent deciding that the program is idle stays out of the figure.
  const auto t = run.child->idle_at() - t0;
  const double cpu = run.child->cpu_seconds() - cpu0;
  const std::string bytes = run.child->take_output();
  std::printf("time per pass      %8.1f us   (%ld passes in %.1f ms; the program's processor time %.1f us a pass)\n",
              us(t) / static_cast<double>(n), n, ms(t), cpu * 1e6 / static_cast<double>(n));
  std::printf("bytes per pass     %8.3f      (%zu bytes in all; the screen ends as it began: bound 0 cells)\n",
              static_cast<double>(bytes.size()) / static_cast<double>(n), bytes.size());
  if (!bytes.empty() && bytes.size() <= 200) std::printf("    sent: %s\n", shown(bytes, 200).c_str());
  dump("burst", bytes);
}

void pass_memory() {
  // The second number is a total, not an addition: after the first 1000 passes another 9000 are
  // sent to reach 10000.
  const long first = quick ? 100 : 1000, then = quick ? 1000 : 10000;
  std::printf("\n== Resident memory over passes of \"1\" then \"x\" (in bursts)\n");
  Session run(Ledger{}, false);
  check(run.child->wait_idle(), "start-up did not settle");
  const long rss0 = run.child->status_kib("VmRSS");
  run.child->send(passes(first));
  check(run.child->wait_idle(std::chrono::seconds(60)), "the passes did not settle");
  const long rss1 = run.child->status_kib("VmRSS");
  run.child->send(passes(then - first));
  check(run.child->wait_idle(std::chrono::seconds(120)), "the passes did not settle");
  const long rss2 = run.child->status_kib("VmRSS"), hwm = run.child->status_kib("VmHWM");
  std::printf("VmRSS at the first main menu   %6ld KiB\n", rss0);
  std::printf("VmRSS after %5ld passes        %6ld KiB\n", first, rss1);
  std::printf("VmRSS after %5ld passes        %6ld KiB\n", then, rss2);
  // Growth is taken between the two later readings. Memory the program takes once, during the
  // first passes, is already in the first of them, so what is left shows whether each further pass
  // costs memory.
  std::printf("growth from %ld to %ld         %6ld KiB   (target: under 256 KiB) %s\n", first, then, rss2 - rss1,
              rss2 - rss1 < 256 ? "ok" : "OVER");
  std::printf("VmHWM                          %6ld KiB\n", hwm);
}

// Pages through `records` records of the full history: each page drawn and
// settled before the next key (lockstep), or every key sent at once.
void page_through(long records, bool lockstep) {
  Ledger l;
  l.full_records = records;
  Session run(l, false);
  check(run.child->wait_idle(), "start-up did not settle");
  // Opening the history view is not part of the measurement: it settles and its output is dropped
  // before the clock starts at the second "3".
  run.child->send("3");
  check(run.child->wait_idle(), "the history view did not settle");
  run.child->take_output();
  // For 1000 records this is 43 prompts after full pages (989 records); the closing prompt follows
  // the last 11.
  const long prompts = records / 23;  // then the closing prompt
  const double cpu0 = run.child->cpu_seconds();
  const auto t0 = Clock::now();
  if (lockstep) {
    run.child->send("3");
    check(run.child->wait_idle(), "the pager did not settle");
    for (long i = 0; i < prompts; ++i) {
      run.child->send(" ");
      if (!run.child->wait_idle()) {
        check(false, "a page did not settle");
        // Gives up at the first page that stalls. With a million records there are 43478 prompts,
        // and waiting for each to time out would take far too long.
        break;
      }
    }
  } else {
    // The same keys as in lockstep: a "3" and one space for each full page. One space more would
    // answer the closing prompt and bring the main menu's redraw into the figures.
    std::string keys(static_cast<std::size_t>(prompts) + 1, ' ');
    keys[0] = '3';
    run.child->send(keys);
    check(run.child->wait_idle(std::chrono::seconds(300)), "the pager did not settle");
  }
  const auto t = run.child->idle_at() - t0;
  const double cpu = run.child->cpu_seconds() - cpu0;
  // Taken before the next key for the same reason: the redraw of the main menu must not count as
  // pager output.
  const std::size_t bytes = run.child->take_output().size();
  run.child->send(" ");
  check(run.child->wait_idle(), "the main menu did not come back");
  // Read while the program is still running, as its status is gone once it ends. The peak covers
  // its whole life, start-up included.
  const long hwm = run.child->status_kib("VmHWM"), rss = run.child->status_kib("VmRSS");
  const double pages = static_cast<double>(prompts + 1);
  std::printf("%-8ld %-9s %10.1f ms %9.1f us %8.2f us %11zu B %8.0f B  %6ld KiB %6ld KiB  %s\n", records,
              lockstep ? "lockstep" : "burst", ms(t), us(t) / pages, us(t) / static_cast<double>(records), bytes,
              static_cast<double>(bytes) / pages, hwm, rss, hwm < 16 * 1024 ? "ok" : "OVER 16 MiB");
  std::printf("%-8s %-9s %10.1f ms %9.1f us %8.2f us   (the program's processor time)\n", "", "", cpu * 1e3,
              cpu * 1e6 / pages, cpu * 1e6 / static_cast<double>(records));
}

// The baseline for the pager: what the terminal itself costs for the same records when nothing is
// laid out in pages. It divides by the same number of pages as page_through(), so the per-page
// columns can be compared.
void cat_through(long records) {
  TempDir dir;
  const std::string path = dir / "fullhist.txt";
  write_full_history(path, records);
  faults::Launch launch{"/bin/cat", Session::environment(dir.path()), ""};
  launch.args = {path};
  launch.watch = false;
  faults::PtyProgram cat(launch);
  const int status = cat.wait_exit(std::chrono::seconds(300)).value_or(-1);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "cat did not end normally");
  const auto t = cat.last_output() - cat.started();
  const double pages = static_cast<double>(records / 23 + 1);
  std::printf("%-8ld %-9s %10.1f ms %9.1f us %8.2f us %11zu B %8.0f B\n", records, "cat", ms(t), us(t) / pages,
              us(t) / static_cast<double>(records), cat.total_output(), static_cast<double>(cat.total_output()) / pages);
}

void pager_runs() {
  std::printf("\n== The full-history pager: from \"3\" in the history view to the closing prompt\n");
  std::printf("   lockstep: each page drawn before the next key; burst: all keys written at once;\n");
  std::printf("   cat: the same file written to the same terminal by cat. VmHWM: peak resident memory\n");
  std::printf("   (target: under 16 MiB, the same for any size of file)\n\n");
  std::printf("%-8s %-9s %13s %12s %11s %13s %10s  %10s %10s\n", "records", "how", "time", "per page", "per record",
              "sent", "per page", "VmHWM", "VmRSS");
  // The full run's two sizes are a factor of 100 apart, so a peak that depended on the file's
  // length would stand out between the rows.
  const std::vector<long> sizes = quick ? std::vector<long>{1000, 10000} : std::vector<long>{10000, 1000000};
  for (long n : sizes) {
    page_through(n, true);
    page_through(n, false);
    cat_through(n);
  }
}

void start_up() {
  // An odd number of runs leaves one middle value after sorting: of 21 times, index 10 has ten on
  // either side.
  const int runs = quick ? 5 : 21;
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    // A new ledger and a new process for each run; both are gone at the end of the loop body,
    // before the next start.
    Session run(Ledger{});
    check(run.child->wait_idle(), "start-up did not settle");
    t.push_back(ms(run.child->last_output() - run.child->started()));
  }
  std::sort(t.begin(), t.end());
  std::printf("\n== Start to the first main menu drawn (fork to the last byte of the first screen)\n");
  std::printf("median %.2f ms, fastest %.2f ms, slowest %.2f ms (%d starts)\n", t[t.size() / 2], t.front(), t.back(), runs);
}

}  // namespace
}  // namespace bench

// Exit status 2 is a bad command line, 1 a failed check or an exception, 0 neither. An option that
// lacks its value falls through to the usage text, because the branches also require a following
// argument.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      bench::quick = true;
    } else if (a == "--binary" && i + 1 < argc) {
      bench::binary = argv[++i];
    } else if (a == "--dump" && i + 1 < argc) {
      bench::dump_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--binary PATH] [--quick] [--dump DIR]\n", argv[0]);
      return 2;
    }
  }
  // Must come before the first output. A redirected stdout would otherwise be fully buffered, and
  // the lines of a long run would show up only in large blocks.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("quorvane_terminal_bench: %s on an 80x25 pseudo-terminal, TERM=xterm-256color%s\n",
              bench::binary.c_str(), bench::quick ? " (quick: small counts)" : "");
  try {
    bench::terminal_bytes();
    bench::start_up();
    bench::key_bursts();
    bench::pass_memory();
    bench::pager_runs();
  } catch (const std::exception& e) {
    std::printf("!! %s\n", e.what());
    return 1;
  }
  return bench::failed ? 1 : 0;
}
