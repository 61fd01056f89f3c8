#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The program on the taskbar: exactly one entry, the main menu, while the main menu is shown; none
# while the about window or the orders window is open; every window carries the application's
# icon in its six sizes, and the application title (the executable's name, "ventola") as its icon
# name, the text of its taskbar entry, with its caption unchanged.
# usage: xsession.sh -- taskbar.sh path/to/ventola
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

dir="$(e2e_install "$1")"
cd "$dir"
./ventola &
pid=$!

menu_title='АИС "Вентола"'
icons='256x256 128x128 64x64 48x48 32x32 16x16 '

taskbar_is() { [ "$(e2e_taskbar | tr '\n' ' ')" = "$1" ]; }
clients_are() { [ "$(e2e_clients | tr '\n' ' ')" = "$1" ]; }
explain() { # window
  local id
  echo "taskbar: [$(e2e_taskbar | tr '\n' ' ')], managed windows: [$(e2e_clients | tr '\n' ' ')]"
  e2e_windows
  for id in $(e2e_clients); do
    echo "  $id: $(xprop -id "$id" WM_NAME WM_TRANSIENT_FOR _NET_WM_STATE _NET_WM_WINDOW_TYPE |
      tr '\n' ';')"
  done
}

# The icon name, in both its forms, is the application title; the caption is the window's own.
check_entry_name() { # window title what
  local names caption
  names="$(xprop -id "$1" WM_ICON_NAME _NET_WM_ICON_NAME | tr '\n' ';')"
  [ "$names" = 'WM_ICON_NAME(STRING) = "ventola";_NET_WM_ICON_NAME(UTF8_STRING) = "ventola";' ] ||
    e2e_fail "icon name of the $3: $names"
  caption="$(xdotool getwindowname "$1")"
  [ "$caption" = "$2" ] || e2e_fail "caption of the $3: $caption"
}

check_icon() { # window what
  local sizes
  sizes="$(e2e_icon_sizes "$1")"
  [ "$sizes" = "$icons" ] || e2e_fail "icon of the $2: '$sizes'"
}

# Menu: the main menu is the one entry, an ordinary window that belongs to no other.
menu="$(e2e_window "$menu_title" 20)" || e2e_fail "no main menu at start: $(e2e_windows)"
e2e_until 5 taskbar_is "$menu " || e2e_fail "with the main menu: $(explain)"
xprop -id "$menu" WM_TRANSIENT_FOR | grep -q "not found" || e2e_fail "main menu is transient"
check_icon "$menu" "main menu"
check_entry_name "$menu" "$menu_title" "main menu"

visit() { # button-y title what
  e2e_click "$menu" 160 "$1"
  local sub
  sub="$(e2e_window "$2")" || e2e_fail "no $3 after the click: $(e2e_windows)"
  # The sub-window is the only managed window, and it is not on the taskbar.
  e2e_until 5 clients_are "$sub " || e2e_fail "with the $3 open: $(explain)"
  taskbar_is "" || e2e_fail "with the $3 open: $(explain)"
  check_icon "$sub" "$3"
  check_entry_name "$sub" "$2" "$3"
  e2e_shot "taskbar-$3"
  e2e_close_by_key "$sub" "$2" alt+F4
  menu="$(e2e_window "$menu_title")" || e2e_fail "no main menu after the $3: $(e2e_windows)"
  e2e_until 5 taskbar_is "$menu " || e2e_fail "back from the $3: $(explain)"
  check_entry_name "$menu" "$menu_title" "main menu"
}

visit 112 'О программе' "about window"
visit 56 'Меню заказов' "orders window"
visit 112 'О программе' "about window"
echo "PASS"
