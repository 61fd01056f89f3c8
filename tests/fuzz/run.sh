#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Replays a target's seed corpus (corpus/NAME for NAME_fuzz), then fuzzes for a while and prints
# the executions and their rate.
# usage: tests/fuzz/run.sh FUZZER [SECONDS]
set -euo pipefail
fuzzer="$1"
seconds="${2:-60}"
target="$(basename "$fuzzer" _fuzz)"
seeds="$(cd "$(dirname "$0")" && pwd)/corpus/$target"
"$fuzzer" "$seeds"/* >/dev/null 2>&1 || { echo "the seed corpus fails" >&2; "$fuzzer" "$seeds"/*; exit 1; }
echo "$target seed corpus: $(ls "$seeds" | wc -l) inputs replayed clean"
found="$(mktemp -d)"
trap 'rm -rf "$found"' EXIT
log="$found.log"
if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$found" "$seeds" >"$log" 2>&1; then
  tail -40 "$log" >&2
  rm -f "$log"
  exit 1
fi
runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
rm -f "$log"
echo "$target fuzzing: $runs executions in ${seconds} s, $rate per second, no failure"
