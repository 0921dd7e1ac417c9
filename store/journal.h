// The rollback journal: every action that changes ledger files changes them
// all or none of them, whatever moment the program dies or the power fails.
//
// What is promised. The journal ".quorvane-journal" in the data folder is
// kept from one action to the next; between actions its header says it is
// idle. An action names the files it will change, then:
//   1. begin(): the journal receives, over whatever an earlier action left
//      in it, what undoes the action (for each file to be appended to, its
//      size before; for each file to be replaced or emptied, its old bytes,
//      streamed; for the history emptied by a copy or a reset, only that it
//      is set aside, since its old bytes stay in the file itself; "absent"
//      for a file that does not exist yet), then a header that says "undo
//      me" with the records' length and checksum. No ledger file has
//      changed yet.
//   2. the changes, each fsynced: appends; replacements written where the
//      file stands (the journal holds the old bytes), or for a file under
//      several names (a link) through a temporary file renamed over it; the
//      history set aside: renamed to ".history.txt.tmp-before" in the data
//      folder (one atomic rename, its old bytes written nowhere again) and an
//      empty history made in its place. A history that is a link or another
//      data file under another name is emptied where it stands instead, its
//      old bytes in the journal. A file whose bytes would not change is not
//      written.
//   3. commit(): the folders in which the action made or moved a name are
//      fsynced, then the journal's header is written again to say idle, and
//      fsynced: that is the one moment the action takes effect. The history
//      set aside is removed after it.
//
// The flushes, and what each is for (a trade on a ledger in use: 5; an item
// change: 2; a copy with its reset: 5; a start that makes nothing: 0):
//   - the journal's fsync: the undoing lasts before any ledger file changes.
//     A cut before it may keep the new header and lose some records: their
//     checksum fails, and the journal stands for no action, as none has
//     changed a file. The first action on a drive makes the journal, and
//     fsyncs the data folder too, once, for its name;
//   - one fsync per file changed (the history, the item log, the main file
//     or the item file when its bytes change, the full history once for all
//     the records of a copy and its reset): its new bytes last before the
//     journal says idle. The empty history made in place of one set aside
//     has no bytes: only its name;
//   - one fsync of each folder in which a name was made or moved (a new item
//     log; the history set aside and made again; a file made or renamed in
//     the data folder): the names last before the journal says idle;
//   - the commit's fsync of the journal: the action has taken effect. The
//     aside history's removal after it needs none: left by a crash, it is a
//     temporary file the next start removes.
// An action that replaces one file whole and nothing else (the item change)
// writes no journal: the rename is all or nothing by itself (the temporary
// file's fsync, the folder's).
//
// Hence at any moment a journal whose header says "undo me" over records
// that match its checksum means just that: the files it names are cut back
// to their sizes, removed when they were absent, written again from its
// bytes (when they differ from them: where they stand for a plain file,
// which needs no room beyond its old bytes, else through a temporary file
// renamed over the file), or, for the history set aside, given back its name
// when the aside file is there (when it is not, the action never reached the
// rename, since the aside file goes only after the commit, and one left by an
// earlier action goes before the journal is written). Any other journal
// stands for no action. Undoing is idempotent (cut to a size, remove, write
// whole, rename back), and the header says idle only once the undoing is
// fsynced, so a crash while undoing is undone again at the next start. A
// journal that cannot be marked idle then (a disk that takes no byte more)
// is removed instead; a journal written by an older program, which made one
// for each action and removed it at the commit, is undone the same way, then
// removed. Files are named in the journal by what they are (main, items,
// history, full history, the log of an item name) and found again through
// resolve() on the drive, never by a stored host path: a planted journal can
// touch only the ledger's own files. A journal file that is not plainly the
// user's own (a link, a file under a second name, another owner's) is
// replaced by a new one before it is written.
//
// One rule for a file that cannot take its change. When a file that an
// action must change cannot take it (a pipe or a folder in its place, a file
// that may not be written, a missing folder, a file the last load could not
// read), the action changes no file, whatever way the file refuses: the
// values stay in memory and the program goes on as after any failed write,
// as on a write-protected drive. A missing item log folder is made again
// instead.
//
// A failed write in the running program rolls the action back at once from
// the journal (only the files already touched) and removes it; if the
// rollback fails too, the journal stays for the next begin() or start-up.
// When the journal itself cannot be written on a disk that fails (full, an
// I/O error), the action changes no file: an unjournaled action on such a
// disk would be the very half-done action the journal exists to prevent. The
// values in memory go on as after any failed write. A data folder that takes
// no new file while its files may be written (replace_file then writes in
// place) gets its changes without a journal, each file on its own as the
// failure rules say: there all-or-nothing is not promised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/file_system.h"
#include "store/ledger.h"

namespace store {

// What a ledger file is for; its path follows from it (and from the item name
// for an item log).
enum class Role : char { main = 'm', items = 'i', history = 'h', full_history = 'f', item_log = 'l' };


class Action;

// A streamed append to one file of an action (Action::appender()): add()
// each piece, then finish(), which fsyncs the file. An appender that goes
// unfinished fails its action, which is rolled back; while one is open the
// action cannot commit. False (empty) when the file did not open.
class Appender {
 public:
  Appender(Appender&& other) noexcept : action_(other.action_) { other.action_ = nullptr; }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  Appender& operator=(Appender&&) = delete;
  ~Appender();
  explicit operator bool() const { return action_ != nullptr; }
  bool add(std::string_view bytes);
  bool finish();

 private:
  friend class Action;
  explicit Appender(Action* action) : action_(action) {}
  Action* action_;
};

class Action {
 public:
  // `last_load` is the report of the load that the action's table came from
  // (empty for an action that follows no load); a file it names is never
  // replaced.
  Action(const Drive& drive, LoadReport last_load) : drive_(drive), last_load_(std::move(last_load)) {}
  ~Action();  // an action begun and neither committed nor failed is rolled back
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  // Before begin(): the files the action will change. When one of them
  // cannot take its change (a directory, a pipe, a dangling link, a missing
  // folder, a name no file can have, a file that may not be written, a file
  // the last load could not read), the action is refused: begin() gives
  // false and no file changes. A missing item log folder is made first.
  void appends(Role role, const Item& item = {});
  void replaces(Role role);

  // Writes the journal; false when it could not, and then nothing changes.
  [[nodiscard]] bool begin();

  bool includes(Role role) const;

  // The changes. Any failure (a full disk, an I/O error, a file that no
  // longer opens) rolls the action back at once, and every later change and
  // the commit then do nothing and give false. A change to a file the action
  // did not declare, a declaration after begin(), a second append opened
  // while one is open and a commit() while an append is open are mistakes of
  // the program: they throw std::logic_error, and the action, never
  // committed, is rolled back when it goes.
  bool append(Role role, std::string_view bytes, const Item& item = {});
  // Appends in pieces, through the appender of the file.
  Appender appender(Role role, const Item& item = {});
  bool replace(Role role, std::string_view bytes);
  // Leaves the file empty (empty_history for the history); declared with
  // replaces().
  bool empty(Role role);
  bool commit();

  bool failed() const { return state_ == State::failed; }

 private:
  // A file the action declared it will change, and how to undo that.
  struct Declared {
    Role role;
    Item item;
    bool replaced;  // else appended to
    bool absent;
    std::uint64_t size;  // appended to: the size before
    std::string host;
    bool touched = false;
    bool named = false;  // the action made or moved a name in its folder
    bool aside = false;  // the history, kept under its aside name until the commit
  };
  friend class Appender;
  bool open_append(Role role, const Item& item);
  bool add(std::string_view bytes);
  bool close_append();
  Declared* find(Role role, const Item& item);
  Declared& declared(Role role, const Item& item);
  void declare(Role role, const Item& item, bool replaced);
  bool fail();

  const Drive& drive_;
  const LoadReport last_load_;
  std::vector<Declared> targets_;
  // Declaring its files; refused (a declared file cannot take its change);
  // begun; failed (rolled back); committed.
  enum class State { declaring, refused, begun, failed, committed };
  State state_ = State::declaring;
  bool journaled_ = true;
  Descriptor journal_fd_;  // the journal, while the action is under way
  std::uint64_t number_ = 0;  // the number of its last header
  std::uint64_t records_ = 0;  // the length of its records
  std::string live_header_;  // its header while the action is under way
  Descriptor append_fd_;  // the streamed append, while it is open
};

// At start-up, under the ledger lock and before the first load: a whole
// journal is rolled back and removed, an incomplete one removed, and the
// save's temporary files left in the data folder by a crash are removed
// (the history set aside too, unless its journal has to stay). Nothing else
// is touched. False when a journal had to stay.
bool recover(const Drive& drive);

// A file as a whole journal says it stood before its action: absent, shorter
// (appended to since: its size before), or replaced since (its old bytes,
// `size` of them at `offset` in the journal).
struct BeforeAction {
  enum class Was { absent, shorter, replaced, set_aside };
  std::string host;
  Was was;
  std::uint64_t size;
  std::uint64_t offset;
  // A history set aside: its old bytes are read at `offset` through this
  // descriptor of the old history itself, not through the journal's.
  int fd = -1;
};

// For readers that may not undo an action (they hold no lock and write
// nothing): the files a whole journal on the drive names, `journal_fd` open
// on it, through which its old bytes are read, and `header`, the kept
// journal's header they were read under (empty for an older program's
// journal, whose old bytes stay readable even once it is removed). A kept
// journal's old bytes stay while its header is that one or the idle one
// that follows it. False, with no descriptor, when there is no whole
// journal.
bool read_before_action(const Drive& drive, std::vector<BeforeAction>& files, int& journal_fd,
                        std::string& header);

// For readers that hold no lock: the journal's mark, which changes whenever
// an action begins or ends (its header is written, or the file made or
// removed). Two marks alike around a reading mean no action began or ended
// while it went on. Empty when no mark can be taken now (a header caught
// while it is written, a journal that opens but does not read).
std::optional<std::string> journal_stamp(const Drive& drive);

// Whether the bytes of a journal file stand for no action: a journal kept,
// idle, for the next action.
bool idle_journal(std::string_view bytes);

}  // namespace store
