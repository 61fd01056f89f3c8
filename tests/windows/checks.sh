#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows checks of a full Windows build (after its core tests): what the linked ventola.exe
# holds (its icon, manifest and version, the DLLs and functions it imports), the window and widget
# tests, then ventola.exe driven like a user and seen through the window manager, and the release
# zip (scripts/windows-release.sh) unpacked and run, each under Wine on its own X display.
# usage: checks.sh build-dir
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
xsession="$here/../e2e/xsession.sh"

bash "$here/../e2e/windows_resources.sh" x86_64-w64-mingw32-windres --exe "$build/ventola.exe"
bash "$here/imports.sh" "$build/ventola.exe"

started=$SECONDS
bash "$xsession" -- bash "$here/gui_tests.sh" "$build"
echo "window tests under Wine: $((SECONDS - started)) s"

started=$SECONDS
bash "$xsession" -- bash "$here/program.sh" "$build/ventola.exe"
echo "ventola.exe under Wine: $((SECONDS - started)) s"

started=$SECONDS
bash "$xsession" -- bash "$here/desktop.sh" "$build/ventola.exe"
echo "ventola.exe on the desktop under Wine: $((SECONDS - started)) s"

release="$(find "$build/release" -maxdepth 1 -name 'ventola-*-windows.zip' 2>/dev/null | head -n1)"
if [ -n "$release" ]; then
  started=$SECONDS
  qt="$(sed -n 's/^CMAKE_PREFIX_PATH:[A-Z]*=//p' "$build/CMakeCache.txt")"
  bash "$xsession" -- bash "$here/release.sh" "$release" "$build/ventola.exe" \
    "$build/src/ventola.map" "$qt"
  echo "the release under Wine: $((SECONDS - started)) s"
else
  echo "no release zip in $build/release: not checked (scripts/windows-release.sh makes it)"
fi
