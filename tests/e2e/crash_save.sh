#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Kills the real program (SIGKILL) while it saves a large table, many times: afterwards the order
# file is always either the old content or the new content, whole.
# Most kills land inside the save for certain: the fault library holds the save in one of its
# calls (a write of the new file, its flush, the sync of the folder after the rename) until the
# kill, and each of those has one right outcome. The rest fall at random moments.
# usage: crash_save.sh path/to/ventola path/to/libfaultshim.so
set -euo pipefail
exe="$1"; shim="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
runs="${CRASH_RUNS:-10}"   # kills at random moments
held="${CRASH_HELD:-2}"    # kills at each point where the save is held
orders="${CRASH_ORDERS:-500000}"

dir="$(e2e_install "$exe")"
python3 "$here/make_orders.py" "$dir/new.dat" "$orders"
cp "$dir/new.dat" "$dir/old.dat"
printf 'old content ends with bytes that a save drops' >>"$dir/old.dat"
old="$(sha256sum <"$dir/old.dat")"
new="$(sha256sum <"$dir/new.dat")"

# Starts the program (with the variables given, e.g. for the fault library), opens the orders
# window and closes it, which starts the save; returns once the save's new file exists.
start_saving() { # [VARIABLE=value...]
  cp "$dir/old.dat" "$dir/nomers.dat"
  env "$@" "$dir/ventola" &
  pid=$!
  local menu win
  menu="$(e2e_window 'АИС "Вентола"' 30)"
  e2e_click "$menu" 160 56
  win="$(e2e_window 'Меню заказов' 30)"
  e2e_keys "$win" alt+F4
  for _ in $(seq 400); do
    compgen -G "$dir/.nomers.dat.*.tmp" >/dev/null && break
    sleep 0.005
  done
}

declare -A seen=([old]=0 [new]=0)
total=0
# Kills the program and counts what the order file holds; fails unless it is the old or the new
# content, or (with an expected outcome) unless it is that one.
kill_and_look() { # what [expected: old | new]
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local now outcome
  now="$(sha256sum <"$dir/nomers.dat")"
  if [ "$now" = "$old" ]; then outcome=old
  elif [ "$now" = "$new" ]; then outcome=new
  else e2e_fail "$1: the order file is neither the old nor the new content"
  fi
  [ -z "${2:-}" ] || [ "$outcome" = "$2" ] || e2e_fail "$1: the $outcome content, not the $2"
  seen[$outcome]=$((seen[$outcome] + 1))
  total=$((total + 1))
  rm -f "$dir"/.nomers.dat.*.tmp # a save killed halfway leaves its unfinished new file behind
}

# A save held in one call until it is killed there. ASan would refuse a library loaded ahead of
# its runtime; the fault library intercepts nothing ASan needs.
held_kill() { # call match expected what [matching calls to let through first]
  touch "$dir/hold"
  start_saving FAULTSHIM_CALL="$1" FAULTSHIM_MATCH="$2" FAULTSHIM_HOLD=1 FAULTSHIM_SKIP="${5:-0}" \
    FAULTSHIM_SWITCH="$dir/hold" LD_PRELOAD="$shim" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  e2e_until 60 test -e "$dir/hold.held" || e2e_fail "$4: the save never got there"
  kill_and_look "killed $4" "$3"
  rm -f "$dir/hold" "$dir/hold.held"
}

# One save left to finish shows how long a save takes here; the random kills then fall anywhere
# in that time and twice as long again (0.4 s at least), so that some saves may be cut short.
start_saving
began="$(date +%s.%N)"
e2e_window 'АИС "Вентола"' 60 >/dev/null
took="$(python3 -c "print(round(max(0.05, $(date +%s.%N) - $began), 3))")"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$(sha256sum <"$dir/nomers.dat")" = "$new" ] || e2e_fail "an uninterrupted save did not write the table"

for round in $(seq "$held"); do
  # Before the rename the old file is untouched; after it, the new one is whole.
  held_kill write nomers.dat old "while writing the new file (round $round)"
  held_kill fsync nomers.dat old "while flushing the new file (round $round)"
  # The old content ends in bytes no load reads, so the save first keeps the old file under a
  # second name and syncs the folder; the second sync of the folder follows the rename.
  held_kill fsync "$dir\$" old "while syncing the folder after keeping the old file (round $round)"
  held_kill fsync "$dir\$" new "while syncing the folder after the rename (round $round)" 1
done
for run in $(seq "$runs"); do
  delay="$(python3 -c "import random; print(round(random.uniform(0, max(0.4, 3 * $took)), 3))")"
  start_saving
  sleep "$delay"
  kill_and_look "random run $run (killed after ${delay}s)"
done
[ "${seen[old]}" -gt 0 ] || e2e_fail "no run kept the old content: no kill fell inside a save"
[ "${seen[new]}" -gt 0 ] || e2e_fail "no run got as far as the new content: nothing was tested"
echo "a save takes ${took}s; crash runs: $total, old content kept: ${seen[old]}, new content whole: ${seen[new]}"
