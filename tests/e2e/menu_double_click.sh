#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A double click on "Меню заказов": the first click opens the orders window, whose grid then lies
# under the pointer; the second press reaches no window, so the current row stays row 1, and
# "Удалить заказ" then deletes the first order. A deliberate click on the grid a moment later
# still moves the current row.
# usage: xsession.sh -- menu_double_click.sh path/to/ventola
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

dir="$(e2e_install "$1")"
for name in Anna Boris Vera Gleb Dina Egor; do e2e_record "$name" 1 "Tea"; done >"$dir/nomers.dat"
cd "$dir"
./ventola &

saved_names() { e2e_saved_names "$dir/nomers.dat"; }

# Deletes the current row with "Удалить заказ" and Yes, then closes the window with "Назад".
delete_current_and_back() { # orders-window
  e2e_click "$1" 68 212
  local box
  box="$(e2e_window 'Требуется подтверждение')" || e2e_fail "no confirmation: $(e2e_windows)"
  e2e_keys "$box" Return # Yes is the default
  e2e_gone 'Требуется подтверждение' || e2e_fail "the confirmation stays open"
  e2e_click "$1" 68 292
  e2e_gone 'Меню заказов' || e2e_fail "the orders window stays open"
}

menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "no main menu at start: $(e2e_windows)"
e2e_until 5 e2e_centred "$menu" || e2e_fail "main menu not centred: $(e2e_describe "$menu")"
e2e_geometry "$menu"
# The middle of "Меню заказов": the orders window opens with its fourth order row there.
xdotool mousemove $((x + 160)) $((y + 56)) click --repeat 2 --delay 120 1
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window: $(e2e_windows)"
sleep 0.5
e2e_shot menu-double-click-after
delete_current_and_back "$orders"
names="$(saved_names)"
[ "$names" = "Boris Vera Gleb Dina Egor" ] ||
  e2e_fail "after the double click the saved table is '$names': the second press moved the row"

# A click of its own on the grid, well after opening, still picks a row: row 2 here.
menu="$(e2e_window 'АИС "Вентола"')" || e2e_fail "no main menu after the orders window"
e2e_click "$menu" 160 56
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window the second time: $(e2e_windows)"
sleep 1
e2e_click "$orders" 200 $((23 + 23 + 11))
sleep 0.3
delete_current_and_back "$orders"
names="$(saved_names)"
[ "$names" = "Boris Gleb Dina Egor" ] || e2e_fail "a later click on row 2 left '$names'"
echo "PASS"
