#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the Windows core tests under Wine as an ordinary user (nobody), as tests/core/as_user.sh
# runs the Linux ones: Wine then meets the folder permissions an ordinary user meets. Wine wants
# its prefix owned by the user who runs it, so nobody gets a home of its own here, with a fresh
# prefix in it. The tests also get a folder nobody may not write, holding an order file it may.
# Root is needed to become nobody: for anyone else, or without setpriv or nobody, the check is
# skipped (exit 77).
# usage: as_user.sh path/to/core_tests.exe [gtest arguments...]
set -euo pipefail
exe="$1"; shift
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "skipped: needs root, setpriv and the user nobody"
  exit 77
fi
root="$(mktemp -d /tmp/ventola-wine-as-user.XXXXXX)"
as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
stop() {
  "${as_nobody[@]}" env HOME="$root/home" WINEPREFIX="$root/home/wine" wineserver -k 2>/dev/null || true
  "${as_nobody[@]}" env HOME="$root/home" WINEPREFIX="$root/home/wine" wineserver -w 2>/dev/null || true
  rm -rf "$root"
}
trap stop EXIT
chmod 755 "$root"
install -d -o nobody -g "$(id -g nobody)" "$root/home"
cp "$exe" "$root/core_tests.exe"
mkdir "$root/folder-not-writable"
install -m 666 /dev/null "$root/folder-not-writable/nomers.dat"
cd "$root"
"${as_nobody[@]}" env -i PATH="$PATH" TMPDIR=/tmp HOME="$root/home" WINEPREFIX="$root/home/wine" \
  LANG=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  VENTOLA_TEST_FOLDER_NOT_WRITABLE="Z:$root/folder-not-writable" bash -c '
    set -e
    mkdir -p "$WINEPREFIX"
    wineserver -p
    wineboot -i >/dev/null 2>&1 || true
    wine ./core_tests.exe --gtest_brief=1 "$@"' core_tests "$@"
