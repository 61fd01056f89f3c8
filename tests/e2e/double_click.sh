#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A double click on "Сохранить заказ" where the editor's button lies over the orders window's
# "Сортировать заказы": the first click saves the order and closes the editor, the second click
# sorts nothing. A table Yana, Boris plus a new Anya is saved as Yana, Boris, Anya.
# usage: xsession.sh -- double_click.sh path/to/ventola
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

dir="$(e2e_install "$1")"
{ e2e_record "Yana" 1 "Tea"; e2e_record "Boris" 2 "Tea"; } >"$dir/nomers.dat"
cd "$dir"
./ventola &
pid=$!

menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "no main menu at start: $(e2e_windows)"
e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window: $(e2e_windows)"
e2e_geometry "$orders"
sort_x=$((x + 68)) sort_y=$((y + 132)) # the middle of "Сортировать заказы"

e2e_click "$orders" 68 52 # "Добавить заказ"
editor="$(e2e_window 'Редактор Заказа')" || e2e_fail "no editor: $(e2e_windows)"
e2e_type "$editor" "Anya"
# The editor moved so that the middle of "Сохранить заказ" (108, 199) lies over that of Sort.
e2e_geometry "$editor"
xdotool windowmove "$editor" $((sort_x - 108 - fl)) $((sort_y - 199 - ft))
over_sort() { e2e_geometry "$editor" && [ $((x + 108)) -eq $sort_x ] && [ $((y + 199)) -eq $sort_y ]; }
e2e_until 5 over_sort || e2e_fail "could not put the editor over Sort: $(e2e_describe "$editor")"
e2e_shot double-click-before
xdotool mousemove "$sort_x" "$sort_y" click --repeat 2 --delay 120 1
e2e_gone 'Редактор Заказа' || e2e_fail "the double click did not close the editor"
sleep 0.5
e2e_shot double-click-after
e2e_click "$orders" 68 292 # "Назад": the table is saved
e2e_window 'АИС "Вентола"' >/dev/null || e2e_fail "no main menu after the orders window"
names="$(e2e_saved_names "$dir/nomers.dat")"
[ "$names" = "Yana Boris Anya" ] || e2e_fail "the saved table is $names, not Yana Boris Anya"
echo "PASS"
