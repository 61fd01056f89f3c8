#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Makes the pictures of the staff's guide (docs/guide.md) from the real program: each window in
# the state the guide shows, on a fresh X display (Xvfb with openbox, 96 dpi), with the helpers of
# the whole-program tests. Run it again after a change to the windows; it is not part of the tests.
# usage: bash docs/screenshots.sh [--display N] [path/to/ventola]   (default: build/src/ventola)
# With --display, the fresh X server takes display :N (it fails if another server holds it);
# otherwise a free one. Writes docs/images/*.png. Needs what the whole-program tests need: Xvfb,
# openbox, xdotool, x11-utils and ImageMagick.
set -euo pipefail
docs="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e="$docs/../tests/e2e"
display=()
if [ "${1:-}" = --display ]; then
  display=(--display "$2")
  shift 2
fi
exe="$(realpath "${1:-$docs/../build/src/ventola}")"
if [ ! -x "$exe" ]; then
  echo "no program at $exe: build it first (bash scripts/setup.sh run)" >&2
  exit 1
fi

# On a display of its own, started for this run.
if [ -z "${VENTOLA_SHOTS_SESSION:-}" ]; then
  VENTOLA_SHOTS_SESSION=1 exec bash "$e2e/xsession.sh" --dpi 96 "${display[@]}" -- \
    bash "${BASH_SOURCE[0]}" "$exe"
fi
source "$e2e/lib.sh"
source "$e2e/desktop_lib.sh"
out="$docs/images"
mkdir -p "$out"

# The window with its frame, cut from the screen once its picture has settled. A window whose
# focus is in a text field shows a blinking caret (Qt's: shown and hidden for half a second each):
# with `caret`, frames are cut over more than one whole blink and the darkest kept, the one with
# the caret shown, so that the picture does not depend on the moment it was taken.
shot() { # window name [caret]
  e2e_activate "$1" || true
  e2e_until 5 e2e_painted "$1" || true
  sleep 0.3 # the focus and the title bar's colour follow a moment later
  e2e_geometry "$1"
  local crop="$((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft))"
  local frames=1 best="" darkest="" frame mean
  [ "${3:-}" = caret ] && frames=12
  for i in $(seq "$frames"); do
    frame="$e2e_root/frame-$i.png"
    import -window root -crop "$crop" +repage -strip -define png:compression-level=9 "$frame"
    mean="$(convert "$frame" -colorspace Gray -format '%[fx:mean]' info:)"
    if [ -z "$best" ] || awk -v a="$mean" -v b="$darkest" 'BEGIN { exit !(a < b) }'; then
      best="$frame"
      darkest="$mean"
    fi
    [ "$frames" -gt 1 ] && sleep 0.1
  done
  cp "$best" "$out/$2.png"
  echo "$out/$2.png"
}

# A program of its own in a fresh folder, with three orders (dishes whose names fit the file's
# 20 bytes; longer ones are kept cut, as the guide says).
dir="$(e2e_install "$exe")"
cd "$dir"
{
  e2e_record "Смирнова Анна" 4 "Чизкейк"
  e2e_record "Иванов Пётр" 2 "Сендвич"
  e2e_record "Кузнецов Олег" 7 "Чизкейк"
} >nomers.dat
# The pointer off every window, wherever an earlier run on this display left it: over a button it
# would light it up.
xdotool mousemove 0 0
./ventola &
app=$!

menu="$(e2e_window 'АИС "Вентола"' 20)" || e2e_fail "no main menu: $(e2e_windows)"
e2e_until 5 e2e_centred "$menu" || true
shot "$menu" main-menu

e2e_click "$menu" 160 56 # "Меню заказов"
orders="$(e2e_window 'Меню заказов')" || e2e_fail "no orders window: $(e2e_windows)"
sleep 0.5
e2e_click "$orders" 230 57 # the second order: its cell gets the red mark
shot "$orders" orders

e2e_click "$orders" 68 52 # "Добавить заказ"
editor="$(e2e_window 'Редактор Заказа')" || e2e_fail "no editor: $(e2e_windows)"
e2e_type "$editor" "Соколов Илья"
e2e_keys "$editor" Tab Up Up Tab Down Down # table 3, "Кофе с молоком"
shot "$editor" editor caret
e2e_keys "$editor" Return # "Сохранить заказ"
e2e_gone 'Редактор Заказа' || e2e_fail "the editor stays open"

e2e_click "$orders" 68 212 # "Удалить заказ": the current order, Иванов Пётр
box="$(e2e_window 'Требуется подтверждение')" || e2e_fail "no confirmation: $(e2e_windows)"
shot "$box" delete-confirmation
e2e_keys "$box" Escape # deletes nothing
e2e_gone 'Требуется подтверждение' || e2e_fail "the confirmation stays open"

e2e_click "$orders" 68 132 # "Сортировать заказы"
sleep 0.3
shot "$orders" orders-sorted

e2e_click "$orders" 68 292 # "Назад": the orders are saved
menu="$(e2e_window 'АИС "Вентола"')" || e2e_fail "no main menu after the orders window"
e2e_click "$menu" 160 112 # "О программе"
about="$(e2e_window 'О программе')" || e2e_fail "no about window: $(e2e_windows)"
shot "$about" about
e2e_close_by_key "$about" 'О программе' alt+F4
menu="$(e2e_window 'АИС "Вентола"')" || e2e_fail "no main menu after the about window"
e2e_click "$menu" 160 168 # "Выход"
e2e_gone 'АИС "Вентола"' || e2e_fail "the program does not end"
wait "$app" || e2e_fail "the program ended with $?"

# The error report at start-up: another program holds the order file while it is read.
e2e_hold_lock nomers.dat
./ventola &
app=$!
report="$(e2e_window ventola 20)" || e2e_fail "no error report at start: $(e2e_windows)"
shot "$report" load-error
e2e_release_lock
e2e_click "$report" 3 3
e2e_keys "$report" Tab Return # "Abort": the program ends at once, saving nothing
e2e_gone ventola || e2e_fail "the report stays open"
wait "$app" || e2e_fail "the program ended with $? after Abort"
