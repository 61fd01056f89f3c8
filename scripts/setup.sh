#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then runs the program
# ("run"), runs every test ("test"), builds ventola.exe and checks it under Wine ("windows"), or
# gives the whole program's figures with a million orders ("bench").
# Needs root (or sudo) only for the package install.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="${JOBS:-$(nproc)}"

# What building and running the program needs ("run"): the compiler, CMake, Qt 6 Widgets (with
# Qt SVG for the icon tool), ICU for the collation, xcb for the window manager's rules, and a font
# with Cyrillic letters.
program_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libxcb1-dev libicu-dev
  fonts-dejavu-core
)
# Whole-program runs on an X display of their own, driven like a user (the tests and the Windows
# checks).
display_packages=(
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils x11-xkb-utils imagemagick python3
)
# The Windows cross-build and Wine, which runs its tests (GoogleTest built from Debian's sources).
wine_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine googletest
)
# The tests besides: GoogleTest, Google Benchmark, the desktop entry's validator, the X libraries
# the figures use, clang for the fuzzers, the accessibility bus, and the licence lint.
test_packages=(
  "${program_packages[@]}" "${display_packages[@]}" "${wine_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils
  libxtst-dev libxdamage-dev libxfixes-dev
  clang libclang-rt-14-dev
  dbus at-spi2-core python3-pyatspi
  reuse
)
# The Windows program: Debian's Qt sources are fetched and unpacked with the first two; the
# program runs under Wine as a Russian user's, in a locale made with the third; pandoc makes the
# staff's guide one HTML file for the release.
windows_packages=(
  "${program_packages[@]}" "${display_packages[@]}" "${wine_packages[@]}"
  dpkg-dev xz-utils locales pandoc
)

install_missing() { # packages...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The builds are CMake presets (CMakePresets.json); each builds into build*/ of this clone.
# The test and Windows builds treat every warning as an error.
werror=()
configure_build() { # preset [extra cmake args...]
  local preset="$1"; shift
  cmake --preset "$preset" "${werror[@]}" "$@"
  cmake --build --preset "$preset" -j "$jobs"
}

# The core and its tests built for Windows and run once under Wine.
windows_core_tests() {
  configure_build windows-core
  bash tests/windows/wine.sh build-mingw/tests/core/core_tests.exe
  # Once more as an ordinary user (nobody) when run as root, as in CI; 77: skipped.
  bash tests/windows/as_user.sh build-mingw/tests/core/core_tests.exe || [ $? -eq 77 ]
}

case "${1:-}" in
  run)
    # The program alone, a release build: no tests, no benchmarks.
    install_missing "${program_packages[@]}"
    configure_build run
    exec ./build-run/src/ventola
    ;;
  test)
    install_missing "${test_packages[@]}"
    werror=(-DVENTOLA_WERROR=ON)
    configure_build plain
    ctest --preset plain -j "$jobs"
    # The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_build asan
    ctest --preset asan -j "$jobs"
    # The code that runs on several threads (the load, the save, the row store, the sort keys)
    # under ThreadSanitizer.
    configure_build tsan
    ctest --preset tsan -j "$jobs"
    # The core, its Windows file layer included, proven on Windows' own calls (under Wine).
    windows_core_tests
    # Any bytes as an order file, text pasted as a table number, names of any bytes through the
    # cut: each target's seed corpus, then half a minute of fuzzing.
    configure_build fuzz
    for target in orderfile tablenumber names; do
      bash tests/fuzz/run.sh "build-fuzz/tests/fuzz/${target}_fuzz" "${FUZZ_SECONDS:-30}"
    done
    # Power loss during a save: the crash states explored, and how many held the old or the new
    # orders (ctest shows no output of a passing test).
    build/tests/core/core_tests --gtest_filter='Sequences/CrashStates.EveryState*' | grep '^crash states'
    # Every file says under which licence it is ours (scripts/spdx.sh adds the lines to a new one).
    if ! reuse lint --quiet; then
      reuse lint | sed -n '/^# /,/^# SUMMARY/p'
      echo "reuse lint failed: bash scripts/spdx.sh FILE... puts the lines on a file" >&2
      exit 1
    fi
    echo "All tests passed."
    ;;
  windows)
    install_missing "${windows_packages[@]}"
    werror=(-DVENTOLA_WERROR=ON)
    # A static Qt for Windows, cross-built once into a cache outside the clone (a later run on
    # this machine finds it there).
    started=$SECONDS
    VENTOLA_WINDOWS_QT="$(bash scripts/windows-qt.sh | tail -n1)"
    export VENTOLA_WINDOWS_QT
    echo "Qt for Windows: $VENTOLA_WINDOWS_QT ($((SECONDS - started)) s)"
    started=$SECONDS
    configure_build windows
    echo "ventola.exe and its tests built in $((SECONDS - started)) s"
    started=$SECONDS
    windows_core_tests
    echo "core tests under Wine: $((SECONDS - started)) s"
    # The release: a folder and its zip with the exe, the guide, the licence and the notices
    # (checked below, unpacked and run under Wine). The notices come from Debian's copyright of
    # the Qt sources that windows-qt.sh keeps beside the Qt it built.
    qt_source="$(find "${VENTOLA_WINDOWS_QT%-mingw-static}-source" -mindepth 1 -maxdepth 1 \
      -type d -name 'qt6-base-*' | head -n1)"
    release="$(bash scripts/windows-release.sh build-windows "$VENTOLA_WINDOWS_QT" "$qt_source" | tail -n1)"
    bash tests/windows/checks.sh build-windows
    echo "Windows checks passed: $here/build-windows/ventola.exe" \
      "($(stat -c %s build-windows/ventola.exe) bytes)"
    echo "Windows release: $release ($(stat -c %s "$release") bytes) and its folder beside it"
    ;;
  bench)
    # The whole program's figures with a million orders (bench/figures.sh --help for options).
    shift
    install_missing "${test_packages[@]}"
    configure_build plain
    exec bash bench/figures.sh "$@" build
    ;;
  *)
    echo "usage: $0 run|test|windows|bench [--cores LIST] [--rounds N]" >&2
    exit 2
    ;;
esac
