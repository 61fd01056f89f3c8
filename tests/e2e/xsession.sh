#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs a command on a fresh X display (Xvfb) with a window manager (openbox).
# usage: xsession.sh [--dpi N] [--display N] -- command [args...]
# Without --display, a free display is chosen; a display given that another X server holds fails.
set -euo pipefail

dpi=96
display=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi="$2"; shift 2 ;;
    --display) display="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

asked="$display"
if [ -n "$display" ]; then
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
else
  # Xvfb picks a free display itself and tells its number, so parallel runs never clash.
  fifo="$(mktemp -u /tmp/xsession.XXXXXX)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r display <"$fifo"
  rm -f "$fifo"
fi
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The display must be this script's own. A display given by number may be held by another X
# server already: then this Xvfb cannot take it and ends, and a test would run on that server's
# screen. So the lock file of that display must name this Xvfb. (With -displayfd, Xvfb writes no
# lock file; it tells a number only once its sockets for it are its own.)
lock="/tmp/.X$display-lock"
own_display() {
  kill -0 "$xvfb" 2>/dev/null || return 1
  if [ -n "$asked" ]; then
    [ "$(tr -d ' \n' 2>/dev/null <"$lock")" = "$xvfb" ] || return 1
  fi
  DISPLAY=":$display" xdpyinfo >/dev/null 2>&1
}
for _ in $(seq 600); do
  own_display && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if ! own_display; then
  holder="$(tr -d ' \n' 2>/dev/null <"$lock" || true)"
  echo "xsession: display :$display is not this session's (its lock file names process" \
    "${holder:-none}, this Xvfb was $xvfb)" >&2
  exit 1
fi
export DISPLAY=":$display"
# Wait until the window manager has taken the screen. On a busy machine openbox now and then
# fails to open a display that has just answered and exits at once: start it again then.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
starts=1
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  if ! kill -0 "$wm" 2>/dev/null && [ $starts -lt 5 ]; then
    sleep 0.2
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    starts=$((starts + 1))
  fi
  sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  echo "xsession: no window manager on $DISPLAY" >&2
  exit 1
fi
echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
unset QT_QPA_PLATFORM
"$@"
