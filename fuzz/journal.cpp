// The start-up recovery, and the commands' view of what stood before an
// action, over arbitrary journals on a drive held in memory. The input is the
// journal's records; the target adds a correct header (a kept journal's,
// when the input begins with "2", the rest being the records) or the older
// kind's magic and end, so every input reaches the reading of the files it
// names. An input that begins with "!" is taken as the whole journal
// instead, header or end and all, for the journals that were cut short.
//
// The view reads every ledger file as the recovery then puts it back.
// Whatever the journal says, only the ledger's own files may change (the
// main file, the item file, the history, the full history and the item
// logs), nothing outside the drive, and a journal that was settled is gone;
// a second recovery then changes nothing.
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_drive.h"
#include "store/before_action_disk.h"
#include "store/journal.h"

namespace {

constexpr std::string_view magic = "QVJ1";

// The journal's end, written the way the program writes it: 'E', the length
// of all before it and its FNV-1a, both 64-bit little-endian.
std::string with_end(std::string body) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
  const std::uint64_t length = body.size();
  body.push_back('E');
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>((h >> (8 * i)) & 0xff));
  return body;
}

std::uint64_t fnv(std::string_view bytes, std::uint64_t h = 14695981039346656037ull) {
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A kept journal standing for an action, as the program writes it: "QVJ2",
// 'L', its header's number, the records' length and FNV-1a, the header's
// FNV-1a, then the records.
std::string with_header(std::string_view records) {
  std::string out = "QVJ2L";
  put_u64(out, 7);
  put_u64(out, records.size());
  put_u64(out, fnv(records));
  put_u64(out, fnv(out));
  out += records;
  return out;
}

// Every entry below `dir`: its path and what it holds ("d" for a folder,
// "l" and the target for a link, "f" and the bytes for a file).
void walk(const std::string& dir, std::map<std::string, std::string>& out) {
  std::vector<std::string> names;
  if (!fuzz::memory_disk.list_dir(dir.c_str(), names)) return;
  for (const std::string& name : names) {
    const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
    struct stat st;
    if (fuzz::memory_disk.lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[path] = "d";
      walk(path, out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[256];
      const ssize_t n = fuzz::memory_disk.readlink(path.c_str(), target, sizeof target);
      out[path] = "l" + std::string(target, static_cast<std::size_t>(n > 0 ? n : 0));
    } else {
      std::string bytes;
      fuzz::memory_disk.get(path, bytes);
      out[path] = "f" + bytes;
    }
  }
}

std::map<std::string, std::string> everything() {
  std::map<std::string, std::string> all;
  walk("/", all);
  return all;
}

// A file as the view shows it: "f" and its bytes, read in small pieces as a
// reader does, "absent" when it does not open, or "unreadable". Its status, and a
// positioned read through a second descriptor, agree with what is read.
std::string read_through(store::Disk& view, const std::string& path) {
  const int fd = view.open(path.c_str(), O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return "absent";
  std::string bytes;
  char piece[61];
  ssize_t k;
  while ((k = view.read(fd, piece, sizeof piece)) > 0) bytes.append(piece, static_cast<std::size_t>(k));
  if (k < 0) {  // a folder where the journal names a file
    view.close(fd);
    return "unreadable";
  }
  struct stat st;
  FUZZ_CHECK(view.fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == bytes.size(),
             "the view's size of %s is not what it reads", path.c_str());
  const int again = view.reopen(fd);
  FUZZ_CHECK(again >= 0, "the view's %s does not reopen", path.c_str());
  std::string whole(bytes.size() + 1, '\0');
  FUZZ_CHECK(view.pread(again, whole.data(), whole.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                 whole.compare(0, bytes.size(), bytes) == 0,
             "a positioned read of %s differs", path.c_str());
  view.close(again);
  view.close(fd);
  return "f" + bytes;
}

// Whether the program may change `path` when it undoes an action.
bool ledger_file(const std::string& path) {
  const std::string data = fuzz::memory_drive.root + "/vindar/ostrel/";
  for (const char* name : {"main.txt", "items.txt", "history.txt", "fullhist.txt"})
    if (path == data + name) return true;
  const std::string logs = fuzz::memory_drive.root + "/ostrel/specifics/";
  return path.compare(0, logs.size(), logs) == 0 && path.find('/', logs.size()) == std::string::npos;
}

void lay_out_drive() {
  fuzz::memory_disk.clear();
  fuzz::make_memory_drive();
  const std::string data = fuzz::memory_drive.root + "/vindar/ostrel/";
  fuzz::write_file(data + "main.txt", "2.5\r\n3\r\n-13\r\n2\r\n0\r\n0\r\n2\r\n");
  fuzz::write_file(data + "items.txt", "Wood");
  fuzz::write_file(data + "history.txt", "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n");
  fuzz::write_file(data + "fullhist.txt", "\r\nBalance.Reset.to.0gp");
  fuzz::write_file(data + "notes.txt", "the user's own");
  fuzz::write_file(fuzz::memory_drive.root + "/ostrel/specifics/Wood.txt", "Bought.10\r\n");
  fuzz::write_file(fuzz::memory_drive.root + "/keep.txt", "the user's own");
  fuzz::write_file("/outside/keep.txt", "not the ledger's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lay_out_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  lay_out_drive();
  const std::string journal = fuzz::memory_drive.root + "/vindar/ostrel/.quorvane-journal";
  const bool raw = !input.empty() && input.front() == '!';
  const bool kept = !input.empty() && input.front() == '2';
  fuzz::write_file(journal, raw    ? std::string(input.substr(1))
                            : kept ? with_header(input.substr(1))
                                   : with_end(std::string(magic) + std::string(input)));
  const std::size_t open_before = fuzz::memory_disk.open_descriptors();
  const auto before = everything();

  // The commands' view names only the ledger's own files.
  std::vector<store::BeforeAction> files;
  int fd = -1;
  std::string header;
  if (store::read_before_action(fuzz::memory_drive, files, fd, header)) {
    for (const store::BeforeAction& f : files) FUZZ_CHECK(ledger_file(f.host), "the view names %s", f.host.c_str());
    fuzz::memory_disk.close(fd);
    for (const store::BeforeAction& f : files)
      if (f.fd >= 0) fuzz::memory_disk.close(f.fd);
  }
  // Every ledger file read through the view, as the commands read it.
  std::set<std::string> ledger;
  for (const auto& [path, what] : before)
    if (ledger_file(path) && what.front() == 'f') ledger.insert(path);
  for (const store::BeforeAction& f : files) ledger.insert(f.host);
  std::map<std::string, std::string> seen;
  bool unfinished = false;
  {
    store::BeforeActionDisk view(fuzz::memory_drive);
    unfinished = view.unfinished();
    for (const std::string& path : ledger) seen[path] = read_through(view, path);
  }
  FUZZ_CHECK(everything() == before, "reading the journal changed the drive");
  FUZZ_CHECK(fuzz::memory_disk.open_descriptors() == open_before, "the view left a file open");

  const bool settled = store::recover(fuzz::memory_drive);
  const auto after = everything();
  for (const auto& [path, what] : before) {
    if (path == journal || ledger_file(path)) continue;
    const auto it = after.find(path);
    FUZZ_CHECK(it != after.end() && it->second == what, "the recovery changed %s", path.c_str());
  }
  for (const auto& [path, what] : after)
    FUZZ_CHECK(before.count(path) || ledger_file(path), "the recovery made %s", path.c_str());
  // A settled journal is gone, or kept idle.
  if (settled) FUZZ_CHECK(!after.count(journal) || store::idle_journal(after.at(journal).substr(1)), "a settled journal stayed");
  // What the view showed is what the recovery put back. (The program never
  // names a file twice in a journal; for one that does, the view shows the
  // first entry's file.)
  std::map<std::string, int> named;
  for (const store::BeforeAction& f : files) ++named[f.host];
  if (settled && unfinished)
    for (const auto& [path, what] : seen) {
      if (what == "unreadable" || named[path] > 1) continue;
      const auto it = after.find(path);
      FUZZ_CHECK((it == after.end() ? "absent" : it->second) == what, "the view showed %s otherwise", path.c_str());
    }
  FUZZ_CHECK(fuzz::memory_disk.open_descriptors() == open_before, "the recovery left a file open");

  // Undoing is done once: a second recovery finds nothing to do.
  if (settled) {
    FUZZ_CHECK(store::recover(fuzz::memory_drive), "a second recovery failed");
    FUZZ_CHECK(everything() == after, "a second recovery changed the drive");
  }
  return 0;
}
