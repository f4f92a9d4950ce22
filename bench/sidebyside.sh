#!/usr/bin/env bash
# The viewer measured beside its anchors in one run, alternating run by run
# and pinned to the same cores, so that the machine's mood reaches all alike:
#   start-up: ms from process start to the mapped main window, and the CPU
#     seconds of the start and the next 300 ms (the process and its children),
#     against a bare Qt window and a bare Qt window that fetches a picture
#     with libcurl;
#   memory after the first picture: resident memory of the process and the
#     proportional set size (PSS) of its whole process tree, helper included,
#     against the bare window that fetches the same picture with libcurl.
#     The camera is chosen through the menus at the window's place and scale,
#     and memory is read 2 s after its picture is on the screen (never
#     without it: the script fails instead).
# Prints min/median/max of each, the ratio of the medians to its anchor and
# the median of the run-by-run differences (the runs alternate).
# A run that goes wrong is made again, and said so.
# Usage: bench/sidebyside.sh [RUNS] [--all]   (default 15 runs)
#   --all                 the four combinations, each with its anchors: the
#                         system's fonts and Debian's Noto fonts (about 2,000,
#                         unpacked by bench/noto_fonts.sh into VSU_BENCH_NOTO,
#                         default build/noto), at QT_SCALE_FACTOR 1 and 2;
#                         then one table of them all
#   VSU_BENCH_FONTS=DIR   (without --all) only the system's fonts and those
#                         under DIR (a private fontconfig file), e.g. DIR
#                         from bench/noto_fonts.sh
#   QT_SCALE_FACTOR=2     (without --all) passes through to all three
#   VSU_BENCH_CORES=2,3   the cores the programs run on
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=15
all=""
for arg in "$@"; do
    case "$arg" in
        --all) all=1 ;;
        *[!0-9]* | "") echo "usage: $0 [RUNS] [--all]" >&2; exit 2 ;;
        *) runs="$arg" ;;
    esac
done
cores="${VSU_BENCH_CORES:-2,3}"
work="$(mktemp -d)"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

build="$root/build/bench-side"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVSU_IMAGE_SERVER="http://127.0.0.1:$port" -DCMAKE_INSTALL_PREFIX="$work/prefix" > /dev/null
cmake --build "$build" > /dev/null
cmake --build "$build" --target bare_window bare_fetch > /dev/null
cmake --install "$build" > /dev/null
program="$work/prefix/bin/vistaurbe"
cc -O2 -o "$work/winwatch" "$root/bench/winwatch.c" -lX11

mkdir -p "$work/www/camaras/images/real"
picture="$work/www/camaras/images/real/Camara00028.jpg"
# ImageMagick's own convert, by its full path (scripts/lib/common.sh installs it).
/usr/bin/convert -size 704x576 plasma:fractal -blur 0x2 -quality 85 "$picture"
(cd "$work/www" && exec python3 -m http.server "$port" --bind 127.0.0.1 > "$work/server.log" 2>&1) &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2> /dev/null && break; sleep 0.1; done

# shellcheck source=lib/fonts.sh
source "$root/bench/lib/fonts.sh"
# shellcheck source=lib/display.sh
source "$root/bench/lib/display.sh"

# One combination of fonts (a folder of extra ones, or none) and scale, in a
# shell of its own: the fontconfig file and the display go with it.
measure() {
    local fonts="$1" scale="$2" out
    out="$work/$(echo "${fonts:-system}-$scale" | tr -c 'a-zA-Z0-9.\n-' _)"
    mkdir -p "$out"
    (
        unset FONTCONFIG_FILE
        VSU_BENCH_FONTS="$fonts" vsu_bench_fonts "$out"
        export QT_SCALE_FACTOR="$scale"
        label="$(fc-list | wc -l) fonts, ratio $scale"
        echo "$label: $runs runs, $(uptime | sed 's/.*load/load/')" >&2
        vsu_bench_display "$out"
        trap 'kill $vsu_bench_xvfb 2> /dev/null || true' EXIT
        bash "$root/bench/lib/sidebyside_runs.sh" "$work" "$out" "$program" \
            "$build/bench/bare/bare_window" "$build/bench/bare/bare_fetch" "$runs" "$cores" \
            "http://127.0.0.1:$port/camaras/images/real/Camara00028.jpg"
        python3 "$root/bench/lib/sidebyside_stats.py" "$out" "$label" "$work/summary"
    )
}

if [ -n "$all" ]; then
    noto="$("$root/bench/noto_fonts.sh" "${VSU_BENCH_NOTO:-$root/build/noto}")"
    for fonts in "" "$noto"; do
        for scale in 1 2; do measure "$fonts" "$scale"; done
    done
    echo
    python3 "$root/bench/lib/sidebyside_stats.py" --table "$work/summary"
else
    measure "${VSU_BENCH_FONTS:-}" "${QT_SCALE_FACTOR:-1}"
fi
