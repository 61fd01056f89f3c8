#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Cross-builds a minimal static Qt for 64-bit Windows from Debian's own qtbase sources, once per machine.
# Prints the installed prefix on its last line; later runs find it in the cache and only print it.
# Debian's source package stays in the cache beside it (qt-VERSION-source): ventola.exe links this
# Qt statically, so whoever gets the exe may ask for the very sources of the Qt inside it, and
# the release's notices are checked against them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
version=6.4.2
cache_root="${VENTOLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ventola}"
[ "$(id -u)" -eq 0 ] && [ -z "${VENTOLA_CACHE:-}" ] && [ -z "${XDG_CACHE_HOME:-}" ] && cache_root=/var/cache/ventola
prefix="$cache_root/qt-$version-mingw-static"
sources="$cache_root/qt-$version-source"
work="$cache_root/qt-$version-work"

stamp() { echo "[$(date +%T)] $*" >&2; }
t0=$SECONDS

if [ -f "$prefix/.complete" ] && [ -f "$sources/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# Debian's source packages, through a private copy of the machine's own Debian source list: the
# system's apt lists and configuration stay untouched. A cache from before the sources were kept
# gets them now, without a new build.
fetch_sources() {
  rm -rf "$work" "$sources"
  mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$sources"
  found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'debian-archive-keyring\|/debian' "$f" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$work/apt/sources.list.d/$(basename "$f")"
    found=1
  done
  if [ -f /etc/apt/sources.list ] && grep -qE '^deb [^#]*debian' /etc/apt/sources.list; then
    grep -E '^deb [^#]*debian' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' \
      > "$work/apt/sources.list.d/debian-src.list"
    found=1
  fi
  [ "$found" -eq 1 ] || { echo "No Debian source list found in /etc/apt" >&2; exit 1; }
  apt_opts=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
    -o "Dir::State::Lists=$work/apt/lists"
    -o "Dir::Cache=$work/apt/cache"
  )
  apt-get "${apt_opts[@]}" -q update >&2
  (cd "$sources" && apt-get "${apt_opts[@]}" -q source qt6-base >&2)
  rm -rf "$work"
  touch "$sources/.complete"
  stamp "fetched and unpacked in $((SECONDS - t0)) s: $sources"
}
[ -f "$sources/.complete" ] || fetch_sources
src="$(find "$sources" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*' | head -n1)"
[ -n "$src" ] || { echo "qt6-base sources did not unpack in $sources" >&2; exit 1; }
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work"

# The toolchain: mingw-w64's posix thread model (std::thread, std::mutex), static runtime.
cat > "$work/toolchain.cmake" <<EOF
include("$here/cmake/mingw-w64.cmake")
EOF

# Core, Gui, Widgets, Qt Test (the window tests run under Wine too) and the windows platform.
# No ICU (the program collates through Windows), no FreeType (so no offscreen platform), and no
# tablet support: Debian's tarball lacks wintab.h.
t1=$SECONDS
mkdir -p "$work/build"
cd "$work/build"
"$src/configure" -prefix "$prefix" \
  -release -static -static-runtime -nomake examples -nomake tests \
  -no-icu -no-opengl -no-dbus -no-openssl \
  -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-harfbuzz -no-freetype \
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent \
  -no-feature-xml -no-feature-vulkan -no-feature-tabletevent \
  -qt-host-path /usr \
  -- -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" >&2
stamp "configured in $((SECONDS - t1)) s"

t2=$SECONDS
cmake --build . --parallel "$jobs" >&2
cmake --install . >&2
stamp "built and installed in $((SECONDS - t2)) s"

# The build tree is not needed to build against the installed Qt; the sources stay.
cd /
rm -rf "$work"
# Which Debian source package this Qt was built from.
basename "$src" >"$prefix/.source"
touch "$prefix/.complete"
stamp "Qt $version for Windows ready in $((SECONDS - t0)) s: $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
