#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then runs the program
# ("run") or every test ("test"). Needs root (or sudo) only for the package install.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="${JOBS:-$(nproc)}"

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libxcb1-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dejavu-core
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick desktop-file-utils
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev
  python3
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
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
configure_build() { # preset [extra cmake args...]
  local preset="$1"; shift
  cmake --preset "$preset" "$@"
  cmake --build --preset "$preset" -j "$jobs"
}

case "${1:-}" in
  run)
    install_missing
    configure_build plain
    exec ./build/src/ventola
    ;;
  test)
    install_missing
    configure_build plain
    ctest --preset plain -j "$jobs"
    # The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_build asan
    ctest --preset asan -j "$jobs"
    # The core and the Windows resources must still build for Windows.
    configure_build windows-core
    # Any bytes as an order file, text pasted as a table number, names of any bytes through the
    # cut: each target's seed corpus, then half a minute of fuzzing.
    configure_build fuzz
    for target in orderfile tablenumber names; do
      bash tests/fuzz/run.sh "build-fuzz/tests/fuzz/${target}_fuzz" "${FUZZ_SECONDS:-30}"
    done
    # Power loss during a save: the crash states explored, and how many held the old or the new
    # orders (ctest shows no output of a passing test).
    build/tests/core/core_tests --gtest_filter='Sequences/CrashStates.EveryState*' | grep '^crash states'
    echo "All tests passed."
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
