#!/usr/bin/env bash
# Kills the real program (SIGKILL) at random moments while it saves a large table, many times:
# afterwards the order file is always either the old content or the new content, whole.
set -euo pipefail
exe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
runs="${CRASH_RUNS:-30}"
orders="${CRASH_ORDERS:-500000}"

dir="$(e2e_install "$exe")"
python3 "$here/make_orders.py" "$dir/new.dat" "$orders"
cp "$dir/new.dat" "$dir/old.dat"
printf 'old content ends with bytes that a save drops' >>"$dir/old.dat"
old="$(sha256sum <"$dir/old.dat")"
new="$(sha256sum <"$dir/new.dat")"

# Starts the program, opens the orders window and closes it, which starts the save; returns once
# the save's new file exists.
start_saving() {
  cp "$dir/old.dat" "$dir/nomers.dat"
  "$dir/ventola" &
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

# One save left to finish shows how long a save takes here; the kills then fall anywhere in that
# time and twice as long again (0.4 s at least), so that some saves are cut short and some are
# not.
start_saving
began="$(date +%s.%N)"
e2e_window 'АИС "Вентола"' 60 >/dev/null
took="$(python3 -c "print(round(max(0.05, $(date +%s.%N) - $began), 3))")"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$(sha256sum <"$dir/nomers.dat")" = "$new" ] || e2e_fail "an uninterrupted save did not write the table"

declare -A seen=([old]=0 [new]=0)
for run in $(seq "$runs"); do
  delay="$(python3 -c "import random; print(round(random.uniform(0, max(0.4, 3 * $took)), 3))")"
  start_saving
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  now="$(sha256sum <"$dir/nomers.dat")"
  if [ "$now" = "$old" ]; then seen[old]=$((seen[old] + 1))
  elif [ "$now" = "$new" ]; then seen[new]=$((seen[new] + 1))
  else e2e_fail "run $run (killed after ${delay}s): the order file is neither the old nor the new content"
  fi
  rm -f "$dir"/.nomers.dat.*.tmp # a save killed halfway leaves its unfinished new file behind
done
[ "${seen[new]}" -gt 0 ] || e2e_fail "no run got as far as a finished save: nothing was tested"
echo "a save takes ${took}s; crash runs: $runs, old content kept: ${seen[old]}, new content whole: ${seen[new]}"
