#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs one Windows program under Wine in a fresh, private Wine prefix, and ends its Wine server.
# usage: wine.sh program.exe [args...]   (exit status: the program's)
# One run of the whole executable: Wine's server does not take ctest's parallel starts well.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=winelib.sh
source "$here/winelib.sh"
root="$(mktemp -d /tmp/ventola-wine.XXXXXX)"
trap 'wine_stop; rm -rf "$root"' EXIT
wine_start "$root"
status=0
wine "$@" || status=$?
exit "$status"
