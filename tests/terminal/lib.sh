# Helpers for tests that drive the program in a real terminal: a tmux pane of
# its own. Source this file from a *_test.sh script:
#
#   source "$(dirname "$0")/lib.sh"
#   drive=$(mktemp -d)
#   qv_start "$1" "$drive"
#   qv_wait_for "MAIN MENU"
#   qv_keys x
#   [[ $(qv_exit_status) == 0 ]]
#
# Every test gets its own tmux server, its socket in a private folder of the
# test's own, so tests can run side by side and never touch the user's own
# tmux sessions. The program there gets a runtime folder and a temporary
# folder in it too (XDG_RUNTIME_DIR, TMPDIR: its ledger lock goes there).
# The server is killed and the folder removed by qv_stop, which runs at exit
# unless the script sets its own EXIT trap (then call qv_stop from it).
#
# Each function returns non-zero on failure and says why on stderr; with
# `set -e` a failed wait ends the test.
#
# QV_TERM, when set before qv_start, is the TERM the program gets
# (xterm-256color unless set): linux for 8 colours, vt100 for none.
# QV_NO_ALTERNATE_SCREEN, when set before qv_start, turns tmux's alternate
# screen off, as on a terminal without one: what the program draws stays on
# the pane after it ends.
# QV_LINGER, when set (to anything) before qv_start, keeps the pane alive
# after the program ends, so qv_pane shows the terminal modes it left behind
# (tmux reports the cursor of a dead pane as hidden).

QV_SERVER_DIR=""
QV_SOCKET=""
QV_SESSION=""
QV_CONF=""
QV_STATUS=""
QV_BINARY=""
QV_DRIVE=""

# tmux on this test's own server, whatever $TMUX says about the terminal the
# tests were started from.
_qv_tmux() {
  env -u TMUX tmux -u -S "$QV_SOCKET" "$@"
}

# _qv_new_server <caller> <binary> <drive_dir>
# Checks the arguments and makes the private folder of a new test server:
# its socket, its tmux configuration, the status file and the program's
# runtime and temporary folders.
_qv_new_server() {
  local caller=$1 binary=$2 drive=$3
  if [[ -z $binary || -z $drive ]]; then
    echo "$caller: usage: $caller <binary> <drive_dir> [cols rows]" >&2
    return 2
  fi
  if [[ ! -x $binary ]]; then
    echo "$caller: $binary is not an executable" >&2
    return 2
  fi
  [[ -n $QV_SOCKET ]] && qv_stop
  QV_BINARY=$binary
  QV_SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qv-test.XXXXXX") || return 1
  mkdir -m 0700 "$QV_SERVER_DIR/run" "$QV_SERVER_DIR/tmp" || return 1
  QV_SOCKET=$QV_SERVER_DIR/tmux
  QV_SESSION="qv"
  QV_CONF=$QV_SERVER_DIR/tmux.conf
  # Set before the program starts, so even a program that ends at once
  # leaves its pane (and exit status) behind.
  cat >"$QV_CONF" <<'EOF'
set -g remain-on-exit on
set -g status off
set -g history-limit 0
set -g escape-time 0
set -g default-terminal xterm-256color
set -g default-shell /bin/sh
EOF
  [[ -z ${QV_NO_ALTERNATE_SCREEN:-} ]] || echo 'set -g alternate-screen off' >>"$QV_CONF"
  if [[ -z $(trap -p EXIT) ]]; then
    trap qv_stop EXIT
  fi
  QV_STATUS=$QV_SERVER_DIR/status
  : >"$QV_STATUS"
}

# What runs the program in the pane: the terminal's settings before and after
# it (for qv_tty_restored), then its exit status, written last. Arguments:
# the binary, the status file, and anything to keep the pane alive afterwards
# (see QV_LINGER). The program ends after Ctrl-C by SIGINT itself, as it
# should, so that a script running it stops too; this shell has a trap of its
# own for it, so that it goes on to write the status down.
# shellcheck disable=SC2016
_qv_runner='trap : INT; stty -g >"$2.before" 2>/dev/null; "$1"; s=$?; stty -g >"$2.after" 2>/dev/null; echo $s >"$2"; [ -z "$3" ] || exec sleep 600'

# qv_start <binary> <drive_dir> [cols rows]
# Starts <binary> in a new detached tmux session, cols x rows (80x25 unless
# given), with QUORVANE_DRIVE_C=<drive_dir> and TERM=$QV_TERM. The pane
# stays after the program ends (remain-on-exit) so qv_exit_status and
# qv_screen still work; the status line is off so the pane is the whole window.
qv_start() {
  local binary=$1 drive=$2 cols=${3:-80} rows=${4:-25}
  _qv_new_server qv_start "$binary" "$drive" || return
  # A small shell waits for the program and writes down its exit status:
  # tmux 3.3 now and then leaves a dead pane unreaped, with no status.
  _qv_tmux -f "$QV_CONF" new-session -d -s "$QV_SESSION" -x "$cols" -y "$rows" \
    env QUORVANE_DRIVE_C="$drive" TERM="${QV_TERM:-xterm-256color}" \
    XDG_RUNTIME_DIR="$QV_SERVER_DIR/run" TMPDIR="$QV_SERVER_DIR/tmp" \
    bash -c "$_qv_runner" qv "$binary" "$QV_STATUS" "${QV_LINGER:-}" || {
    echo "qv_start: tmux could not start $binary" >&2
    return 1
  }
}

# qv_start_in_shell <binary> <drive_dir> [cols rows]
# Like qv_start, but the program runs as a job of an interactive shell with
# job control, typed at its prompt "qv$ " as a user would: Ctrl-Z stops it and
# gives the prompt back, and `qv_type fg; qv_keys Enter` resumes it. (Under
# qv_start the program's process group has no shell to stop for, so a Ctrl-Z
# there cannot stop it.) The program is the job's only process, so the shell
# takes the terminal back only once the program has stopped; the prompt
# writes down the terminal's settings and the exit status once no job is left.
qv_start_in_shell() {
  local binary=$1 drive=$2 cols=${3:-80} rows=${4:-25}
  _qv_new_server qv_start_in_shell "$binary" "$drive" || return
  # shellcheck disable=SC2016
  local at_prompt='qv_s=$?; if [[ -n $qv_ran && -z $(jobs -p) ]]; then stty -g >"$QV_STATUS_FILE.after"; echo $qv_s >"$QV_STATUS_FILE"; qv_ran=; fi'
  _qv_tmux -f "$QV_CONF" new-session -d -s "$QV_SESSION" -x "$cols" -y "$rows" \
    env QUORVANE_DRIVE_C="$drive" TERM="${QV_TERM:-xterm-256color}" PS1='qv$ ' HISTFILE=/dev/null \
    XDG_RUNTIME_DIR="$QV_SERVER_DIR/run" TMPDIR="$QV_SERVER_DIR/tmp" \
    QV_STATUS_FILE="$QV_STATUS" PROMPT_COMMAND="$at_prompt" bash --norc --noprofile -i || {
    echo "qv_start_in_shell: tmux could not start a shell" >&2
    return 1
  }
  qv_wait_for 'qv$' || return
  # shellcheck disable=SC2016
  qv_type "stty -g >\"\$QV_STATUS_FILE.before\"; qv_ran=1; $(printf '%q' "$binary")"
  qv_keys Enter
}

# qv_keys <keys...>
# Sends keys to the program, as tmux send-keys takes them: key names (Enter,
# Escape, Up, F1, C-c, ...) or text; `qv_keys -l text` sends text literally.
# Keys in one call arrive together, so an Escape followed by more keys in the
# same call reads as an Alt combination: send a lone Escape by itself and wait
# for its effect before the next key.
qv_keys() {
  _qv_tmux send-keys -t "$QV_SESSION" "$@"
}

# qv_type <text>
# Types <text> literally (no key names), e.g. qv_type "100.50".
qv_type() {
  _qv_tmux send-keys -t "$QV_SESSION" -l -- "$1"
}

# qv_screen
# Prints the pane as plain text, one line a row.
qv_screen() {
  _qv_tmux capture-pane -p -t "$QV_SESSION"
}

# qv_screen_e
# Prints the pane with its colours and attributes as escape sequences.
qv_screen_e() {
  _qv_tmux capture-pane -p -e -t "$QV_SESSION"
}

# qv_wait_until <timeout_seconds> <what> <command...>
# Runs <command> every 20 ms until it succeeds, up to timeout seconds (a
# decimal fraction is fine, e.g. 0.5). On a timeout says that <what> did not
# happen, prints the screen as it stands to stderr and returns 1.
qv_wait_until() {
  local timeout=$1 what=$2
  shift 2
  local limit
  limit=$(($(date +%s%N) + $(awk -v t="$timeout" 'BEGIN { printf "%d", t * 1000000000 }')))
  until "$@"; do
    if (($(date +%s%N) > limit)); then
      {
        echo "$what (waited ${timeout}s); the screen:"
        qv_screen 2>&1 | sed 's/^/| /'
      } >&2
      return 1
    fi
    sleep 0.02
  done
}

_qv_on_screen() { qv_screen 2>/dev/null | grep -qF -- "$1"; }
_qv_not_on_screen() { ! _qv_on_screen "$1"; }

# qv_style <row> <column>
# Prints how the cell at <row>, <column> (from 1) is drawn, as tmux holds it:
# its foreground and background as SGR numbers (30-37 and 90-97, 40-47 and
# 100-107, 38;5;N and 48;5;N, 39 and 49 for the terminal's own), then "bold"
# and "reverse" when set, e.g. "33 40 bold". Fails for a cell after the last
# one tmux prints on its row (trailing blanks).
qv_style() {
  qv_screen_e | perl -CS -e '
    my ($row, $col) = @ARGV;
    my ($fg, $bg, $bold, $rev) = (39, 49, 0, 0);
    local $/;
    my @lines = split /\n/, <STDIN>, -1;
    for my $r (1 .. $row) {
      my $c = 0;
      for my $piece (split /(\e\[[0-9;:]*[A-Za-z])/, $lines[$r - 1] // "") {
        if ($piece =~ /^\e\[([0-9;:]*)m$/) {
          my @p = split /;/, ($1 eq "" ? "0" : $1);
          while (@p) {
            my $n = shift @p;
            if ($n eq "" || $n == 0) { ($fg, $bg, $bold, $rev) = (39, 49, 0, 0) }
            elsif ($n == 1) { $bold = 1 } elsif ($n == 22) { $bold = 0 }
            elsif ($n == 7) { $rev = 1 } elsif ($n == 27) { $rev = 0 }
            elsif ($n == 38 || $n == 48) { my $v = "$n;" . shift(@p) . ";" . shift(@p); $n == 38 ? ($fg = $v) : ($bg = $v) }
            elsif (($n >= 30 && $n <= 37) || ($n >= 90 && $n <= 97) || $n == 39) { $fg = $n }
            elsif (($n >= 40 && $n <= 47) || ($n >= 100 && $n <= 107) || $n == 49) { $bg = $n }
          }
        } elsif ($piece !~ /^\e/) {
          for my $ch (split //, $piece) {
            $c++;
            if ($r == $row && $c == $col) {
              print join(" ", $fg, $bg, ($bold ? "bold" : ()), ($rev ? "reverse" : ())), "\n";
              exit 0;
            }
          }
        }
      }
    }
    print STDERR "qv_style: row $row has no column $col on the screen\n";
    exit 1;
  ' "$1" "$2"
}

# qv_wait_for <text> [timeout_seconds]
# Waits until <text> (plain text, not a pattern) appears on the pane, looking
# every 20 ms, up to timeout seconds (10 unless given). On a timeout prints
# the screen as it stands to stderr and returns 1.
qv_wait_for() {
  qv_wait_until "${2:-10}" "qv_wait_for: \"$1\" did not appear" _qv_on_screen "$1"
}

# qv_wait_gone <text> [timeout_seconds]
# Waits until <text> is no longer on the pane (10 s unless given); on a
# timeout prints the screen to stderr and returns 1.
qv_wait_gone() {
  qv_wait_until "${2:-10}" "qv_wait_gone: \"$1\" still there, not gone" _qv_not_on_screen "$1"
}

# qv_rows [first [last]]
# Prints rows first to last of the pane (1 to 25 unless given), counted from
# 1, each with its trailing blanks removed.
qv_rows() {
  qv_screen | sed -n "${1:-1},${2:-25}p" | sed 's/ *$//'
}

_qv_rows_are() { [[ $(qv_rows "$1" "$2") == "$3" ]]; }

# qv_wait_rows <first> <last> <text> [timeout_seconds]
# Waits until rows first to last (as qv_rows prints them) are exactly <text>
# (10 s unless given); on a timeout prints what was expected and the screen.
qv_wait_rows() {
  qv_wait_until "${4:-10}" "qv_wait_rows: rows $1-$2 did not become
$3
" _qv_rows_are "$1" "$2" "$3"
}

# qv_expect_rows <first> <last> <text>
# Rows first to last (as qv_rows prints them) must be exactly <text> now;
# otherwise fails the test with what was expected and what is there.
qv_expect_rows() {
  local got
  got=$(qv_rows "$1" "$2")
  [[ $got == "$3" ]] || qv_fail "rows $1-$2: expected
$3
got
$got"
}

# qv_expect_cursor <column> <row>
# The terminal's cursor must stand at <column>, <row> (counted from 1) now.
qv_expect_cursor() {
  local pos
  pos=$(_qv_tmux display-message -p -t "$QV_SESSION" '#{cursor_x},#{cursor_y}')
  [[ $pos == "$(($1 - 1)),$(($2 - 1))" ]] || qv_fail "cursor at $pos (from 0), expected column $1 row $2"
}

# qv_resize <cols> <rows>
# Changes the size of the terminal the program runs in.
qv_resize() {
  _qv_tmux resize-window -t "$QV_SESSION" -x "$1" -y "$2"
}

_qv_has_status() { [[ -s $QV_STATUS ]]; }

# qv_exit_status [timeout_seconds]
# Waits for the program to end (10 s unless given) and prints its exit
# status; a program killed by a signal shows as 128 + the signal number.
# Returns 1, printing nothing on stdout, if it is still running at the timeout.
qv_exit_status() {
  qv_wait_until "${1:-10}" "qv_exit_status: the program did not end" _qv_has_status || return
  cat "$QV_STATUS"
}

# qv_tty_restored
# After the program has ended: whether the terminal's settings (stty -g) are
# the same as before it started. Says what differs on stderr if not.
qv_tty_restored() {
  if [[ ! -s $QV_STATUS.before || ! -s $QV_STATUS.after ]]; then
    echo "qv_tty_restored: no terminal settings recorded (has the program ended?)" >&2
    return 1
  fi
  cmp -s "$QV_STATUS.before" "$QV_STATUS.after" && return 0
  echo "qv_tty_restored: the terminal settings differ: before $(cat "$QV_STATUS.before"), after $(cat "$QV_STATUS.after")" >&2
  return 1
}

# qv_pane <format>
# Prints a tmux format for the pane, e.g. qv_pane '#{alternate_on}'.
qv_pane() {
  _qv_tmux display-message -p -t "$QV_SESSION" "$1"
}

_qv_find_program() {
  local p
  for p in $(pgrep -s "$(qv_pane '#{pane_pid}')" 2>/dev/null); do
    if [[ /proc/$p/exe -ef $1 ]]; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# qv_pid [binary]
# Prints the process id of the program itself (not of the shells around it),
# waiting up to 5 s for it to start. The program is the process in the pane
# that runs <binary>, the one qv_start was given unless named (for a wrapper
# that execs the program).
qv_pid() {
  local binary=${1:-$QV_BINARY}
  qv_wait_until 5 "qv_pid: $binary was not found running" _qv_find_program "$binary" >/dev/null || return
  _qv_find_program "$binary"
}

# qv_cpu_ticks <pid>
# Prints the processor time the process has used so far (user and system),
# in clock ticks.
qv_cpu_ticks() {
  # The fields after the command name, which sits in parentheses.
  local rest f
  rest=$(sed 's/^.*) //' "/proc/$1/stat") || return 1
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12]))
}

_qv_pid_state_is() { [[ $(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) == "$2" ]]; }
_qv_pid_gone() { [[ ! -e /proc/$1 ]] || _qv_pid_state_is "$1" Z; }

# qv_wait_state <pid> <state> [timeout_seconds]
# Waits until the process is in <state> (a letter of /proc/PID/stat: T for
# stopped, S for sleeping), 10 s unless given.
qv_wait_state() {
  qv_wait_until "${3:-10}" "qv_wait_state: process $1 did not reach state $2" _qv_pid_state_is "$1" "$2"
}

# qv_wait_pid_gone <pid> [timeout_seconds]
# Waits until the process has ended (10 s unless given).
qv_wait_pid_gone() {
  qv_wait_until "${2:-10}" "qv_wait_pid_gone: process $1 still running" _qv_pid_gone "$1"
}

# qv_record_output <file>
# From now on appends everything the program sends to the terminal to <file>.
qv_record_output() {
  _qv_tmux pipe-pane -o -t "$QV_SESSION" "cat >>$(printf '%q' "$1")"
}

_qv_size_settled() {  # <file>: the same size twice, 100 ms apart
  local a b
  a=$(stat -c %s "$1") && sleep 0.1 && b=$(stat -c %s "$1") && [[ $a == "$b" ]]
}

# qv_recorded_bytes <file>
# Prints the size of a qv_record_output file once nothing more arrives in it
# (waiting up to 5 s).
qv_recorded_bytes() {
  qv_wait_until 5 "qv_recorded_bytes: $1 still growing" _qv_size_settled "$1" || return
  stat -c %s "$1"
}

# qv_make_drive
# Makes an empty directory for drive C: in QV_DRIVE, removed at exit together
# with the test's tmux server (this sets the EXIT trap).
# qv_write_main <file> <number>...: a main file whose first lines hold the
# numbers given and every other of its 250 lines 0, CR LF as the program writes.
qv_write_main() {
  local file=$1
  shift
  {
    printf '%s\r\n' "$@"
    for _ in $(seq $(($# + 1)) 250); do printf '0\r\n'; done
  } >"$file"
}

qv_make_drive() {
  QV_DRIVE=$(mktemp -d) || return 1
  # shellcheck disable=SC2064
  trap "qv_stop; rm -rf '$QV_DRIVE'" EXIT
}

# qv_fail <message>
# Says what went wrong and shows the screen as it stands (with its colours as
# escape sequences when QV_FAIL_COLOURS is set), then ends the test.
qv_fail() {
  echo "$1" >&2
  if [[ -n ${QV_FAIL_COLOURS:-} ]]; then
    qv_screen_e 2>&1 | cat -v | sed 's/^/| /' >&2
  else
    qv_screen 2>&1 | sed 's/^/| /' >&2
  fi
  exit 1
}

# qv_stop
# Ends the test's tmux server and everything in it (the program gets a
# hang-up). Safe to call more than once.
qv_stop() {
  if [[ -n $QV_SOCKET ]]; then
    _qv_tmux kill-server 2>/dev/null || true
  fi
  [[ -n $QV_SERVER_DIR ]] && rm -rf "$QV_SERVER_DIR"
  QV_SERVER_DIR=""
  QV_SOCKET=""
  QV_SESSION=""
  QV_CONF=""
  QV_STATUS=""
  QV_BINARY=""
}
