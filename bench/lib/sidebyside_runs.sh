# The runs of bench/sidebyside.sh on one display, fonts and scale, run by it.
# Each figure goes to OUT/start.NAME or OUT/memory.NAME, one line a run. A
# run that goes wrong (a program that never maps, a process gone before its
# memory was read) is made again and said so; a memory figure is never taken
# without the picture asked for and on the screen: after three tries the
# whole script fails.
# Usage: bash sidebyside_runs.sh WORK OUT PROGRAM BARE FETCH RUNS CORES URL
set -euo pipefail
work="$1"; out="$2"; program="$3"; bare="$4"; fetch="$5"; runs="$6"; cores="$7"; url="$8"
title="Vistaurbe - Madrid 1.0"
scale="${QT_SCALE_FACTOR:-1}"
why=""

# A place WINDOW_PIXELS into the window from its corner at ORIGIN, at the scale.
at() { awk -v o="$1" -v p="$2" -v s="$scale" 'BEGIN { printf "%d", o + p * s }'; }

# Runs "$@" (a run, which sets $why when it fails) up to three times.
again() {
    local what="$1" try
    shift
    for try in 1 2 3; do
        if "$@"; then
            [ "$try" = 1 ] || echo "    $what: done at try $try" >&2
            return 0
        fi
        echo "    $what, try $try: $why; made again" >&2
        sleep 1
    done
    echo "sidebyside: $what failed three times ($why): no figure is printed" >&2
    exit 1
}

startup() { # FILE NAME PROGRAM ARGS...: "ms cpu" appended to FILE
    local file="$1" line
    shift
    if ! line=$(WINWATCH_CPU=1 timeout 30 taskset -c "$cores" "$work/winwatch" "$@" 2> /dev/null); then
        why="winwatch ended without a figure"
        return 1
    fi
    if ! [[ "$line" =~ ^[0-9.]+\ [0-9.]+$ ]]; then
        why="winwatch said '$line'"
        return 1
    fi
    echo "$line" >> "$file"
}

tree() { # pid and its descendants
    local pid=$1 child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2> /dev/null); do tree "$child"; done
}
memory() { # "RSS_kB PSS_kB" of pid (RSS) and its process tree (PSS)
    local rss pss=0 p one
    rss=$(awk '/^VmRSS/ {print $2}' /proc/"$1"/status 2> /dev/null) || true
    [ -n "$rss" ] || return 1
    for p in $(tree "$1"); do
        one=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2> /dev/null) || true
        pss=$((pss + ${one:-0}))
    done
    # Still the same process: its figures are not those of one half gone.
    kill -0 "$1" 2> /dev/null || return 1
    echo "$rss $pss"
}
requests() { grep -c "Camara00028.jpg" "$work/server.log" || true; }
finish() { kill "$1" 2> /dev/null || true; wait "$1" 2> /dev/null || true; }

# The picture (a plasma fractal, all strong colours) is on the screen when
# the middle of the window is mostly saturated colour; the start page and a
# failure are white, grey and navy.
colourful() {
    local saturation
    saturation=$(import -window "$1" png:- 2> /dev/null \
        | /usr/bin/convert png:- -gravity center -crop 50%x40%+0+0 +repage -colorspace HSL \
            -channel G -separate +channel -format '%[fx:mean]' info: 2> /dev/null) || return 1
    awk -v s="$saturation" 'BEGIN { exit !(s > 0.25) }'
}

viewer_memory() { # the camera chosen through its menus, memory read 2 s after its picture shows
    local before pid wid shown="" away X=0 Y=0 WIDTH=0 HEIGHT=0 SCREEN=0
    before=$(requests)
    taskset -c "$cores" "$program" 2> /dev/null &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^${title}\$" 2> /dev/null | head -1) || true
    if [ -z "$wid" ]; then
        why="the window never appeared"
        finish "$pid"
        return 1
    fi
    sleep 1
    if ! eval "$(xdotool getwindowgeometry --shell "$wid" 2> /dev/null)" || [ "$WIDTH" = 0 ]; then
        why="the window's place could not be read"
        finish "$pid"
        return 1
    fi
    # Cámaras, 81 by 7 window pixels into the window; then Plazas ›
    # Pza. Cibeles by keyboard; then the pointer off the window.
    xdotool mousemove "$(at "$X" 81)" "$(at "$Y" 7)" click 1
    sleep 0.3
    xdotool key Down Down Down Down Right
    sleep 0.3
    xdotool key Down Down Down Return
    away=$((X > 0 ? 0 : X + WIDTH + 1))
    xdotool mousemove "$away" 0
    for _ in $(seq 50); do [ "$(requests)" -gt "$before" ] && break; sleep 0.1; done
    if [ "$(requests)" -le "$before" ]; then
        why="the picture was never asked for (the menus missed?)"
        finish "$pid"
        return 1
    fi
    for _ in $(seq 25); do colourful "$wid" && { shown=1; break; }; sleep 0.2; done
    if [ -z "$shown" ]; then
        why="the picture was asked for but never shown"
        finish "$pid"
        return 1
    fi
    sleep 2
    if ! memory "$pid" >> "$out/memory.program"; then
        why="the process was gone before its memory was read"
        finish "$pid"
        return 1
    fi
    finish "$pid"
}

fetch_memory() { # the bare window fetching the same picture with libcurl
    local before pid wid
    before=$(requests)
    taskset -c "$cores" "$fetch" bare "$url" 2> /dev/null &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^bare \(mostrada\)$" 2> /dev/null | head -1) || true
    if [ -z "$wid" ] || [ "$(requests)" -le "$before" ]; then
        why="the bare window never showed the picture"
        finish "$pid"
        return 1
    fi
    sleep 2
    if ! memory "$pid" >> "$out/memory.fetch"; then
        why="the process was gone before its memory was read"
        finish "$pid"
        return 1
    fi
    finish "$pid"
}

# Warm the file cache for all three.
for name in program bare fetch; do : > "$out/start.$name"; done
: > "$out/memory.program"
: > "$out/memory.fetch"
again "warm-up" startup /dev/null "$title" "$program"
again "warm-up" startup /dev/null bare "$bare" bare
again "warm-up" startup /dev/null bare "$fetch" bare "$url"
for i in $(seq "$runs"); do
    again "start-up run $i, vistaurbe" startup "$out/start.program" "$title" "$program"
    again "start-up run $i, bare window" startup "$out/start.bare" bare "$bare" bare
    again "start-up run $i, bare window + libcurl" startup "$out/start.fetch" bare "$fetch" bare "$url"
done
for i in $(seq "$runs"); do
    again "memory run $i, vistaurbe" viewer_memory
    again "memory run $i, bare window + libcurl" fetch_memory
done
