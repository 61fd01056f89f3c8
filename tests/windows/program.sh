#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# ventola.exe as a user meets it, under Wine on an X display (run inside tests/e2e/xsession.sh):
# from a folder with Cyrillic letters and a space, the main menu appears with its title; the orders
# window loads a file whose records hold junk after their texts and stray bytes after the last
# record, and "Назад" writes them back as canonical records; an order typed in the editor (in
# Cyrillic) is saved beside the exe; while another program holds the file for reading and lets
# others write it, a save writes it in place; "Выход" ends the program with exit code 0.
# usage: program.sh ventola.exe
# With E2E_SHOTS set to a folder, screenshots of the main menu and the orders window are left there.
set -euo pipefail
exe="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"

# shellcheck source=winelib.sh
source "$here/winelib.sh"
trap 'wine_stop; e2e_cleanup' EXIT

# Wine reads the keyboard's own layout, not xdotool's temporary remapping: a Russian group lets
# xdotool type Cyrillic letters.
setxkbmap -layout us,ru
started=$SECONDS
wine_start "$e2e_root" ru
echo "Wine prefix ready in $((SECONDS - started)) s"

dir="$e2e_root/Кафе Вентола"
mkdir -p "$dir"
cp "$exe" "$dir/ventola.exe"

# Two records with junk after their texts, then 50 stray bytes.
python3 - "$dir/nomers.dat" "$e2e_lib_dir" <<'EOF'
import sys
sys.path.insert(0, sys.argv[2])
from orderrecords import field
with open(sys.argv[1], "wb") as f:
    f.write(field("Анна", 100, b"\xffJUNK") + field("2", 20, b"#") + field("Чизкейк", 20, b"\x01"))
    f.write(field("Boris", 100, b"zz") + field("10", 20, b"\x7f") + field("Сендвич", 20, b"?"))
    f.write(b"\xaa" * 50)
EOF
{
  e2e_record "Анна" 2 "Чизкейк"
  e2e_record "Boris" 10 "Сендвич"
} >"$dir/canonical"

run() {
  (cd "$dir" && exec wine ./ventola.exe) &
  pid=$!
}
shot() { # name
  if [ -n "${E2E_SHOTS:-}" ]; then
    sleep 0.5
    import -window root "$E2E_SHOTS/$1.png"
  fi
}

t0=$(date +%s%N)
run
menu="$(e2e_window 'АИС "Вентола"' 60)"
echo "main menu after $((($(date +%s%N) - t0) / 1000000)) ms"
shot windows_main_menu
e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов' 20)"
shot windows_orders
e2e_click "$orders" 68 292 # "Назад"
menu="$(e2e_window 'АИС "Вентола"' 20)"
cmp "$dir/nomers.dat" "$dir/canonical" || e2e_fail "the loaded orders were not written back canonically"

# A new order, typed in Cyrillic.
e2e_click "$menu" 160 56
orders="$(e2e_window 'Меню заказов' 20)"
e2e_click "$orders" 68 52 # "Добавить заказ"
editor="$(e2e_window 'Редактор Заказа' 20)"
e2e_type "$editor" "Иван Петров"
e2e_keys "$editor" Tab
e2e_type "$editor" "7"
e2e_keys "$editor" Tab
e2e_keys "$editor" ctrl+a
e2e_type "$editor" "Чай с сахаром"
shot windows_editor
e2e_keys "$editor" Return
e2e_gone 'Редактор Заказа' 20
e2e_click "$orders" 68 292 # "Назад"
menu="$(e2e_window 'АИС "Вентола"' 20)"
{
  cat "$dir/canonical"
  e2e_record "Иван Петров" 7 "Чай с сахар"
} >"$dir/expected"
cmp "$dir/nomers.dat" "$dir/expected" || e2e_fail "the typed order was not saved beside the exe"

# Another program reads the order file and lets others write it (then delete it too): the file
# cannot be replaced, but it can be written, and the save writes it in place. The table changes
# before each close (sorted: Latin before Cyrillic; then the current row deleted), so that the
# file shows the save.
x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$e2e_root/holdfile.exe" "$here/holdfile.c"
hold() { # sharing
  rm -f "$e2e_root/hold.in" "$e2e_root/hold.out"
  mkfifo "$e2e_root/hold.in"
  wine "$e2e_root/holdfile.exe" "$(winepath -w "$dir/nomers.dat")" "$1" <"$e2e_root/hold.in" \
    >"$e2e_root/hold.out" &
  holder=$!
  exec 7>"$e2e_root/hold.in"
  e2e_until 30 grep -q held "$e2e_root/hold.out" || e2e_fail "the order file could not be held"
}
let_go() {
  exec 7>&-
  wait "$holder" || e2e_fail "the holder of the order file failed"
}
hold rw
e2e_click "$menu" 160 56
orders="$(e2e_window 'Меню заказов' 20)"
e2e_click "$orders" 68 132 # "Сортировать заказы"
e2e_click "$orders" 68 292 # "Назад": no report, the main menu again
menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "held for reading, sharing writes: no main menu"
{
  e2e_record "Boris" 10 "Сендвич"
  e2e_record "Анна" 2 "Чизкейк"
  e2e_record "Иван Петров" 7 "Чай с сахар"
} >"$dir/expected"
cmp "$dir/nomers.dat" "$dir/expected" || e2e_fail "held for reading, sharing writes: not saved"
let_go
hold rwd
e2e_click "$menu" 160 56
orders="$(e2e_window 'Меню заказов' 20)"
e2e_click "$orders" 68 212 # "Удалить заказ": row 1, Boris
box="$(e2e_window 'Требуется подтверждение' 20)"
e2e_keys "$box" Return
e2e_gone 'Требуется подтверждение' 20
e2e_click "$orders" 68 292
menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "held, sharing writes and deletes: no main menu"
tail -c +144 "$dir/expected" >"$dir/expected.rest"
cmp "$dir/nomers.dat" "$dir/expected.rest" || e2e_fail "held, sharing writes and deletes: not saved"
let_go
[ "$(ls -A "$dir" | grep -c '^\.nomers')" = 0 ] || e2e_fail "left beside the order file: $(ls -A "$dir")"
echo "held by another program for reading: saved in place"

e2e_click "$menu" 160 168 # "Выход"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "exit code $rc"
echo "ventola.exe under Wine: OK"
