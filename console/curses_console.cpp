#include "console/curses_console.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <string>

#include "console/cp437.h"

namespace console {

// ---------------------------------------------------------------------------
// Key decoding

namespace {

constexpr int escape_delay_ms = 25;
constexpr int longest_sequence = 32;  // bytes after ESC [ before we give up on it

KeyDecoder::Result key(int code) { return {KeyDecoder::Result::Type::key, code}; }
KeyDecoder::Result more() { return {KeyDecoder::Result::Type::more, 0}; }
KeyDecoder::Result resize() { return {KeyDecoder::Result::Type::resize, 0}; }
KeyDecoder::Result none() { return {KeyDecoder::Result::Type::none, 0}; }

int character_code(std::uint32_t c) {
  if (c == 127) return 8;  // the Backspace of most terminals
  if (c < 128) return static_cast<int>(c);
  const int b = unicode_to_cp437(static_cast<char32_t>(c));
  return b < 0 ? 0 : b;
}

KeyDecoder::Result function_key(std::uint32_t k) {
  switch (k) {
    case KEY_ENTER:
      return key(13);
    case KEY_BACKSPACE:
      return key(8);
    case KEY_RESIZE:
      return resize();
    default:
      return key(0);
  }
}

}  // namespace

KeyDecoder::Result KeyDecoder::feed(Input input, std::uint32_t value) {
  // A size change can come in the middle of anything; it leaves the sequence as it was.
  if (input == Input::key_code && value == KEY_RESIZE) return resize();
  const bool is_char = input == Input::character;
  switch (state_) {
    case State::idle:
      if (input == Input::nothing) return none();
      if (!is_char) return function_key(value);
      if (value == 27) {
        state_ = State::escape;
        return more();
      }
      return key(character_code(value));

    case State::escape:
      // Curses has waited its escape delay before giving the Escape: nothing
      // at once means the Escape key itself.
      if (input == Input::nothing) {
        state_ = State::idle;
        return key(27);
      }
      if (is_char && value == '[') {
        state_ = State::csi;
        sequence_length_ = 0;
        return more();
      }
      if (is_char && value == 'O') {
        state_ = State::ss3;
        return more();
      }
      // An Alt combination: the Escape and the one key after it.
      state_ = State::idle;
      return key(0);

    case State::csi:
      // ESC [, parameter and intermediate bytes 0x20-0x3F, one final byte 0x40-0x7E.
      if (is_char && value >= 0x20 && value <= 0x3F && ++sequence_length_ <= longest_sequence) return more();
      if (is_char && value == 27) {
        state_ = State::escape;  // a broken sequence, and a new one starts
        return key(0);
      }
      state_ = State::idle;
      return key(0);

    case State::ss3:
      state_ = State::idle;
      return key(0);
  }
  return none();
}

// ---------------------------------------------------------------------------
// Colours

Palette::Palette(int colours, int pairs) {
  const int usable = pairs - 1;  // pair 0 is the terminal's default colours: never used
  if (colours >= 16 && usable >= 128) {
    mode_ = Mode::colour16;
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const auto p = static_cast<short>(1 + pair_count_);
        pairs_[pair_count_++] = {p, ansi[fg], ansi[bg]};
        styles_[fg * 8 + bg] = {p, false, false, false};
      }
    }
    return;
  }

  if (colours >= 8 && usable >= 56) {
    mode_ = Mode::colour8;
    std::array<short, 64> pair_of{};  // by base foreground * 8 + background; 0 for none
    auto make = [&](int f, int b) {
      const auto p = static_cast<short>(1 + pair_count_);
      pairs_[pair_count_++] = {p, ansi[f], ansi[b]};
      pair_of[f * 8 + b] = p;
    };
    for (int f = 0; f < 8; ++f) {
      for (int b = 0; b < 8; ++b) {
        if (f != b) make(f, b);
      }
    }
    // A colour on itself is only visible bright (bold). With 64 pairs one of
    // these does not fit beside the reserved pair 0; the least used goes last.
    for (int c : {0, 7, 1, 4, 2, 3, 5, 6}) {
      if (pair_count_ < usable) make(c, c);
    }
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const int base = fg & 7;
        const bool bright = fg >= 8;
        const int other = bg == 7 ? 0 : 7;  // a visible foreground on this background
        CellStyle& s = styles_[fg * 8 + bg];
        if (base != bg) {
          s = {pair_of[base * 8 + bg], bright, false, false};
        } else if (!bright) {
          s = {pair_of[other * 8 + bg], false, false, true};  // invisible text: a blank
        } else if (pair_of[base * 8 + bg] != 0) {
          s = {pair_of[base * 8 + bg], true, false, false};
        } else {
          s = {pair_of[other * 8 + bg], true, false, false};  // the nearest that fits
        }
      }
    }
    return;
  }

  mode_ = Mode::monochrome;
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      styles_[fg * 8 + bg] = {0, fg >= 8, bg != 0, fg == bg};
    }
  }
}

// ---------------------------------------------------------------------------
// Signals

namespace {

volatile std::sig_atomic_t g_signal = 0;  // the first of SIGINT, SIGTERM, SIGHUP to arrive
int g_wake_write = -1;                    // write end of the self-pipe
CursesBackend* g_live = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

struct SavedSignals {
  struct sigaction interrupt, terminate, hangup, stop, winch;
};
SavedSignals g_saved;
struct sigaction g_curses_winch;  // the handler curses put on SIGWINCH

void wake() {
  if (g_wake_write >= 0) {
    const char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_wake_write, &b, 1);
  }
}

extern "C" void on_end_signal(int sig) {
  const int saved_errno = errno;
  if (g_signal == 0) g_signal = sig;
  wake();
  errno = saved_errno;
}

extern "C" void on_winch(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (g_curses_winch.sa_flags & SA_SIGINFO) {
    if (g_curses_winch.sa_sigaction) g_curses_winch.sa_sigaction(sig, info, context);
  } else if (g_curses_winch.sa_handler != SIG_DFL && g_curses_winch.sa_handler != SIG_IGN) {
    g_curses_winch.sa_handler(sig);
  }
  wake();
  errno = saved_errno;
}

void install_end_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal ends the wait
  sigaction(SIGINT, &sa, &g_saved.interrupt);
  sigaction(SIGTERM, &sa, &g_saved.terminate);
  sigaction(SIGHUP, &sa, &g_saved.hangup);
  sigaction(SIGTSTP, nullptr, &g_saved.stop);
  sigaction(SIGWINCH, nullptr, &g_saved.winch);
}

// Curses puts its own handler on SIGWINCH (it makes KEY_RESIZE); ours runs it
// and then wakes the wait, so a size change is never missed between a read
// and the poll.
void chain_winch_handler() {
  if (sigaction(SIGWINCH, nullptr, &g_curses_winch) != 0) return;
  const bool curses_has_one = (g_curses_winch.sa_flags & SA_SIGINFO)
                                  ? g_curses_winch.sa_sigaction != nullptr
                                  : (g_curses_winch.sa_handler != SIG_DFL && g_curses_winch.sa_handler != SIG_IGN);
  if (!curses_has_one) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_winch;
  sa.sa_mask = g_curses_winch.sa_mask;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGWINCH, &sa, nullptr);
}

void put_back_handlers() {
  sigaction(SIGINT, &g_saved.interrupt, nullptr);
  sigaction(SIGTERM, &g_saved.terminate, nullptr);
  sigaction(SIGHUP, &g_saved.hangup, nullptr);
  sigaction(SIGTSTP, &g_saved.stop, nullptr);
  sigaction(SIGWINCH, &g_saved.winch, nullptr);
}

void restore_live_backend() {
  if (g_live) g_live->restore();
}

[[noreturn]] void terminate_restoring() {
  restore_live_backend();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

bool codeset_is_utf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// What to show for byte `b` when the locale cannot show its glyph in one column.
wchar_t plain_glyph(unsigned char b) {
  if (b == 0xB3 || b == 0xBA) return L'|';
  if (b == 0xC4 || b == 0xCD) return L'-';
  if (b >= 0xB4 && b <= 0xDA) return L'+';
  if ((b >= 0xB0 && b <= 0xB2) || (b >= 0xDB && b <= 0xDF)) return L'#';
  if (b == 0xFF) return L' ';
  return L'?';
}

}  // namespace

// ---------------------------------------------------------------------------
// The backend

namespace {

SCREEN* as_screen(void* p) { return static_cast<SCREEN*>(p); }

// Whether cell `b` would look on the terminal as `a` does: the same cell, or
// blanks on the same background, whose foregrounds do not show. (The console
// gives blanks the colour of the last clear, for text written there later.)
bool is_blank(const Cell& c) { return c.ch == ' ' || c.ch == 0; }
bool looks_alike(const Cell& a, const Cell& b) { return a == b || (is_blank(a) && is_blank(b) && a.bg == b.bg); }

struct Drawing {
  std::array<wchar_t, 256> glyph{};
  std::array<attr_t, 16 * 8> attrs{};
  std::array<short, 16 * 8> pair{};
  std::array<bool, 16 * 8> blank{};
};
Drawing g_drawing;  // filled when the backend starts, for its palette and locale

}  // namespace

CursesBackend::CursesBackend() : palette_(0, 0) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  if (g_live) throw std::runtime_error("the terminal is already in use");

  std::setlocale(LC_CTYPE, "");
  if (!codeset_is_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");

  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot set up the terminal: ") + std::strerror(errno));
  }
  wake_fd_ = fds[0];
  g_wake_write = fds[1];
  g_signal = 0;
  install_end_handlers();

  auto refuse = [&](SCREEN* started, const char* why) {
    if (started) {
      endwin();
      delscreen(started);
    }
    put_back_handlers();
    ::close(fds[0]);
    ::close(fds[1]);
    g_wake_write = -1;
    wake_fd_ = -1;
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use this terminal (TERM=") + (term ? term : "") + "): " + why);
  };
  SCREEN* scr = newterm(nullptr, stdout, stdin);
  if (!scr) refuse(nullptr, "it is unknown or unusable");
  // Without cursor addressing (TERM=dumb, a printing terminal) curses can
  // only write the cells one after another: no screen at all.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) refuse(scr, "it cannot move the cursor");
  terminal_ = scr;
  set_term(scr);
  active_ = true;
  g_live = this;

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

  const bool wide_ok = codeset_is_utf8();
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<wchar_t>(cp437_to_unicode(static_cast<unsigned char>(b)));
    if (b == 0) {
      g_drawing.glyph[b] = L' ';
    } else if (b >= 0x20 && b < 0x7F) {
      g_drawing.glyph[b] = u;
    } else {
      g_drawing.glyph[b] = (wide_ok && wcwidth(u) == 1) ? u : plain_glyph(static_cast<unsigned char>(b));
    }
  }
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const CellStyle& s = palette_.style(fg, bg);
      const int i = fg * 8 + bg;
      g_drawing.attrs[i] = (s.bold ? A_BOLD : A_NORMAL) | (s.reverse ? A_REVERSE : A_NORMAL);
      g_drawing.pair[i] = s.pair;
      g_drawing.blank[i] = s.blank;
    }
  }

  // Black everywhere, the area beyond the 80x25 cells included.
  cchar_t blank;
  const wchar_t space[2] = {L' ', L'\0'};
  setcchar(&blank, space, A_NORMAL, palette_.style(7, 0).pair, nullptr);
  wbkgrndset(stdscr, &blank);
  werase(stdscr);
  // Until curses has given the terminal back once, it flushes its output
  // after every cursor move, so a screen goes out in dozens of small writes
  // (a packet each over ssh). Giving it back and taking it again at once, with
  // nothing drawn yet, makes every later screen one write, for about 110 bytes
  // of terminal set-up sent twice at start-up.
  endwin();
  refresh();

  chain_winch_handler();

  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_live_backend);
    at_exit_registered = true;
  }
  g_previous_terminate = std::set_terminate(terminate_restoring);

  on_resize();
}

CursesBackend::~CursesBackend() {
  restore();
  if (terminal_) delscreen(as_screen(terminal_));
  terminal_ = nullptr;
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (g_wake_write >= 0) ::close(g_wake_write);
  wake_fd_ = -1;
  g_wake_write = -1;
  std::set_terminate(g_previous_terminate);
  g_previous_terminate = nullptr;
  if (g_live == this) g_live = nullptr;
}

void CursesBackend::restore() noexcept {
  if (!active_) return;
  active_ = false;
  endwin();
  put_back_handlers();
}

void CursesBackend::throw_if_signalled() {
  switch (g_signal) {
    case SIGINT:
      throw ProgramEnd{130};
    case SIGTERM:
      throw ProgramEnd{143};
    case SIGHUP:
      throw ProgramEnd{129};
    default:
      break;
  }
}

int CursesBackend::wait_key(const Screen& screen) {
  if (!active_) throw std::logic_error("the terminal has been given back");
  for (;;) {
    throw_if_signalled();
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
    const auto r = decoder_.feed(input, static_cast<std::uint32_t>(wch));
    switch (r.type) {
      case KeyDecoder::Result::Type::key:
        code = r.code;
        return Event::key;
      case KeyDecoder::Result::Type::resize:
        return Event::resize;
      case KeyDecoder::Result::Type::more:
      case KeyDecoder::Result::Type::none:
        break;
    }
  }
}

void CursesBackend::wait_for_input() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int n = poll(fds, 2, -1);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;  // a signal: the caller looks at it
    throw ProgramEnd{129};
  }
  if (fds[1].revents & POLLIN) {
    char buf[64];
    while (::read(wake_fd_, buf, sizeof buf) > 0) {
    }
  }
  throw_if_signalled();
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw ProgramEnd{129};
  if (fds[0].revents & POLLIN) input_ready_ = true;
}

void CursesBackend::on_resize() {
  too_small_ = COLS < columns || LINES < rows;
  notice_shown_ = false;
  row_shown_.fill(false);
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
    const short pair = palette_.style(7, 0).pair;
    cchar_t line[160];
    for (int i = 0; i < width; ++i) {
      const wchar_t ch[2] = {static_cast<wchar_t>(text[i]), L'\0'};
      setcchar(&line[i], ch, A_NORMAL, pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, 0, 0, line, width);
  }
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
  notice_shown_ = true;
}

void CursesBackend::render(const Screen& screen) {
  if (too_small_) {
    if (!notice_shown_) show_size_notice();
    return;
  }
  if (notice_shown_) {
    notice_shown_ = false;
    curs_set(1);
  }
  cchar_t line[columns];
  for (int y = 0; y < rows; ++y) {
    const Cell* row = &screen.cells[static_cast<std::size_t>(y) * columns];
    Cell* shown = &shown_[static_cast<std::size_t>(y) * columns];
    // A row that would look the same stays as drawn, even where blanks have
    // another foreground now. A row that changes is drawn whole as it is, so
    // the blanks between words keep the colour of the words around them.
    if (row_shown_[y] && std::equal(shown, shown + columns, row, looks_alike)) continue;
    std::copy(row, row + columns, shown);
    for (int x = 0; x < columns; ++x) {
      const Cell& c = row[x];
      const int style = (c.fg & 15) * 8 + (c.bg & 7);
      const wchar_t ch[2] = {g_drawing.blank[style] ? L' ' : g_drawing.glyph[c.ch], L'\0'};
      setcchar(&line[x], ch, g_drawing.attrs[style], g_drawing.pair[style], nullptr);
    }
    mvwadd_wchnstr(stdscr, y, 0, line, columns);
    row_shown_[y] = true;
  }
  const int cx = std::clamp(screen.cursor.x, 1, columns);
  const int cy = std::clamp(screen.cursor.y, 1, rows);
  wmove(stdscr, cy - 1, cx - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace console
