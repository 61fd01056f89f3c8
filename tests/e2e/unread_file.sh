#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The order file cannot be read at start-up (here: refused for writing, as a read-only file is):
# the error report, OK, an order added, "Назад" refused again; the cause gone, "Назад" again:
# the order file holds the one order, and the three stored orders are kept beside it, byte for
# byte, under a name with the date and time of that save.
set -euo pipefail
exe="$1"; shim="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=lib.sh
source "$here/lib.sh"

dir="$(e2e_install "$exe")"
python3 "$here/make_orders.py" "$dir/nomers.dat" 3
cp "$dir/nomers.dat" "$e2e_root/stored"
touch "$e2e_root/read-only"
FAULTSHIM_CALL=open FAULTSHIM_ERRNO=13 FAULTSHIM_MATCH='/nomers.dat$' \
  FAULTSHIM_SWITCH="$e2e_root/read-only" LD_PRELOAD="$shim" "$dir/ventola" &
pid=$!

report="$(e2e_window ventola)"               # "Access denied" at start-up
e2e_keys "$report" Return                    # OK
menu="$(e2e_window 'АИС "Вентола"')"
e2e_click "$menu" 160 56                     # "Меню заказов"
orders="$(e2e_window 'Меню заказов')"
e2e_click "$orders" 68 52                    # "Добавить заказ"
editor="$(e2e_window 'Редактор Заказа')"
e2e_type "$editor" "Guest"
e2e_keys "$editor" Return
e2e_gone 'Редактор Заказа'
e2e_click "$orders" 68 292                   # "Назад": refused again
report="$(e2e_window ventola)"
cmp "$dir/nomers.dat" "$e2e_root/stored" || e2e_fail "the refused save changed the file"
[ "$(ls -A "$dir" | tr '\n' ' ')" = "nomers.dat ventola " ] || e2e_fail "left: $(ls -A "$dir")"
e2e_keys "$report" Return                    # OK: the window stays
e2e_gone ventola
rm "$e2e_root/read-only"                     # the cause fixed
e2e_click "$orders" 68 292                   # "Назад"
menu="$(e2e_window 'АИС "Вентола"')"

[ "$(stat -c %s "$dir/nomers.dat")" = 143 ] || e2e_fail "the order file is not the one order"
[ "$(head -c 6 "$dir/nomers.dat" | tail -c 5)" = Guest ] || e2e_fail "not the order typed"
kept="$(cd "$dir" && ls -A | grep -v -x -e nomers.dat -e ventola)"
[[ "$kept" =~ ^nomers\.dat\.[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}$ ]] ||
  e2e_fail "kept beside the order file: '$kept'"
cmp "$dir/$kept" "$e2e_root/stored" || e2e_fail "$kept does not hold the stored orders"
e2e_click "$menu" 160 168                    # "Выход"
wait "$pid" || e2e_fail "exit code $?"
echo "ok: the three unread orders are in $kept"
