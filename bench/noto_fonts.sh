#!/usr/bin/env bash
# Unpacks Debian's Noto fonts (core, CJK, extra: about 2,000 faces) into DIR
# without installing them, for measuring the viewer among a desktop's fonts:
#     VSU_BENCH_FONTS=$(bench/noto_fonts.sh DIR) bench/sidebyside.sh
# Prints the folder that holds the fonts.
set -euo pipefail
dir="$(mkdir -p "${1:?usage: bench/noto_fonts.sh DIR}" && cd "$1" && pwd)"
if ! [ -d "$dir/root/usr/share/fonts" ]; then
    mkdir -p "$dir/debs" "$dir/root"
    (cd "$dir/debs" && apt-get download fonts-noto-core fonts-noto-cjk fonts-noto-extra > /dev/null 2>&1) || {
        apt-get update -qq && (cd "$dir/debs" && apt-get download fonts-noto-core fonts-noto-cjk fonts-noto-extra > /dev/null)
    }
    for deb in "$dir"/debs/*.deb; do dpkg -x "$deb" "$dir/root"; done
fi
echo "$dir/root/usr/share/fonts"
