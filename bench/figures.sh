#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The whole program's figures with a million orders on a real X display (Xvfb + openbox), each
# against its baseline measured in the same run: start-up, memory, save, save after sort, sort,
# keys in the grid. Medians of the rounds.
# usage: bench/figures.sh [--cores LIST] [--rounds N] [--orders N] [BUILD_DIR]
#   --cores 0,1   everything (X server, window manager, program, baselines) on those cores only
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores="" rounds=5 orders=1000000 build="$here/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --orders) orders="$2"; shift 2 ;;
    -h | --help) sed -n '6,10p' "$0"; exit 0 ;;
    *) build="$(cd "$1" && pwd)"; shift ;;
  esac
done
[ -x "$build/bench/desktop_bench" ] || { echo "no $build/bench/desktop_bench: build first" >&2; exit 1; }

# The order files, made once: the same bytes on every run.
data="$build/bench-data"
mkdir -p "$data"
[ -s "$data/orders-$orders.dat" ] || python3 "$here/bench/make_orders.py" "$data/orders-$orders.dat" "$orders"
[ -s "$data/orders-100.dat" ] || python3 "$here/bench/make_orders.py" "$data/orders-100.dat" 100

# The program's folders beside the build, on the same disk as a real installation would be.
work="$(mktemp -d "$build/bench-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
echo "cores: ${cores:-all $(nproc)}"
"${pin[@]}" bash "$here/tests/e2e/xsession.sh" -- "$build/bench/desktop_bench" \
  --program="$build/src/ventola" --orders="$data/orders-$orders.dat" --small="$data/orders-100.dat" \
  --work="$work" --rounds="$rounds"
