#!/usr/bin/env bash
# Runs a command on the X display it is given (run under xvfb-run) with a
# real, small window manager (openbox) managing its windows; with VSU_XFT_DPI
# set, at that dpi as a desktop sets it (the Xft.dpi resource).
set -euo pipefail
command -v openbox > /dev/null || { echo "openbox is not installed" >&2; exit 1; }
openbox --sm-disable > /dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || { echo "the window manager did not start" >&2; exit 1; }
# With a client connected (the window manager), so that the server keeps it.
if [ -n "${VSU_XFT_DPI:-}" ]; then
    echo "Xft.dpi: $VSU_XFT_DPI" | xrdb -nocpp -merge
fi
"$@"
