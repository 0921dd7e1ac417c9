#!/usr/bin/env bash
# Compiles a file that includes one header, with the include folders a layer
# sees, and checks the outcome: "sees" must compile, "blind" must fail to find
# the header.
#   include_probe.sh <compiler> <sees|blind> <header> <include dirs, ;-separated>
set -u
compiler=$1 expect=$2 header=$3
IFS=';' read -r -a dirs <<<"$4"
flags=(-std=c++20 -fsyntax-only -x c++)
for d in "${dirs[@]}"; do [[ -n $d ]] && flags+=("-I$d"); done
out=$(printf '#include "%s"\n' "$header" | "$compiler" "${flags[@]}" - 2>&1)
status=$?
case $expect in
  sees) ((status == 0)) || { echo "FAIL: $header should be visible"; echo "$out"; exit 1; } ;;
  blind)
    ((status != 0)) || { echo "FAIL: $header is visible and should not be"; exit 1; }
    grep -q "No such file\|file not found" <<<"$out" || { echo "FAIL: $header failed for another reason"; echo "$out"; exit 1; }
    ;;
esac
echo "ok: $expect $header"
