#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then runs the program
# ("run") or every test ("test"). Needs root (or sudo) only for the package install.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="$(nproc)"

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libxcb1-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dejavu-core
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick desktop-file-utils
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev
  python3
  dbus at-spi2-core python3-pyatspi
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

configure_build() { # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  run)
    install_missing
    configure_build build
    exec ./build/src/ventola
    ;;
  test)
    install_missing
    configure_build build
    (cd build && ctest --output-on-failure -j "$jobs")
    # The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_build build-asan -DVENTOLA_SANITIZE=ON
    (cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" -LE nosan)
    # The core and the Windows resources must still build for Windows.
    cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DVENTOLA_CORE_ONLY=ON -DVENTOLA_TESTS=OFF
    cmake --build build-mingw -j "$jobs"
    # Any bytes as an order file: the seed corpus, then a minute of fuzzing.
    CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVENTOLA_CORE_ONLY=ON -DVENTOLA_TESTS=OFF -DVENTOLA_FUZZ=ON
    cmake --build build-fuzz -j "$jobs"
    bash tests/fuzz/run.sh build-fuzz/tests/fuzz/orderfile_fuzz "${FUZZ_SECONDS:-60}"
    echo "All tests passed."
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
