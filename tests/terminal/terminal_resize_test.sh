#!/usr/bin/env bash
# Size changes of the real terminal on every screen that waits: the main menu,
# the buy screen at its money prompt, the history view (where a key would end
# the program) and the full-history pager (where a key would turn the page).
# A size change is never a key: each screen is as it was once the terminal is
# 80x25 or larger again, and what follows goes on as if nothing had happened.
# While the terminal is too small a one-line notice stands instead, and keys
# typed then change nothing.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE

data=$drive/vindar/ostrel
mkdir -p "$data"
qv_write_main "$data/main.txt" 2 3 10 2 0 50 2
printf 'Oak' >"$data/items.txt"
printf '%s\r\n' "Bought.1.Oak.at.2.each(2gp).Balance:-2" "Sold.4.Oak.at.3.each(12gp).Balance:10" >"$data/history.txt"
for n in $(seq 1 50); do printf '\r\nRecord.%s' "$n"; done >"$data/fullhist.txt"

running() { [[ ! -s $QV_STATUS ]] || qv_fail "the program ended ($(cat "$QV_STATUS")) on a size change"; }

# shake <screen>: the terminal larger, too small, then 80x25 again. The notice
# shows that every change before it was taken; afterwards the screen must be
# <screen> again, whole, and the program still running.
shake() {
  qv_resize 100 30
  qv_wait_rows 1 25 "$1"
  qv_resize 60 20
  qv_wait_rows 1 20 "Quorvane needs 80x25 (now 60x20): please enlarge the window."
  qv_resize 30 10
  qv_wait_rows 1 10 "Needs 80x25 (now 30x10)"
  qv_resize 80 25
  qv_wait_rows 1 25 "$1"
  running
}

qv_start "$binary" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"
menu=$(qv_rows)

# Main menu. A key there would run start-up again, which makes the item log
# directory anew: it must stay gone. Keys typed while too small are dropped.
rm -rf "$drive/ostrel"
shake "$menu"
qv_resize 60 20
qv_wait_for "Quorvane needs 80x25"
qv_keys 1 4 x
qv_resize 80 25
qv_wait_rows 1 25 "$menu"
[[ ! -e $drive/ostrel ]] || qv_fail "a size change at the main menu was taken as a key"
running

# Buy screen, halfway through typing the money: the typed text stays and the
# line goes on.
qv_keys 1
qv_wait_for "You are buying 0 Oak at 2 each."
qv_keys 1
qv_wait_for "Enter the money lost :"
qv_type 12
qv_wait_for "Enter the money lost : 12"
prompt=$(qv_rows)
shake "$prompt"
qv_type 5
qv_keys Enter
qv_wait_for "Enter how many Oak's :"
qv_type 5
qv_keys Enter
qv_wait_for "You are buying 5 Oak at 25 each."
qv_keys x
qv_wait_rows 1 25 "$menu"

# History view: any key but 3, c, x and X would end the program.
qv_keys 3
qv_wait_for "Press x to return to the Menu"
view=$(qv_rows)
shake "$view"

# Pager: a key would show the next page (27 records still to come).
qv_keys 3
qv_wait_for "Press any key to view the next 27 items"
page=$(qv_rows)
[[ $(sed -n 1p <<<"$page") == "Record.1" ]] || qv_fail "the pager's first page"
shake "$page"
qv_keys Space
qv_wait_for "Press any key to view the next 4 items"
qv_keys Space
qv_wait_for "Press any key to return to the main menu"
qv_keys Space
qv_wait_rows 1 25 "$menu"

qv_keys x
status=$(qv_exit_status)
[[ $status == 0 ]] || qv_fail "exit status $status"
qv_tty_restored || qv_fail "terminal settings not restored"
# Nothing was saved on the way: the table is as it was.
[[ $(head -n 3 "$data/main.txt" | tr -d '\r' | paste -sd ' ') == "2 3 10" ]] || qv_fail "main file changed"
echo "resize: main menu, buy prompt, history view and pager keep their screens"
