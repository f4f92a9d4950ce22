#!/usr/bin/env bash
# Idle cost and memory with a camera shown: builds the viewer against a local
# image server, opens camera "Pza. Cibeles" through its menus under Xvfb,
# measures CPU use over 60 seconds of 30-second refreshes, then loads the
# camera again N times and reads the resident memory.
# Usage: bench/idle.sh [SECONDS] [LOADS]   (defaults: 60, 100)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
loads="${2:-100}"
work="$(mktemp -d)"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

build="$root/build/bench-run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVSU_IMAGE_SERVER="http://127.0.0.1:$port" -DCMAKE_INSTALL_PREFIX="$work/prefix" > /dev/null
cmake --build "$build" > /dev/null
cmake --install "$build" > /dev/null

mkdir -p "$work/www/camaras/images/real"
picture="$work/www/camaras/images/real/Camara00028.jpg"
# ImageMagick's own convert, by its full path: the first convert on PATH may
# be something else (scripts/lib/common.sh installs ImageMagick by name).
/usr/bin/convert -size 704x576 plasma:fractal -quality 85 "$picture"
(cd "$work/www" && exec python3 -m http.server "$port" --bind 127.0.0.1 > "$work/server.log" 2>&1) &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/measure.sh" <<'INNER'
set -euo pipefail
program="$1"; seconds="$2"; loads="$3"; log="$4"
"$program" & pid=$!
xdotool search --sync --name "Vistaurbe - Madrid 1.0" > /dev/null
sleep 1
open_camera() { # Cámaras (at the designed window place) › Plazas › Pza. Cibeles, by keyboard
    xdotool mousemove 310 170 click 1; sleep 0.3
    xdotool key Down Down Down Down Right; sleep 0.3
    xdotool key Down Down Down Return; sleep 0.3
    xdotool mousemove 900 900
}
open_camera
sleep 2
grep -q "Camara00028.jpg" "$log" || { echo "the camera was not opened" >&2; kill $pid; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks); sleep "$seconds"; after=$(ticks)
requests=$(grep -c "Camara00028.jpg" "$log")
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "CPU with a camera shown: %.3f%% of one core over %d s (target under 0.5%%)\n", 100 * t / hz / s, s }'
echo "requests for the camera so far: $requests"
rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status"; }
rss_first=$(rss)
trail="$((rss_first / 1024))"
for i in $(seq "$loads"); do
    open_camera
    [ $((i % 25)) -eq 0 ] && trail="$trail $(( $(rss) / 1024 ))"
done
sleep 2
rss_last=$(rss)
echo "resident memory, MB, before and every 25 loads: $trail"
echo "resident memory: $((rss_first / 1024)) MB before, $((rss_last / 1024)) MB after $loads more loads (target under 60 MB and flat)"
kill $pid
INNER
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/measure.sh" "$work/prefix/bin/vistaurbe" "$seconds" "$loads" "$work/server.log"
