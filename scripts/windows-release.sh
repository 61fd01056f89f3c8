#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows release of a Windows build: one folder and its zip, with ventola.exe, the staff's
# guide as one HTML file (its pictures inside), the licence, and the notices of what the exe
# holds of others' work with the LGPL-3 under which it holds Qt.
# usage: windows-release.sh build-dir qt-prefix qt-source-dir   (prints the zip's path last)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "$1")" qt="$2" qt_source="$3"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
name="ventola-$version-windows"
dir="$build/release/$name"
zip="$build/release/$name.zip"
rm -rf "$dir" "$zip"
mkdir -p "$dir"

cp "$build/ventola.exe" "$dir/ventola.exe"
# The guide, for a browser without the internet: its pictures as data: addresses.
pandoc --from markdown --to html5 --standalone --self-contained \
  --resource-path "$here/docs" --metadata lang=ru \
  --metadata pagetitle='АИС "Вентола": руководство' \
  --output "$dir/guide.html" "$here/docs/guide.md"
cp "$here/LICENSE" "$dir/LICENSE.txt"
cp /usr/share/common-licenses/LGPL-3 "$dir/LGPL-3.txt"
python3 "$here/scripts/windows-notices.py" "$build/src/ventola.map" "$qt" "$qt_source" \
  >"$dir/NOTICES.txt"

(cd "$build/release" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "$zip"
