#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installing as a user would: `cmake --install` into a folder of one's own (here with a space and
# a % in its path) puts the program, its icons and a valid desktop entry there and registers them
# in the user's data folder; the menu's entry starts the installed program, with its icon. A
# prefix the desktop already reads gets no second copy; a staged install (DESTDIR) none at all.
# usage: xsession.sh -- install.sh path/to/build-dir
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"
source "$here/desktop_lib.sh"

build="$1"
tmp="$(mktemp -d "$e2e_root/install.XXXXXX")"
export HOME="$tmp/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME
export XDG_DATA_DIRS=/usr/local/share:/usr/share
apps="$HOME/.local/share/applications"
sizes=(256 128 64 48 32 16)

install_to() { # prefix
  cmake --install "$build" --prefix "$1" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; e2e_fail "install into $1"; }
}

png_size() { # file: prints WxH from the PNG header
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$((b[2] * 256 + b[3]))x$((b[6] * 256 + b[7]))"
}

# The program that an entry's Exec line starts: the quoted path, unescaped.
exec_of() { # desktop-file
  local v
  v="$(sed -n 's/^Exec=//p' "$1")"
  v="${v//\\\\/\\}" # the file's string escapes
  [[ $v == \"*\" ]] || e2e_fail "Exec not quoted: $v"
  v="${v:1:${#v}-2}"
  printf '%s' "$v" | sed 's/\\\(.\)/\1/g; s/%%/%/g'
}

check_entry() { # desktop-file expected-program
  [ -f "$1" ] || e2e_fail "no desktop entry $1"
  desktop-file-validate "$1" || e2e_fail "invalid desktop entry $1"
  grep -qx 'Icon=ventola' "$1" || e2e_fail "entry without Icon=ventola"
  grep -qx 'Name=АИС "Вентола"' "$1" || e2e_fail "entry's Name"
  [ "$(exec_of "$1")" = "$2" ] || e2e_fail "Exec of $1 runs '$(exec_of "$1")', not '$2'"
  [ "$(sed -n 's/^TryExec=//p' "$1")" = "$2" ] || e2e_fail "TryExec of $1"
}

check_icons() { # share-dir
  local size
  for size in "${sizes[@]}"; do
    [ "$(png_size "$1/icons/hicolor/${size}x$size/apps/ventola.png")" = "${size}x$size" ] ||
      e2e_fail "icon ${size}x$size in $1"
  done
  grep -q '<svg' "$1/icons/hicolor/scalable/apps/ventola.svg" || e2e_fail "scalable icon in $1"
}

# 1. A folder of the user's own.
prefix="$tmp/My Apps/Café 100%"
install_to "$prefix"
program="$prefix/bin/ventola"
[ -x "$program" ] || e2e_fail "no program at $program"
check_entry "$prefix/share/applications/ventola.desktop" "$program"
check_icons "$prefix/share"
check_entry "$apps/ventola.desktop" "$program"
check_icons "$HOME/.local/share"

# Started from the menu's entry, the installed program shows its main menu with its icon, and
# its class matches the entry's StartupWMClass, so a taskbar groups it under the entry.
started="$(exec_of "$apps/ventola.desktop")"
"$started" &
pid=$!
menu="$(e2e_window 'АИС "Вентола"' 20)" || { kill $pid; e2e_fail "the installed program shows no main menu"; }
xprop -id "$menu" WM_CLASS | grep -q '"ventola", "ventola"' || e2e_fail "WM_CLASS"
[ "$(e2e_icon_sizes "$menu")" = "256x256 128x128 64x64 48x48 32x32 16x16 " ] || e2e_fail "icon"
e2e_click "$menu" 160 168 # "Выход"
wait $pid || e2e_fail "the installed program ended with $?"

# 2. A prefix the desktop reads already: no second copy of the entry.
rm -rf "$HOME/.local"
install_to "$HOME/.local"
check_entry "$apps/ventola.desktop" "$HOME/.local/bin/ventola"
[ "$(find "$HOME" -name ventola.desktop | wc -l)" -eq 1 ] || e2e_fail "the entry was copied twice"

# 3. A staged install, for a package: everything under DESTDIR, nothing in the user's folders.
rm -rf "$HOME/.local"
DESTDIR="$tmp/stage" install_to /opt/ventola
check_entry "$tmp/stage/opt/ventola/share/applications/ventola.desktop" /opt/ventola/bin/ventola
[ ! -e "$HOME/.local" ] || e2e_fail "a staged install wrote into the user's folders"
echo "PASS"
