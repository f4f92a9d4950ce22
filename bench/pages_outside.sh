#!/usr/bin/env bash
# The costly server pages (bench_viewer's hostile pages and a one-line page)
# in the real program under Xvfb, watched from outside: for each, the camera
# "Pza. Cibeles" is chosen through the menus while a local server answers it
# with the page, the page is scrolled with PageDown and the wheel, selected
# with Ctrl+A, and loaded again through the menus; ../shared/tools/
# gui_stretches.py meanwhile lists the main thread's stretches away from its
# event loop. Prints the longest stretch per page, in ms (the goal: under 16).
# Usage: bench/pages_outside.sh [SECONDS_PER_PAGE]   (default 12)
#   VSU_BENCH_FONTS=DIR   only the system's fonts and those under DIR (a
#                         private fontconfig file), e.g. from bench/noto_fonts.sh
#   QT_SCALE_FACTOR=2     passes through to the program
#   VSU_BENCH_SHOTS=DIR   a screenshot of each page, as first shown, into DIR
#   VSU_BENCH_PAGES=DIR   these pages (*.html) instead
#   VSU_BENCH_PROGRAM=FILE   this build of the program instead (made for the same port)
#   VSU_STRETCHES=bench/lib/stretches_perf.py   the stretches read through perf,
#                         which does not stop the program at each system call
#                         as strace does, with the count of system calls in each
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-12}"
stretches="${VSU_STRETCHES:-$root/../../shared/tools/gui_stretches.py}"
[ -f "$stretches" ] || stretches=/work/shared/tools/gui_stretches.py
work="$(mktemp -d)"
# A port of its own; VSU_BENCH_PORT keeps one across runs (the program is built for it).
port="${VSU_BENCH_PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}"

build="$root/build/bench-pages"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DVSU_IMAGE_SERVER="http://127.0.0.1:$port" -DCMAKE_INSTALL_PREFIX="$work/prefix" > /dev/null
cmake --build "$build" --target vistaurbe bench_viewer > /dev/null
cmake --install "$build" > /dev/null 2>&1 || true
program="$work/prefix/bin/vistaurbe"
[ -x "$program" ] || program="$build/vistaurbe"
# Another build of the program, in the same installed place, for a side-by-side run.
if [ -n "${VSU_BENCH_PROGRAM:-}" ]; then
    program="$work/prefix/bin/vistaurbe"
    mkdir -p "$(dirname "$program")"
    cp "$VSU_BENCH_PROGRAM" "$program"
fi

# Any request is answered with the page named in $work/current, as text/html
# with no charset: the program reads it as the web reads an unlabelled page.
cat > "$work/server.py" <<'PY'
import http.server, os, sys
work = sys.argv[2]
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(work, "current")) as f:
            name = f.read().strip()
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Page).serve_forever()
PY
head -c 0 /dev/null > "$work/current"
python3 "$work/server.py" "$port" "$work" & server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

# shellcheck source=lib/fonts.sh
source "$root/bench/lib/fonts.sh"
vsu_bench_fonts "$work"
# The pages made among the same fonts: "every glyph" is every glyph of the faces found there.
mkdir -p "$work/pages"
if [ -n "${VSU_BENCH_PAGES:-}" ]; then
    for page in "$VSU_BENCH_PAGES"/*.html; do echo "$page: $(basename "$page" .html)"; done > "$work/pages/names"
else
    # The one-line page first: after another, its first stretches are also
    # the leaving of that one.
    printf '<p>C\xc3\xa1mara fuera de servicio</p>' > "$work/pages/oneline.html"
    echo "$work/pages/oneline.html: one line" > "$work/pages/names"
    VSU_BENCH_PAGES_TO="$work/pages" "$build/bench/bench_viewer" >> "$work/pages/names"
fi

echo "fonts: $(fc-list | wc -l), scale: ${QT_SCALE_FACTOR:-1}"

cat > "$work/measure.sh" <<'INNER'
set -euo pipefail
work="$1"; program="$2"; seconds="$3"; stretches="$4"; shots="${5:-}"
title="Vistaurbe - Madrid 1.0"
"$program" 2>/dev/null & pid=$!
wid=$(xdotool search --sync --name "$title" | head -1)
sleep 3
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X, Y, WIDTH, HEIGHT
scale="${QT_SCALE_FACTOR:-1}"
mark() { echo "$(date +%s.%N) $1" >> "$work/actions"; }
open_camera() { # Cámaras (81, 7 window pixels into the window) › Plazas › Pza. Cibeles, by keyboard
    mark "menu"
    xdotool mousemove $((X + 81 * scale)) $((Y + 7 * scale)) click 1; sleep 0.4
    xdotool key Down Down Down Down Right; sleep 0.4
    mark "camera chosen"
    xdotool key Down Down Down Return; sleep 1.5
}
into_page() { # a click on the page's left margin, below its first lines: the view takes the keys
    xdotool mousemove $((X + 12)) $((Y + HEIGHT * 3 / 4)) click 1; sleep 0.3
}
while read -r line; do
    page="${line%%:*}"; name="${line#*: }"
    echo "$page" > "$work/current"
    python3 "$stretches" "$pid" "$seconds" 1 > "$work/watch" &
    watcher=$!
    sleep 0.5
    open_camera
    [ -n "$shots" ] && import -window root "$shots/$(basename "$page" .html).png"
    mark "click into the page"; into_page
    mark "PageDown"; for _ in 1 2 3 4 5 6; do xdotool key Next; sleep 0.25; done
    mark "wheel"; for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool click 5; sleep 0.15; done
    mark "Ctrl+A"; xdotool key ctrl+a; sleep 0.5
    mark "PageDown selected"; for _ in 1 2 3; do xdotool key Next; sleep 0.25; done
    open_camera  # loaded again
    mark "click into the page"; into_page
    mark "Ctrl+A"; xdotool key ctrl+a; sleep 0.3
    mark "PageDown selected"; for _ in 1 2 3; do xdotool key Next; sleep 0.25; done
    wait "$watcher"
    python3 - "$work/watch" "$name" "$work/actions" <<'PY'
import json, sys
watched = json.load(open(sys.argv[1]))
stretches = watched["stretches"]
# A watcher that counts them gives the system calls made in each stretch.
calls = watched.get("syscalls", [None] * len(stretches))
actions = [(float(t), a) for t, a in (line.split(" ", 1) for line in open(sys.argv[3]).read().splitlines())]
def after(start):  # the last action before the stretch began
    return max(((t, a) for t, a in actions if t <= start), default=(0, "start"))[1]
def counted(n):
    return "" if n is None else f", {n} system calls"
worst = max(zip(stretches, calls), key=lambda s: s[0][1], default=([0, 0.0], None))
long = sorted(((ms, n, after(start)) for (start, ms), n in zip(stretches, calls) if ms >= 16), reverse=True)[:4]
print(f"{sys.argv[2]}: longest stretch {worst[0][1]:.1f} ms{counted(worst[1])}, after {after(worst[0][0]).strip()}"
      f" ({sum(1 for _, ms in stretches if ms >= 16)} of 16 ms or more)"
      + "".join(f"; {ms:.1f}{counted(n)} after {a.strip()}" for ms, n, a in long))
PY
    : > "$work/actions"
done < "$work/pages/names"
kill "$pid"; wait "$pid" 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/measure.sh" "$work" "$program" "$seconds" "$stretches" \
    "${VSU_BENCH_SHOTS:-}"
