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
trap 'rm -rf "$dir"' EXIT
python3 "$here/make_orders.py" "$dir/new.dat" "$orders"
cp "$dir/new.dat" "$dir/old.dat"
printf 'old content ends with bytes that a save drops' >>"$dir/old.dat"
old="$(sha256sum <"$dir/old.dat")"
new="$(sha256sum <"$dir/new.dat")"

declare -A seen=([old]=0 [new]=0)
for run in $(seq "$runs"); do
  cp "$dir/old.dat" "$dir/nomers.dat"
  "$dir/ventola" &
  pid=$!
  menu="$(e2e_window 'АИС "Вентола"' 30)"
  e2e_click "$menu" 160 56
  win="$(e2e_window 'Меню заказов' 30)"
  delay="$(python3 -c "import random; print(round(random.uniform(0, 0.4), 3))")"
  e2e_keys "$win" alt+F4
  # The save has begun once its new file exists; the kill comes a random moment later.
  for _ in $(seq 400); do
    compgen -G "$dir/.nomers.dat.*.tmp" >/dev/null && break
    sleep 0.005
  done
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
echo "crash runs: $runs, old content kept: ${seen[old]}, new content whole: ${seen[new]}"
