#!/usr/bin/env bash
# Keys as a real terminal sends them, on a terminal whose key sequences curses
# knows (xterm-256color) and on one whose it mostly does not (TERM=linux under
# tmux): every key without a character code (arrows, function keys, Home,
# Insert, Alt combinations) is one key 0 at the main menu, none of its bytes
# read as a choice; Backspace edits a typed line; a typed e acute is its code
# page byte; Escape alone counts at once (in the history view it ends the
# program).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
drive=$(mktemp -d)
trap 'qv_stop; rm -rf "$drive"' EXIT

fail() {
  echo "$1" >&2
  qv_screen | sed 's/^/| /' >&2
  exit 1
}

# Sequences with digits or an "x" in them: a byte of one read as a key would
# open a screen or end the program. Each is sent on its own, so no two merge.
keys=(F5 F12 M-1 M-2 M-x M-X C-Up S-F3 Up Home End PPage NPage IC DC F1 F4 BTab)

for term in xterm-256color linux; do
  QV_TERM=$term qv_start "$binary" "$drive"
  qv_wait_for "Quorvane v1.4.13-v1ndar"
  # Each of these keys runs start-up again, which makes this directory anew.
  rm -rf "$drive/ostrel"
  for k in "${keys[@]}"; do qv_keys "$k"; done

  # Then the item change: had a byte of the keys above been read as a
  # choice, this would land elsewhere.
  qv_keys 4
  qv_wait_for "Enter new item name (No Spaces):"
  qv_type Donx
  qv_keys BSpace
  qv_type "é€"
  qv_keys Enter
  qv_wait_for "B: Doné at 0 - S: Doné at 0"
  [[ $(od -An -c "$drive/vindar/ostrel/items.txt" | tr -s ' ') == " D o n 202" ]] ||
    fail "$term: item file holds $(od -An -c "$drive/vindar/ostrel/items.txt")"
  [[ -d $drive/ostrel/specifics ]] || fail "$term: the keys did not run start-up again"

  # Escape alone, with nothing after it, in the history view.
  qv_keys 3
  qv_wait_for "Press x to return to the Menu"
  qv_keys Escape
  status=$(qv_exit_status 3) || fail "$term: Escape alone was not taken"
  [[ $status == 0 ]] || fail "$term: exit status $status"
  qv_stop
  rm -rf "${drive:?}"/*
done
echo "keys: keys without a code, line editing, a typed e acute, Escape"
