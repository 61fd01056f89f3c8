# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Helpers for the whole-program runs that look at the program as a desktop window: geometry,
# placement, taskbar entries, icons, pixels. Sourced after lib.sh, inside xsession.sh.

# Sets x, y, w, h (the client area on the screen) and fl, fr, ft, fb (the frame around it).
e2e_geometry() { # window
  local info ext
  info="$(xwininfo -id "$1")" || return 1
  x="$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")"
  y="$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")"
  w="$(awk '/^ *Width:/ {print $2}' <<<"$info")"
  h="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
  ext="$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')"
  IFS=, read -r fl fr ft fb <<<"${ext:-0,0,0,0}"
}

# The whole screen (one monitor here, so it is the desktop).
e2e_screen() {
  read -r sw sh < <(xwininfo -root | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w, h}')
}

# True when the window's client area is in the centre of the screen, in the screen's own pixels,
# halves rounded toward zero, at every showing alike (also on a scaled screen).
e2e_centred() { # window: its client area in the centre of the screen
  e2e_geometry "$1" && e2e_screen
  [ "$x" -eq $(((sw - w) / 2)) ] && [ "$y" -eq $(((sh - h) / 2)) ]
}

e2e_describe() { # window
  e2e_geometry "$1"
  echo "client ${w}x$h at $x,$y, frame extents $fl,$fr,$ft,$fb"
}

# Closes a window by keys (Alt+F4, the window manager's close; Enter on a focused button). On a
# busy machine a key now and then gets lost on its way; a user then presses it again, and so does
# this, once, if after five seconds the window is still the only one on the screen.
e2e_close_by_key() { # window title key
  e2e_keys "$1" "$3"
  e2e_gone "$2" 5 2>/dev/null && return 0
  [ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" -eq 1 ] || return 0
  echo "$3 again: $(e2e_windows)" >&2
  e2e_keys "$1" "$3"
}

# The windows the window manager manages (_NET_CLIENT_LIST), as decimal ids.
e2e_clients() {
  local id
  for id in $(xprop -root _NET_CLIENT_LIST | sed -n 's/.*# //p' | tr ',' ' '); do
    printf '%d\n' "$id"
  done
}

# The managed windows a taskbar shows: those whose state does not ask to be left out
# (_NET_WM_STATE_SKIP_TASKBAR) and whose type is an ordinary window or a dialog (or unset).
e2e_taskbar() {
  local id state type
  for id in $(e2e_clients); do
    state="$(xprop -id "$id" _NET_WM_STATE)"
    type="$(xprop -id "$id" _NET_WM_WINDOW_TYPE)"
    case "$state" in *_NET_WM_STATE_SKIP_TASKBAR*) continue ;; esac
    case "$type" in *_NET_WM_WINDOW_TYPE_NORMAL* | *_NET_WM_WINDOW_TYPE_DIALOG* | *"not found"*)
      echo "$id" ;;
    esac
  done
}

# The sizes in a window's icon (_NET_WM_ICON: width, height, then width × height pixels, repeated).
e2e_icon_sizes() { # window
  xprop -len 8000000 -notype -id "$1" 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr -d ' ' |
    tr ',' '\n' | awk '{ v[NR] = $1 } END {
      for (i = 1; i + 1 <= NR; i += 2 + v[i] * v[i + 1]) printf "%sx%s ", v[i], v[i + 1] }'
}

# Prints the rows of a window's client area as grey levels 0..255, one line of numbers a row.
e2e_pixels() { # window width
  import -window "$1" -colorspace Gray -depth 8 gray:- | od -An -v -tu1 -w"$2"
}

# Keeps a screenshot of the whole screen when VENTOLA_E2E_SHOTS names a folder.
e2e_shot() { # name
  [ -n "${VENTOLA_E2E_SHOTS:-}" ] || return 0
  mkdir -p "$VENTOLA_E2E_SHOTS"
  import -window root "$VENTOLA_E2E_SHOTS/$1.png"
}

# What is on the screen, for a failure's message.
e2e_windows() {
  local id
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    printf '[%s "%s"] ' "$id" "$(xdotool getwindowname "$id")"
  done
  printf 'active: %s; ' "$(xdotool getactivewindow 2>/dev/null || echo none)"
  local check
  check="$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*# //p')"
  if [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME >/dev/null 2>&1; then
    echo "window manager: $(xprop -id "$check" _NET_WM_NAME | sed 's/.*= //')"
  else
    echo "no window manager running"
  fi
}
