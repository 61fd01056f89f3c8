# Helpers for whole-program runs: sourced by the e2e scripts, which run inside xsession.sh.

# A private copy of the program in a fresh folder; prints the folder.
e2e_install() { # exe
  local dir
  dir="$(mktemp -d /tmp/ventola-e2e.XXXXXX)"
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

# Clicks at a point of a window's client area, in window pixels.
e2e_click() { # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

e2e_keys() { # window keys...
  local w="$1"; shift
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  xdotool key --clearmodifiers --delay 60 "$@"
}

e2e_type() { # window text
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool type --delay 40 "$2"
}

e2e_fail() { echo "FAIL: $*" >&2; exit 1; }
