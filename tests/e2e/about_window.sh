#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The about window on a real display: "О программе" hides the main menu and shows the about window
# in the centre with its whole two-line text; "Назад", Alt+F4 and Enter (on the focused "Назад")
# bring the main menu back, centred, also after the user moved it; Escape does nothing. The orders
# window is centred too.
# usage: xsession.sh [--dpi N] -- about_window.sh path/to/ventola
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

dpi="$(xrdb -query | awk '/^Xft.dpi:/ {print $2}')"
s() { echo $(($1 * ${dpi:-96} / 96)); } # design pixels to screen pixels

dir="$(e2e_install "$1")"
cd "$dir"
./ventola &
pid=$!

menu_title='АИС "Вентола"'
about_title='О программе'

menu="$(e2e_window "$menu_title" 20)" || e2e_fail "no main menu at start: $(e2e_windows)"
e2e_until 5 e2e_centred "$menu" || e2e_fail "main menu not centred: $(e2e_describe "$menu")"

# The label's text, as the screen shows it: two lines, the first indented, nothing cut at the
# window's right edge.
check_text() { # window
  e2e_geometry "$1"
  local top bottom
  top="$(s 80)" bottom="$(s 130)"
  e2e_pixels "$1" "$w" | awk -v top="$top" -v bottom="$bottom" -v w="$w" '
    NR - 1 >= top && NR - 1 < bottom {
      for (i = 1; i <= NF; i++) if ($i < 128) {
        row = NR - 1; col = i - 1
        if (!(row in left) || col < left[row]) left[row] = col
        if (col > right) right = col
        if (first == "") first = row
        last = row
      }
    }
    END {
      if (first == "") { print "no text on the label"; exit 1 }
      mid = (first + last) / 2; l1 = w; l2 = w
      for (r in left) if (r + 0 < mid) { if (left[r] < l1) l1 = left[r] } else if (left[r] < l2) l2 = left[r]
      printf "text rows %d..%d, line 1 from x=%d, line 2 from x=%d, right end x=%d of %d\n",
        first, last, l1, l2, right, w
      if (last - first < 16) { print "not two lines"; exit 1 }
      if (l1 < l2 + 40) { print "the first line is not indented"; exit 1 }
      if (right >= w - 4) { print "the text runs into the right edge"; exit 1 }
    }'
}

open_about() {
  e2e_click "$menu" "$(s 160)" "$(s 112)" # "О программе"
  about="$(e2e_window "$about_title")" || e2e_fail "no about window: $(e2e_windows)"
  e2e_gone "$menu_title" 2 || e2e_fail "main menu still visible beside the about window"
  e2e_until 5 e2e_centred "$about" || e2e_fail "about window not centred: $(e2e_describe "$about")"
  e2e_geometry "$about"
  [ "$w" -eq "$(s 320)" ] && [ "$h" -eq "$(s 240)" ] || e2e_fail "about window is ${w}x$h"
  check_text "$about" || e2e_fail "about window's text"
  # Escape does nothing.
  e2e_keys "$about" Escape
  e2e_holds 0.3 e2e_visible "$about_title" || e2e_fail "Escape closed the about window"
}

back_to_menu() { # how
  menu="$(e2e_window "$menu_title")" || e2e_fail "no main menu after $1: $(e2e_windows)"
  e2e_gone "$about_title" 2 || e2e_fail "about window still visible after $1"
  e2e_until 5 e2e_centred "$menu" || e2e_fail "main menu not centred after $1: $(e2e_describe "$menu")"
}

# 1: "Назад", after the user moved the main menu away.
not_centred() { ! e2e_centred "$1"; }
xdotool windowmove "$menu" 5 5
e2e_until 5 not_centred "$menu" || e2e_fail "could not move the main menu"
open_about
e2e_shot about
xdotool windowmove "$about" 40 40 # moved, it still comes back centred next time
e2e_click "$about" "$(s 164)" "$(s 212)" # "Назад"
back_to_menu '"Назад"'

# 2: Alt+F4, the window manager's close.
open_about
e2e_close_by_key "$about" "$about_title" alt+F4
back_to_menu "Alt+F4"

# 3: Enter: "Назад" has the focus at every showing.
open_about
e2e_close_by_key "$about" "$about_title" Return
back_to_menu "Enter"

# The orders window is centred as well (its size is odd in device pixels at 1.5 times, which the
# window manager rounds down to its resize steps).
e2e_click "$menu" "$(s 160)" "$(s 56)" # "Меню заказов"
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window: $(e2e_windows)"
e2e_until 5 e2e_centred "$orders" || e2e_fail "orders window not centred: $(e2e_describe "$orders")"
e2e_close_by_key "$orders" 'Меню заказов' alt+F4
back_to_menu "the orders window"

# The main menu ends the program.
e2e_click "$menu" "$(s 160)" "$(s 168)" # "Выход"
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
if kill -0 $pid 2>/dev/null; then e2e_fail "the program did not end on \"Выход\""; fi
wait $pid || e2e_fail "exit code $?"
echo "PASS"
