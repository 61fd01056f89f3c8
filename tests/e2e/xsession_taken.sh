#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# xsession.sh --display N on a display another X server already holds: it fails, saying so, and
# runs nothing there, instead of running its command on that server's screen.
# usage: xsession_taken.sh path/to/xsession.sh
set -euo pipefail
xsession="$1"
fifo="$(mktemp -u /tmp/xsession-taken.XXXXXX)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
other=$!
trap 'kill "$other" 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$fifo" "$fifo.ran"' EXIT
read -r display <"$fifo"
if bash "$xsession" --display "$display" -- touch "$fifo.ran" 2>"$fifo.err"; then
  echo "FAIL: xsession.sh ran on display :$display, which another Xvfb holds" >&2
  exit 1
fi
[ ! -e "$fifo.ran" ] || { echo "FAIL: the command ran on the taken display" >&2; exit 1; }
grep -q "is not this session's" "$fifo.err" || { cat "$fifo.err" >&2; exit 1; }
echo "ok: $(cat "$fifo.err")"
rm -f "$fifo.err"
