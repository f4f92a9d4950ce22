#!/usr/bin/env bash
# Starts the real program on an X display (run under xvfb-run) and checks the
# window as the window system sees it: its name, its size and its place.
set -euo pipefail
program="$1"

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

wid=$(timeout 60 xdotool search --sync --onlyvisible --name 'Vistaurbe' | head -n 1) \
    || fail "no window appeared"
[ -n "$wid" ] || fail "no window appeared"

wm_name=$(xprop -id "$wid" _NET_WM_NAME | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
[ "$wm_name" = "Vistaurbe - Madrid 1.0" ] || fail "window name is '$wm_name'"
legacy_name=$(xprop -id "$wid" WM_NAME | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
[ "$legacy_name" = "Vistaurbe - Madrid 1.0" ] || fail "WM_NAME is '$legacy_name'"

info=$(xwininfo -id "$wid")
x=$(sed -n 's/.*Absolute upper-left X: *\([-0-9]*\).*/\1/p' <<<"$info")
y=$(sed -n 's/.*Absolute upper-left Y: *\([-0-9]*\).*/\1/p' <<<"$info")
w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
# No window manager runs here, so the outer corner is the window's own.
[ "$x,$y" = "229,163" ] || fail "window at $x,$y"
[ "$w" = "441" ] || fail "window width $w"
# 377 client pixels under a menu bar of a sensible height.
[ "$h" -gt 390 ] && [ "$h" -lt 420 ] || fail "window height $h"

# Fixed size: the size hints pin minimum and maximum to the same size.
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 441 by $h" <<<"$hints" || fail "minimum size hint: $hints"
grep -q "program specified maximum size: 441 by $h" <<<"$hints" || fail "maximum size hint: $hints"

# It keeps running (the start page's load, whatever its outcome, does not end it).
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
echo "smoke: window '$wm_name' at $x,$y size ${w}x$h"
