/*
 * Turns command-line words into one run of a ledger command and an exit status. run() looks the
 * word up in the table, has parse_arguments fill an Arguments, lets the row's check_operands
 * reject bad operands, finds the drive and calls the row's run function. The run functions read
 * through read_steadily or a SteadyFile and write to the one Output that run() owns. Failures
 * travel as exceptions, which run() turns into a line on standard error and a status. Bytes still
 * buffered in Output when one is thrown are not written, so a function whose rows should stand
 * must flush before it throws.
 */
#include "commands/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "commands/check.h"
#include "commands/export.h"
#include "commands/output.h"
#include "commands/readable.h"
#include "commands/report.h"
#include "commands/status.h"
#include "commands/steady.h"
#include "console/cp437.h"
#include "store/drive_location.h"
#include "store/paths.h"

namespace commands {

namespace {

// A ledger that cannot be read: one line, status 1.
struct ReadError {
  std::string message;
};

// The next code point of well-formed UTF-8 at `i`, or -1.
long next_code_point(std::string_view s, std::size_t& i) {
  // Reads before any bounds check, so the caller must pass i < s.size(). The two bytes C3 A9 give
  // c = 3 from the first, then 3 << 6 | 0x29 = 0xE9, and leave i just past them.
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more;
  long c;
  if (b >= 0xC2 && b < 0xE0) {
    more = 1;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    more = 2;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF5) {
    more = 3;
    c = b & 0x07;
  } else {
    // A continuation byte with no lead before it, C0 or C1 (which could only start overlong
    // forms), or F5 and above, which lie beyond U+10FFFF.
    return -1;
  }
  for (; more > 0; --more) {
    if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

}  // namespace

store::Item item_from_argument(std::string_view arg) {
  store::Item item;
  for (std::size_t i = 0; i < arg.size();) {
    const long c = next_code_point(arg, i);
    // One bad sequence drops what was converted so far and takes the whole argument as it came, so
    // a name already typed in code page bytes, such as a lone 82, keeps them.
    if (c < 0) return store::Item(arg);
    // As the item prompt takes a typed character: a C1 control code is no
    // character, one the code page lacks is a '?' of its own.
    if (c >= 0x80 && c < 0xA0) continue;
    const int b = console::unicode_to_cp437(static_cast<char32_t>(c));
    item += b < 0 ? '?' : static_cast<char>(b);
  }
  return item;
}

// The cut comes after the conversion, so the limit counts stored bytes: a character that took two
// bytes in UTF-8 and one in the code page counts once.
store::Item typed_item(std::string_view arg) { return item_from_argument(arg).substr(0, store::item_limit); }

namespace {

// The file to export, as the system names it.
std::string export_path(const Arguments& a) {
  const auto& ops = a.operands;
  const std::string_view what = ops.empty() ? std::string_view() : ops[0];
  if (what == "history" && ops.size() == 1) return std::string(store::path::history_file);
  if (what == "full" && ops.size() == 1) return std::string(store::path::full_history_file);
  if (what == "log" && ops.size() == 2) return store::item_log_path(typed_item(ops[1]));
  // Two operands have returned above, so what is left is either no item or more than one.
  if (what == "log") throw UsageError{ops.size() < 2 ? "export log: which item?" : "export log: one item only"};
  // ops[1] exists here: a lone "history" or "full" has already returned.
  if (what == "history" || what == "full")
    throw UsageError{"export " + std::string(what) + ": unexpected argument '" + std::string(ops[1]) + "'"};
  // Reached with no operands and also with an empty first one.
  if (what.empty()) throw UsageError{"export: history, full or log ITEM?"};
  throw UsageError{"export: unknown file '" + std::string(what) + "'"};
}

void no_operands(const Arguments& a, std::string_view command) {
  if (!a.operands.empty())
    throw UsageError{std::string(command) + ": unexpected argument '" + std::string(a.operands[0]) + "'"};
}

// Called for the UsageError that export_path may throw; run_export works the path out again for
// itself.
void export_operands(const Arguments& a, std::string_view) { (void)export_path(a); }

int run_status(const Arguments& a, const store::Drive& on_disk, Output& out) {
  StatusFigures figures;
  if (!read_steadily(on_disk, [&](const store::Drive& drive) { figures = read_status(drive); }))
    throw ReadError{kept_changing};
  if (!figures.error.empty()) throw ReadError{figures.error};
  // Writing waits until the reading is known to be steady and free of errors, since rows once put
  // out could not be taken back.
  write_status(figures, a.format, out);
  return done;
}

int run_report(const Arguments& a, const store::Drive& on_disk, Output& out) {
  std::string error;
  std::vector<ItemTotals> items;
  if (!read_steadily(on_disk, [&](const store::Drive& drive) {
        // Without this, an error left by one call of the callback could outlive a later call that
        // went well.
        error.clear();
        items = tally_item_logs(drive, error);
      }))
    throw ReadError{kept_changing};
  if (!error.empty()) throw ReadError{error};
  write_report(items, a.format, out);
  return done;
}

int run_export(const Arguments& a, const store::Drive& on_disk, Output& out) {
  const std::string path = export_path(a);
  const std::string host = store::resolve(on_disk, path);
  // operands[0] is there, because export_path throws when there are no operands.
  const bool log = a.operands[0] == "log";
  // One file, streamed: as it stood in one state of the ledger.
  SteadyFile file(on_disk, host);
  if (!file.steady()) throw ReadError{kept_changing};
  store::FileSource& source = file.source();
  if (!source.opened()) {
    // A missing item log is an error, as the item was named by the user; a missing history file
    // passes through the tests below and is exported as one without records.
    if (log && !present(file.disk(), host))
      throw ReadError{"no item log for '" + std::string(a.operands[1]) + "' (" + host + ")"};
    // A file the system has not written yet holds no records.
    const std::string why = unreadable_because(file.disk(), host);
    if (!why.empty()) throw ReadError{cannot_read(host, why)};
    if (present(file.disk(), host)) throw ReadError{cannot_read(host, "cannot be opened")};
  }
  store::TokenReader records(source.opened() ? &source : nullptr);
  // export_records takes the name as a view, so it is kept in a local that lasts until the rows
  // are written.
  std::optional<store::Item> item;
  if (log) item = typed_item(a.operands[1]);
  export_records(records, a.format, out, item);
  // The rows so far stand; the status says they are not all the file holds.
  if (source.read_failed()) {
    // The throw skips the flush in run(), and up to 64 KiB of rows could still be in the buffer.
    out.flush();
    throw ReadError{"a read of " + host + " failed: the export stops short"};
  }
  return done;
}

int run_check(const Arguments& a, const store::Drive& on_disk, Output& out) {
  std::vector<Problem> problems;
  if (!read_steadily(on_disk, [&](const store::Drive& drive) { problems = check_ledger(drive); }))
    throw ReadError{kept_changing};
  write_problems(problems, a.format, out);
  // Problems found share status 1 with a ledger that cannot be read, so a script tells the two
  // apart by standard output.
  return problems.empty() ? done : nothing_to_read;
}

// The commands, in the order of the usage. A new one is a row here and a
// function of the form above.
const Command table[] = {
    {"status", "status [--json]", "Prints the main menu's status line", false, true, no_operands, run_status},
    {"export", "export history|full|log ITEM [--csv|--json]", "Prints one row per record of a file", true, true,
     export_operands, run_export},
    {"report", "report [--csv|--json]", "Prints the profit per item from the item logs", true, true, no_operands,
     run_report},
    {"check", "check [--json]", "Says whether the ledger's files add up", false, true, no_operands, run_check},
};

// The match is exact and case-sensitive; the result points into the static table and is null for
// an unknown word.
const Command* find_command(std::string_view word) {
  for (const Command& c : table)
    if (c.name == word) return &c;
  return nullptr;
}

// Options anywhere after the command; "--" ends them, so an item may start
// with "-". True when --help was asked for.
bool parse_arguments(const Command& command, int count, char** args, Arguments& a) {
  bool options = true, csv = false, json = false, help = false;
  for (int i = 1; i < count; ++i) {
    const std::string_view arg = args[i];
    // Only the first "--" is dropped: in `export log -- -5` the operands are "log" and "-5", and a
    // second "--" would be an operand too.
    if (options && arg == "--") {
      // A lone "-" is too short for an option and becomes an operand.
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--help") {
        help = true;
      } else if (arg == "--json" && command.json) {
        json = true;
      } else if (arg == "--csv" && command.csv) {
        csv = true;
      } else {
        // An option the command does not take ends here as well, such as --csv after `status`.
        throw UsageError{std::string(command.name) + ": unknown option '" + std::string(arg) + "'"};
      }
    } else {
      a.operands.push_back(arg);
    }
  }
  // Help wins over the clash of --csv with --json, but an unknown option has already thrown in the
  // loop.
  if (help) return true;
  if (csv && json) throw UsageError{std::string(command.name) + ": --csv and --json exclude each other"};
  a.format = json ? Format::json : csv ? Format::csv : Format::plain;
  return false;
}

std::string make_usage_text() {
  std::string text;
  for (const Command& c : table) {
    text += "       quorvane ";
    text += c.usage;
    text += '\n';
  }
  return text;
}

}  // namespace

// Filled during static initialisation, so initialisers in other source files cannot count on its
// text.
const std::string usage_text = make_usage_text();

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s\n%s\n", message.c_str(), try_help);
  return bad_usage;
}

bool is_command(std::string_view word) { return find_command(word) != nullptr; }

int run(int count, char** args) {
  // find_command gives null for an unknown word, hence the need for is_command beforehand.
  const Command& command = *find_command(args[0]);
  Output out(STDOUT_FILENO);
  try {
    Arguments a;
    if (parse_arguments(command, count, args, a)) {
      out.put("Usage: quorvane ");
      out.put(command.usage);
      out.put("\n");
      out.put(command.summary);
      out.put("; more in quorvane(1).\n");
      out.flush();
      return done;
    }
    // Every mistake in the arguments is found before the ledger is read.
    command.check_operands(a, command.name);
    std::string error;
    const auto root = store::find_drive_root(error);
    if (!root) throw ReadError{error};
    const int status = command.run(a, store::Drive{*root}, out);
    // Flushed inside the try, so that a failed last write turns a finished command into status 1.
    out.flush();
    return status;
  } catch (const UsageError& e) {
    return usage_error(e.message);
  } catch (const ReadError& e) {
    std::fprintf(stderr, "quorvane: %s\n", e.message.c_str());
    return nothing_to_read;
  } catch (const WriteFailed& e) {
    std::fprintf(stderr, "quorvane: cannot write to standard output: %s\n", std::strerror(e.error));
    return nothing_to_read;
  }
}

}  // namespace commands
