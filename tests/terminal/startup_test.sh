#!/usr/bin/env bash
# The first start in a real terminal: the main menu as the headless console
# draws it, with its colours, then "x" ends the program with status 0 and
# nothing saved.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
drive=$(mktemp -d)
trap 'qv_stop; rm -rf "$drive"' EXIT

qv_start "$binary" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"

screen=$(qv_screen)
expect_row() {  # <row> <text>
  local got
  got=$(sed -n "${1}p" <<<"$screen" | sed 's/ *$//')
  if [[ $got != "$2" ]]; then
    echo "row $1: expected '$2', got '$got'" >&2
    printf '%s\n' "$screen" >&2
    exit 1
  fi
}
expect_row 1 "B:  at 0 - S:  at 0"
expect_row 2 "1. Buy"
expect_row 3 "2. Sell"
expect_row 4 "3. History / Manage"
expect_row 5 "4. Change Item"
expect_row 6 "<. Reset History and Balance"
expect_row 7 ">. Reset Everything or Install Core"
expect_row 8 "x. Exit"
for r in $(seq 9 23); do expect_row "$r" ""; done
expect_row 24 "Tip: Go to 'C:\\OSTREL\\SPECIFIC' to see individual items."
expect_row 25 "Balance: 0 ; Change the Sell Price                    Quorvane v1.4.13-v1ndar"

# Colours are explicit: black on light grey, the prices in bright yellow, the
# balance red, the version number light blue, the menu white on black.
coloured=$(qv_screen_e)
grep -qF $'\e[30m\e[47mB:  at \e[93m0' <<<"$coloured" || { echo "title line colours" >&2; cat -v <<<"$coloured" >&2; exit 1; }
grep -qF $'\e[97m\e[40m1. Buy' <<<"$coloured" || { echo "menu colours" >&2; exit 1; }
grep -qF $'Balance: \e[31m0' <<<"$coloured" || { echo "balance colour" >&2; exit 1; }
grep -qF $'\e[94m4.13' <<<"$coloured" || { echo "version colour" >&2; exit 1; }

# The cursor waits at column 1 of row 10.
pos=$(_qv_tmux display-message -p -t "$QV_SESSION" '#{cursor_x},#{cursor_y}')
[[ $pos == "0,9" ]] || { echo "cursor at $pos, expected 0,9" >&2; exit 1; }

qv_keys x
status=$(qv_exit_status)
[[ $status == 0 ]] || { echo "exit status $status" >&2; exit 1; }
[[ -d $drive/vindar/ostrel/specifics && -d $drive/ostrel/specifics ]] || { echo "directories missing" >&2; exit 1; }
[[ ! -e $drive/vindar/ostrel/main.txt ]] || { echo "x saved the table" >&2; exit 1; }
echo "startup: first-start screen and exit checked"
