#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Whole program: the orders window shows the stored orders, and closing it with Alt+F4 writes
# them back byte for byte; "Выход" then ends the program with exit code 0 and writes nothing.
# usage (inside xsession.sh): orders_window.sh <ventola executable>
# With E2E_SHOTS set to a folder, a screenshot of the orders window is left there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
source "$here/lib.sh"

dir="$(e2e_install "$1")"

{
  e2e_record "Иван" 3 "Чизкейк"
  e2e_record "анна" 10 "Крепкий ко"
  e2e_record "$(printf 'W%.0s' $(seq 100))" 1 "Бутерброд "
  e2e_record "" "" ""
} >"$dir/nomers.dat"
cp "$dir/nomers.dat" "$dir/expected"
touch -d "2001-01-01" "$dir/nomers.dat"

"$dir/ventola" &
pid=$!

menu="$(e2e_window 'АИС "Вентола"')"
e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window "Меню заказов")"
e2e_gone 'АИС "Вентола"'
size="$(xwininfo -id "$orders" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
[ "$size" = "642x345" ] || e2e_fail "orders window is $size, not 642x345"
if [ -n "${E2E_SHOTS:-}" ]; then
  e2e_until 5 e2e_painted "$orders" || true
  import -window root "$E2E_SHOTS/orders_window.png"
fi

e2e_keys "$orders" alt+F4
menu="$(e2e_window 'АИС "Вентола"')"
e2e_gone "Меню заказов"
cmp "$dir/nomers.dat" "$dir/expected" || e2e_fail "the order file changed"
[ "$dir/nomers.dat" -nt "$dir/expected" ] || e2e_fail "closing the orders window did not write the file"

cp -p "$dir/nomers.dat" "$dir/after-close"
e2e_click "$menu" 160 168 # "Выход"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "exit code $rc"
cmp "$dir/nomers.dat" "$dir/after-close" || e2e_fail "ending the program wrote the file"
[ "$dir/nomers.dat" -nt "$dir/after-close" ] && e2e_fail "ending the program touched the file"

# The main menu's Alt+F4 ends the program the same way, writing nothing.
"$dir/ventola" &
pid=$!
menu="$(e2e_window 'АИС "Вентола"')"
e2e_keys "$menu" alt+F4
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "exit code $rc after Alt+F4 on the main menu"
[ "$dir/nomers.dat" -nt "$dir/after-close" ] && e2e_fail "Alt+F4 on the main menu touched the file"
echo "orders window: OK"
