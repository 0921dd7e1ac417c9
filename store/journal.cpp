// The writing of an action: its declared files, its journal, its changes
// and its commit (journal.h).
#include "store/journal.h"

#include <algorithm>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/history_file.h"
#include "store/journal_layout.h"
#include "store/raw_writers.h"
#include "store/paths.h"

namespace store {

using namespace journal_layout;

Action::~Action() {
  if (state_ == State::begun) fail();
}

Action::Declared* Action::find(Role role, const Item& item) {
  for (Declared& t : targets_)
    if (t.role == role && (role != Role::item_log || t.item == item)) return &t;
  return nullptr;
}

Action::Declared& Action::declared(Role role, const Item& item) {
  Declared* t = find(role, item);
  // Every file an action that began changes was declared and taken: a
  // change to any other is a mistake of the program, never done in silence.
  if (t == nullptr) throw std::logic_error("a change to a file the action did not declare");
  return *t;
}

namespace {

// Whether the folder of `host` is there to take a new file.
bool folder_there(Disk& disk, const std::string& host) {
  struct stat folder;
  return disk.stat(dir_of(host).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

}  // namespace

void Action::declare(Role role, const Item& item, bool replaced) {
  Disk& disk = *drive_.disk;
  if (state_ != State::declaring && state_ != State::refused)
    throw std::logic_error("a file declared after the action began");
  const Item name = role == Role::item_log ? item : Item{};
  if (state_ == State::refused || find(role, name) != nullptr) return;
  Declared t{role, name, replaced, false, 0, resolve(drive_, system_path(role, name))};
  // The one rule: a file that cannot take its change refuses the whole
  // action (see the top of journal.h).
  state_ = State::refused;
  if (t.host.find('\0') != std::string::npos) return;  // a name no file can have
  // A file the last load could not read is never replaced by a table that
  // did not come from it.
  if (replaced && last_load_.unread.count(t.host) != 0) return;
  // A missing item log folder is made again, durably.
  if (role == Role::item_log && !folder_there(disk, t.host)) {
    (void)make_dir(disk, resolve(drive_, path::item_log_root));
    (void)make_dir(disk, resolve(drive_, path::item_log_dir));
  }
  struct stat st;
  if (disk.stat(t.host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || disk.access(t.host.c_str(), W_OK) != 0) return;
    t.size = static_cast<std::uint64_t>(st.st_size);
  } else {
    // A link to nothing, or no folder to make the file in.
    if (disk.lstat(t.host.c_str(), &st) == 0 || !folder_there(disk, t.host)) return;
    t.absent = true;
  }
  state_ = State::declaring;
  targets_.push_back(std::move(t));
}

void Action::appends(Role role, const Item& item) { declare(role, item, false); }

void Action::replaces(Role role) { declare(role, {}, true); }

namespace {

// The journal kept at `host`, open for reading and writing at the end of its
// header, and its header's number; `made` when it had to be made (its name
// then lasts only with an fsync of its folder). A file there that is not
// plainly the ledger's own (a link, another file under a second name, a
// file neither this user's nor the owner's of its folder) makes way for a
// new one, which is the folder owner's as the ledger's files are.
Descriptor open_journal(Disk& disk, const std::string& host, std::uint64_t& number, bool& made) {
  constexpr int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  made = false;
  struct stat folder;
  if (disk.stat(dir_of(host).c_str(), &folder) != 0) return {};
  Descriptor fd = open_file(disk, host.c_str(), flags);
  struct stat st;
  if (!fd && errno != ENOENT) {
    // One that may not be written (or is not a file) goes, when its folder
    // lets it.
    if (disk.unlink(host.c_str()) != 0 && errno != ENOENT) return {};
  } else if (fd) {
    if (disk.fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        (st.st_uid == ::geteuid() || st.st_uid == folder.st_uid)) {
      const Head head = read_head(disk, fd.get());
      // settle_journal() has left any journal idle.
      if (head.version == 2 && head.idle) {
        number = head.number;
        return fd;
      }
    }
    (void)fd.close();
    if (disk.unlink(host.c_str()) != 0) return {};
  }
  fd = open_file(disk, host.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (!fd) return fd;
  if (folder.st_uid != ::geteuid()) (void)disk.fchown(fd.get(), folder.st_uid, folder.st_gid);
  number = 0;
  if (!write_all(disk, fd.get(), idle_header(number))) {
    (void)fd.close();
    (void)disk.unlink(host.c_str());
    return {};
  }
  made = true;
  return fd;
}

}  // namespace

bool Action::begin() {
  if (state_ != State::declaring) return false;
  Disk& disk = *drive_.disk;
  const std::string host = resolve(drive_, path::journal_file);
  // A journal that a failed rollback left behind is undone first.
  if (!settle_journal(drive_, host, nullptr)) return false;
  // One file replaced whole needs no journal: its replacement (a temporary
  // file renamed over it) is all or nothing by itself.
  if (targets_.size() == 1 && targets_.front().replaced) {
    journaled_ = false;
    state_ = State::begun;
    return true;
  }
  bool made = false;
  journal_fd_ = open_journal(disk, host, number_, made);
  if (!journal_fd_) {
    // A folder that takes no new file, though its files may be written: the
    // changes go without a journal, each file on its own.
    if (errno != EACCES && errno != EPERM) return false;
    journaled_ = false;
    state_ = State::begun;
    return true;
  }
  // The records, written over whatever an earlier action left after the
  // header; the header still says idle, so a cut here leaves no action.
  std::uint64_t h = fnv_basis, length = 0;
  std::string out;
  bool ok = true;
  auto flush = [&] {
    h = fnv(h, out.data(), out.size());
    length += out.size();
    ok = ok && write_all(disk, journal_fd_.get(), out);
    out.clear();
  };
  for (Declared& t : targets_) {
    // A plain history of one name is kept whole under its aside name until
    // the commit instead of being copied here: its bytes are written once.
    t.aside = t.replaced && !t.absent && t.role == Role::history && sets_aside(disk, t.host);
    // Whatever stands under the aside name (left by an earlier action) goes
    // before the journal names it, or the history is copied in after all.
    if (t.aside && disk.unlink(aside_path(t.host).c_str()) != 0 && errno != ENOENT) t.aside = false;
    out.push_back(t.absent ? 'N' : t.aside ? 'S' : t.replaced ? 'R' : 'A');
    out.push_back(static_cast<char>(t.role));
    put_number(out, t.item.size(), 2);
    out += t.item;
    if (t.absent || t.aside) continue;
    if (!t.replaced) {
      put_number(out, t.size, 8);
      continue;
    }
    // The old bytes, streamed: the file may be far larger than memory.
    const Descriptor in = open_file(disk, t.host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    ok = ok && in && disk.fstat(in.get(), &st) == 0 && S_ISREG(st.st_mode);
    t.size = ok ? static_cast<std::uint64_t>(st.st_size) : 0;
    put_number(out, t.size, 8);
    flush();
    std::vector<char> buf(ok ? chunk : 0);
    for (std::uint64_t left = t.size; ok && left > 0;) {
      const std::size_t piece = left < chunk ? static_cast<std::size_t>(left) : chunk;
      ok = read_all(disk, in.get(), buf.data(), piece);
      out.assign(buf.data(), ok ? piece : 0);
      flush();
      left -= piece;
    }
  }
  flush();
  records_ = length;
  // Then the header that makes it whole, and one fsync for both (a cut
  // before it may keep the header and lose records: the checksum then
  // fails, and the journal stands for no action, as none has changed a file).
  live_header_ = header(live, ++number_, length, h);
  ok = ok && put_header(disk, host, live_header_, false) && disk.fsync(journal_fd_.get()) == 0;
  if (!ok || (made && !sync_folder(disk, dir_of(host)))) {
    // Nothing has changed yet: the journal only has to say so.
    (void)put_header(disk, host, idle_header(++number_), true);
    (void)journal_fd_.close();
    return false;
  }
  state_ = State::begun;
  return true;
}

bool Action::fail() {
  (void)append_fd_.close();  // the append goes with the action
  (void)journal_fd_.close();
  // Without a journal each file goes on its own: nothing to roll back.
  if (state_ != State::begun || !journaled_) return false;
  state_ = State::failed;
  std::vector<std::string> touched;
  for (const Declared& t : targets_)
    if (t.touched) touched.push_back(t.host);
  // Left for the next begin() or start-up when it cannot be undone now.
  (void)settle_journal(drive_, resolve(drive_, path::journal_file), &touched);
  return false;
}

bool Action::includes(Role role) const {
  for (const Declared& t : targets_)
    if (t.role == role) return true;
  return false;
}

bool Action::open_append(Role role, const Item& item) {
  if (state_ != State::begun) return false;
  if (append_fd_) throw std::logic_error("an append opened while another is open");
  Declared* t = &declared(role, item);
  t->touched = true;
  append_fd_ = open_regular(*drive_.disk, t->host, O_APPEND | (t->absent ? O_CREAT : 0));
  if (append_fd_) {
    if (t->absent) t->named = true;
    return true;
  }
  // Whatever the reason (it changed since it was declared, the disk fails),
  // the action changes no file.
  fail();
  return false;
}

bool Action::add(std::string_view bytes) {
  if (state_ == State::failed) return false;
  if (!append_fd_) return true;
  return write_all(*drive_.disk, append_fd_.get(), bytes) || fail();
}

bool Action::close_append() {
  if (state_ == State::failed) return false;
  if (!append_fd_) return true;
  const bool synced = drive_.disk->fsync(append_fd_.get()) == 0;
  const bool closed = append_fd_.close();
  return (synced && closed) || fail();
}

bool Action::append(Role role, std::string_view bytes, const Item& item) {
  return open_append(role, item) && add(bytes) && close_append();
}

Appender Action::appender(Role role, const Item& item) { return Appender(open_append(role, item) ? this : nullptr); }

Appender::~Appender() {
  if (action_ != nullptr) (void)action_->fail();
}

bool Appender::add(std::string_view bytes) { return action_ != nullptr && action_->add(bytes); }

bool Appender::finish() {
  Action* action = action_;
  action_ = nullptr;
  return action != nullptr && action->close_append();
}

bool Action::empty(Role role) {
  if (role != Role::history) return replace(role, {});
  if (state_ != State::begun) return false;
  Declared* t = &declared(role, {});
  if (!t->absent && holds(*drive_.disk, t->host, {})) return true;
  t->touched = true;
  if (t->aside) {
    // The old history goes under its aside name (one rename, in the
    // journal's folder) and an empty one takes its place; both names last
    // with the commit's fsync of the folder.
    Disk& disk = *drive_.disk;
    struct stat st;
    const std::string aside = aside_path(t->host);
    if (disk.lstat(t->host.c_str(), &st) != 0 || disk.rename(t->host.c_str(), aside.c_str()) != 0) return fail();
    Descriptor fd = open_file(disk, t->host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                              st.st_mode & 0777);
    if (!fd) return fail();
    // The new history is the user's as the old one was.
    (void)take_owner_and_mode(disk, fd.get(), st);
    t->named = true;
    return fd.close() || fail();
  }
  bool remade = false;
  const bool ok = empty_history(drive_, journaled_, remade);
  t->named = t->absent || remade;
  return ok || fail();
}

bool Action::replace(Role role, std::string_view bytes) {
  if (state_ != State::begun) return false;
  Declared* t = &declared(role, {});
  // A file is written only when its bytes change (a trade leaves the item
  // file as it is).
  if (!t->absent && holds(*drive_.disk, t->host, bytes)) return true;
  t->touched = true;
  Disk& disk = *drive_.disk;
  if (!journaled_) return replace_file(disk, t->host, bytes) || fail();
  // Under the journal, which holds its old bytes, a plain file of one name
  // is written where it stands: no temporary file, no rename, and no name
  // for a folder fsync to make last. A file under several names (a link)
  // goes through a temporary file renamed over it, as without a journal, so
  // its other names keep their bytes.
  if (t->absent || plain_file(disk, t->host)) {
    t->named = t->absent;
    return rewrite_file(disk, t->host, bytes) || fail();
  }
  return replace_file(disk, t->host, bytes) || fail();
}

bool Action::commit() {
  // Bytes appended but not yet fsynced would be committed unsure.
  if (append_fd_) throw std::logic_error("a commit while an append is open");
  if (state_ != State::begun) return false;
  if (!journaled_) {
    state_ = State::committed;
    return true;
  }
  Disk& disk = *drive_.disk;
  const std::string host = resolve(drive_, path::journal_file);
  // A name the action made or moved stays once the journal is idle.
  std::vector<std::string> dirs;
  for (const Declared& t : targets_)
    if (t.named && std::find(dirs.begin(), dirs.end(), dir_of(t.host)) == dirs.end()) dirs.push_back(dir_of(t.host));
  for (const std::string& dir : dirs)
    if (!sync_folder(disk, dir)) return fail();
  // The moment the action takes effect: the header says idle, and lasts.
  // When that fails, the header says again what it said (the records are
  // still there), so that the rollback finds them.
  if (!put_header(disk, host, idle_header(number_ + 1), false) || disk.fsync(journal_fd_.get()) != 0) {
    (void)put_header(disk, host, live_header_, false);
    return fail();
  }
  ++number_;
  // The old bytes of a long file need not stay: cut off once the header
  // lasts (the cut itself may be lost: records after an idle header are read
  // by nothing).
  if (records_ > chunk) (void)disk.ftruncate(journal_fd_.get(), static_cast<off_t>(header_size));
  (void)journal_fd_.close();
  state_ = State::committed;
  // The old history kept aside goes now (one left by a crash goes at the
  // next start). Past the commit nothing can be undone any more: a removal
  // refused once (a transient failure) is asked for once again.
  for (const Declared& t : targets_)
    if (t.aside && disk.unlink(aside_path(t.host).c_str()) != 0) (void)disk.unlink(aside_path(t.host).c_str());
  return true;
}

}  // namespace store
