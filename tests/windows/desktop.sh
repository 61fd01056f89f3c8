#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# ventola.exe on the desktop under Wine, seen through the window manager (run inside
# tests/e2e/xsession.sh): the program's one taskbar entry is the main menu, and nothing else of it
# is on the taskbar, not the error report at start-up (another program holds the order file), not
# the orders window, the editor, the delete confirmation or the report of a failed save; each of
# these stays above the window it blocks when that one is clicked; a minimised orders window or
# editor is on the taskbar until its entry brings it back; "Abort" ends the program with
# exit code 0; "Сортировать заказы" puts a fixed table in the Windows collation's order, whole rows
# moving, equal names exchanged as the row quicksort does; at 120 dpi (Wine's LogPixels) the
# windows have 1.25 times their size and are centred to the device pixel.
# usage: desktop.sh ventola.exe
set -euo pipefail
exe="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=../e2e/desktop_lib.sh
source "$here/../e2e/desktop_lib.sh"
# shellcheck source=winelib.sh
source "$here/winelib.sh"
trap 'wine_stop; e2e_cleanup' EXIT

wine_start "$e2e_root" ru
dir="$e2e_root/app"
mkdir -p "$dir"
cp "$exe" "$dir/ventola.exe"
menu_title='АИС "Вентола"'

taskbar_is() { [ "$(e2e_taskbar | tr '\n' ' ')" = "$1" ]; }
explain() {
  local id
  echo "taskbar: [$(e2e_taskbar | tr '\n' ' ')]; $(e2e_windows)"
  for id in $(e2e_clients); do
    echo "  $id: $(xprop -id "$id" WM_NAME WM_TRANSIENT_FOR _NET_WM_STATE | tr '\n' ';')"
  done
}
# The managed windows from the bottom of the stack to its top.
stacking() {
  local id
  for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr ',' ' '); do
    printf '%d ' "$id"
  done
}
on_top() { [ "$(stacking | awk '{print $NF}')" = "$1" ]; } # window
viewable() { xwininfo -id "$1" | grep -q IsViewable; }
# Minimised, `window` is the one taskbar entry (Windows leaves an owned window off by itself,
# which left the program unreachable); choosing the entry, as a taskbar does
# (_NET_ACTIVE_WINDOW), brings it back, and it leaves the taskbar again.
minimised_round_trip() { # what window
  xdotool windowminimize "$2"
  e2e_until 10 taskbar_is "$2 " || e2e_fail "$1 minimised: $(explain)"
  viewable "$2" && e2e_fail "$1 still on screen after minimising"
  xdotool windowactivate "$2" 2>/dev/null || true
  e2e_until 10 viewable "$2" || e2e_fail "$1 not back after choosing its entry: $(explain)"
  e2e_until 5 taskbar_is "" || e2e_fail "$1 back on screen: $(explain)"
  # Back and drawn before the next click, which a window still being restored would lose.
  e2e_activate "$2" || e2e_fail "$1 does not become active again: $(explain)"
  e2e_until 5 e2e_painted "$2" || e2e_fail "$1 not drawn again"
}
# A click on the blocked window `under` leaves the modal window `top` above it and nothing of the
# program on the taskbar.
stays_above() { # what top under
  e2e_until 5 taskbar_is "" || e2e_fail "with the $1 open: $(explain)"
  e2e_click "$3" 600 320 # the grid's far corner, away from any other window
  e2e_holds 1 on_top "$2" || e2e_fail "a click on the window below raised it over the $1: $(stacking)"
}
run() {
  (cd "$dir" && exec wine ./ventola.exe) &
  pid=$!
}
ends_with() { # code
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq "$1" ] || e2e_fail "exit code $rc, not $1"
}

# --- Starting: another program holds the order file. The report is the only window, off the
# taskbar; "Abort" ends the program at once with exit code 0 and the file is left alone.
x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$e2e_root/holdfile.exe" "$here/holdfile.c"
e2e_record "Анна" 2 "Чай" >"$dir/nomers.dat"
cp "$dir/nomers.dat" "$dir/held"
mkfifo "$e2e_root/hold.in"
wine "$e2e_root/holdfile.exe" "$(winepath -w "$dir/nomers.dat")" <"$e2e_root/hold.in" \
  >"$e2e_root/hold.out" &
holder=$!
exec 7>"$e2e_root/hold.in"
e2e_until 30 grep -q held "$e2e_root/hold.out" || e2e_fail "the order file could not be held"
run
report="$(e2e_window ventola 60)" || e2e_fail "no error report at start-up: $(e2e_windows)"
e2e_visible "$menu_title" && e2e_fail "the main menu is on screen before the report is answered"
e2e_until 5 taskbar_is "" || e2e_fail "with the report at start-up: $(explain)"
e2e_keys "$report" Tab space # from "OK" to "Abort"
ends_with 0
exec 7>&- # the holder lets go: its input has ended
wait "$holder" || e2e_fail "the holder of the order file failed"
cmp "$dir/nomers.dat" "$dir/held" || e2e_fail "the held order file changed"
echo "start-up report: off the taskbar, Abort ends with 0"

# --- A fixed table, sorted. Names that compare equal (Иван, ИВАН) are exchanged as the row
# quicksort exchanges them; the expected order is worked out here from the names' ranks.
names=(жанна Zoe ИВАН анна Ёлка bob Иван елка Anna Борис)
ranked=(Anna bob Zoe анна Борис елка Ёлка жанна Иван ИВАН)
expected="$(python3 - "${names[@]}" <<'EOF'
import sys
names = sys.argv[1:]
rank = {"Anna": 0, "bob": 1, "Zoe": 2, "анна": 3, "Борис": 4, "елка": 5, "Ёлка": 6, "жанна": 7,
        "Иван": 8, "ИВАН": 8}
rows = [None] + [(n, i + 1) for i, n in enumerate(names)]  # the header is row 0
cmp = lambda a, b: (rank[rows[a][0]] > rank[rows[b][0]]) - (rank[rows[a][0]] < rank[rows[b][0]])
def sort(l, r):
    while True:
        i, j, p = l, r, (l + r) // 2
        while True:
            while cmp(p, i) > 0: i += 1
            while cmp(p, j) < 0: j -= 1
            if i <= j:
                if i != j: rows[i], rows[j] = rows[j], rows[i]
                if p == i: p = j
                elif p == j: p = i
                i += 1; j -= 1
            if i > j: break
        if l < j: sort(l, j)
        l = i
        if i >= r: break
sort(1, len(names))
print(" ".join(f"{n}:{t}" for n, t in rows[1:]))
EOF
)"
[ "$(tr ' ' '\n' <<<"$expected" | cut -d: -f1 | sed 's/^ИВАН$/Иван/' | tr '\n' ' ')" = \
  "$(printf '%s ' "${ranked[@]}" | sed 's/ИВАН/Иван/')" ] || e2e_fail "the worked-out order $expected"
: >"$dir/nomers.dat"
for i in "${!names[@]}"; do
  e2e_record "${names[$i]}" $((i + 1)) "Блюдо $((i + 1))" >>"$dir/nomers.dat"
done
: >"$dir/sorted"
for row in $expected; do
  e2e_record "${row%%:*}" "${row##*:}" "Блюдо ${row##*:}" >>"$dir/sorted"
done

run
menu="$(e2e_window "$menu_title" 60)" || e2e_fail "no main menu: $(e2e_windows)"
e2e_until 5 taskbar_is "$menu " || e2e_fail "with the main menu: $(explain)"
e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов' 20)" || e2e_fail "no orders window: $(e2e_windows)"
e2e_until 5 taskbar_is "" || e2e_fail "with the orders window: $(explain)"
minimised_round_trip "orders window" "$orders"
e2e_click "$orders" 68 132 # "Сортировать заказы"

e2e_click "$orders" 68 212 # "Удалить заказ"
box="$(e2e_window 'Требуется подтверждение' 20)" || e2e_fail "no confirmation: $(e2e_windows)"
stays_above "delete confirmation" "$box" "$orders"
e2e_keys "$box" Escape # deletes nothing
e2e_gone 'Требуется подтверждение' 10

e2e_click "$orders" 68 52 # "Добавить заказ"
editor="$(e2e_window 'Редактор Заказа' 20)" || e2e_fail "no editor: $(e2e_windows)"
stays_above "editor" "$editor" "$orders"
minimised_round_trip "editor" "$editor"
e2e_keys "$editor" Escape # adds nothing
e2e_gone 'Редактор Заказа' 10

# The save fails where a folder has taken the order file's name; its report belongs to the
# orders window, which stays open.
mv "$dir/nomers.dat" "$dir/loaded"
mkdir "$dir/nomers.dat"
e2e_click "$orders" 68 292 # "Назад"
report="$(e2e_window ventola 20)" || e2e_fail "no report of the failed save: $(e2e_windows)"
stays_above "report of the failed save" "$report" "$orders"
e2e_keys "$report" Return # OK
e2e_gone ventola 10
rmdir "$dir/nomers.dat"
e2e_click "$orders" 68 292 # "Назад" once more: now it saves
menu="$(e2e_window "$menu_title" 20)" || e2e_fail "no main menu after the save: $(e2e_windows)"
e2e_until 5 taskbar_is "$menu " || e2e_fail "back at the main menu: $(explain)"
cmp "$dir/nomers.dat" "$dir/sorted" ||
  e2e_fail "after Sort the rows are not in the order $expected"
e2e_click "$menu" 160 168 # "Выход"
ends_with 0
echo "taskbar and modal windows: OK; sorted: $expected"

# --- 120 dpi: every window 1.25 times its size, centred in device pixels.
# The next program started reads the density from the registry.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
centred() { # window what size
  e2e_until 5 e2e_centred "$1" || e2e_fail "$2 not centred at 120 dpi: $(e2e_describe "$1")"
  [ "${w}x$h" = "$3" ] || e2e_fail "$2 is ${w}x$h at 120 dpi, not $3"
}
run
menu="$(e2e_window "$menu_title" 60)" || e2e_fail "no main menu at 120 dpi: $(e2e_windows)"
centred "$menu" "main menu" 400x300
e2e_click "$menu" 200 140 # "О программе"
about="$(e2e_window 'О программе' 20)" || e2e_fail "no about window: $(e2e_windows)"
centred "$about" "about window" 400x300
e2e_close_by_key "$about" 'О программе' alt+F4
menu="$(e2e_window "$menu_title" 20)"
centred "$menu" "main menu, back" 400x300
e2e_click "$menu" 200 70 # "Меню заказов"
orders="$(e2e_window 'Меню заказов' 20)" || e2e_fail "no orders window: $(e2e_windows)"
centred "$orders" "orders window" 803x431
e2e_close_by_key "$orders" 'Меню заказов' alt+F4
menu="$(e2e_window "$menu_title" 20)"
e2e_click "$menu" 200 210 # "Выход"
ends_with 0
echo "120 dpi: sizes and centring OK"
echo "PASS"
