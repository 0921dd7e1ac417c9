#!/usr/bin/env bash
# The end of program on a terminal without an alternate screen (TERM=linux,
# tmux's alternate screen off), where what the program drew stays: after "x"
# at the main menu the menu area is blank and the title, tip and status lines
# are kept; after a stray key in the history view its window is blank; the
# cursor is at column 1 of row 2 both times. With TERM=xterm-256color and the
# alternate screen off the rows are the same. And a row whose only change is
# its colour is drawn again, also in a burst of keys.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE

data=$drive/vindar/ostrel
mkdir -p "$data"
printf 'Sold.1.Oak.at.1.each(1gp).Balance:1\r\n' >"$data/history.txt"
qv_write_main "$data/main.txt" 1 2 -5 1
printf 'Oak' >"$data/items.txt"

title="B: Oak at 1 - S: Oak at 2"
tip="Tip: Go to 'C:\\OSTREL\\SPECIFIC' to see individual items."
status="Balance: -5 ; 2.5                                     Quorvane v1.4.13-v1ndar"

blank_rows() { local n; for ((n = 1; n < $1; n++)); do echo; done; }

# The pane stays alive after the program (QV_LINGER), so that tmux writes no
# notice of a dead pane over it.
export QV_NO_ALTERNATE_SCREEN=1 QV_LINGER=1
for term in linux xterm-256color; do
  QV_TERM=$term qv_start "$binary" "$drive"
  qv_wait_for "Quorvane v1.4.13-v1ndar"
  qv_keys x
  [[ $(qv_exit_status) == 0 ]] || qv_fail "TERM=$term: x did not end the program normally"
  qv_expect_rows 1 1 "$title"
  qv_expect_rows 2 23 "$(blank_rows 22)"
  qv_expect_rows 24 25 "$tip
$status"
  if [[ $term == linux ]]; then qv_expect_cursor 1 2; fi
  qv_stop

  QV_TERM=$term qv_start "$binary" "$drive"
  qv_wait_for "Quorvane v1.4.13-v1ndar"
  qv_keys 3
  qv_wait_for "Press x to return to the Menu"
  qv_keys q
  [[ $(qv_exit_status) == 0 ]] || qv_fail "TERM=$term: a stray key in the history view did not end the program normally"
  qv_expect_rows 1 1 "$title"
  qv_expect_rows 2 24 "$(blank_rows 23)"
  qv_expect_rows 25 25 "$status"
  if [[ $term == linux ]]; then qv_expect_cursor 1 2; fi
  qv_stop
done
unset QV_NO_ALTERNATE_SCREEN QV_LINGER

# The buy screen's total in light red, then "x" and "2" in one burst: the sell
# screen's total, the same text on the same row, shows in light green.
qv_start "$binary" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"
qv_keys 1
qv_wait_for "You are buying 0 Oak at 1 each."
qv_screen_e | grep -qF $'The total is: \e[91m0' || QV_FAIL_COLOURS=1 qv_fail "the buy screen's total is not light red"
qv_keys x 2
qv_wait_for "You are selling 0 Oak at 2 each."
qv_screen_e | grep -qF $'The total is: \e[92m0' || QV_FAIL_COLOURS=1 qv_fail "after a burst the sell screen's total is not light green"
qv_keys x x
[[ $(qv_exit_status) == 0 ]] || qv_fail "x x did not end the program"
echo "end of program: rows and cursor on a terminal without an alternate screen; a colour-only change in a burst"
