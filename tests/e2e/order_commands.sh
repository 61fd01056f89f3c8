#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Whole program, from the keyboard and mouse as a user works: two orders typed into the editor
# (the second keeps the first one's dish), sorted by name, one deleted after Yes, "Назад"; the
# order file then holds exactly the order that is left.
set -euo pipefail
exe="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
source "$here/lib.sh"

dir="$(e2e_install "$exe")"

"$dir/ventola" &
pid=$!
menu="$(e2e_window 'АИС "Вентола"')"
e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов')"

e2e_add_order "$orders" "Boris" 7 "Tea"
e2e_add_order "$orders" "anna" 12     # the editor keeps "Tea"; 12 becomes 10
e2e_click "$orders" 68 132 # "Сортировать заказы": anna, Boris
e2e_click "$orders" 68 212 # "Удалить заказ": the current row, row 1, now anna
box="$(e2e_window 'Требуется подтверждение')"
e2e_keys "$box" Return     # Yes is the default
e2e_gone 'Требуется подтверждение'
e2e_click "$orders" 68 292 # "Назад"
menu="$(e2e_window 'АИС "Вентола"')"

e2e_record "Boris" 7 "Tea" >"$dir/expected"
cmp "$dir/expected" "$dir/nomers.dat" || e2e_fail "the order file is not the one order left"
e2e_click "$menu" 160 168 # "Выход"
wait "$pid" || e2e_fail "exit code $?"
echo "ok: added two orders, sorted, deleted one, saved the one left"
