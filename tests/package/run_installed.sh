#!/usr/bin/env bash
# Under xvfb-run: the installed program as its users meet it. Starts
# /usr/bin/vistaurbe under a window manager (openbox) and checks that the
# start page was read from the installed help folder, that the window's class
# is the one the desktop file names (StartupWMClass, which docks and task
# bars match windows to their launcher by); then chooses Cámaras › Avenidas ›
# Avda. Albufera (camera 58) with the keyboard and checks that the camera
# server was asked for that camera's picture, that the proxy helper the
# download asked was started from the program's own library folder, and that
# the view shows the picture it served, pixel for pixel.
# Usage: run_installed.sh TRACE PICTURE REQUESTS [SCREENSHOT]
#   PICTURE   the JPEG the server gives for every camera: a 2×2 grid of
#             96×72 blocks, its top-left one #D02090
#   REQUESTS  the server's log, one requested path a line
#   SCREENSHOT where to keep a picture of the screen with the camera shown
set -euo pipefail
trace="$1"
picture="$2"
requests="$3"
screenshot="${4:-}"
convert=/usr/bin/convert
fail() { echo "FAIL: $*" >&2; exit 1; }

openbox --sm-disable > /dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
# A desktop session's own runtime folder, as the program gets it there.
runtime="$(dirname "$trace")/runtime"
mkdir -m 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" strace -f -qq -e trace=openat,execve -o "$trace" /usr/bin/vistaurbe &
pid=$!
# Ending the program ends strace with it.
trap 'pkill -P "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; kill "$wm" 2>/dev/null || true' EXIT
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' | head -n 1) \
    || fail "no window"
[ -n "$wid" ] || fail "no window"

for _ in $(seq 50); do
    grep -q '"/usr/share/VsU 1.0 - Ayuda/InicioVsU.htm"' "$trace" && break
    sleep 0.1
done
grep -q '"/usr/share/VsU 1.0 - Ayuda/InicioVsU.htm"' "$trace" \
    || fail "the start page was not read from /usr/share/VsU 1.0 - Ayuda/"

desktop=/usr/share/applications/example.quindel.Vistaurbe.desktop
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] || fail "the desktop file names no StartupWMClass"
class=$(xprop -id "$wid" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
[ "$class" = "$wm_class" ] || fail "the window's class is '$class', the desktop file's StartupWMClass '$wm_class'"

# Where the picture's top-left block is in the window's client area:
# WxH+X+Y of the pixels within 3 % of its colour.
block_at() {
    "$convert" "$1" -fuzz 3% -fill black +opaque '#D02090' -fill white -opaque '#D02090' -format '%@' info: 2> /dev/null
}
shot="$(dirname "$trace")/window.png"
crop="$(dirname "$trace")/shown.png"
/usr/bin/import -window "$wid" "$shot"
[ "$(block_at "$shot" | cut -d+ -f1)" != "96x72" ] || fail "the picture is on screen before any camera was chosen"

for _ in $(seq 50); do xprop -id "$wid" _NET_FRAME_EXTENTS | grep -q "=" && break; sleep 0.1; done
xdotool windowactivate --sync "$wid" 2>/dev/null || true
# F10 selects the bar's first entry (Archivo); Right moves to Cámaras; Down
# opens it on Avenidas; Right opens that on its first camera.
for key in F10 Right Down Right Return; do
    xdotool key "$key"
    sleep 0.4
done
wanted=/camaras/images/real/Camara00058.jpg
for _ in $(seq 100); do grep -qx "$wanted" "$requests" 2>/dev/null && break; sleep 0.1; done
grep -qx "$wanted" "$requests" 2>/dev/null \
    || fail "the server was not asked for $wanted; it was asked for: $(tr '\n' ' ' < "$requests" 2>/dev/null)"
# The download asked the desktop's proxy first, of the helper beside the program.
grep -q 'execve("/usr/lib/vistaurbe/vistaurbe-proxy"' "$trace" \
    || fail "the proxy helper was not started from /usr/lib/vistaurbe/"

size=$(/usr/bin/identify -format '%wx%h' "$picture")
differing=""
for _ in $(seq 50); do
    /usr/bin/import -window "$wid" "$shot"
    block=$(block_at "$shot")
    if [ "${block%%+*}" = "96x72" ]; then
        corner=${block#*+}
        "$convert" "$shot" -crop "$size+${corner%+*}+${corner#*+}" +repage "$crop"
        differing=$(/usr/bin/compare -metric AE -fuzz 1% "$crop" "$picture" null: 2>&1) || true
        [ "$differing" = "0" ] && break
    fi
    sleep 0.2
done
[ "${block%%+*}" = "96x72" ] || fail "the picture's top-left block is not on screen (found $block)"
[ "$differing" = "0" ] || fail "the view differs from the served picture in $differing pixels"
if [ -n "$screenshot" ]; then
    /usr/bin/import -window root "$screenshot"
fi
echo "the installed program showed camera 58's picture from the local server, pixel for pixel, at +${block#*+} in its window"
