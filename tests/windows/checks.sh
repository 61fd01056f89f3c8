#!/usr/bin/env bash
# The Windows checks of a full Windows build (after its core tests): the window and widget tests,
# then ventola.exe driven like a user, each under Wine on its own X display.
# usage: checks.sh build-dir
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
xsession="$here/../e2e/xsession.sh"

started=$SECONDS
bash "$xsession" -- bash "$here/gui_tests.sh" "$build"
echo "window tests under Wine: $((SECONDS - started)) s"

started=$SECONDS
bash "$xsession" -- bash "$here/program.sh" "$build/ventola.exe"
echo "ventola.exe under Wine: $((SECONDS - started)) s"
