#!/usr/bin/env bash
# Catches: a warning printed as the program ends after one of the Ayuda
# menu's web sites was opened (a helper ended while the application closes
# down, handed to a reaper that tries to start a timer with no event loop
# left), or any other text on its standard output or error on the way.
# The real program under a window manager, its desktop opener a stand-in
# that records the address and exits at once: Ayuda › the authority's site,
# then the window's close box (Alt+F4); the program must end having printed
# nothing.
# Usage (under xvfb-run): quiet_exit_after_link.sh PROGRAM
set -euo pipefail
program="$1"
work="$(mktemp -d)"
fail() { echo "FAIL: $*" >&2; [ -s "$work/out" ] && sed 's/^/  program: /' "$work/out" >&2; exit 1; }
cleanup() { kill "${pid:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
for opener in xdg-open xdg-email; do
    printf '#!/bin/sh\necho "$1" >> "%s/opened"\n' "$work" > "$work/bin/$opener"
    chmod +x "$work/bin/$opener"
done

openbox --sm-disable > /dev/null 2>&1 & wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

PATH="$work/bin:$PATH" XDG_RUNTIME_DIR="$work/runtime" "$program" > "$work/out" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' | head -n 1) || fail "no window"
for _ in $(seq 50); do xprop -id "$wid" _NET_FRAME_EXTENTS | grep -q "=" && break; sleep 0.1; done
xdotool windowactivate --sync "$wid" 2>/dev/null || true
# F10 selects the bar's first entry; Left wraps round to Ayuda, its last.
# Down opens it on "Ayuda General"; the next Down passes the separator to
# the authority's site.
xdotool key F10; sleep 0.5
xdotool key Left; sleep 0.5
xdotool key Down; sleep 0.5
xdotool key Down Return
for _ in $(seq 100); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ -s "$work/opened" ] || fail "the authority's site was not handed to the desktop's opener"
grep -qx 'http://[^ ]*' "$work/opened" || fail "the opener was given: $(cat "$work/opened")"

xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key alt+F4
status=0
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its close box"
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
[ ! -s "$work/out" ] || fail "the program printed something on the way"
echo "opened $(cat "$work/opened"), then ended quietly"
