#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# No order is lost between two saves: the real program is killed (SIGKILL) with the orders window
# open after adds, a sort and a delete, also while it is held in the middle of writing one of
# those changes to its journal, and ended through "Abort" after a failed save. Each time the
# order file is left as it was, and the next start shows exactly the table the user last saw
# (or, killed inside a change, the table just before it): read back by saving through "Назад"
# and comparing the order file byte for byte with that of a run that saved the same table.
# usage: journal_kill.sh path/to/ventola path/to/libfaultshim.so
set -euo pipefail
exe="$1"; shim="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"

dir="$(e2e_install "$exe")"
{ e2e_record "Vera" 1 "Tea"; e2e_record "Boris" 2 "Cake"; e2e_record "Gleb" 5 "Pie"; } >"$dir/base.dat"
base="$(sha256sum <"$dir/base.dat")"

pid=""
menu=""
orders=""
# Starts the program on the base file (with the variables given), opens the orders window.
start() { # [VARIABLE=value...]
  env "$@" "$dir/ventola" &
  pid=$!
  menu="$(e2e_window 'АИС "Вентола"' 30)"
  e2e_click "$menu" 160 56 # "Меню заказов"
  orders="$(e2e_window 'Меню заказов' 30)"
}

sort_orders() { e2e_click "$orders" 68 132; } # "Сортировать заказы"
delete_order() {                               # the current row, after Yes
  e2e_click "$orders" 68 212
  local box
  box="$(e2e_window 'Требуется подтверждение')"
  e2e_keys "$box" Return
  e2e_gone 'Требуется подтверждение'
}
# The session of every run, up to a step: 1 the adds, 2 the sort, 3 the delete.
session() { # steps
  e2e_add_order "$orders" "Dina" 4
  e2e_add_order "$orders" "anna" 3
  [ "$1" -ge 2 ] || return 0
  sort_orders
  [ "$1" -ge 3 ] || return 0
  delete_order
}
# "Назад", which saves, then "Выход".
back_and_exit() {
  e2e_click "$orders" 68 292
  menu="$(e2e_window 'АИС "Вентола"')"
  e2e_click "$menu" 160 168
  wait "$pid" || e2e_fail "exit code $?"
}
killed() {
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$(sha256sum <"$dir/nomers.dat")" = "$base" ] || e2e_fail "$1: the order file was written"
}
# The next start shows the table `expected` holds: saved through "Назад", the file is that one.
expect_table() { # what expected
  start
  back_and_exit
  cmp "$dir/$2" "$dir/nomers.dat" || e2e_fail "$1: the next start's table is not the one left"
  [ -z "$(compgen -G "$dir/.nomers.dat.journal*")" ] || e2e_fail "$1: a journal is left behind"
  echo "ok: $1"
}

# The tables to expect, saved by runs that closed the window.
for steps in 2 3; do
  cp "$dir/base.dat" "$dir/nomers.dat"
  start
  session "$steps"
  back_and_exit
  cp "$dir/nomers.dat" "$dir/after$steps.dat"
  [ "$(sha256sum <"$dir/after$steps.dat")" != "$base" ] || e2e_fail "the session changed nothing"
done
cmp -s "$dir/after2.dat" "$dir/after3.dat" && e2e_fail "the delete changed nothing"

# Killed with the window open, every change made.
cp "$dir/base.dat" "$dir/nomers.dat"
start
session 3
killed "killed with the window open"
expect_table "killed with the window open, after adds, a sort and a delete" after3.dat

# Held inside a change's journal write until killed: with the entry's bytes not yet written the
# change is not there; with them written and their sync under way, it is.
held_kill() { # call what steps-before expected
  cp "$dir/base.dat" "$dir/nomers.dat"
  rm -f "$dir/hold" "$dir/hold.held"
  start FAULTSHIM_CALL="$1" FAULTSHIM_MATCH=".nomers.dat.journal" FAULTSHIM_HOLD=1 \
    FAULTSHIM_SWITCH="$dir/hold" LD_PRELOAD="$shim" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  session "$3"
  touch "$dir/hold"
  if [ "$3" -eq 1 ]; then
    sort_orders
  else
    e2e_click "$orders" 68 212
    local box
    box="$(e2e_window 'Требуется подтверждение')"
    e2e_keys "$box" Return
  fi
  e2e_until 30 test -e "$dir/hold.held" || e2e_fail "$2: the journal was never written"
  killed "$2"
  rm -f "$dir/hold" "$dir/hold.held"
  expect_table "$2" "$4"
}
held_kill fsync "killed while the sort's entry was synced" 1 after2.dat
held_kill write "killed before the delete's entry was written" 2 after2.dat
held_kill fsync "killed while the delete's entry was synced" 2 after3.dat

# "Abort" after a failed save: the program ends at once and writes nothing; the next start shows
# the table as it was.
cp "$dir/base.dat" "$dir/nomers.dat"
rm -f "$dir/fault-on"
start FAULTSHIM_CALL=rename FAULTSHIM_ERRNO=18 FAULTSHIM_MATCH="nomers.dat" \
  FAULTSHIM_SWITCH="$dir/fault-on" LD_PRELOAD="$shim" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
session 3
touch "$dir/fault-on"
e2e_keys "$orders" alt+F4 # the close's save fails
report="$(e2e_window 'ventola')"
e2e_keys "$report" Tab space # "Abort", the button after "&OK"
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || e2e_fail "Abort: exit code $code"
rm -f "$dir/fault-on"
[ "$(sha256sum <"$dir/nomers.dat")" = "$base" ] || e2e_fail "Abort: the order file was written"
expect_table "Abort after a failed save" after3.dat
