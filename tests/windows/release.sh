#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows release as a café gets it (run inside tests/e2e/xsession.sh): the zip unpacks into a
# folder with Cyrillic letters and spaces in its name and holds the program, the guide with its
# pictures inside, the licence texts and notices that name every library the exe was linked from;
# started from there under Wine, the program shows its main menu, saves an order beside itself
# and ends with exit code 0.
# usage: release.sh release.zip ventola.exe link-map qt-prefix
set -euo pipefail
zip="$(realpath "$1")" exe="$(realpath "$2")" map="$(realpath "$3")" qt="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=winelib.sh
source "$here/winelib.sh"
trap 'wine_stop; e2e_cleanup' EXIT

unpacked="$e2e_root/Мои программы/Касса кафе"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
dir="$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)"
[ "$(wc -l <<<"$dir")" -eq 1 ] || e2e_fail "the zip holds not one folder: $dir"
for f in ventola.exe guide.html LICENSE.txt LGPL-3.txt NOTICES.txt; do
  [ -s "$dir/$f" ] || e2e_fail "the release lacks $f"
done
cmp -s "$dir/ventola.exe" "$exe" || e2e_fail "the zip's ventola.exe is not the one built"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$dir/LICENSE.txt" || e2e_fail "LICENSE.txt"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$dir/LGPL-3.txt" || e2e_fail "LGPL-3.txt"
python3 "$here/../../scripts/windows-notices.py" --check "$map" "$qt" "$dir/NOTICES.txt"

# The guide opens without the internet and without its folder of pictures: every picture is
# inside, none is fetched.
pictures="$(grep -c '<img src="data:image/png;base64,' "$dir/guide.html" || true)"
[ "$pictures" -eq "$(grep -c '^!\[' "$here/../../docs/guide.md")" ] ||
  e2e_fail "the guide has $pictures pictures inside"
! grep -E -q '<(img|script|link)[^>]* (src|href)="[^d#]' "$dir/guide.html" ||
  e2e_fail "the guide fetches something: $(grep -E -o '<(img|script|link)[^>]* (src|href)="[^d#][^"]*"' "$dir/guide.html" | head -n1)"
echo "release: $(basename "$zip") ($(stat -c %s "$zip") bytes): $(cd "$dir" && echo *)"

# A Russian keyboard group beside the US one, as Wine reads the keyboard's own layout: xdotool
# types the Cyrillic name through it.
setxkbmap -layout us,ru
wine_start "$e2e_root" ru
(cd "$dir" && exec wine ./ventola.exe) &
pid=$!
menu="$(e2e_window 'АИС "Вентола"' 60)"
e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов' 20)"
e2e_click "$orders" 68 52 # "Добавить заказ"
editor="$(e2e_window 'Редактор Заказа' 20)"
e2e_type "$editor" "Анна"
e2e_keys "$editor" Return
e2e_gone 'Редактор Заказа' 20
e2e_click "$orders" 68 292 # "Назад"
menu="$(e2e_window 'АИС "Вентола"' 20)"
[ -s "$dir/nomers.dat" ] || e2e_fail "no nomers.dat beside the unpacked ventola.exe"
head -c 9 "$dir/nomers.dat" | cmp -s - <(printf "\010Анна") ||
  e2e_fail "the order saved is not the one typed"
e2e_click "$menu" 160 168 # "Выход"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "exit code $rc"
echo "the unpacked release under Wine: OK"
