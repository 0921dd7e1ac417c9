#!/usr/bin/env bash
# The history view, the full-history pager and a copy to full history, typed
# in a real terminal: the warning in light red with the first 18 entries, a
# page of the full history, the copy report, and the data files afterwards.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE

data=$drive/vindar/ostrel
mkdir -p "$data"
# 19 trades recorded, one copied before; CR LF line ends as the program writes.
entries=()
for n in $(seq 1 19); do entries+=("Sold.$n.Oak.at.1.each(${n}gp).Balance:$n"); done
printf '%s\r\n' "${entries[@]}" >"$data/history.txt"
printf '\r\nBalance.Reset.to.0gp' >"$data/fullhist.txt"
qv_write_main "$data/main.txt" 1 1 190 19 0 1 19
printf 'Oak' >"$data/items.txt"

qv_start "$binary" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"

# The view: the warning and the first entry share row 2, 18 entries, prompts.
qv_keys 3
qv_wait_for "Press x to return to the Menu"
qv_expect_rows 1 1 "B: Oak at 1 - S: Oak at 1"
qv_expect_rows 2 2 "History is too big, please press 'c'${entries[0]}"
qv_expect_rows 19 19 "${entries[17]}"
qv_expect_rows 20 20 ""
qv_expect_rows 21 21 "Press 3 to view 'C:\\vindar\\ostrel\\fullhist.txt'"
qv_expect_rows 22 22 "Press c to copy all of History to 'C:\\vindar\\ostrel\\fullhist.txt'"
qv_expect_rows 23 23 "Press x to return to the Menu"
qv_expect_rows 24 24 ""
qv_screen | grep -qF "${entries[18]}" && qv_fail "the 19th entry is listed"
qv_screen_e | grep -qF $'\e[91m\e[40mHistory is too big' || {
  qv_screen_e | cat -v >&2
  qv_fail "warning not light red"
}

# The pager: the one record, then the closing prompt; a key goes back.
qv_keys 3
qv_wait_for "Press any key to return to the main menu"
qv_expect_rows 1 1 "Balance.Reset.to.0gp"
qv_expect_rows 3 3 "Press any key to return to the main menu"
qv_keys Space
qv_wait_for "3. History / Manage"

# The copy, from the view: all 19 entries, then the reset marker.
qv_keys 3
qv_wait_for "Press x to return to the Menu"
qv_keys c
qv_wait_for "was also cleared."
qv_expect_rows 2 2 "'C:\\vindar\\ostrel\\history.txt' was copied over to 'C:\\vindar\\ostrel\\fullhist.txt"
qv_expect_rows 3 3 "'"
qv_expect_rows 4 4 "'C:\\vindar\\ostrel\\history.txt' was also cleared."
qv_keys Space
qv_wait_for "Balance: 0 ; 0"

# The view is empty now.
qv_keys 3
qv_wait_for "Press x to return to the Menu"
qv_expect_rows 2 2 ""
qv_expect_rows 3 3 "Press 3 to view 'C:\\vindar\\ostrel\\fullhist.txt'"
qv_keys x
qv_wait_for "3. History / Manage"
qv_keys x
status=$(qv_exit_status)
[[ $status == 0 ]] || qv_fail "exit status $status"

# Byte for byte: a line break before each record and none at the end.
{ printf '\r\nBalance.Reset.to.0gp'; printf '\r\n%s' "${entries[@]}"; printf '\r\nBalance.Reset.to.0gp'; } >"$drive/want"
cmp -s "$drive/want" "$data/fullhist.txt" || { cat -A "$data/fullhist.txt" >&2; qv_fail "full-history file"; }
[[ -f $data/history.txt && ! -s $data/history.txt ]] || qv_fail "history file not emptied"
got=$(head -n 7 "$data/main.txt" | tr -d '\r' | paste -sd ' ')
[[ $got == "1 1 0 0 0 21 0" ]] || qv_fail "main file starts '$got'"
echo "history: view, pager and copy checked"
