#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The windows on a 120- or 144-dpi screen (Xft.dpi): everything is 1.25 or 1.5 times its design
# size, rounded to whole pixels; the main menu's client area is 400 × 300 (480 × 360), the about
# window's too, and the orders window's is exactly 1.25 (1.5) times what it is on a 96-dpi screen:
# 642 × 345 there gives 803 × 431 (963 × 518, an odd width the window manager must not round).
# The grid's focus mark shows all four sides there, in whole screen pixels, and the columns are
# their widths scaled and rounded as the window is: 325, 88 and 213 pixels (390, 105, 255).
# usage: xsession.sh --dpi 120 -- high_dpi.sh path/to/ventola   (or --dpi 144)
#        high_dpi.sh --measure path/to/ventola   (prints the windows' client sizes, any dpi)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

measure=0
if [ "$1" = "--measure" ]; then measure=1; shift; fi
exe="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"

dpi="$(xrdb -query | awk '/^Xft.dpi:/ {print $2}')"
s() { echo $(($1 * ${dpi:-96} / 96)); }

dir="$(e2e_install "$exe")"
cd "$dir"
{ e2e_record "Yana" 1 "Tea"; e2e_record "Boris" 2 "Tea"; } >nomers.dat
./ventola &
pid=$!

size_of() { # title
  local id
  id="$(e2e_window "$1" 20)" || e2e_fail "no window '$1': $(e2e_windows)"
  # Placed in the centre at its final size: scaled and shown.
  e2e_until 5 e2e_centred "$id" || e2e_fail "window '$1' not centred: $(e2e_describe "$id")"
  e2e_geometry "$id"
  echo "${w}x$h"
}

menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "no main menu at start: $(e2e_windows)"
menu_size="$(size_of 'АИС "Вентола"')"
e2e_shot "menu-${dpi}dpi"
e2e_click "$menu" "$(s 160)" "$(s 112)"
about_size="$(size_of 'О программе')"
e2e_shot "about-${dpi}dpi"
e2e_close_by_key "$(e2e_window 'О программе')" 'О программе' alt+F4
menu="$(e2e_window 'АИС "Вентола"')" || e2e_fail "no main menu after the about window"
e2e_click "$menu" "$(s 160)" "$(s 56)"
orders_size="$(size_of 'Меню заказов')"
e2e_shot "orders-${dpi}dpi"
# The focus mark (pure red) of the first order's name cell, which has the focus on opening: the
# red pixels' bounding box is a closed outline, each side one pixel wide.
focus_mark() { # window
  import -window "$1" -depth 8 rgb:- | python3 -c '
import sys
width = int(sys.argv[1])
data = sys.stdin.buffer.read()
height = len(data) // (3 * width)
red = lambda x, y: data[3 * (y * width + x) : 3 * (y * width + x) + 3] == bytes((255, 0, 0))
points = [(x, y) for y in range(height) for x in range(width) if red(x, y)]
if not points:
    sys.exit("no focus mark")
x0, x1 = min(p[0] for p in points), max(p[0] for p in points)
y0, y1 = min(p[1] for p in points), max(p[1] for p in points)
sides = {"top": [(x, y0) for x in range(x0, x1 + 1)], "bottom": [(x, y1) for x in range(x0, x1 + 1)],
         "left": [(x0, y) for y in range(y0, y1 + 1)], "right": [(x1, y) for y in range(y0, y1 + 1)]}
missing = [side for side, pixels in sides.items() if not all(red(*p) for p in pixels)]
inner = [p for p in points if x0 < p[0] < x1 and y0 < p[1] < y1]
print(f"{x1 - x0 + 1}x{y1 - y0 + 1}+{x0}+{y0}")
if missing or inner:
    sys.exit(f"focus mark {x1 - x0 + 1}x{y1 - y0 + 1}+{x0}+{y0}: sides not whole: {missing}, "
             f"{len(inner)} red pixels inside")
' "$(e2e_geometry "$1" && echo "$w")"
}
# The widths of the columns on the screen: from the first cell's left edge (the focus mark's) to
# each grid line of the first order's row, seen just above the row's bottom line.
column_widths() { # window mark
  import -window "$1" -depth 8 rgb:- | python3 -c '
import re, sys
width = int(sys.argv[1])
w, h, x0, y0 = map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", sys.argv[2]).groups())
data = sys.stdin.buffer.read()
y = y0 + h - 2
px = lambda x: data[3 * (y * width + x) : 3 * (y * width + x) + 3]
line = px(x0 + w)  # the first column'"'"'s grid line, just right of its focus mark
lines = [x for x in range(x0, width) if px(x) == line]
edges, widths = [x0] + [x + 1 for x in lines], []
for a, b in zip(edges, edges[1:]):
    widths.append(b - a)
print(" ".join(map(str, widths[:3])))
' "$(e2e_geometry "$1" && echo "$w")" "$2"
}
if [ $measure -eq 0 ]; then
  orders="$(e2e_window 'Меню заказов')"
  mark="$(e2e_until 5 focus_mark "$orders" 2>/dev/null)" ||
    e2e_fail "at $dpi dpi: $(focus_mark "$orders" 2>&1 >/dev/null)"
  columns="$(column_widths "$orders" "$mark")"
  # Each width scaled and rounded, halves up: 170 * 1.25 = 212.5 gives 213.
  want="$(for c in 260 70 170; do printf '%s ' $((($c * dpi * 2 + 96) / (96 * 2))); done)"
  [ "$columns " = "$want" ] || e2e_fail "at $dpi dpi the columns are $columns pixels, not $want"
fi
e2e_close_by_key "$(e2e_window 'Меню заказов')" 'Меню заказов' alt+F4
e2e_window 'АИС "Вентола"' >/dev/null || e2e_fail "no main menu after the orders window"

if [ $measure -eq 1 ]; then
  echo "$menu_size $about_size $orders_size"
  exit 0
fi

echo "at $dpi dpi: main menu $menu_size, about window $about_size, orders window $orders_size," \
  "focus mark $mark, columns $columns"
case "$dpi" in
  120 | 144) ;;
  *) e2e_fail "run this at 120 or 144 dpi (xsession.sh --dpi 120)" ;;
esac
[ "$menu_size" = "$(s 320)x$(s 240)" ] || e2e_fail "main menu is $menu_size at $dpi dpi"
[ "$about_size" = "$(s 320)x$(s 240)" ] || e2e_fail "about window is $about_size at $dpi dpi"

# The orders window against its own size on a 96-dpi screen.
sizes96="$(bash "$here/xsession.sh" --dpi 96 -- bash "$here/high_dpi.sh" --measure "$exe" |
  tail -1)" || e2e_fail "could not measure the windows at 96 dpi"
read -r _ _ orders96 <<<"$sizes96"
echo "orders window at 96 dpi: $orders96"
IFS=x read -r w96 h96 <<<"$orders96"
# Scaled and rounded, halves up: 642 * 1.5 = 963 exactly, 345 * 1.5 = 517.5 gives 518.
scaled() { echo $((($1 * dpi * 2 + 96) / (96 * 2))); }
[ "$orders_size" = "$(scaled "$w96")x$(scaled "$h96")" ] ||
  e2e_fail "orders window $orders_size at $dpi dpi for $orders96 at 96 dpi"
echo "PASS"
