// The journal's layout and its reading, shared by the three parts of the
// journal: the writing of an action (journal.cpp), the recovery at start-up
// and the rollback (journal_recovery.cpp), and the reading of what stood
// before an action for the commands (journal_before_action.cpp). What the
// journal promises is stated once, at the top of journal.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/journal.h"

namespace store::journal_layout {

// The journal's layout, every number little-endian. The journal is kept
// from one action to the next and written over in place:
//   a header of `header_size` bytes: "QVJ2", the state ('L' an action under
//     way: undo me; 'I' idle: no action), a number that grows with every
//     header written (u64), the length of the records (u64) and their
//     FNV-1a (u64), then the FNV-1a of the header's bytes before it (u64)
//   the records, per file: kind ('A' appended to, 'R' replaced, 'N' absent,
//     'S' set aside), role (one byte), name length (u16) and the item name
//     (item logs only), then for 'A' the size before (u64), for 'R' the
//     length of the old bytes (u64) and the bytes, for 'S' (the history set
//     aside) nothing: its old bytes stay in the file under its aside name
//   whatever an earlier, longer action left after them, read by nothing.
// An older program made a journal for each action and removed it at the
// commit: "QVJ1", the records, then 'E', the length of everything before it
// (u64) and its FNV-1a (u64). One left by a crash is still undone, then
// removed.
inline constexpr char magic[4] = {'Q', 'V', 'J', '2'};
inline constexpr char made_and_removed_magic[4] = {'Q', 'V', 'J', '1'};
inline constexpr std::size_t header_size = 37;
inline constexpr std::size_t trailer_size = 17;
inline constexpr std::size_t chunk = 64 * 1024;
inline constexpr std::size_t name_limit = 255;
inline constexpr std::uint64_t fnv_basis = 14695981039346656037ull;
inline constexpr char live = 'L', idle = 'I';

// FNV-1a of `n` bytes at `p`, going on from `h`.
std::uint64_t fnv(std::uint64_t h, const char* p, std::size_t n);
// Little-endian numbers of `bytes` bytes.
void put_number(std::string& out, std::uint64_t v, int bytes);
std::uint64_t get_number(const char* p, int bytes);
// Exactly `n` bytes from `fd`; false when they are not all there.
bool read_all(Disk& disk, int fd, char* buf, std::size_t n);
// A file that is gone, or no longer a file, has nothing left to undo: only a
// failure of the disk itself keeps the journal.
bool nothing_there(int error);
// The folder's entries made lasting; unlike a save's best-effort fsync of its
// folder, the journal must know that it failed.
bool sync_folder(Disk& disk, const std::string& dir);
// Where the history `host` is kept aside while its action is unfinished:
// "." then its name, then ".tmp-before" (a temporary file's name, so one
// left after a commit goes at the next start).
std::string aside_path(const std::string& host);
// Whether `host` is a plain file of one name: a regular file, no link, and
// no second name (one written where it stands changes no other file).
bool plain_file(Disk& disk, const std::string& host);
// Whether the history `host` can be set aside: a plain file of one name, in
// a folder that takes new names (a link, another data file under another
// name, or one in a folder that takes no new file, is copied into the
// journal and emptied where it stands).
bool sets_aside(Disk& disk, const std::string& host);
// The path of a ledger file, as the system writes paths.
std::string system_path(Role role, const Item& item);

// Reads a journal in order, through a buffer.
class JournalReader {
 public:
  JournalReader(Disk& disk, int fd, std::uint64_t body) : disk_(disk), fd_(fd), body_(body), left_(body) {}
  // How far into the journal the next byte lies.
  std::uint64_t position() const { return body_ - left_; }
  bool take(char* out, std::size_t n) {
    if (n > left_) return false;
    left_ -= n;
    return read_all(disk_, fd_, out, n);
  }
  template <class Sink>
  bool stream(std::uint64_t n, Sink&& sink) {
    if (n > left_) return false;
    char buf[chunk];
    while (n > 0) {
      const std::size_t piece = n < chunk ? static_cast<std::size_t>(n) : chunk;
      if (!take(buf, piece) || !sink(std::string_view(buf, piece))) return false;
      n -= piece;
    }
    return true;
  }
  bool at_end() const { return left_ == 0; }

 private:
  Disk& disk_;
  int fd_;
  std::uint64_t body_, left_;
};

// The head of the journal's next file: its kind ('A', 'R', 'N' or 'S') and
// where its role and name put it on the drive.
bool next_file(JournalReader& in, const Drive& drive, char& kind, std::string& host);

// What a journal file is, read from its start.
struct Head {
  // 2: a kept journal; 1: an older program's, removed once settled; 0:
  // neither (not a journal, or one whose header was cut short).
  int version = 0;
  // A whole journal: its action is undone at the next start.
  bool whole = false;
  // A kept journal that stands for no action.
  bool idle = false;
  // The number of its last header (a kept journal's).
  std::uint64_t number = 0;
  // Where its records lie in the file.
  std::uint64_t start = 0, end = 0;
  // A kept journal's header, as it was read.
  std::string header;
};
// The journal open at `fd`, read from where `fd` stands (its start).
Head read_head(Disk& disk, int fd);
// A kept journal's header.
std::string header(char state, std::uint64_t number, std::uint64_t length, std::uint64_t hash);
// The fields of a kept journal's header.
struct Header {
  char state;  // live or idle
  std::uint64_t number, length, hash;
};
// The header in `head`, when it is a kept journal's, whole: its magic, its
// size and its checksum right.
std::optional<Header> parse_header(std::string_view head);
// The header of a kept journal that stands for no action.
std::string idle_header(std::uint64_t number);
// Writes `head` over the header of the journal at `host`, through a
// descriptor of its own; fsynced when `sync`. False when it could not be.
bool put_header(Disk& disk, const std::string& host, std::string_view head, bool sync);
// The files the whole journal open at `fd` (at its start) names, as they
// stood before its action; false when it does not read as a journal.
bool list_files(const Drive& drive, int fd, const Head& head, std::vector<BeforeAction>& files);
// Rolls back (or drops, when it is not whole) the journal at `host`, then
// leaves it idle (an older program's is removed); only the files in `only`
// when it is not null. False when it has to stay as it is.
bool settle_journal(const Drive& drive, const std::string& host, const std::vector<std::string>* only);

}  // namespace store::journal_layout
