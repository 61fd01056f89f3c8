#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Enter and Escape held down in the order editor: the keyboard's auto-repeat (from 0.66 s on)
# does nothing; the editor closes when the key comes up, not before. Held on the focused
# "Сохранить заказ" (a default push button), in the name field, and Escape in the name field.
# usage: xsession.sh -- held_keys.sh path/to/ventola
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

dir="$(e2e_install "$1")"
cd "$dir"
./ventola &

editor='Редактор Заказа'
xset r on
xset r rate 660 25 # the X server's usual auto-repeat: after 0.66 s, 25 a second
menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "no main menu at start: $(e2e_windows)"
e2e_click "$menu" 160 56
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window: $(e2e_windows)"

hold() { # what tabs key
  local ed
  e2e_click "$orders" 60 50 # "Добавить заказ"
  ed="$(e2e_window "$editor")" || e2e_fail "no editor: $(e2e_windows)"
  e2e_activate "$ed" || e2e_fail "the editor does not become active"
  [ "$2" -gt 0 ] && for _ in $(seq "$2"); do xdotool key Tab; done
  sleep 0.2
  xdotool keydown "$3"
  sleep 1.5 # well into the auto-repeat
  if ! xdotool search --onlyvisible --name "^${editor}\$" >/dev/null 2>&1; then
    xdotool keyup "$3"
    e2e_fail "$3 held $1 closed the editor before it came up"
  fi
  xdotool keyup "$3"
  e2e_gone "$editor" 3 || e2e_fail "$3 held $1 did not close the editor when it came up"
}

for _ in 1 2; do
  hold "on the save button" 3 Return
  hold "in the name field" 0 Return
  hold "in the name field" 0 Escape
done
echo "PASS"
