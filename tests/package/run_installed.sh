#!/usr/bin/env bash
# Under xvfb-run: starts /usr/bin/vistaurbe, waits for its window, and checks
# that the start page was read from the installed help folder.
set -euo pipefail
trace="$1"
strace -f -qq -e trace=openat -o "$trace" /usr/bin/vistaurbe &
pid=$!
# Ending the program ends strace with it.
trap 'pkill -P "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' > /dev/null \
    || { echo "no window" >&2; exit 1; }
for _ in $(seq 50); do
    grep -q '"/usr/share/VsU 1.0 - Ayuda/InicioVsU.htm"' "$trace" && exit 0
    sleep 0.1
done
echo "the start page was not read from /usr/share/VsU 1.0 - Ayuda/" >&2
exit 1
