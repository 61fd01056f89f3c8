#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A minimised window of the program stays within reach: while it is minimised the program is on
# the taskbar, choosing that entry (what a taskbar does: _NET_ACTIVE_WINDOW) brings the window
# back, and then the program is off the taskbar again beside the main menu's rule. For the about
# window, the orders window, the editor (openbox minimises it alone) and the
# error report at start-up.
# usage: xsession.sh -- minimised.sh path/to/ventola
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

exe="$1"
taskbar_is() { [ "$(e2e_taskbar | tr '\n' ' ')" = "$1" ]; }
viewable() { xwininfo -id "$1" | grep -q IsViewable; }
explain() { echo "taskbar: [$(e2e_taskbar | tr '\n' ' ')]; $(e2e_windows)"; }

# Minimises `window`; the one taskbar entry is then `entry`; choosing it brings back `window`.
round_trip() { # what window entry
  xdotool windowminimize "$2"
  e2e_until 5 taskbar_is "$3 " || e2e_fail "$1 minimised: $(explain)"
  viewable "$2" && e2e_fail "$1 still on screen after minimising"
  e2e_shot "minimised-$1"
  xdotool windowactivate "$3" 2>/dev/null || true
  e2e_until 5 viewable "$2" || e2e_fail "$1 not back after choosing its entry: $(explain)"
  e2e_until 5 taskbar_is "" || e2e_fail "$1 back on screen: $(explain)"
}

# The error report at start-up, the order file held by another program.
dir="$(e2e_install "$exe")"
cd "$dir"
e2e_record "Yana" 1 "Tea" >nomers.dat
e2e_hold_lock nomers.dat
./ventola &
report="$(e2e_window ventola 20)" || e2e_fail "no error report at start: $(e2e_windows)"
round_trip "error report" "$report" "$report"
e2e_keys "$report" Return # OK: start-up goes on
e2e_release_lock
menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "no main menu after the report: $(e2e_windows)"
e2e_until 5 taskbar_is "$menu " || e2e_fail "with the main menu: $(explain)"

e2e_click "$menu" 160 112 # "О программе"
about="$(e2e_window 'О программе')" || e2e_fail "no about window: $(e2e_windows)"
e2e_until 5 taskbar_is "" || e2e_fail "about window open: $(explain)"
round_trip "about window" "$about" "$about"
e2e_close_by_key "$about" 'О программе' alt+F4
menu="$(e2e_window 'АИС "Вентола"')" || e2e_fail "no main menu after the about window"

e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window: $(e2e_windows)"
e2e_until 5 taskbar_is "" || e2e_fail "orders window open: $(explain)"
round_trip "orders window" "$orders" "$orders"
# "Добавить заказ"; a click that reaches the window while it is still coming back is lost.
for _ in 1 2 3; do
  e2e_activate "$orders" || true
  e2e_click "$orders" 68 52
  editor="$(e2e_window 'Редактор Заказа' 3 2>/dev/null)" && break
done
[ -n "${editor:-}" ] || e2e_fail "no editor: $(e2e_windows)"
round_trip "editor" "$editor" "$editor"
viewable "$orders" || e2e_fail "the orders window is not on screen with the editor"
e2e_close_by_key "$editor" 'Редактор Заказа' Escape
e2e_until 5 taskbar_is "" || e2e_fail "editor closed: $(explain)"
echo "PASS"
