#include "console/curses_console.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/charset.h"
#include "console/colour.h"
#include "console/terminal_signals.h"
#include "console/terminfo_strings.h"

namespace console {

namespace {

CursesBackend* g_live = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

void restore_live_backend() {
  if (g_live) g_live->restore();
}

[[noreturn]] void terminate_restoring() {
  restore_live_backend();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

SCREEN* as_screen(void* p) { return static_cast<SCREEN*>(p); }

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The terminal opened anew for writing: an open file of the program's own,
// whose flags no other program changes (one that makes the terminal
// non-blocking would otherwise make curses try its writes again without
// end). Where it cannot be opened anew, a copy of standard output.
int own_terminal_output() {
  const int fd = ::open(("/proc/self/fd/" + std::to_string(STDOUT_FILENO)).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat mine, out;
  if (fd >= 0 && isatty(fd) && fstat(fd, &mine) == 0 && fstat(STDOUT_FILENO, &out) == 0 && mine.st_rdev == out.st_rdev) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (high >= 0) return high;
  } else if (fd >= 0) {
    ::close(fd);
  }
  return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

// Undoes one step of the start unless the start goes through.
class StartStep {
 public:
  template <class Undo>
  explicit StartStep(Undo undo) : undo_(std::move(undo)) {}
  ~StartStep() {
    if (undo_) undo_();
  }
  StartStep(const StartStep&) = delete;
  StartStep& operator=(const StartStep&) = delete;
  void keep() { undo_ = nullptr; }

 private:
  std::function<void()> undo_;
};

// The mouse and focus reports that an earlier program may have left on, off
// in one reset: X10, normal, highlight, button and any-motion tracking, and
// focus. (The encodings send nothing by themselves.)
constexpr const char* reports_off = "\x1b[?9;1000;1001;1002;1003;1004l";

}  // namespace

CursesBackend::CursesBackend() : palette_(0, 0) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  if (g_live) throw std::runtime_error("the terminal is already in use");

  const char* locale_now = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous_locale = locale_now != nullptr ? locale_now : "C";
  choose_terminal_locale();
  StartStep locale_step([previous_locale] { std::setlocale(LC_CTYPE, previous_locale.c_str()); });
  // The modes the shell left, for a crash to put back.
  termios shell_modes{};
  const bool have_modes = tcgetattr(STDIN_FILENO, &shell_modes) == 0;

  // Curses writes to a descriptor of its own on the terminal, so that its
  // start-up can be kept off the terminal once (start_without_flushes).
  const int out_fd = own_terminal_output();
  output_ = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (!output_) {
    const int e = errno;
    if (out_fd >= 0) ::close(out_fd);
    throw std::runtime_error(std::string("cannot set up the terminal: ") + std::strerror(e));
  }
  StartStep output_step([this] {
    std::fclose(output_);
    output_ = nullptr;
  });
  if (!signals::install()) throw std::runtime_error(std::string("cannot set up the terminal: ") + std::strerror(errno));
  StartStep signals_step([] { signals::uninstall(); });

  // The terminal's own size, whatever LINES and COLUMNS say: curses would
  // take them over the size the terminal gives, for the whole run.
  std::vector<std::pair<const char*, std::string>> size_variables;
  for (const char* name : {"LINES", "COLUMNS"}) {
    if (const char* value = std::getenv(name)) size_variables.emplace_back(name, value);
    ::unsetenv(name);
  }
  StartStep size_step([&size_variables] {
    for (const auto& [name, value] : size_variables) ::setenv(name, value.c_str(), 1);
  });
  const char* term = std::getenv("TERM");
  const auto refuse = [term](const char* why) {
    return std::runtime_error(std::string("cannot use this terminal (TERM=") + (term ? term : "") + "): " + why);
  };
  SCREEN* scr = newterm(nullptr, output_, stdin);
  if (!scr) throw refuse("it is unknown or unusable");
  StartStep screen_step([scr] {
    endwin();
    delscreen(scr);
  });
  // Without cursor addressing (TERM=dumb, a printing terminal) curses can
  // only write the cells one after another: no screen at all.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) throw refuse("it cannot move the cursor");
  set_term(scr);
  has_alternate_screen_ = terminfo::has_alternate_screen();
  decoder_ = KeyDecoder(KeyDecoder::mouse_key_of(terminfo::mouse_key()));

  // A terminal that another program left non-blocking gets its blocking
  // back for the run (where curses writes to a copy of standard output, every
  // write the terminal is not ready for would come back at once, and curses
  // try again without end), and its flag at the end.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) nonblocking_[fd] = true;
  }
  StartStep blocking_step([this] { put_back_nonblocking(); });

  if (have_modes) {
    // A crash cannot run curses: it sends these bytes and puts back the
    // shell's modes itself.
    shell_modes_ = shell_modes;
    have_shell_modes_ = true;
    signals::on_crash_restore(terminfo::give_back_bytes(), shell_modes, fileno(output_));
  }
  StartStep crash_step([] { signals::forget_crash_restore(); });

  cbreak();  // keeps ISIG: Ctrl-C and Ctrl-Z still raise their signals
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(escape_delay_ms);
  typeahead(-1);  // we skip renders during a burst of keys ourselves; curses must not stop halfway
  curs_set(1);

  // Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are keys here, not flow control or
  // line editing; Ctrl-\ is a key too, not a signal that would leave the
  // terminal in disarray.
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    t.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
    def_prog_mode();  // curses puts these back after a suspend
  }
  // The program's own modes, for a continue after a stop from outside (the
  // shell has put its own back by then).
  have_program_modes_ = tcgetattr(STDIN_FILENO, &program_modes_) == 0;

  // The colours are the terminal's own sixteen, chosen per cell: no palette
  // entry is ever changed (no init_color), so none is ever reset either.
  if (has_colors() && start_color() == OK) {
    palette_ = Palette(COLORS, COLOR_PAIRS);
    // With colours every cell is drawn with a pair of its own (never pair 0).
    // Pair 0 as the terminal's own colours makes the reset curses sends at
    // the end of each drawing shorter by the two colours it would set again.
    // (Monochrome keeps pair 0 white on black, which is then every cell's.)
    if (palette_.mode() != Palette::Mode::monochrome) use_default_colors();
  }
  for (int i = 0; i < palette_.pair_count(); ++i) {
    const auto& p = palette_.pairs()[i];
    init_pair(p.pair, p.fg, p.bg);
  }
  make_drawing();

  // Black everywhere, the area beyond the 80x25 cells included.
  cchar_t blank;
  const wchar_t space[2] = {L' ', L'\0'};
  setcchar(&blank, space, A_NORMAL, palette_.style(colour::light_grey, colour::black).pair, nullptr);
  wbkgrndset(stdscr, &blank);
  werase(stdscr);
  write_to_terminal(reports_off);
  start_without_flushes();
  signals::chain_resize();

  // Nothing of the start can fail from here on: the backend is live.
  locale_step.keep();
  size_step.keep();
  output_step.keep();
  signals_step.keep();
  screen_step.keep();
  blocking_step.keep();
  crash_step.keep();
  terminal_ = scr;
  active_ = true;
  g_live = this;
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_live_backend);
    at_exit_registered = true;
  }
  g_previous_terminate = std::set_terminate(terminate_restoring);

  on_resize();
}

void CursesBackend::put_back_nonblocking() noexcept {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (!nonblocking_[fd]) continue;
    nonblocking_[fd] = false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
}

// Every byte to the terminal, through the descriptor curses writes to; an
// ending signal meanwhile ends the program from its handler.
void CursesBackend::write_to_terminal(const std::string& bytes) {
  std::fflush(output_);
  signals::output_begins();
  write_all(fileno(output_), bytes);
  signals::output_ends();
}

void CursesBackend::update_terminal() {
  signals::output_begins();
  doupdate();
  std::fflush(output_);
  signals::output_ends();
}

// Until curses has given the terminal back once, it flushes its output after
// every cursor move, so a screen would go out in dozens of small writes (a
// packet each over ssh). So: the set-up and the first clear go out as curses
// sends them, then curses gives the terminal back and takes it again with its
// descriptor on a pipe, so that neither the leaving nor the second entry of
// the alternate screen (nor the palette reset curses sends on its return)
// ever reaches the terminal. From then on every screen is one write.
void CursesBackend::start_without_flushes() {
  wnoutrefresh(stdscr);
  update_terminal();
  const int out_fd = fileno(output_);
  const int terminal = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  int sink[2];
  if (terminal < 0 || pipe2(sink, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (terminal >= 0) ::close(terminal);
    return;  // many writes a screen, but a working terminal
  }
  dup2(sink[1], out_fd);
  endwin();  // its mode changes fail on the pipe: the terminal keeps curses' modes
  wnoutrefresh(stdscr);
  doupdate();
  std::fflush(output_);
  dup3(terminal, out_fd, O_CLOEXEC);
  ::close(terminal);
  ::close(sink[0]);
  ::close(sink[1]);
}

void CursesBackend::make_drawing() {
  drawing_.glyph = terminal_glyphs();
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const CellStyle& s = palette_.style(fg, bg);
      const int i = fg * 8 + bg;
      drawing_.attrs[i] = (s.bold ? A_BOLD : A_NORMAL) | (s.reverse ? A_REVERSE : A_NORMAL);
      drawing_.pair[i] = s.pair;
      drawing_.blank[i] = s.blank;
    }
  }
}

CursesBackend::~CursesBackend() {
  restore();
  if (terminal_) delscreen(as_screen(terminal_));
  terminal_ = nullptr;
  if (output_) std::fclose(output_);
  output_ = nullptr;
  std::set_terminate(g_previous_terminate);
  g_previous_terminate = nullptr;
  if (g_live == this) g_live = nullptr;
}

void CursesBackend::restore() noexcept {
  if (!active_) return;
  active_ = false;
  const int sig = signals::pending();
  if (suspended_) {
    // Given back already, at Ctrl-Z.
    signals::forget_crash_restore();
  } else if (sig != 0 || !signals::in_foreground()) {
    // An ending signal, or the shell owns the terminal: nothing that waits
    // for a terminal that may not read, and no mode of the shell's changed.
    if (have_shell_modes_ && !has_alternate_screen_ && row_shown_.any() && !too_small_) {
      signals::on_crash_restore(
          terminfo::give_back_bytes() + terminfo::cursor_to(cursor_shown_.y - 1, cursor_shown_.x - 1), shell_modes_,
          fileno(output_));
    }
    signals::give_back_now();
  } else {
    // Until the terminal has taken all of it, a signal may still end the
    // program from its handler (endwin waits for the output to drain).
    signals::output_begins();
    endwin();
    std::fflush(output_);
    // Without an alternate screen the cells stay on the terminal: the cursor
    // goes back to where the screen had it, not where curses leaves it.
    if (!has_alternate_screen_ && row_shown_.any() && !too_small_) {
      write_all(fileno(output_), terminfo::cursor_to(cursor_shown_.y - 1, cursor_shown_.x - 1));
    }
    signals::output_ends();
    signals::forget_crash_restore();
  }
  put_back_nonblocking();
  signals::uninstall();
  if (sig != 0) signals::end_with(sig);
}

void CursesBackend::follow_stops() {
  if (signals::take_stop()) suspend();
  if (signals::take_continued()) resume();
}

void CursesBackend::suspend() {
  signals::output_begins();
  endwin();
  std::fflush(output_);
  signals::output_ends();
  signals::forget_crash_restore();
  suspended_ = true;
  signals::stop_now();
  throw_if_signalled();  // a SIGTERM or a hang-up while it was stopped
  resume();
}

void CursesBackend::resume() {
  (void)signals::take_continued();
  // In the background the next read or write stops the program until it is
  // brought back, and that continue comes here again.
  if (!signals::in_foreground()) return;
  if (have_program_modes_) {
    tcsetattr(STDIN_FILENO, TCSANOW, &program_modes_);
    def_prog_mode();
  }
  if (suspended_) {
    // The next drawing enters the alternate screen again.
    suspended_ = false;
  }
  if (have_shell_modes_) signals::on_crash_restore(terminfo::give_back_bytes(), shell_modes_, fileno(output_));
  // Whatever the shell wrote meanwhile goes: every row is drawn again.
  clearok(curscr, TRUE);
  row_shown_.reset();
  notice_shown_ = false;
}

void CursesBackend::close(const Screen& screen) {
  if (active_ && signals::pending() == 0) render(screen);
  restore();
}

void CursesBackend::check() {
  throw_if_signalled();
  follow_stops();
}

void CursesBackend::throw_if_signalled() {
  if (const int sig = signals::pending(); sig != 0) throw ProgramEnd{128 + sig};
}

int CursesBackend::wait_key(const Screen& screen) {
  if (!active_) throw std::logic_error("the terminal has been given back");
  for (;;) {
    throw_if_signalled();
    follow_stops();
    int code = 0;
    switch (read_key(code)) {
      case Event::key:
        if (too_small_) continue;  // keys do nothing while the notice is up
        return code;
      case Event::resize:
        on_resize();
        continue;
      case Event::nothing:
        break;
    }
    render(screen);
    wait_for_input();
  }
}

CursesBackend::Event CursesBackend::read_key(int& code) {
  for (;;) {
    wint_t wch = 0;
    const int rc = wget_wch(stdscr, &wch);
    KeyDecoder::Input input = rc == ERR            ? KeyDecoder::Input::nothing
                              : rc == KEY_CODE_YES ? KeyDecoder::Input::key_code
                                                   : KeyDecoder::Input::character;
    if (input == KeyDecoder::Input::nothing) {
      if (!decoder_.in_sequence()) {
        // The poll said there was input, yet none came: the end of input or a hang-up.
        if (input_ready_) {
          input_ready_ = false;
          pollfd p{STDIN_FILENO, POLLIN, 0};
          if (poll(&p, 1, 0) > 0) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) throw ProgramEnd{129};
            int available = 0;
            if ((p.revents & POLLIN) && ioctl(STDIN_FILENO, FIONREAD, &available) == 0 && available == 0) {
              throw ProgramEnd{0};
            }
          }
        }
        return Event::nothing;
      }
      if (decoder_.waits_for_more()) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, escape_delay_ms) > 0 && (p.revents & POLLIN)) {
          const int again = wget_wch(stdscr, &wch);
          if (again != ERR) {
            input = again == KEY_CODE_YES ? KeyDecoder::Input::key_code : KeyDecoder::Input::character;
          }
        }
      }
    }
    input_ready_ = false;
    // Focus in and out, where the terminal's description names them as keys.
    if (input == KeyDecoder::Input::key_code && wch > KEY_MAX) {
      const char* name = keyname(static_cast<int>(wch));
      if (name != nullptr && (std::strcmp(name, "kxIN") == 0 || std::strcmp(name, "kxOUT") == 0)) continue;
    }
    const auto r = decoder_.feed(input, static_cast<std::uint32_t>(wch));
    switch (r.type) {
      case KeyDecoder::Result::Type::key:
        code = r.code;
        return Event::key;
      case KeyDecoder::Result::Type::resize:
        return Event::resize;
      case KeyDecoder::Result::Type::more:
      case KeyDecoder::Result::Type::report:  // what the terminal reports is no key
      case KeyDecoder::Result::Type::none:
        break;
    }
  }
}

void CursesBackend::wait_for_input() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals::wake_fd(), POLLIN, 0}};
  const int n = poll(fds, 2, -1);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;  // a signal: the caller looks at it
    throw ProgramEnd{129};
  }
  if (fds[1].revents & POLLIN) signals::drain();
  throw_if_signalled();
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw ProgramEnd{129};
  if (fds[0].revents & POLLIN) input_ready_ = true;
}

void CursesBackend::on_resize() {
  too_small_ = COLS < columns || LINES < rows;
  notice_shown_ = false;
  row_shown_.reset();
  werase(stdscr);
}

namespace {

// The notice shown instead of the screen while the terminal is too small: the
// longest wording that fits on one line of it.
std::string size_notice(int cols, int lines) {
  const std::string need = std::to_string(columns) + "x" + std::to_string(rows);
  const std::string now = std::to_string(cols) + "x" + std::to_string(lines);
  const std::string texts[] = {
      "Quorvane needs a terminal of at least " + need + " (this one is " + now + "): please enlarge the window.",
      "Quorvane needs " + need + " (now " + now + "): please enlarge the window.",
      "Needs " + need + " (now " + now + ")",
      "Needs " + need,
  };
  for (const std::string& t : texts) {
    if (static_cast<int>(t.size()) <= cols) return t;
  }
  return need;
}

}  // namespace

void CursesBackend::show_size_notice() {
  const std::string text = size_notice(COLS, LINES);
  werase(stdscr);
  if (LINES > 0 && COLS > 0) {
    const int width = std::min(static_cast<int>(text.size()), std::min(COLS, 160));
    const short pair = palette_.style(colour::light_grey, colour::black).pair;
    cchar_t line[160];
    for (int i = 0; i < width; ++i) {
      const wchar_t ch[2] = {static_cast<wchar_t>(text[i]), L'\0'};
      setcchar(&line[i], ch, A_NORMAL, pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, 0, 0, line, width);
  }
  curs_set(0);
  cursor_hidden_ = true;
  wnoutrefresh(stdscr);
  update_terminal();
  notice_shown_ = true;
}

void CursesBackend::render(const Screen& screen) {
  if (too_small_) {
    if (!notice_shown_) show_size_notice();
    return;
  }
  notice_shown_ = false;
  if (cursor_hidden_) {
    cursor_hidden_ = false;
    curs_set(1);
  }
  // A row that would look the same stays as drawn, even where blanks have
  // another foreground now. A row that changes is drawn whole as it is, so
  // the blanks between words keep the colour of the words around them.
  const RowSet draw = rows_to_draw(shown_, row_shown_, screen.cells);
  cchar_t line[columns];
  for (int y = 0; y < rows; ++y) {
    if (!draw[y]) continue;
    const Cell* row = &screen.cells[static_cast<std::size_t>(y) * columns];
    std::copy(row, row + columns, &shown_[static_cast<std::size_t>(y) * columns]);
    for (int x = 0; x < columns; ++x) {
      const Cell& c = row[x];
      const int style = (c.fg & 15) * 8 + (c.bg & 7);
      const wchar_t ch[2] = {drawing_.blank[style] ? L' ' : drawing_.glyph[c.ch], L'\0'};
      setcchar(&line[x], ch, static_cast<attr_t>(drawing_.attrs[style]), drawing_.pair[style], nullptr);
    }
    mvwadd_wchnstr(stdscr, y, 0, line, columns);
    row_shown_[y] = true;
  }
  cursor_shown_ = {std::clamp(screen.cursor.x, 1, columns), std::clamp(screen.cursor.y, 1, rows)};
  wmove(stdscr, cursor_shown_.y - 1, cursor_shown_.x - 1);
  wnoutrefresh(stdscr);
  update_terminal();
}

}  // namespace console
