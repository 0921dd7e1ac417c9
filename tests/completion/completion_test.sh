#!/usr/bin/env bash
# The bash completion: the commands, their words and options, and the items
# with a log for "export log". Needs the bash-completion package (skipped,
# status 77, without it).
#   completion_test.sh <completion file>
set -euo pipefail
script=$1
library=/usr/share/bash-completion/bash_completion
[[ -r $library ]] || { echo "skipped: no $library (the bash-completion package)"; exit 77; }

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/ostrel/specifics"
: >"$drive/ostrel/specifics/Wood.txt"
: >"$drive/ostrel/specifics/Iron.txt"

# offered <words typed...>: what the completion offers for the last word,
# sorted, on one line.
offered() {
  QUORVANE_DRIVE_C=$drive bash -c 'source "$1"; source "$2"; shift 2
    COMP_WORDS=(quorvane "$@"); COMP_CWORD=$#; COMP_LINE="quorvane $*"; COMP_POINT=${#COMP_LINE}
    _quorvane quorvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' _ "$library" "$script" "$@"
}

status=0
expect() {  # <what is offered> <words typed...>
  local want=$1 got
  shift
  got=$(offered "$@")
  [[ $got == "$want" ]] || { echo "for 'quorvane $*': offered '$got', expected '$want'"; status=1; }
}
expect "--help --version buy check export item report sell status" ""
expect "status" st
expect "--help --json" status --
expect "--help --json" check -
expect "--csv --help --json" report --
expect "full history log" export ""
expect "--csv --help --json" export history --
expect "Iron Wood" export log ""
expect "Wood" export log W
expect "" export log Wood ""
expect "--help --json --wait --wait=" buy --
expect "--wait --wait=" sell --w
expect "--help --json --wait --wait=" item --
expect "Iron Wood" item ""
expect "" item Wood ""
expect "" buy 25 ""
expect "" nosuch ""
exit "$status"
