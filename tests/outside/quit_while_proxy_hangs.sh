#!/usr/bin/env bash
# The real program under a window manager, its desktop proxy a proxy script
# (PAC) whose server takes the connection and never answers ("hang"), or
# that serves a script looping forever ("loop"): a camera is chosen through
# the menus, which sets the proxy lookup going, and Archivo › Salir › Sí
# must end the process, and its proxy helper, within a second.
# Usage (under xvfb-run): quit_while_proxy_hangs.sh PROGRAM [hang|loop]
set -euo pipefail
program="$1"
mode="${2:-hang}"
work="$(mktemp -d)"
fail() { echo "FAIL: $*" >&2; exit 1; }
cleanup() { kill "${pid:-}" "${pac:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

openbox --sm-disable > /dev/null 2>&1 & wm=$!
# The proxy script's server: takes connections, reads, and never answers, or
# answers with a script that loops.
python3 - "$work/port" "$work/asked" "$mode" <<'PY' &
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
script = b"function FindProxyForURL(url, host) { while (true) {} }\n"
held = []
s.settimeout(0.2)
end = time.time() + 60
while time.time() < end:
    try:
        c, _ = s.accept(); held.append(c)
        if sys.argv[3] == "loop":
            c.settimeout(2); c.recv(65536)
            c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(script) + script)
        open(sys.argv[2], "w").write("yes")
    except (socket.timeout, OSError):
        pass
PY
pac=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

http_proxy="pac+http://127.0.0.1:$port/proxy.pac" "$program" > "$work/out" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' | head -n 1) || fail "no window"
for _ in $(seq 50); do xprop -id "$wid" _NET_FRAME_EXTENTS | grep -q "=" && break; sleep 0.1; done
sleep 0.5
xdotool windowactivate --sync "$wid" 2>/dev/null || true
info=$(xwininfo -id "$wid")
cx=$(sed -n 's/.*Absolute upper-left X: *\([-0-9]*\).*/\1/p' <<<"$info")
cy=$(sed -n 's/.*Absolute upper-left Y: *\([-0-9]*\).*/\1/p' <<<"$info")
# Windows come and go while menus open and close: a search that meets one
# just gone is tried again.
find_window() {
    local found=""
    for _ in $(seq 50); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        [ -n "$found" ] && break
        sleep 0.2
    done
    echo "$found"
}
# Cámaras › Plazas › Pza. Cibeles: the bar's second entry spans about 60 to 120 client pixels.
xdotool mousemove $((cx + 95)) $((cy + 10)) click 1; sleep 1
xdotool key Down Down Down Down Right; sleep 1
xdotool key Down Down Down Return
for _ in $(seq 100); do [ -s "$work/asked" ] && break; sleep 0.1; done
[ -s "$work/asked" ] || fail "the proxy script was never asked for"
sleep 0.5
helpers() { pgrep -f "vistaurbe-proxy $pid\$" || true; }
[ "$mode" = hang ] || [ -n "$(helpers)" ] || fail "no proxy helper running the script"
# Archivo › Salir (its last item), then Sí.
xdotool mousemove $((cx + 30)) $((cy + 10)) click 1; sleep 1
xdotool key Up Return
question=$(find_window '^Vistaurbe 1.0$')
[ -n "$question" ] || fail "no exit question"
xdotool windowactivate --sync "$question" 2>/dev/null || true
xdotool key Return
for _ in $(seq 10); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    fail "the program is still running a second after Salir ($(tr '\0' ' ' < /proc/$pid/cmdline))"
fi
for _ in $(seq 10); do [ -z "$(helpers)" ] && break; sleep 0.1; done
[ -z "$(helpers)" ] || fail "the proxy helper outlived the program: $(helpers)"
echo "the program and its proxy helper ended at once while its proxy script ${mode}ed"
