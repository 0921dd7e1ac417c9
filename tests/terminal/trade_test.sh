#!/usr/bin/env bash
# One purchase typed in a real terminal: the buy screen with its colours and
# cursor, the money and quantity typed at their prompts, the screen worked out
# again, then key "2": the entry in the history file and the item log, the
# table saved, and the main menu showing the new balance.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE

mkdir -p "$drive/vindar/ostrel"
printf '2.5\r\n' >"$drive/vindar/ostrel/main.txt"
printf 'Wood' >"$drive/vindar/ostrel/items.txt"

# expect_colour <escape sequence and text>: somewhere on the coloured screen.
expect_colour() {
  qv_screen_e | grep -qF -- "$1" || qv_fail "no $(cat -v <<<"$1") on the screen"
}

# expect_file <path> <printf format>: the file's bytes.
expect_file() {
  local want
  want=$(mktemp)
  # shellcheck disable=SC2059
  printf "$2" >"$want"
  if ! cmp -s "$want" "$1"; then
    rm -f "$want"
    qv_fail "$1: $(cat -v "$1")"
  fi
  rm -f "$want"
}
qv_start "$binary" "$drive"
qv_wait_for "B: Wood at 2.5 - S: Wood at 0"

qv_keys 1
qv_wait_for "You are buying 0 Wood at 2.5 each."
qv_expect_rows 2 15 "1. Buy
2. Sell
3. History / Manage
4. Change Item
<. Reset History and Balance
>. Reset Everything or Install Core
x. Exit

You are buying 0 Wood at 2.5 each.
The total is: 0

1. Enter Money Lost and Quantity
2. Update (History and Price)
x. Return (Don't Save)"
qv_expect_cursor 23 15
# Dark grey text, the total in light red.
expect_colour $'\e[90mYou are buying 0 Wood'
expect_colour $'The total is: \e[91m0'

qv_keys 1
qv_wait_for "Enter the money lost :"
qv_expect_cursor 24 17
qv_type 25
qv_wait_for "Enter the money lost : 25"
expect_colour $'lost : \e[97m25'
qv_keys Enter
qv_wait_for "Enter how many Wood's :"
qv_expect_cursor 25 18
qv_type 10
qv_keys Enter

qv_wait_for "You are buying 10 Wood at 2.5 each."
qv_expect_rows 10 23 "You are buying 10 Wood at 2.5 each.
The total is: 25

1. Enter Money Lost and Quantity
2. Update (History and Price)
x. Return (Don't Save)"
qv_expect_rows 16 23 ""
expect_colour $'The total is: \e[91m25'
# The title line and status line keep the values from before the trade.
qv_expect_rows 25 25 "Balance: 0 ; Change the Sell Price                    Quorvane v1.4.13-v1ndar"

qv_keys 2
qv_wait_for "Balance: -25"
qv_expect_rows 1 1 "B: Wood at 2.5 - S: Wood at 0"
qv_expect_rows 25 25 "Balance: -25 ; Change the Sell Price                  Quorvane v1.4.13-v1ndar"
qv_expect_cursor 1 10

entry='Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n'
expect_file "$drive/vindar/ostrel/history.txt" "$entry"
expect_file "$drive/ostrel/specifics/Wood.txt" "$entry"
expect_file "$drive/vindar/ostrel/main.txt" "2.5\r\n0\r\n-25\r\n1\r\n0\r\n0\r\n1\r\n$(printf '0\\r\\n%.0s' $(seq 8 250))"
expect_file "$drive/vindar/ostrel/items.txt" "Wood"

qv_keys x
status=$(qv_exit_status)
[[ $status == 0 ]] || qv_fail "exit status $status"
echo "trade: one purchase typed in the terminal, screen and files checked"
