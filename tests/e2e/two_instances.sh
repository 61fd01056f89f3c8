#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Two copies of the program on one folder. The first one's save is held halfway (by the fault
# library); meanwhile the second one's save fails with "Access denied" instead of mixing with it.
# Whatever order they then close in, the file holds one program's whole table.
set -euo pipefail
exe="$1"; shim="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
source "$here/lib.sh"

dir="$(e2e_install "$exe")"

python3 "$here/make_orders.py" "$dir/nomers.dat" 3
# The tables the two programs will hold: the first deletes order 1, the second orders 1 and 2.
python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
data = open(f"{d}/nomers.dat", "rb").read()
open(f"{d}/first.dat", "wb").write(data[143:])
open(f"{d}/second.dat", "wb").write(data[286:])
PY
cp "$dir/nomers.dat" "$dir/start.dat"

window_of() { # pid title
  local id=""
  for _ in $(seq 200); do
    id="$(xdotool search --all --pid "$1" --onlyvisible --name "^$2\$" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  e2e_fail "no window '$2' of process $1"
}
gone_of() { # pid title
  for _ in $(seq 200); do
    xdotool search --all --pid "$1" --onlyvisible --name "^$2\$" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  e2e_fail "window '$2' of process $1 still there"
}
# Both programs centre their windows on the same spot: bring the one to click to the front.
click_on() { # window x y
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool windowraise "$1"
  e2e_click "$@"
}
delete_current() { # pid orders-window
  click_on "$2" 68 212
  e2e_keys "$(window_of "$1" 'Требуется подтверждение')" Return
  gone_of "$1" 'Требуется подтверждение'
}

FAULTSHIM_CALL=fsync FAULTSHIM_HOLD=1 FAULTSHIM_MATCH=nomers.dat FAULTSHIM_SWITCH="$dir/hold" \
  LD_PRELOAD="$shim" "$dir/ventola" &
first=$!
click_on "$(window_of "$first" 'АИС "Вентола"')" 160 56
first_orders="$(window_of "$first" 'Меню заказов')"
"$dir/ventola" &
second=$!
click_on "$(window_of "$second" 'АИС "Вентола"')" 160 56
second_orders="$(window_of "$second" 'Меню заказов')"

delete_current "$first" "$first_orders"
delete_current "$second" "$second_orders"
delete_current "$second" "$second_orders"

touch "$dir/hold"
e2e_keys "$first_orders" alt+F4 # the first program's save stops halfway, holding the file
for _ in $(seq 200); do compgen -G "$dir/.nomers.dat.*.tmp" >/dev/null && break; sleep 0.05; done
compgen -G "$dir/.nomers.dat.*.tmp" >/dev/null || e2e_fail "the first save did not start"

e2e_keys "$second_orders" alt+F4 # meets the held file: "Access denied"
report="$(window_of "$second" ventola)"
cmp -s "$dir/nomers.dat" "$dir/start.dat" || e2e_fail "the file changed while the first save was held"
e2e_keys "$report" Return
gone_of "$second" ventola
window_of "$second" 'Меню заказов' >/dev/null

rm "$dir/hold" # the first save goes on and ends
first_menu="$(window_of "$first" 'АИС "Вентола"')"
cmp "$dir/nomers.dat" "$dir/first.dat" || e2e_fail "the file is not the first program's table"

e2e_keys "$second_orders" alt+F4 # now the second one saves
second_menu="$(window_of "$second" 'АИС "Вентола"')"
cmp "$dir/nomers.dat" "$dir/second.dat" || e2e_fail "the file is not the second program's table"

click_on "$first_menu" 160 168
click_on "$second_menu" 160 168
wait "$first" || e2e_fail "first program: exit code $?"
wait "$second" || e2e_fail "second program: exit code $?"
echo "ok: a save meeting another program's save fails with Access denied; the file is always one whole table"
