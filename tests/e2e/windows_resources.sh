#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows resources of ventola.exe hold what the program needs: MAINICON with six 32-bit
# images (256 to 16 pixels) and the manifest (common controls 6, asInvoker, DPI-aware, Windows
# Vista to 10); the linked exe also its version resource (the project's version, product name
# АИС "Вентола", a description and a copyright). Either the resources compile with the mingw-w64 resource compiler and read back so,
# or (--exe) they are read back from the linked ventola.exe itself.
# usage: windows_resources.sh windres forms-dir icon-dir
#        windows_resources.sh windres --exe ventola.exe
set -euo pipefail
windres="$1"
if [ "$2" = --exe ]; then
  exe="$(realpath "$3")"
  # The version the exe must carry: the project's, from the one place that names it.
  version="$(sed -n 's/^project(ventola VERSION \([0-9.]*\).*/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")"
  [ -n "$version" ] || { echo "FAIL: no project version in CMakeLists.txt" >&2; exit 1; }
else
  forms="$2" icons="$3"
fi
tmp="$(mktemp -d /tmp/ventola-rc.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$tmp"
if [ -n "${exe:-}" ]; then
  "$windres" -J coff -i "$exe" -O rc -o back.rc || fail "windres cannot read the resources of $exe"
else
  # From another folder, with the generated icon's folder on the include path, as the build does.
  "$windres" -I "$icons" -i "$forms/ventola.rc" -O coff -o ventola_res.o || fail "windres"
  "$windres" -J coff -i ventola_res.o -O rc -o back.rc || fail "windres cannot read its output"
fi

# The icon group: its six entries ("width height colours pad", planes, bits, bytes, index).
group="$(sed -n '/^"MAINICON" 14/,/^END/p' back.rc)"
[ -n "$group" ] || fail "no icon group MAINICON"
grep -q 'Has 6 elements' <<<"$group" || fail "MAINICON does not have six images: $group"
entries="$(grep -o '"\\[0-7]*\\[0-7]*\\000\\000", 1, 32' <<<"$group" | cut -c2-5 | tr '\n' ' ')"
# Octal widths: 0 (256), 128, 64, 48, 32, 16.
[ "$entries" = '\000 \200 \100 \060 \040 \020 ' ] || fail "MAINICON's images: $entries"

manifest="$(sed -n '/^1 24/,/^END/p' back.rc)"
[ -n "$manifest" ] || fail "no manifest (resource 1 of type 24)"
for text in 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' \
  'level=""asInvoker""' '>True</dpiAware>' \
  e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
  4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
  8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -qF -- "$text" <<<"$manifest" || fail "manifest lacks $text"
done

if [ -n "${exe:-}" ]; then
  # windres writes the strings back as rc text: L"..." with \xNNNN escapes, "" for a quote.
  python3 - "$version" back.rc <<'EOF' || fail "the version resource"
import re, sys
version, rc = sys.argv[1], open(sys.argv[2], encoding="latin-1").read()
block = re.search(r"^1 VERSIONINFO\n(.*?)^END", rc, re.S | re.M)
if not block:
    sys.exit("no version resource (1 VERSIONINFO)")
block = block.group(1)
numbers = [int(n) for n in version.split(".")] + [0, 0, 0]
want = ", ".join(str(n) for n in numbers[:4])
for field in ("FILEVERSION", "PRODUCTVERSION"):
    if not re.search(rf"^ *{field} {re.escape(want)}$", block, re.M):
        sys.exit(f"{field} is not {want}")
def unquote(text):
    text = text.replace('""', '"')
    text = re.sub(r"\\x([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), text)
    return re.sub(r"\\([0-7]{1,3})", lambda m: chr(int(m.group(1), 8)), text)
values = {k: unquote(v) for k, v in re.findall(r'VALUE "(\w+)", L?"((?:[^"]|"")*)"', block)}
expected = {"ProductName": 'АИС "Вентола"', "FileVersion": version, "ProductVersion": version,
            "OriginalFilename": "ventola.exe"}
for key, value in expected.items():
    if values.get(key) != value:
        sys.exit(f"{key} is {values.get(key)!r}, not {value!r}")
if not values.get("FileDescription", "").startswith('АИС "Вентола"'):
    sys.exit(f"FileDescription: {values.get('FileDescription')!r}")
if not re.match(r"© \d{4} ", values.get("LegalCopyright", "")):
    sys.exit(f"LegalCopyright: {values.get('LegalCopyright')!r}")
print(f"version resource: {values['ProductName']} {version}, {values['LegalCopyright']}")
EOF
fi
echo "PASS"
