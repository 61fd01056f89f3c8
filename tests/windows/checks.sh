#!/usr/bin/env bash
# The Windows checks of a full Windows build (after its core tests): what the linked ventola.exe
# holds (its icon and manifest, the DLLs and functions it imports), the window and widget tests,
# then ventola.exe driven like a user and seen through the window manager, each under Wine on its
# own X display.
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
