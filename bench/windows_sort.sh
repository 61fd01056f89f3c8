#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The orders window's sort of a million orders, the Linux program and the Windows one (under Wine)
# side by side on this machine, each in a Russian user's locale: the same order file from
# bench/make_orders.py, the same code (bench/sort_orders.cpp) built for both. Prints both figures
# and their ratio; fails when Windows takes more than twice as long.
# usage: bench/windows_sort.sh [ORDERS] [ROUNDS]   (after bash scripts/setup.sh test and windows,
#        which build build/ and build-windows/)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
orders="${1:-1000000}"
rounds="${2:-3}"
linux="$here/build/bench/sort_orders"
windows="$here/build-windows/sort_orders.exe"
for program in "$linux" "$windows"; do
  [ -x "$program" ] || [ -f "$program" ] || { echo "no $program: build it first" >&2; exit 2; }
done

# shellcheck source=../tests/windows/winelib.sh
source "$here/tests/windows/winelib.sh"
root="$(mktemp -d /tmp/ventola-sort.XXXXXX)"
trap 'wine_stop; rm -rf "$root"' EXIT
python3 "$here/bench/make_orders.py" "$root/orders.dat" "$orders"

echo "Linux:"
linux_ms="$(LC_ALL= LC_COLLATE= LANG=ru_RU.UTF-8 "$linux" "$root/orders.dat" "$rounds" | tee /dev/stderr |
  sed -n 's/.*: \([0-9]*\) ms, the best.*/\1/p')"
echo "Windows, under Wine:"
wine_start "$root" ru
windows_ms="$(wine "$windows" "$(winepath -w "$root/orders.dat")" "$rounds" | tr -d '\r' |
  tee /dev/stderr | sed -n 's/.*: \([0-9]*\) ms, the best.*/\1/p')"
[ -n "$linux_ms" ] && [ -n "$windows_ms" ] || { echo "no figure" >&2; exit 1; }
ratio="$(LC_ALL=C awk -v w="$windows_ms" -v l="$linux_ms" 'BEGIN { printf "%.2f", w / (l > 0 ? l : 1) }')"
echo "sort of $orders orders: Linux $linux_ms ms, Windows under Wine $windows_ms ms ($ratio times)"
LC_ALL=C awk -v r="$ratio" 'BEGIN { exit !(r <= 2) }' || { echo "FAIL: more than twice as long" >&2; exit 1; }
