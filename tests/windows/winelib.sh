# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Helpers for running Windows programs under Wine; sourced by the scripts of this folder.

# A fresh, private Wine prefix in `folder`, its server started (so that the programs' own runs are
# what takes time, and each run starts alike). With `ru`, the programs run as a Russian user's
# would: Wine takes its locale, and the code page of its file names, from the C library, so where
# glibc has no ru_RU.UTF-8 a private one is made.
wine_start() { # folder [ru]
  export WINEPREFIX="$1/wine" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  if [ "${2:-}" = ru ]; then
    export LANG=ru_RU.UTF-8
    if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
      mkdir -p "$1/locale"
      localedef -i ru_RU -f UTF-8 "$1/locale/ru_RU.UTF-8" 2>/dev/null ||
        [ -d "$1/locale/ru_RU.UTF-8" ] || { echo "cannot make the ru_RU.UTF-8 locale" >&2; return 1; }
      export LOCPATH="$1/locale"
    fi
  fi
  wineserver -p
  wineboot -i >/dev/null 2>&1 || true
}

# Ends every program of the prefix and its server.
wine_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
