# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Helpers for whole-program runs: sourced by the e2e scripts, which run inside xsession.sh.

# Every folder a script makes lives in one of its own, and every program it starts in the
# background is a job of it: on the way out, whatever way that is, the programs are ended and the
# folders removed.
e2e_root="$(mktemp -d /tmp/ventola-e2e.XXXXXX)"
e2e_lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e_cleanup() {
  local running
  running="$(jobs -p)"
  [ -n "$running" ] && kill $running 2>/dev/null
  wait 2>/dev/null
  rm -rf "$e2e_root"
}
trap e2e_cleanup EXIT

# A private copy of the program in a fresh folder; prints the folder.
e2e_install() { # exe
  local dir
  dir="$(mktemp -d "$e2e_root/run.XXXXXX")"
  cp "$1" "$dir/ventola"
  echo "$dir"
}

# Waits for a visible window with exactly this title; prints its id.
e2e_window() { # title [timeout-seconds]
  local title="$1" limit="${2:-10}" id=""
  for _ in $(seq $((limit * 20))); do
    id="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  echo "no visible window titled '$title'" >&2
  return 1
}

# Waits until no visible window has this title.
e2e_gone() { # title [timeout-seconds]
  local title="$1" limit="${2:-10}"
  for _ in $(seq $((limit * 20))); do
    xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  echo "window '$title' still visible" >&2
  return 1
}

# Waits until a command succeeds, at most this long; the command's last answer is the result.
e2e_until() { # timeout-seconds command...
  local limit="$1"; shift
  for _ in $(seq $((limit * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}

# For what must not happen (a key that does nothing): the command keeps succeeding for this long,
# looked at every 50 ms; fails as soon as it does not.
e2e_holds() { # seconds command...
  local limit="$1"; shift
  for _ in $(seq "$(awk -v s="$limit" 'BEGIN { print int(s * 20 + 0.5) }')"); do
    "$@" || return 1
    sleep 0.05
  done
  "$@"
}

# Holds the file's lock (flock), as another program holding the order file would, from a
# background job of this script; returns once the lock is held, the job's pid in e2e_holder. The
# shell that takes the lock becomes the sleep, so ending $e2e_holder lets go of it at once; its
# output goes nowhere, so that it can never keep the test runner waiting for the end of ours.
e2e_hold_lock() { # file
  ( exec 9<"$1"; flock -n 9 && exec sleep 300 ) >/dev/null 2>&1 &
  e2e_holder=$!
  e2e_until 5 e2e_locked "$1" || e2e_fail "could not hold the lock of $1"
}
e2e_locked() { ! flock -n "$1" true; } # file

# Ends the holder of e2e_hold_lock; the lock is free when it returns.
e2e_release_lock() {
  kill "$e2e_holder" 2>/dev/null || true
  wait "$e2e_holder" 2>/dev/null || true
}

e2e_visible() { # title
  xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# True once a window's picture stays the same over two looks 50 ms apart: it has been painted.
e2e_painted() { # window
  local before after
  before="$(import -window "$1" rgb:- 2>/dev/null | md5sum)" || return 1
  sleep 0.05
  after="$(import -window "$1" rgb:- 2>/dev/null | md5sum)" || return 1
  [ "$before" = "$after" ]
}

# Clicks at a point of a window's client area, in window pixels.
e2e_click() { # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Makes a window the active one, as a user would: ask the window manager, and where it does not
# give the focus (a busy machine can lose the race between a window appearing and the request),
# click on an empty spot of the window, its top-left corner. Done once the window is the active
# one and has the keyboard focus, so that keys typed next reach it.
e2e_activate() { # window
  local i
  for i in $(seq 50); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] &&
      [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    case $i in
      10 | 30) xdotool mousemove --window "$1" 3 3 click 1 ;;
      *) xdotool windowactivate "$1" 2>/dev/null || true ;;
    esac
    sleep 0.1
  done
  return 1
}

e2e_keys() { # window keys...
  local w="$1"; shift
  e2e_activate "$w" || e2e_fail "window $w does not become active"
  xdotool key --clearmodifiers --delay 60 "$@"
}

e2e_type() { # window text
  e2e_activate "$1" || e2e_fail "window $1 does not become active"
  xdotool type --delay 40 "$2"
}

e2e_fail() { echo "FAIL: $*" >&2; exit 1; }

# One order through the editor from the orders window: "Добавить заказ", the name, Tab, the
# table number, optionally Tab and the dish, then Enter ("Сохранить заказ").
e2e_add_order() { # orders-window name number [dish]
  e2e_click "$1" 68 52 # "Добавить заказ"
  local editor
  editor="$(e2e_window 'Редактор Заказа')"
  e2e_type "$editor" "$2"
  e2e_keys "$editor" Tab
  e2e_type "$editor" "$3"
  if [ -n "${4:-}" ]; then
    e2e_keys "$editor" Tab
    e2e_type "$editor" "$4"
  fi
  e2e_keys "$editor" Return
  e2e_gone 'Редактор Заказа'
}

# One order record on standard output: each field a length byte, the text, zeros to capacity.
e2e_record() { # name number dish
  python3 "$e2e_lib_dir/orderrecords.py" record "$1" "$2" "$3" || exit 1
}
# The clients' names of an order file, space-separated.
e2e_saved_names() { # file
  python3 "$e2e_lib_dir/orderrecords.py" names "$1"
}
