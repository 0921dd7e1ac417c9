#include "commands/trade_commands.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "commands/output.h"
#include "commands/status.h"
#include "store/drive_location.h"
#include "store/journal.h"
#include "store/ledger_files.h"
#include "store/ledger_lock.h"
#include "store/paths.h"
#include "store/tokens.h"
#include "store/trade_record.h"

namespace commands {

const char* const trade_usage_text =
    "       quorvane buy|sell [--wait[=SECONDS]] [--json] MONEY QUANTITY\n"
    "       quorvane item [--wait[=SECONDS]] [--json] NAME\n";

namespace {

constexpr int not_done = 1;

const char* const buy_help =
    "Usage: quorvane buy [--wait[=SECONDS]] [--json] MONEY QUANTITY\n"
    "Records a purchase of the current item as the buy screen does: the unit\n"
    "price is MONEY divided by QUANTITY (with QUANTITY 0 nothing is recorded and\n"
    "the buy price stays), the balance drops by the total, and the entry goes\n"
    "to the history and the item's log. Prints the new status line.\n";
const char* const sell_help =
    "Usage: quorvane sell [--wait[=SECONDS]] [--json] MONEY QUANTITY\n"
    "Records a sale of the current item as the sell screen does: the unit price\n"
    "is MONEY divided by QUANTITY (with QUANTITY 0 nothing is recorded and the\n"
    "sell price stays), the balance rises by the total, and the entry goes to\n"
    "the history and the item's log. Prints the new status line.\n";
const char* const item_help =
    "Usage: quorvane item [--wait[=SECONDS]] [--json] NAME\n"
    "Makes NAME the current item as the item change does: one word, cut to 19\n"
    "bytes of code page 437. Prices, balance and history stay. Prints the new\n"
    "status line.\n";
const char* const common_help =
    "Numbers are read as the screens read them (1e3, -2.5, .5; a point, never a\n"
    "comma); a negative number needs no \"--\" before it.\n"
    "  --wait[=SECONDS]  while the ledger is open in another window, wait for it\n"
    "                    instead of refusing; with SECONDS, at most that many\n"
    "                    whole seconds\n"
    "  --json            print the status as status --json does\n"
    "More in quorvane(1).\n";

int failure(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s\n", message.c_str());
  return not_done;
}

// An argument as the typed prompts read it.
class TextSource : public store::Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    const std::size_t n = std::min(cap, text_.size());
    std::memcpy(buf, text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

// The byte ends the input or vanishes from it at a prompt, so an argument
// that holds it would not mean what it shows.
bool hidden_by_reading(unsigned char b) { return b == '\r' || b == 26; }

// The number the money or quantity prompt takes from `arg`, when the prompt
// takes all of it: one number, blanks around it at most.
bool number_from_argument(std::string_view arg, double& value) {
  for (char c : arg)
    if (hidden_by_reading(static_cast<unsigned char>(c))) return false;
  TextSource source(arg);
  store::TokenReader reader(&source);
  std::string rest;
  return reader.read_number(value) && !reader.read_token(rest);
}

// The name the item prompt takes from `arg`, when it takes all of it: one
// token, as code page 437 bytes.
bool name_from_argument(std::string_view arg, store::Item& name) {
  const store::Item bytes = item_from_argument(arg);
  if (bytes.empty()) return false;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (store::is_space(b) || hidden_by_reading(b)) return false;
  }
  name = bytes.substr(0, store::item_limit);
  return true;
}

struct TradeArguments {
  TradeRequest request;
  bool help = false;
  bool json = false;
  bool wait = false;
  bool wait_limited = false;
  unsigned wait_seconds = 0;
  std::string wait_text;
};

// A waiting time: a whole number of seconds, in decimal digits.
bool seconds_from_text(std::string_view text, unsigned& seconds) {
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  const auto r = std::from_chars(text.data(), end, seconds);
  return r.ec == std::errc{} && r.ptr == end;
}

// Options anywhere after the command; "--" ends them. An argument that
// starts with "-" and a digit or a point is a number, not an option.
bool parse(std::string_view command, int count, char** args, TradeArguments& a, std::string& error) {
  std::vector<std::string_view> operands;
  bool options = true;
  for (int i = 1; i < count; ++i) {
    const std::string_view arg = args[i];
    const bool negative_number = arg.size() > 1 && (arg[1] == '.' || (arg[1] >= '0' && arg[1] <= '9'));
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-' && !negative_number) {
      if (arg == "--help") {
        a.help = true;
      } else if (arg == "--json") {
        a.json = true;
      } else if (arg == "--wait") {
        a.wait = true;
        a.wait_limited = false;
      } else if (arg.substr(0, 7) == "--wait=") {
        a.wait = a.wait_limited = true;
        a.wait_text = arg.substr(7);
        if (!seconds_from_text(a.wait_text, a.wait_seconds)) {
          error = std::string(command) + ": --wait takes a whole number of seconds, not '" + a.wait_text + "'";
          return false;
        }
      } else {
        error = std::string(command) + ": unknown option '" + std::string(arg) + "'";
        return false;
      }
    } else {
      operands.push_back(arg);
    }
  }
  if (a.help) return true;

  TradeRequest& r = a.request;
  if (command == "item") {
    r.what = TradeRequest::What::item;
    if (operands.size() != 1) {
      error = operands.empty() ? "item: which name?" : "item: one name only, without spaces";
      return false;
    }
    if (!name_from_argument(operands[0], r.name)) {
      error = "item: '" + std::string(operands[0]) + "' is not a name: one word, without spaces";
      return false;
    }
    return true;
  }
  r.what = command == "buy" ? TradeRequest::What::buy : TradeRequest::What::sell;
  if (operands.size() != 2) {
    error = std::string(command) + (operands.size() < 2 ? ": MONEY and QUANTITY?" : ": only MONEY and QUANTITY");
    return false;
  }
  const char* names[] = {"MONEY", "QUANTITY"};
  double* values[] = {&r.cash, &r.amount};
  for (int i = 0; i < 2; ++i) {
    if (!number_from_argument(operands[i], *values[i])) {
      error = std::string(command) + ": " + names[i] + " '" + std::string(operands[i]) +
              "' is not a number as the prompts read one (2.5, -4, .5, 1e3)";
      return false;
    }
  }
  return true;
}

// The ledger's lock, taken as the program takes it: on the nearest folder of
// the drive that exists, then, once the data folders are made, on the data
// folder. While another window holds it, with --wait, tried again until it is
// free or the limit has passed.
store::LedgerLock::State take_ledger_lock(store::LedgerLock& lock, const store::Drive& drive, const TradeArguments& a) {
  using State = store::LedgerLock::State;
  for (;;) {
    const unsigned seconds = a.wait_limited ? a.wait_seconds : 3600;
    State state = a.wait ? lock.take_waiting(drive, seconds) : lock.take(drive);
    if (state == State::held && !lock.on_data_folder()) {
      store::make_directories(drive);
      state = lock.take(drive);
    }
    if (state != State::busy || a.wait_limited || !a.wait) return state;
  }
}

}  // namespace

bool is_trade_command(std::string_view word) { return word == "buy" || word == "sell" || word == "item"; }

bool carry_out(const store::Drive& drive, const TradeRequest& request, std::string& error) {
  (void)store::recover(drive);  // what a crash left: undone, or removed
  store::make_directories(drive);
  if (request.what == TradeRequest::What::item) {
    // No load comes before it: every file may take the name.
    if (store::change_item(drive, store::LoadReport{}, request.name)) return true;
    error = "cannot write " + store::resolve(drive, store::path::item_file) + "; the item stays as it was";
    return false;
  }
  store::Prices prices{};
  store::Item items;
  const store::LoadReport loaded = store::fileop(prices, items, drive);
  // The screens would go on with a table that did not come from the files; a
  // command has no screen to show that.
  if (!loaded.unread.empty()) {
    error = "cannot read " + *loaded.unread.begin() + "; nothing was recorded";
    return false;
  }
  const store::Deal deal = request.what == TradeRequest::What::buy ? store::Deal::purchase : store::Deal::sale;
  const double price = store::unit_price(request.cash, request.amount, prices[store::price_slot(deal)]);
  const std::string entry = store::apply_trade(deal, request.amount, price, prices, items);
  if (store::record_trade(drive, loaded, entry, prices, items)) return true;
  error = "a write to the ledger in " + drive.root + " failed; the trade was not recorded";
  return false;
}

int run_trade(int count, char** args) {
  const std::string_view command = args[0];
  TradeArguments a;
  std::string error;
  if (!parse(command, count, args, a, error)) return usage_error(error);
  if (a.help) {
    std::fputs(command == "item" ? item_help : command == "buy" ? buy_help : sell_help, stdout);
    std::fputs(common_help, stdout);
    return std::fflush(stdout) == 0 ? done : not_done;
  }

  // The drive as the program finds it: the default one is made when missing.
  const auto root = store::drive_root(error);
  if (!root) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return bad_usage;
  }
  const store::Drive drive{*root};
  store::LedgerLock lock;  // held until the command ends
  const auto taken = take_ledger_lock(lock, drive, a);
  if (taken == store::LedgerLock::State::busy)
    return failure(lock.refusal(*root) + (a.wait ? " still, after " + a.wait_text + " s" : ""));
  // A lock kept on a folder above the data folder (it could not be made) is
  // the ledger's all the same: the command goes on as the program would.
  if (!lock.held()) return failure(lock.refusal(*root));
  if (!carry_out(drive, a.request, error)) return failure(error);

  // The change stands; the status says whether the line reached its reader.
  try {
    Output out(STDOUT_FILENO);
    write_status(read_status(drive), a.json ? Format::json : Format::plain, out);
    out.flush();
  } catch (const WriteFailed& e) {
    return failure(std::string("cannot write to standard output: ") + std::strerror(e.error));
  }
  return done;
}

}  // namespace commands
