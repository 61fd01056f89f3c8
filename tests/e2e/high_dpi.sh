#!/usr/bin/env bash
# The windows on a 120- or 144-dpi screen (Xft.dpi): everything is 1.25 or 1.5 times its design
# size, rounded to whole pixels; the main menu's client area is 400 × 300 (480 × 360), the about
# window's too, and the orders window's is exactly 1.25 (1.5) times what it is on a 96-dpi screen:
# 642 × 345 there gives 803 × 431 (963 × 518, an odd width the window manager must not round).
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
e2e_close_by_key "$(e2e_window 'Меню заказов')" 'Меню заказов' alt+F4
e2e_window 'АИС "Вентола"' >/dev/null || e2e_fail "no main menu after the orders window"

if [ $measure -eq 1 ]; then
  echo "$menu_size $about_size $orders_size"
  exit 0
fi

echo "at $dpi dpi: main menu $menu_size, about window $about_size, orders window $orders_size"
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
