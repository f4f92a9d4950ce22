#!/usr/bin/env bash
# Under xvfb-run: starts /usr/bin/vistaurbe, waits for its window, and checks
# that the start page was read from the installed help folder and that the
# proxy helper was started from the program's own library folder.
set -euo pipefail
trace="$1"
strace -f -qq -e trace=openat,execve -o "$trace" /usr/bin/vistaurbe &
pid=$!
# Ending the program ends strace with it.
trap 'pkill -P "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' > /dev/null \
    || { echo "no window" >&2; exit 1; }
for _ in $(seq 50); do
    grep -q '"/usr/share/VsU 1.0 - Ayuda/InicioVsU.htm"' "$trace" \
        && grep -q 'execve("/usr/lib/vistaurbe/vistaurbe-proxy"' "$trace" && exit 0
    sleep 0.1
done
grep -q '"/usr/share/VsU 1.0 - Ayuda/InicioVsU.htm"' "$trace" \
    || echo "the start page was not read from /usr/share/VsU 1.0 - Ayuda/" >&2
grep -q 'execve("/usr/lib/vistaurbe/vistaurbe-proxy"' "$trace" \
    || echo "the proxy helper was not started from /usr/lib/vistaurbe/" >&2
exit 1
