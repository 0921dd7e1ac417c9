#include "commands/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "commands/export.h"
#include "commands/item_argument.h"
#include "commands/output.h"
#include "commands/report.h"
#include "commands/status.h"
#include "commands/steady.h"
#include "store/before_action_disk.h"
#include "store/drive_location.h"
#include "store/file_system.h"
#include "store/ledger_files.h"

namespace commands {

const char* const usage_text =
    "       quorvane status [--json]\n"
    "       quorvane export history|full|log ITEM [--csv|--json]\n"
    "       quorvane report [--csv|--json]\n";

namespace {

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s (see quorvane --help)\n", message.c_str());
  return bad_usage;
}

int read_error(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s\n", message.c_str());
  return nothing_to_read;
}

// The item whose log `export log ARG` reads: the name the program keeps of
// the same name typed at the item prompt, its first item_limit bytes.
store::Item log_item(std::string_view arg) { return item_from_argument(arg).substr(0, store::item_limit); }

struct Arguments {
  std::vector<std::string_view> operands;
  Format format = Format::plain;
};

// Options anywhere after the command; "--" ends them, so an item may start
// with "-".
bool parse_arguments(std::string_view command, int count, char** args, Arguments& a, std::string& error) {
  bool options = true, csv = false, json = false;
  for (int i = 1; i < count; ++i) {
    const std::string_view arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--json") {
        json = true;
      } else if (arg == "--csv" && command != "status") {
        csv = true;
      } else {
        error = std::string(command) + ": unknown option '" + std::string(arg) + "'";
        return false;
      }
    } else {
      a.operands.push_back(arg);
    }
  }
  if (csv && json) {
    error = std::string(command) + ": --csv and --json exclude each other";
    return false;
  }
  a.format = json ? Format::json : csv ? Format::csv : Format::plain;
  return true;
}

// The file to export, as the system names it; empty after a usage error.
std::string export_path(const Arguments& a, std::string& error) {
  const auto& ops = a.operands;
  const std::string_view what = ops.empty() ? std::string_view() : ops[0];
  if (what == "history" && ops.size() == 1) return std::string(store::path::history_file);
  if (what == "full" && ops.size() == 1) return std::string(store::path::full_history_file);
  if (what == "log" && ops.size() == 2) return store::item_log_path(log_item(ops[1]));
  if (what == "log") {
    error = ops.size() < 2 ? "export log: which item?" : "export log: one item only";
  } else if (what == "history" || what == "full") {
    error = "export " + std::string(what) + ": unexpected argument '" + std::string(ops[1]) + "'";
  } else if (what.empty()) {
    error = "export: history, full or log ITEM?";
  } else {
    error = "export: unknown file '" + std::string(what) + "'";
  }
  return {};
}

int run_export(const store::Drive& drive, const Arguments& a, const std::string& path, Output& out) {
  const std::string host = store::resolve(drive, path);
  store::FileSource file(*drive.disk, host);
  if (!file.opened()) {
    struct stat st;
    const bool exists = drive.disk->lstat(host.c_str(), &st) == 0;
    if (a.operands[0] == "log") {
      if (!exists) return read_error("no item log for '" + std::string(a.operands[1]) + "' (" + host + ")");
      return read_error("cannot read the item log " + host);
    }
    // A file the system has not written yet holds no records.
    if (exists) return read_error("cannot read " + host);
  }
  store::TokenReader records(file.opened() ? &file : nullptr);
  std::optional<store::Item> item;
  if (a.operands[0] == "log") item = log_item(a.operands[1]);
  export_records(records, a.format, out, item);
  // The rows so far stand; the status says they are not all the file holds.
  if (file.read_failed()) return read_error("a read of " + host + " failed: the export stops short");
  return done;
}

}  // namespace

bool is_command(std::string_view word) { return word == "status" || word == "export" || word == "report"; }

int run(int count, char** args) {
  const std::string_view command = args[0];
  Arguments a;
  std::string error;
  if (!parse_arguments(command, count, args, a, error)) return usage_error(error);
  std::string path;
  if (command == "export") {
    path = export_path(a, error);
    if (path.empty()) return usage_error(error);
  } else if (!a.operands.empty()) {
    return usage_error(std::string(command) + ": unexpected argument '" + std::string(a.operands[0]) + "'");
  }

  const auto root = store::find_drive_root(error);
  if (!root) return read_error(error);
  // Every file of one state: an action under way (or cut short by a crash)
  // shows as before it, as the program's next start would leave it.
  const store::Drive on_disk{*root};
  Output out(STDOUT_FILENO);
  int status_code = done;
  if (command == "status") {
    StatusFigures figures;
    read_steadily(on_disk, [&](const store::Drive& drive) { figures = read_status(drive); });
    write_status(figures, a.format, out);
  } else if (command == "report") {
    std::string unreadable;
    std::vector<ItemTotals> items;
    read_steadily(on_disk, [&](const store::Drive& drive) {
      unreadable.clear();
      items = tally_item_logs(drive, unreadable);
    });
    if (!unreadable.empty()) return read_error("cannot read the item log " + unreadable);
    write_report(items, a.format, out);
  } else {
    // One file, streamed: read once, as it stood before any unfinished action.
    store::BeforeActionDisk before(on_disk);
    status_code = run_export(store::Drive{*root, &before}, a, path, out);
  }
  if (!out.flush()) return read_error(std::string("cannot write to standard output: ") + std::strerror(out.error()));
  return status_code;
}

}  // namespace commands
