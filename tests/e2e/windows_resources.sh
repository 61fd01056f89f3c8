#!/usr/bin/env bash
# The Windows resources of ventola.exe hold what the program needs: MAINICON with six 32-bit
# images (256 to 16 pixels) and the manifest (common controls 6, asInvoker, DPI-aware, Windows
# Vista to 10). Either the resources compile with the mingw-w64 resource compiler and read back so,
# or (--exe) they are read back from the linked ventola.exe itself.
# usage: windows_resources.sh windres forms-dir icon-dir
#        windows_resources.sh windres --exe ventola.exe
set -euo pipefail
windres="$1"
if [ "$2" = --exe ]; then
  exe="$(realpath "$3")"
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
echo "PASS"
