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
# Every test gets its own tmux server (tmux -L with a unique socket name), so
# tests can run side by side and never touch the user's own tmux sessions.
# The server is killed by qv_stop, which runs at exit unless the script sets
# its own EXIT trap (then call qv_stop from it).
#
# Each function returns non-zero on failure and says why on stderr; with
# `set -e` a failed wait ends the test.

QV_SOCKET=""
QV_SESSION=""
QV_CONF=""
QV_STATUS=""

# tmux on this test's own server, whatever $TMUX says about the terminal the
# tests were started from.
_qv_tmux() {
  env -u TMUX tmux -u -L "$QV_SOCKET" "$@"
}

# qv_start <binary> <drive_dir> [cols rows]
# Starts <binary> in a new detached tmux session, cols x rows (80x25 unless
# given), with QUORVANE_DRIVE_C=<drive_dir> and TERM=xterm-256color. The pane
# stays after the program ends (remain-on-exit) so qv_exit_status and
# qv_screen still work; the status line is off so the pane is the whole window.
qv_start() {
  local binary=$1 drive=$2 cols=${3:-80} rows=${4:-25}
  if [[ -z $binary || -z $drive ]]; then
    echo "qv_start: usage: qv_start <binary> <drive_dir> [cols rows]" >&2
    return 2
  fi
  if [[ ! -x $binary ]]; then
    echo "qv_start: $binary is not an executable" >&2
    return 2
  fi
  [[ -n $QV_SOCKET ]] && qv_stop
  QV_SOCKET="qv-test-$$-$RANDOM$RANDOM"
  QV_SESSION="qv"
  QV_CONF=$(mktemp "${TMPDIR:-/tmp}/qv-tmux-conf.XXXXXX") || return 1
  # Set before the program starts, so even a program that ends at once
  # leaves its pane (and exit status) behind.
  cat >"$QV_CONF" <<'EOF'
set -g remain-on-exit on
set -g status off
set -g history-limit 0
set -g escape-time 0
set -g default-terminal xterm-256color
EOF
  if [[ -z $(trap -p EXIT) ]]; then
    trap qv_stop EXIT
  fi
  # A small shell waits for the program and writes down its exit status:
  # tmux 3.3 now and then leaves a dead pane unreaped, with no status.
  QV_STATUS=$(mktemp "${TMPDIR:-/tmp}/qv-status.XXXXXX") || return 1
  _qv_tmux -f "$QV_CONF" new-session -d -s "$QV_SESSION" -x "$cols" -y "$rows" \
    env QUORVANE_DRIVE_C="$drive" TERM=xterm-256color \
    bash -c '"$0"; echo $? >"$1"' "$binary" "$QV_STATUS" || {
    echo "qv_start: tmux could not start $binary" >&2
    return 1
  }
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

# qv_wait_for <text> [timeout_seconds]
# Waits until <text> (plain text, not a pattern) appears on the pane, looking
# every 20 ms, up to timeout seconds (10 unless given). On a timeout prints
# the screen as it stands to stderr and returns 1.
qv_wait_for() {
  local want=$1 timeout=${2:-10} start
  start=$(date +%s%N)
  local limit=$((start + timeout * 1000000000))
  while :; do
    if qv_screen 2>/dev/null | grep -qF -- "$want"; then
      return 0
    fi
    if (($(date +%s%N) > limit)); then
      {
        echo "qv_wait_for: \"$want\" did not appear within ${timeout}s; the screen:"
        qv_screen | sed 's/^/| /'
      } >&2
      return 1
    fi
    sleep 0.02
  done
}

# qv_wait_gone <text> [timeout_seconds]
# Waits until <text> is no longer on the pane (10 s unless given); on a
# timeout prints the screen to stderr and returns 1.
qv_wait_gone() {
  local gone=$1 timeout=${2:-10} start
  start=$(date +%s%N)
  local limit=$((start + timeout * 1000000000))
  while qv_screen 2>/dev/null | grep -qF -- "$gone"; do
    if (($(date +%s%N) > limit)); then
      {
        echo "qv_wait_gone: \"$gone\" still there after ${timeout}s; the screen:"
        qv_screen | sed 's/^/| /'
      } >&2
      return 1
    fi
    sleep 0.02
  done
}

# qv_resize <cols> <rows>
# Changes the size of the terminal the program runs in.
qv_resize() {
  _qv_tmux resize-window -t "$QV_SESSION" -x "$1" -y "$2"
}

# qv_exit_status [timeout_seconds]
# Waits for the program to end (10 s unless given) and prints its exit
# status; a program killed by a signal shows as 128 + the signal number.
# Returns 1, printing nothing on stdout, if it is still running at the timeout.
qv_exit_status() {
  local timeout=${1:-10} start
  start=$(date +%s%N)
  local limit=$((start + timeout * 1000000000))
  while [[ ! -s $QV_STATUS ]]; do
    if (($(date +%s%N) > limit)); then
      {
        echo "qv_exit_status: the program is still running after ${timeout}s; the screen:"
        qv_screen | sed 's/^/| /'
      } >&2
      return 1
    fi
    sleep 0.02
  done
  cat "$QV_STATUS"
}

# qv_pid
# Prints the process id of the program itself (not of the shell around it).
qv_pid() {
  local shell_pid
  shell_pid=$(_qv_tmux display-message -p -t "$QV_SESSION" '#{pane_pid}') || return 1
  pgrep -P "$shell_pid" | head -n 1
}

# qv_stop
# Ends the test's tmux server and everything in it (the program gets a
# hang-up). Safe to call more than once.
qv_stop() {
  if [[ -n $QV_SOCKET ]]; then
    _qv_tmux kill-server 2>/dev/null || true
  fi
  [[ -n $QV_CONF ]] && rm -f "$QV_CONF"
  [[ -n $QV_STATUS ]] && rm -f "$QV_STATUS"
  QV_SOCKET=""
  QV_SESSION=""
  QV_CONF=""
  QV_STATUS=""
}
