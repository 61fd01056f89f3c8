#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The window and widget tests of a Windows build, under Wine on an X display (run inside
# tests/e2e/xsession.sh) with Qt's own windows platform: this static Qt has no FreeType, which
# its offscreen platform needs. One Wine session; each test executable runs once, as a Russian
# user's program would.
# usage: gui_tests.sh build-dir
set -euo pipefail
build="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=winelib.sh
source "$here/winelib.sh"
root="$(mktemp -d /tmp/ventola-wine.XXXXXX)"
trap 'wine_stop; rm -rf "$root"' EXIT
wine_start "$root" ru
unset QT_QPA_PLATFORM

failed=0
# The collation, with the user's locale known: Russian.
if VENTOLA_EXPECT_COLLATION=ru-RU wine "$build/collation_tests.exe" >"$root/collation.log" 2>&1; then
  echo "collation_tests: $(grep -a -E '^\[  PASSED  \]' "$root/collation.log")"
else
  cat "$root/collation.log"
  failed=1
fi
for test in dialogs_tests gui_about gui_editor gui_shell gui_stringgrid orders/gui_orders; do
  exe="$(find "$build" -path "*/$test.exe" | head -n1)"
  [ -n "$exe" ] || { echo "no $test.exe in $build" >&2; failed=1; continue; }
  name="$(basename "$test")"
  # A run that leaves no result at all never got to its tests (once, in CI, Wine ended one
  # with exit 1 before it wrote a line): that run is shown, and the test runs once more.
  for attempt in 1 2; do
    rc=0
    rm -f "$root/$name.txt"
    timeout 300 wine "$exe" -o "$(winepath -w "$root/$name.txt"),txt" >"$root/$name.out" 2>&1 || rc=$?
    [ -s "$root/$name.txt" ] && break
    echo "$name: no result (exit $rc), attempt $attempt; its output:"
    tail -n 20 "$root/$name.out"
  done
  echo "$name: $(grep -a '^Totals' "$root/$name.txt" 2>/dev/null || echo "no result (exit $rc)")"
  if [ "$rc" -ne 0 ]; then
    grep -a -A4 '^FAIL!' "$root/$name.txt" || true
    failed=1
  fi
done
exit "$failed"
