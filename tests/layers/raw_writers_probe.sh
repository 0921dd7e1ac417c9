#!/usr/bin/env bash
# Every write to a ledger file goes through an action: the raw writers
# (store/raw_writers.h) are the store's own. Fails when a file outside store/
# includes them, but the store's own tests and the tests' journal-less save.
#   raw_writers_probe.sh <source folder>
set -u
cd "$1" || exit 1
found=$(grep -rlE '#include *"store/raw_writers\.h"' --include='*.cpp' --include='*.h' \
  console cycle session trade history commands fuzz bench tests 2>/dev/null |
  grep -vE '^tests/store/|^tests/support/unjournaled_save\.h$')
if [[ -n $found ]]; then
  echo "FAIL: outside the store, these include the raw writers:"
  echo "$found"
  exit 1
fi
# The check itself sees an include where one stands.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
mkdir -p "$probe/trade"
printf '#include "store/raw_writers.h"\n' >"$probe/trade/planted.cpp"
grep -rlqE '#include *"store/raw_writers\.h"' "$probe/trade" || { echo "FAIL: the check misses an include"; exit 1; }
echo "ok: only the store includes the raw writers"
