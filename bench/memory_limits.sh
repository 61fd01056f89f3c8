#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Where the program fails for want of memory: a sweep of address-space limits (ulimit -v), one run
# of the whole program per limit on a real X display (Xvfb + openbox) with a large order file:
# start-up, "Меню заказов", the sort, "Назад" (the save), "Выход". Each run tells how far it got,
# what stopped it (an error report, shown as a screenshot; a crash, with its backtrace; no answer,
# with every thread's stack), its peak memory, and what the order file holds afterwards: the old
# file or the sorted one, byte for byte, or after a load cut short the orders it kept; never
# anything else.
# Then the same runs with no limit but with every allocation from a given size up failing (a
# preloaded library, bench/failalloc.cpp).
# usage: bench/memory_limits.sh [--orders N] [--limits "MB ..."] [--fail-from "MB ..."]
#                               [--keep DIR] [--display N] [BUILD_DIR]
#   --limits     address-space limits in MiB (default: 300 to 1000 in steps of 50, then to 2000
#                in steps of 200)
#   --fail-from  allocation sizes in MiB from which allocations fail (default: 1 2 4 8 16 64)
#   --keep       leaves each run's screenshots and gdb output in DIR/<kind>-<MiB>/
#   --display    the X display to start (default: a free one)
# A run takes 5 s to 2 minutes (a program that stops answering is given one), the default sweep
# 5 to 10 minutes; gdb runs outside the limit.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
orders=1000000 limits="$(seq -s ' ' 300 50 1000) $(seq -s ' ' 1200 200 2000)" bigs="1 2 4 8 16 64"
keep="" display=() build="$here/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --orders) orders="$2"; shift 2 ;;
    --limits) limits="$2"; shift 2 ;;
    --fail-from) bigs="$2"; shift 2 ;;
    --keep) keep="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --display) display=(--display "$2"); shift 2 ;;
    -h | --help) sed -n '6,23p' "$0"; exit 0 ;;
    *) build="$(cd "$1" && pwd)"; shift ;;
  esac
done

if [ -z "${VENTOLA_SWEEP_DISPLAY:-}" ]; then
  for tool in gdb prlimit xdotool import python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (gdb: apt-get install gdb)" >&2; exit 1; }
  done
  for f in src/ventola bench/libfailalloc.so; do
    [ -e "$build/$f" ] || { echo "no $build/$f: build first" >&2; exit 1; }
  done
  mkdir -p "$build/bench-data"
  [ -s "$build/bench-data/orders-$orders.dat" ] ||
    python3 "$here/bench/make_orders.py" "$build/bench-data/orders-$orders.dat" "$orders"
  export VENTOLA_SWEEP_DISPLAY=1
  exec bash "$here/tests/e2e/xsession.sh" "${display[@]}" -- bash "$0" --orders "$orders" \
    --limits "$limits" --fail-from "$bigs" ${keep:+--keep "$keep"} "$build"
fi

# shellcheck source=tests/e2e/lib.sh
source "$here/tests/e2e/lib.sh"
export LANG=C.UTF-8 # xdotool's own locale; the program gets the Russian one
file="$build/bench-data/orders-$orders.dat"
menu_title='АИС "Вентола"'
orders_title="Меню заказов"
report_title="ventola" # the application title, the executable's name, is the report's title

# The program's visible window with this title. By _NET_WM_NAME: where the Russian locale is not
# installed, Xlib writes the Cyrillic WM_NAME (which xdotool's search reads) garbled.
visible() { # title
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return; }
  done
  true
}

# The program's processor time so far, in clock ticks, all threads.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo gone; }
# Idle: waiting for input in the event loop (its main thread in poll or ppoll, not stuck on a
# lock) and no processor time spent for 400 ms.
idle() {
  local a b call
  a="$(ticks "$1")"
  sleep 0.4
  b="$(ticks "$1")"
  call="$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null || true)"
  [ "$a" = "$b" ] && { [ "$call" = 7 ] || [ "$call" = 271 ]; }
}

# The peaks so far, in MiB: resident memory (VmHWM) and address space (VmPeak), which the limit
# bounds.
memory() { awk '/^VmHWM:/ {h = $2} /^VmPeak:/ {p = $2} END {printf "%d/%d", h / 1024, p / 1024}' \
  "/proc/$1/status" 2>/dev/null || echo "-"; }

# The program itself: gdb's child, once prlimit and env have become it.
inferior() { # gdb-pid exe
  local p
  for _ in $(seq 200); do
    p="$(pgrep -P "$1" | head -1 || true)"
    [ -n "$p" ] && [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$2" ] && { echo "$p"; return; }
    sleep 0.05
  done
}

# The state of one run, set by the steps below.
pid="" out="" notes="" peak=""
note() { notes="${notes:+$notes; }$*"; }

# Waits up to `secs` until the window titled `title` is shown and the program is idle. An error
# report on the way is photographed and answered with OK (at most three). Fails when the program
# ends or does not answer; a program that does not answer is stopped in gdb, which prints its
# stacks.
await() { # step secs title
  local step="$1" title="$3" id reports=0 end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    kill -0 "$pid" 2>/dev/null || { note "ended at $step"; return 1; }
    id="$(visible "$report_title")"
    if [ -n "$id" ]; then
      reports=$((reports + 1))
      e2e_until 5 e2e_painted "$id" || true
      import -window root "$out/report-$step-$reports.png" 2>/dev/null || true
      note "report at $step"
      [ $reports -le 3 ] || return 1
      e2e_keys "$id" Return
      e2e_gone "$report_title" 10 || { note "the report stays"; return 1; }
      continue
    fi
    if [ -n "$(visible "$title")" ] && idle "$pid"; then
      peak="${peak:+$peak }$(memory "$pid")"
      return 0
    fi
    sleep 0.1
  done
  peak="${peak:+$peak }$(memory "$pid")"
  note "no answer at $step"
  import -window root "$out/frozen-$step.png" 2>/dev/null || true
  kill -INT "$pid" 2>/dev/null || true # gdb stops it and prints every thread's stack
  return 1
}

# What the order file holds after a run: the old file; the sorted one; the first N orders of the
# old (a load cut short, then saved); N of the old orders in another order (cut short, sorted,
# saved); or something else, which no run may leave.
classify() { # file
  python3 - "$1" "$file" "${sorted:-}" <<'END'
import collections, sys
def read(path):
    with open(path, "rb") as f:
        return f.read()
now, old = read(sys.argv[1]), read(sys.argv[2])
if now == old:
    print("old")
elif sys.argv[3] and now == read(sys.argv[3]):
    print("sorted")
elif len(now) % 143:
    print("BROKEN: not whole records")
elif old.startswith(now):
    print(f"the first {len(now) // 143} orders of the old")
else:
    records = lambda b: collections.Counter(b[i:i + 143] for i in range(0, len(b), 143))
    extra = records(now) - records(old)
    print(f"BROKEN: {sum(extra.values())} orders not in the old file" if extra
          else f"{len(now) // 143} of the old orders, reordered")
END
}

click() { # title x y
  local id
  id="$(visible "$1")"
  [ -n "$id" ] && e2e_click "$id" "$2" "$3"
}

run_one() { # as|big MiB: the address space limited to MiB, or allocations from MiB failing; 0 MiB
  local kind="$1" mb="$2" dir gdbpid limit=(--as=unlimited) preload=() reached="none" state
  dir="$(e2e_install "$build/src/ventola")"
  out="$dir/out"
  mkdir -p "$out"
  cp "$file" "$dir/nomers.dat"
  if [ "$kind" = as ] && [ "$mb" -gt 0 ]; then
    limit=(--as=$((mb * 1024 * 1024)))
  elif [ "$kind" = big ]; then
    preload=(LD_PRELOAD="$build/bench/libfailalloc.so" FAILALLOC_FROM=$((mb * 1024 * 1024)))
  fi
  notes="" peak=""
  gdb -q -batch -nx -ex "set startup-with-shell off" -ex "set pagination off" \
    -ex "handle SIGPIPE nostop noprint" -ex run -ex "bt 30" -ex "thread apply all bt 30" \
    --args prlimit "${limit[@]}" env LANG=ru_RU.UTF-8 "${preload[@]}" "$dir/ventola" >"$out/gdb.txt" 2>&1 &
  gdbpid=$!
  pid="$(inferior "$gdbpid" "$dir/ventola")"
  if [ -z "$pid" ]; then
    note "did not start"
  elif await start 60 "$menu_title"; then
    reached="menu"
    click "$menu_title" 160 56
    if await open 60 "$orders_title"; then
      reached="orders"
      e2e_until 5 e2e_painted "$(visible "$orders_title")" || true
      import -window root "$out/orders.png" 2>/dev/null || true
      click "$orders_title" 68 132
      sleep 0.3 # the click reaches the program before it is asked whether it is idle
      if await sort 60 "$orders_title"; then
        reached="sorted"
        click "$orders_title" 68 292
        sleep 0.3
        if await save 60 "$menu_title"; then
          reached="saved"
          click "$menu_title" 160 168
          for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
          kill -0 "$pid" 2>/dev/null && note "did not end"
        fi
      fi
    fi
  fi
  # A run that stopped half-way ends here (gdb prints the stacks of a stopped program first).
  for _ in $(seq 100); do kill -0 "$gdbpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  wait "$gdbpid" 2>/dev/null || true

  state="$(classify "$dir/nomers.dat")"
  if [ -z "$sorted" ] && [ "$reached" = "saved" ] && [ "$state" != "old" ]; then
    sorted="$e2e_root/sorted.dat"
    cp "$dir/nomers.dat" "$sorted"
    state="sorted"
  fi
  local extra
  extra="$(find "$dir" -mindepth 1 -maxdepth 1 ! -name ventola ! -name nomers.dat ! -name out -printf '%f ')"
  [ -n "$extra" ] && note "left in the folder: $extra"
  local signal
  signal="$(grep -m1 -o 'received signal SIG[A-Z]*' "$out/gdb.txt" | awk '{print $3}' || true)"
  [ -n "$signal" ] && note "$signal"
  local what
  case "$kind:$mb" in
    as:0) what="none" ;;
    as:*) what="ulimit -v $mb MiB" ;;
    big:*) what="allocations from $mb MiB fail" ;;
  esac
  printf '| %s | %s | %s | %s | %s |\n' "$what" \
    "$reached" "${peak:--}" "$state" "${notes:-}"
  if [ -n "$signal" ] || [[ "$notes" == *"no answer"* ]]; then
    # Where it stopped: the frames of the thread that failed, without arguments.
    sed -n '/received signal\|^#0/,/^$/p' "$out/gdb.txt" | grep '^#' | head -14 |
      sed -E 's/ \(.*\) (at|from) / \1 /; s/^/    /' >&2
  fi
  if [ -n "$keep" ]; then
    mkdir -p "$keep/$kind-$mb"
    cp "$out"/* "$keep/$kind-$mb/"
  fi
  rm -rf "$dir"
}

echo "$orders orders, $(($(stat -c %s "$file") / 1048576)) MiB; peak memory after each step reached,\
 resident (VmHWM) / address space (VmPeak)"
echo
echo "| Limit | Reached | Peak after start, open, sort, save (MiB) | Order file after | What happened |"
echo "|---|---|---|---|---|"
sorted=""
run_one as 0 # no limit: what a whole run saves is the sorted file every other run is checked against
for mb in $limits; do
  run_one as "$mb"
done
for mb in $bigs; do
  run_one big "$mb"
done
