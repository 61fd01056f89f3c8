#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The DLLs and functions that ventola.exe imports, read from the exe: each one is listed in
# imports.txt and is in the lowest Windows the README names (Windows 10 version 1809, build
# 17763), or Windows would refuse to start the program. A missing DLL or function is the loader's
# error before any window shows.
# usage: imports.sh ventola.exe [lowest-build]   (another build number: what an older Windows lacks)
set -euo pipefail
exe="$1"
floor="${2:-17763}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"

# "DLL function" for every import: the import tables of `objdump -p`, a "DLL Name:" line, then
# one line per function (an ordinal import has no name: "#ordinal").
imports="$("$objdump" -p "$exe" | awk '
  /^The Import Tables/ { on = 1; next }
  /^The Function Table|^There is an export table|^PE File Base Relocations/ { on = 0 }
  on && /DLL Name:/ { dll = $3; next }
  on && dll != "" && /^\t[0-9a-f]+\t/ { print dll, ($NF == "<none>" ? "#" $2 : $NF) }
  on && /^$/ { dll = "" }' | sort -u)"
[ -n "$imports" ] || { echo "FAIL: no imports read from $exe" >&2; exit 1; }

# Each import's first Windows build: the function's own, else its DLL's; "?" when not listed.
report="$(awk -v floor="$floor" '
  NR == FNR {
    if ($0 ~ /^#/ || NF < 2) next
    if ($2 ~ /^[0-9]+$/) dll[tolower($1)] = $2
    else fn[tolower($1) " " $2] = (NF > 2 ? $3 : "")
    next
  }
  {
    key = tolower($1) " " $2
    build = (key in fn) ? (fn[key] != "" ? fn[key] : dll[tolower($1)]) : "?"
    if (build == "?" || build + 0 > floor + 0) print $1, $2, build
  }' "$here/imports.txt" - <<<"$imports")"
if [ -n "$report" ]; then
  echo "FAIL: imports that Windows build $floor lacks, or not yet checked (? : add it to imports.txt once its documentation says which Windows has it):" >&2
  sed 's/^/  /' <<<"$report" >&2
  exit 1
fi
echo "imports: $(wc -l <<<"$imports") functions from $(cut -d' ' -f1 <<<"$imports" | sort -u | wc -l) DLLs, all in Windows build $floor"
echo "PASS"
