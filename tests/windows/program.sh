#!/usr/bin/env bash
# ventola.exe as a user meets it, under Wine on an X display (run inside tests/e2e/xsession.sh):
# from a folder with Cyrillic letters and a space, the main menu appears with its title; the orders
# window loads a file whose records hold junk after their texts and stray bytes after the last
# record, and "Назад" writes them back as canonical records; an order typed in the editor (in
# Cyrillic) is saved beside the exe; "Выход" ends the program with exit code 0.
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

e2e_click "$menu" 160 168 # "Выход"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "exit code $rc"
echo "ventola.exe under Wine: OK"
