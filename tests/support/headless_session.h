// The whole program on the headless console over a temporary drive C:: script
// keys and typed lines, run, then look at the screens and the files.
#pragma once

#include <string>

#include "console/console.h"
#include "console/headless_console.h"
#include "cycle/menu.h"
#include "session/session.h"
#include "cycle/typed_input.h"
#include "store/file_system.h"
#include "store/ledger_files.h"
#include "support/temp_dir.h"

namespace testing_support {

// Host paths of the data files.
struct DataFiles {
  std::string main, items, history, full_history, log_dir;
};

class HeadlessRun {
 public:
  HeadlessRun() : drive_{dir_.path()}, con_(backend_), typed_source_(con_), typed_(&typed_source_, store::TokenReader::Mode::typed) {
    backend_.record(true);
  }

  console::HeadlessBackend& keys() { return backend_; }
  const std::string& root() const { return dir_.path(); }
  const store::Drive& drive() const { return drive_; }
  store::Drive& drive() { return drive_; }
  DataFiles files() const {
    return {dir_ / "vindar/ostrel/main.txt", dir_ / "vindar/ostrel/items.txt", dir_ / "vindar/ostrel/history.txt",
            dir_ / "vindar/ostrel/fullhist.txt", dir_ / "ostrel/specifics"};
  }

  // Runs start-up and the main cycle until the program ends (or the script
  // runs out); returns the exit status.
  int run() {
    session::Session session{con_, drive_, typed_};
    return cycle::run(session);
  }

  // A value table written as the main file, the rest 0.
  void write_main(std::initializer_list<double> leading) {
    store::Prices p{};
    std::size_t i = 0;
    for (double v : leading) p[i++] = v;
    write_file(files().main, store::main_file_text(p));
  }
  void write_items(const std::string& name) { write_file(files().items, name); }

  // The value table the main file holds now.
  store::Prices saved_prices() const {
    store::Prices p{};
    store::Item ignored;
    store::fileop(p, ignored, drive_);
    return p;
  }

  // The screen at the n-th wait for a key (0-based), and the last one.
  const console::Screen& wait(std::size_t n) const { return backend_.waits().at(n); }
  const console::Screen& last() const { return backend_.last_wait(); }
  const console::Screen& final_screen() const { return con_.screen(); }

 private:
  TempDir dir_;
  store::Drive drive_;
  console::HeadlessBackend backend_;
  console::Console con_;
  cycle::TypedSource typed_source_;
  store::TokenReader typed_;
};

// Row y of a screen as text, trailing blanks removed.
inline std::string row(const console::Screen& s, int y) {
  std::string text;
  for (int x = 1; x <= console::columns; ++x) text.push_back(static_cast<char>(s.at(x, y).ch));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The colours of columns [from, to] of row y, if they are all the same;
// otherwise {-1, -1}.
struct Colours {
  int fg, bg;
  bool operator==(const Colours&) const = default;
};
inline Colours colours(const console::Screen& s, int y, int from, int to) {
  const auto first = s.at(from, y);
  for (int x = from; x <= to; ++x)
    if (s.at(x, y).fg != first.fg || s.at(x, y).bg != first.bg) return {-1, -1};
  return {first.fg, first.bg};
}

}  // namespace testing_support
