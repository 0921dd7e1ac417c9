#!/usr/bin/env bash
# What the cells look like on terminals of three kinds: code page 437 glyphs
# for every byte (control bytes as their pictures, never sent raw); on an
# 8-colour terminal (TERM=linux) bright colours as bold of the base colour and
# no colour the terminal lacks; on a terminal without colours (TERM=vt100)
# reverse video for the light grey bars, bold for bright text, no colour at
# all; and the program in use on each. TERM=dumb is refused.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE
QV_FAIL_COLOURS=1

data=$drive/vindar/ostrel
mkdir -p "$data"
qv_write_main "$data/main.txt" 4 5 -50
# The item name: a smiley (1), e acute, a shade, the house (127), Escape (27),
# a full block, sharp s and a small square, all token bytes.
printf '\x01\x82\xb0\x7f\x1b\xdb\xe1\xfe' >"$data/items.txt"
item="☺é░⌂←█ß■"

# style <row> <column> <style> <what>: the cell is drawn so (see qv_style).
style() {
  local got
  got=$(qv_style "$1" "$2") || qv_fail "$4: no cell at row $1, column $2"
  [[ $got == "$3" ]] || qv_fail "$4 (row $1, column $2): drawn '$got', expected '$3'"
}

# sends_sgr <parameters>: whether the coloured screen holds an SGR sequence
# with one of these parameters (an extended pattern, e.g. "9[0-7]|10[0-7]").
sends_sgr() {
  qv_screen_e | grep -qE -- $'\e\\[([0-9]*;)*('"$1"')(;[0-9]*)*m'
}

start() {  # <TERM>
  QV_TERM=$1 qv_start "$binary" "$drive"
  qv_wait_for "Quorvane v1.4.13-v1ndar"
  # The glyphs, whatever the terminal's colours.
  [[ $(qv_rows 1 1) == "B: $item at 4 - S: $item at 5" ]] || qv_fail "$1: title line '$(qv_rows 1 1)'"
  [[ $(qv_rows 25 25) == "Balance: -50 ; 10                                     Quorvane v1.4.13-v1ndar" ]] ||
    qv_fail "$1: status line '$(qv_rows 25 25)'"
}

# A trip through the buy screen and back, to show the terminal in use.
buy_and_leave() {  # <TERM>
  qv_keys 1
  qv_wait_for "You are buying 0 $item at 4 each."
  qv_keys 1
  qv_wait_for "Enter the money lost :"
  qv_type 30
  qv_keys Enter
  qv_type 10
  qv_keys Enter
  qv_wait_for "You are buying 10 $item at 3 each."
  qv_wait_for "The total is: 30"
  qv_keys x
  qv_wait_for "3. History / Manage"
  qv_keys x
  local status
  status=$(qv_exit_status)
  [[ $status == 0 ]] || qv_fail "$1: exit status $status"
  qv_tty_restored || qv_fail "$1: terminal settings not restored"
  qv_stop
}

# Cells to look at: the title bar (row 1, column 1) and its buy price
# (column 16), the first choice (row 2), the balance (row 25, column 10), the
# version number (column 67), and on the buy screen its dark grey text (row 10)
# and the light red total (row 11, column 15).
check_styles() {  # <TERM> <bar> <price> <white> <balance> <version> <dark grey> <light red>
  style 1 1 "$2" "$1, title bar"
  style 1 16 "$3" "$1, buy price above the sell price"
  style 2 1 "$4" "$1, menu"
  style 25 10 "$5" "$1, balance"
  style 25 67 "$6" "$1, version number"
  qv_keys 1
  qv_wait_for "The total is: 0"
  style 10 1 "$7" "$1, buy screen text"
  style 11 15 "$8" "$1, total"
  qv_keys x
  qv_wait_for "3. History / Manage"
}

# 8 colours: bright ones as bold of the base colour, and no bright colour
# code is ever sent.
start linux
check_styles linux "30 47" "32 47" "37 40 bold" "31 47" "34 47 bold" "30 40 bold" "31 40 bold"
sends_sgr "9[0-7]|10[0-7]" && qv_fail "linux: a bright colour code sent"
buy_and_leave linux

# No colours: the bars in reverse video, bright text bold, nothing coloured.
start vt100
check_styles vt100 "39 49 reverse" "39 49 reverse" "39 49 bold" "39 49 reverse" "39 49 bold reverse" "39 49 bold" "39 49 bold"
sends_sgr "3[0-7]|4[0-7]|9[0-7]|10[0-7]|38|48" && qv_fail "vt100: a colour code sent"
buy_and_leave vt100

# 16 colours, for comparison: every colour as itself.
start xterm-256color
check_styles xterm-256color "30 47" "32 47" "97 40" "31 47" "94 47" "90 40" "91 40"
buy_and_leave xterm-256color
# A terminal that cannot move its cursor gets a plain refusal, not a screen
# written cell after cell.
QV_TERM=dumb QV_LINGER=1 qv_start "$binary" "$drive"
[[ $(qv_exit_status) == 1 ]] || qv_fail "dumb: exit status $(qv_exit_status)"
qv_wait_for "quorvane: cannot use this terminal (TERM=dumb): it cannot move the cursor"
qv_tty_restored || qv_fail "dumb: terminal settings not restored"
echo "display: glyphs, 16 colours, 8 and none; no cursor addressing refused"
