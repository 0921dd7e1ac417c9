// What stood before an action, read from its journal for the commands,
// which hold no lock and write nothing.
#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/journal_layout.h"
#include "store/paths.h"

namespace store {

using namespace journal_layout;

namespace {

constexpr int reading = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

}  // namespace

bool read_before_action(const Drive& drive, std::vector<BeforeAction>& files, int& journal_fd,
                        std::string& header) {
  Disk& disk = *drive.disk;
  journal_fd = -1;
  files.clear();
  header.clear();
  const std::string host = resolve(drive, path::journal_file);
  Descriptor fd = open_file(disk, host.c_str(), reading);
  if (!fd) return false;
  const Head head = read_head(disk, fd.get());
  // The same file read again from its start (a journal that went and came
  // back in between is another file), and kept open for its old bytes.
  Descriptor again = head.whole ? open_file(disk, host.c_str(), reading) : Descriptor{};
  struct stat first, second;
  const bool same = again && disk.fstat(fd.get(), &first) == 0 && disk.fstat(again.get(), &second) == 0 &&
                    first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  (void)fd.close();
  // Whether the action has ended since the journal was read: a kept
  // journal's header is written again, an older program's journal removed.
  auto ended = [&] {
    struct stat st;
    if (head.version != 2) return disk.fstat(again.get(), &st) != 0 || st.st_nlink == 0;
    std::string now(header_size, '\0');
    return disk.pread(again.get(), now.data(), header_size, 0) != header_size || now != head.header;
  };
  // Listed while the header is still the one read: the records are its own.
  if (!same || !list_files(drive, again.get(), head, files) || (head.version == 2 && ended())) {
    files.clear();
    return false;
  }
  // A history set aside is read from the old file itself, opened now and
  // kept: under its aside name once the action has moved it, else under its
  // own name, which is then still the old one as long as the action has not
  // ended (the aside file goes only after that).
  for (BeforeAction& f : files) {
    if (f.was != BeforeAction::Was::set_aside) continue;
    const std::string aside = aside_path(f.host);
    Descriptor old = open_file(disk, aside.c_str(), reading);
    if (!old) {
      old = open_file(disk, f.host.c_str(), reading);
      struct stat st;
      const bool moved = disk.lstat(aside.c_str(), &st) == 0;
      if (moved) old = open_file(disk, aside.c_str(), reading);
      if (!moved && ended()) old = Descriptor{};
    }
    struct stat st;
    if (!old || disk.fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      for (BeforeAction& g : files)
        if (g.fd >= 0) disk.close(g.fd);
      files.clear();
      return false;
    }
    f.was = BeforeAction::Was::replaced;
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.offset = 0;
    f.fd = old.release();
  }
  journal_fd = again.release();
  header = head.header;
  return true;
}

std::optional<std::string> journal_stamp(const Drive& drive) {
  Disk& disk = *drive.disk;
  const std::string host = resolve(drive, path::journal_file);
  const Descriptor fd = open_file(disk, host.c_str(), reading);
  // No journal, or none that can be reached (a data folder that may not be
  // searched): what the reading finds then is what it says.
  if (!fd) return "none " + std::to_string(errno);
  struct stat st;
  std::string head(header_size, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = disk.read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  if (disk.fstat(fd.get(), &st) != 0) return std::nullopt;
  // A kept journal's header caught while it was being written.
  if (head.starts_with(std::string_view(magic, sizeof magic)) && !parse_header(head)) return std::nullopt;
  return std::to_string(st.st_ino) + ' ' + std::to_string(st.st_size) + ' ' + head;
}

bool idle_journal(std::string_view bytes) {
  const std::optional<Header> head = parse_header(bytes.substr(0, header_size));
  return head && head->state == idle;
}

}  // namespace store
