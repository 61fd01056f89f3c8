#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Puts the two SPDX lines (copyright, licence) at the top of each given file of ours that lacks
# them, in the file's own comment syntax, after any shebang or XML declaration. Files that have
# no room for a comment are covered by .reuse/dep5 instead. Running it again changes nothing.
# usage: scripts/spdx.sh [file...]   (no files: every file git tracks)
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"
copyright="The Ventola developers"
year=2027
licence=GPL-3.0-or-later
# The tags are split here so that reuse, reading this file, does not take them for its own.
tag_copyright="SPDX-File""CopyrightText:"
tag_licence="SPDX-License""-Identifier:"

if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files)
else
  files=("$@")
fi

# The patterns of .reuse/dep5's Files lines (a * there matches across folders, as in [[ == ]]).
mapfile -t covered < <(sed -n 's/^Files: *//p' .reuse/dep5 | tr ' ' '\n' | sed '/^$/d')
in_dep5() { # file
  local pattern
  for pattern in "${covered[@]}"; do
    # shellcheck disable=SC2053 # the pattern is a glob on purpose
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}

# Files by comment style: reuse knows most from their names; these it does not.
plain=() html=() c=() hash=() svg=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    LICENSE | LICENSES/* | .reuse/*) continue ;;
  esac
  # Already covered: by a header of its own, or by .reuse/dep5.
  grep -q "$tag_licence" "$f" && continue
  [ -f "$f.license" ] && continue
  in_dep5 "$f" && continue
  case "$f" in
    *.manifest | *.ui) html+=("$f") ;;
    *.svg) svg+=("$f") ;;
    *.rc | *.rc.in) c+=("$f") ;;
    *.desktop | .clang-format | .ci/*) hash+=("$f") ;;
    *) plain+=("$f") ;;
  esac
done

annotate() { # [reuse options...] -- files...
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  [ $# -gt 0 ] || return 0
  reuse annotate --template ventola --copyright "$copyright" --year "$year" --license "$licence" \
    "${options[@]}" "$@"
}
annotate --skip-unrecognised -- "${plain[@]}"
annotate --style html -- "${html[@]}"
annotate --style c -- "${c[@]}"
annotate --style python -- "${hash[@]}"
# reuse puts an SVG's lines into a separate .license file; inside the file, after the XML
# declaration, they stay with the picture wherever it is copied.
for f in "${svg[@]}"; do
  comment="<!-- $tag_copyright $year $copyright -->\n<!-- $tag_licence $licence -->"
  if head -n1 "$f" | grep -q '^<?xml'; then
    sed -i "1a $comment" "$f"
  else
    sed -i "1i $comment" "$f"
  fi
  echo "Added the SPDX lines to $f"
done
