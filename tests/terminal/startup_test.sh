#!/usr/bin/env bash
# The first start in a real terminal: the main menu as the headless console
# draws it, with its colours, then "x" ends the program with status 0 and
# nothing saved.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE

qv_start "$binary" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"

qv_expect_rows 1 8 "B:  at 0 - S:  at 0
1. Buy
2. Sell
3. History / Manage
4. Change Item
<. Reset History and Balance
>. Reset Everything or Install Core
x. Exit"
qv_expect_rows 9 23 ""
qv_expect_rows 24 25 "Tip: Go to 'C:\\OSTREL\\SPECIFIC' to see individual items.
Balance: 0 ; Change the Sell Price                    Quorvane v1.4.13-v1ndar"

# Colours are explicit: black on light grey, the prices in bright yellow, the
# balance red, the version number light blue, the menu white on black.
QV_FAIL_COLOURS=1
coloured=$(qv_screen_e)
grep -qF $'\e[30m\e[47mB:  at \e[93m0' <<<"$coloured" || qv_fail "title line colours"
grep -qF $'\e[97m\e[40m1. Buy' <<<"$coloured" || qv_fail "menu colours"
grep -qF $'Balance: \e[31m0' <<<"$coloured" || qv_fail "balance colour"
grep -qF $'\e[94m4.13' <<<"$coloured" || qv_fail "version colour"
QV_FAIL_COLOURS=

# The cursor waits at column 1 of row 10.
qv_expect_cursor 1 10

qv_keys x
status=$(qv_exit_status)
[[ $status == 0 ]] || qv_fail "exit status $status"
[[ -d $drive/vindar/ostrel/specifics && -d $drive/ostrel/specifics ]] || qv_fail "directories missing"
[[ ! -e $drive/vindar/ostrel/main.txt ]] || qv_fail "x saved the table"
echo "startup: first-start screen and exit checked"
