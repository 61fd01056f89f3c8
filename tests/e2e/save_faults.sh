#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A save that fails in the real program (disk full while writing, a failed flush, a failed
# rename): the error report appears, the orders window stays open, the old file is whole and no
# stray file is left; after OK and with the fault gone, the next close saves everything.
set -euo pipefail
exe="$1"; shim="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"

run_case() { # call errno
  local call="$1" err="$2" dir before after
  dir="$(e2e_install "$exe")"
  python3 "$here/make_orders.py" "$dir/nomers.dat" 3
  # The saved table differs from the file only if the save reorders or loses something; make the
  # old content distinguishable by adding trailing bytes that a re-save drops.
  printf 'tail' >>"$dir/nomers.dat"
  before="$(sha256sum <"$dir/nomers.dat")"
  touch "$dir/fault-on"
  FAULTSHIM_CALL="$call" FAULTSHIM_ERRNO="$err" FAULTSHIM_MATCH="nomers.dat" \
    FAULTSHIM_SWITCH="$dir/fault-on" LD_PRELOAD="$shim" "$dir/ventola" &
  local pid=$!
  local menu orders report
  menu="$(e2e_window 'АИС "Вентола"')"
  e2e_click "$menu" 160 56                     # "Меню заказов"
  orders="$(e2e_window 'Меню заказов')"
  e2e_keys "$orders" alt+F4                    # close: the save fails
  report="$(e2e_window 'ventola')"
  [ "$(sha256sum <"$dir/nomers.dat")" = "$before" ] || e2e_fail "$call: old file changed"
  [ "$(ls -A "$dir" | sort | tr '\n' ' ')" = "fault-on nomers.dat ventola " ] ||
    e2e_fail "$call: stray files: $(ls -A "$dir")"
  e2e_keys "$report" Return                    # OK
  e2e_gone 'ventola'
  e2e_window 'Меню заказов' >/dev/null || e2e_fail "$call: orders window closed"
  rm "$dir/fault-on"
  e2e_keys "$orders" alt+F4                    # the next close saves
  e2e_gone 'Меню заказов'
  menu="$(e2e_window 'АИС "Вентола"')"
  python3 "$here/make_orders.py" "$dir/expected.dat" 3
  cmp "$dir/expected.dat" "$dir/nomers.dat" || e2e_fail "$call: saved file differs"
  e2e_click "$menu" 160 168                    # "Выход"
  wait "$pid" || e2e_fail "$call: exit code $?"
  echo "ok: $call fails with errno $err"
}

run_case write 28   # ENOSPC: "Disk Full"
run_case fsync 5    # EIO
run_case rename 18  # EXDEV
