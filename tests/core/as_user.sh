#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the core tests as an ordinary user (nobody), from a folder that user may not write: they
# pass there too, and those that need root say so and skip. Root is needed to become nobody, so
# this check itself is skipped (exit 77) for anyone else, and where setpriv or nobody is missing.
# usage: as_user.sh path/to/core_tests [gtest arguments...]
set -euo pipefail
exe="$1"; shift
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "skipped: needs root, setpriv and the user nobody"
  exit 77
fi
dir="$(mktemp -d /tmp/ventola-as-user.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cp "$exe" "$dir/core_tests"
# A folder nobody may not write, holding an order file nobody may: a save there rewrites in place.
mkdir "$dir/folder-not-writable"
install -m 666 /dev/null "$dir/folder-not-writable/nomers.dat"
cd "$dir"
env -u TEST_TMPDIR TMPDIR=/tmp VENTOLA_TEST_FOLDER_NOT_WRITABLE="$dir/folder-not-writable" \
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups ./core_tests --gtest_brief=1 "$@"
