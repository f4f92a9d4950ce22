#!/usr/bin/env bash
# Installs the built program into a scratch prefix and checks what a desktop
# needs: the program, the help pages in the help folder, a valid desktop file
# and the icon at its sizes.
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > /dev/null
[ -x "$prefix/bin/vistaurbe" ] || fail "no program"
for page in InicioVsU.htm Ayuda.htm; do
    [ -s "$prefix/share/VsU 1.0 - Ayuda/$page" ] || fail "no help page $page"
done
desktop="$prefix/share/applications/example.quindel.Vistaurbe.desktop"
[ -f "$desktop" ] || fail "no desktop file"
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$desktop" || fail "desktop file does not validate"
fi
grep -q '^Icon=example.quindel.Vistaurbe$' "$desktop" || fail "desktop file names another icon"

png_size() { # width and height from the PNG header
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    echo "${w}x${h}"
}
for size in 16 32; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/example.quindel.Vistaurbe.png"
    [ -f "$icon" ] || fail "no ${size}px icon"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "${size}px icon is $(png_size "$icon")"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/example.quindel.Vistaurbe.svg" ] || fail "no scalable icon"
echo "install: program, help pages, desktop file and icons in place"
