#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The program read through the accessibility bus (at-spi2 with the pyatspi client) as a screen
# reader does: in each state, the windows on screen are frames or dialogs named by their
# captions, and every control is found by its role and name.
# usage: xsession.sh -- accessibility.sh path/to/ventola
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# A session bus of its own, on which the accessibility bus starts when first asked for, and a
# runtime folder of its own, where that bus puts its socket: without one (root has none) the
# socket is the user's, and two runs at once would talk on each other's bus.
if [ -z "${VENTOLA_A11Y_SESSION:-}" ]; then
  runtime="$(mktemp -d /tmp/ventola-a11y.XXXXXX)" # mode 0700, as a runtime folder must be
  trap 'rm -rf "$runtime"' EXIT
  status=0
  XDG_RUNTIME_DIR="$runtime" VENTOLA_A11Y_SESSION=1 \
    dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@" || status=$?
  exit "$status"
fi
source "$here/lib.sh"

dir="$(e2e_install "$1")"
cd "$dir"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ./ventola 2>/dev/null &
read_as() { /usr/bin/python3 "$here/accessibility.py" ventola "$1" || e2e_fail "read as $1"; }

menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "no main menu at start: $(e2e_windows)"
read_as menu
e2e_click "$menu" 160 112 # "О программе"
about="$(e2e_window 'О программе')" || e2e_fail "no about window: $(e2e_windows)"
read_as about
e2e_keys "$about" alt+F4
menu="$(e2e_window 'АИС "Вентола"')" || e2e_fail "no main menu after the about window"
e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window: $(e2e_windows)"
read_as orders
e2e_click "$orders" 68 52 # "Добавить заказ"
editor="$(e2e_window 'Редактор Заказа')" || e2e_fail "no editor: $(e2e_windows)"
read_as editor
echo "PASS"
