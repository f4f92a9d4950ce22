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
# Prints min/median/max of each and the ratio of the medians.
# Usage: bench/sidebyside.sh [RUNS]   (default 15)
#   VSU_BENCH_FONTS=DIR   only the fonts under DIR (a private fontconfig
#                         file), e.g. DIR from bench/noto_fonts.sh
#   VSU_BENCH_CORES=2,3   the cores the programs run on
#   QT_SCALE_FACTOR=2     passes through to all three
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-15}"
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
vsu_bench_fonts "$work"
echo "fonts: $(fc-list | wc -l)"

cat > "$work/measure.sh" <<'INNER'
set -euo pipefail
work="$1"; program="$2"; bare="$3"; fetch="$4"; runs="$5"; cores="$6"; url="$7"
title="Vistaurbe - Madrid 1.0"
watch() { WINWATCH_CPU=1 taskset -c "$cores" "$work/winwatch" "$@" 2>/dev/null; }
# Warm the file cache for all three.
watch "$title" "$program" > /dev/null; watch bare "$bare" bare > /dev/null; watch bare "$fetch" bare "$url" > /dev/null
for i in $(seq "$runs"); do
    watch "$title" "$program" >> "$work/start.program"
    watch bare "$bare" bare >> "$work/start.bare"
    watch bare "$fetch" bare "$url" >> "$work/start.fetch"
done

tree() { # pid and its descendants
    local pid=$1 child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}
memory() { # "RSS_kB PSS_kB" of pid's process tree, RSS of pid alone
    local rss pss=0 p
    rss=$(awk '/^VmRSS/ {print $2}' /proc/"$1"/status)
    for p in $(tree "$1"); do
        pss=$((pss + $(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)))
    done
    echo "$rss $pss"
}
requests() { grep -c "Camara00028.jpg" "$work/server.log" || true; }
for i in $(seq "$runs"); do
    # The viewer: the camera chosen through its menus (Cámaras › Plazas ›
    # Pza. Cibeles, at the designed window place), memory read 2 s after
    # the picture was asked for.
    before=$(requests)
    taskset -c "$cores" "$program" 2>/dev/null & pid=$!
    xdotool search --sync --name "$title" > /dev/null
    sleep 1
    xdotool mousemove 310 170 click 1; sleep 0.3
    xdotool key Down Down Down Down Right; sleep 0.3
    xdotool key Down Down Down Return
    xdotool mousemove 900 900
    for _ in $(seq 50); do [ "$(requests)" -gt "$before" ] && break; sleep 0.1; done
    sleep 2
    memory "$pid" >> "$work/memory.program"
    kill "$pid"; wait "$pid" 2>/dev/null || true
    # The bare window that fetches the same picture with libcurl.
    taskset -c "$cores" "$fetch" bare "$url" 2>/dev/null & pid=$!
    xdotool search --sync --name "^bare \(mostrada\)$" > /dev/null
    sleep 2
    memory "$pid" >> "$work/memory.fetch"
    kill "$pid"; wait "$pid" 2>/dev/null || true
done
INNER
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/measure.sh" "$work" "$program" \
    "$build/bench/bare/bare_window" "$build/bench/bare/bare_fetch" "$runs" "$cores" \
    "http://127.0.0.1:$port/camaras/images/real/Camara00028.jpg"

python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
def column(name, i):
    return [float(line.split()[i]) for line in open(f"{work}/{name}") if line.strip()]
def show(label, values, anchor=None, anchor_label=None):
    text = f"{label}: min {min(values):.4g} median {statistics.median(values):.4g} max {max(values):.4g}"
    if anchor:
        text += f"  = {statistics.median(values) / statistics.median(anchor):.2f}x {anchor_label}"
    print(text)
for i, what in ((0, "start-up to the mapped window, ms"), (1, "CPU of the start and the next 300 ms, s")):
    print(what)
    program, bare, fetch = (column(f"start.{n}", i) for n in ("program", "bare", "fetch"))
    show("  vistaurbe", program, bare, "the bare window")
    show("  bare window", bare)
    show("  bare window + libcurl", fetch, bare, "the bare window")
    print(f"  vistaurbe / bare window + libcurl: {statistics.median(program) / statistics.median(fetch):.2f}x")
for i, what in ((0, "resident memory after the first picture, MB"), (1, "PSS of the process tree after the first picture, MB")):
    print(what)
    program = [v / 1024 for v in column("memory.program", i)]
    fetch = [v / 1024 for v in column("memory.fetch", i)]
    show("  vistaurbe", program, fetch, "the bare window fetching it with libcurl")
    show("  bare window + libcurl", fetch)
PY
