#!/usr/bin/env bash
# Keys as a real terminal sends them, on a terminal whose key sequences curses
# knows (xterm-256color) and on one whose it mostly does not (TERM=linux under
# tmux): every key without a character code (arrows, function keys, Home,
# Insert, Alt combinations) is one key 0 at the main menu, none of its bytes
# read as a choice; Backspace edits a typed line; a typed e acute is its code
# page byte; Escape alone counts at once (in the history view it ends the
# program); a burst of keys is drawn once, not key by key.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE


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
  # "€" has no byte in code page 437: it stays in the name as "?".
  qv_wait_for "B: Doné? at 0 - S: Doné? at 0"
  [[ $(od -An -c "$drive/vindar/ostrel/items.txt" | tr -s ' ') == " D o n 202 ?" ]] ||
    qv_fail "$term: item file holds $(od -An -c "$drive/vindar/ostrel/items.txt")"
  [[ -d $drive/ostrel/specifics ]] || qv_fail "$term: the keys did not run start-up again"

  # Escape alone, with nothing after it, in the history view.
  qv_keys 3
  qv_wait_for "Press x to return to the Menu"
  qv_keys Escape
  status=$(qv_exit_status 3) || qv_fail "$term: Escape alone was not taken"
  [[ $status == 0 ]] || qv_fail "$term: exit status $status"
  qv_stop
  rm -rf "${drive:?}"/*
done

# A burst of keys that arrive together (pasted) is drawn once, when it has
# been read: no repaint for each screen on the way.
qv_start "$binary" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"
log=$drive/output
qv_record_output "$log"
qv_keys 1
qv_wait_for "You are buying 0  at 0 each."
qv_keys x
qv_wait_gone "You are buying"
trip=$(qv_recorded_bytes "$log")  # the buy screen and the main menu, once each
qv_type "$(printf '1x%.0s' $(seq 1 100))1"
qv_wait_for "You are buying 0  at 0 each."
burst=$(($(qv_recorded_bytes "$log") - trip))
((burst < 2 * trip)) || qv_fail "100 trips to the buy screen typed at once sent $burst bytes; one trip sends $trip"
qv_keys x
qv_wait_for "3. History / Manage"
qv_keys x
[[ $(qv_exit_status) == 0 ]] || qv_fail "exit status after the burst"
echo "keys: keys without a code, line editing, a typed e acute, Escape, a burst"
