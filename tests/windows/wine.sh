#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh, private Wine prefix, and ends its Wine server.
# usage: wine.sh program.exe [args...]   (exit status: the program's)
# Wine's server is started first and stopped last, so that the program's own run is what is timed
# and a program left behind cannot outlive the run.
set -euo pipefail
prefix="$(mktemp -d /tmp/ventola-wine.XXXXXX)"
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
wineserver -p
wineboot -i >/dev/null 2>&1 || true
status=0
wine "$@" || status=$?
exit "$status"
