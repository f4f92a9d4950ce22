#!/usr/bin/env bash
# Starts the real program on an X display (run under xvfb-run) with a real,
# small window manager (openbox) and checks the windows as the window system
# sees them: names, sizes, where their frames stand, what the window manager
# may do with them, the About dialog opened through the menu, and the close
# box ending the program.
set -euo pipefail
program="$1"

fail() { echo "FAIL: $*" >&2; exit 1; }
command -v openbox > /dev/null || fail "openbox is not installed"

openbox --sm-disable > /dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || fail "the window manager did not start"

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; kill "$wm" 2>/dev/null || true' EXIT

prop() { # the value of a text property
    xprop -id "$1" "$2" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'
}
frame_corner() { # outer frame's top-left corner: client corner less the frame extents
    local info x y extents left top
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/.*Absolute upper-left X: *\([-0-9]*\).*/\1/p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *\([-0-9]*\).*/\1/p' <<<"$info")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p')
    left=$(cut -d, -f1 <<<"$extents" | tr -d ' ')
    top=$(cut -d, -f3 <<<"$extents" | tr -d ' ')
    echo "$((x - left)),$((y - top))"
}
client_size() {
    local info
    info=$(xwininfo -id "$1")
    echo "$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")x$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")"
}
not_allowed() { # the window manager offers none of these actions
    local actions
    actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS)
    for action in "${@:2}"; do
        grep -q "$action" <<<"$actions" && fail "$action allowed on $1: $actions"
    done
    return 0
}

wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' | head -n 1) \
    || fail "no window appeared"
[ -n "$wid" ] || fail "no window appeared"
# Let the window manager frame it.
for _ in $(seq 50); do xprop -id "$wid" _NET_FRAME_EXTENTS | grep -q "=" && break; sleep 0.1; done

[ "$(prop "$wid" _NET_WM_NAME)" = "Vistaurbe - Madrid 1.0" ] || fail "caption is '$(prop "$wid" _NET_WM_NAME)'"
[ "$(prop "$wid" WM_NAME)" = "Vistaurbe - Madrid 1.0" ] || fail "WM_NAME is '$(prop "$wid" WM_NAME)'"
# The taskbar shows the application's title.
[ "$(prop "$wid" _NET_WM_ICON_NAME)" = "Vistaurbe 1.0" ] || fail "icon name is '$(prop "$wid" _NET_WM_ICON_NAME)'"

corner=$(frame_corner "$wid")
[ "$corner" = "229,163" ] || fail "main window frame at $corner"
# One X window: the menu bar and the client area are drawn into it, not
# given native windows of their own (which desktop tools list as windows).
tree=$(xwininfo -tree -id "$wid")
grep -q "^ *0 children" <<<"$tree" || fail "the main window has native children: $tree"
size=$(client_size "$wid")
w=${size%x*}
h=${size#*x}
[ "$w" = "441" ] || fail "window width $w"
# 377 client pixels under a menu bar of a sensible height.
[ "$h" -gt 390 ] && [ "$h" -lt 420 ] || fail "window height $h"
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 441 by $h" <<<"$hints" || fail "minimum size hint: $hints"
grep -q "program specified maximum size: 441 by $h" <<<"$hints" || fail "maximum size hint: $hints"
not_allowed "$wid" _NET_WM_ACTION_RESIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT

# It keeps running (the start page's load, whatever its outcome, does not end it).
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"

# The About dialog, as a user opens it: the Ayuda bar entry, then its last item.
xdotool windowactivate --sync "$wid" 2>/dev/null || true
info=$(xwininfo -id "$wid")
cx=$(sed -n 's/.*Absolute upper-left X: *\([-0-9]*\).*/\1/p' <<<"$info")
cy=$(sed -n 's/.*Absolute upper-left Y: *\([-0-9]*\).*/\1/p' <<<"$info")
# The bar's fourth entry, "Ayuda", spans about 195 to 245 client pixels.
xdotool mousemove $((cx + 220)) $((cy + 10)) click 1
sleep 0.5
xdotool key Up Return
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^Acerca de\.\.\.$' | head -n 1) \
    || fail "the About dialog did not appear"
for _ in $(seq 50); do xprop -id "$about" _NET_FRAME_EXTENTS | grep -q "=" && break; sleep 0.1; done
corner=$(frame_corner "$about")
[ "$corner" = "192,114" ] || fail "About dialog frame at $corner"
grep -q "^ *0 children" <<<"$(xwininfo -tree -id "$about")" || fail "the About dialog has native children"
[ "$(client_size "$about")" = "532x281" ] || fail "About dialog size $(client_size "$about")"
not_allowed "$about" _NET_WM_ACTION_RESIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT
xprop -id "$about" WM_TRANSIENT_FOR | grep -q "window id" || fail "the About dialog is not the main window's"
xdotool key Return # presses the focused Aceptar
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Acerca de\.\.\.$' > /dev/null || break; sleep 0.1; done
xdotool search --onlyvisible --name '^Acerca de\.\.\.$' > /dev/null && fail "Enter did not close the About dialog"

# The close box ends the program, without the exit question.
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "closing the window did not end the program"
# Another dpi: the designed rule alone sizes the window (Tahoma's "0" is 17
# pixels at 120 dpi, so every designed length is times 17/13), and an explicit
# Qt scale factor only doubles the device pixels.
scaled_window() { # env assignment, then expected width, client height and frame corner
    env "$1" "$program" &
    pid=$!
    local id
    id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' | head -n 1) \
        || fail "no window at $1"
    for _ in $(seq 50); do xprop -id "$id" _NET_FRAME_EXTENTS | grep -q "=" && break; sleep 0.1; done
    local size
    size=$(client_size "$id")
    [ "${size%x*}" = "$2" ] || fail "width ${size%x*} at $1, not $2"
    local bar=$(( ${size#*x} - $3 ))
    [ "$bar" -gt 10 ] && [ "$bar" -lt 60 ] || fail "height ${size#*x} at $1 for a client of $3"
    [ "$(frame_corner "$id")" = "$4" ] || fail "frame at $(frame_corner "$id") at $1, not $4"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
scaled_window QT_FONT_DPI=120 577 493 299,213
scaled_window QT_SCALE_FACTOR=2 882 754 458,326

# Larger than the screen (scale 3: 1323 device pixels wide, 1200 tall): the
# frame moves the least that keeps it on screen, against the right edge, its
# caption at the top; the frame's one-pixel border may fall a device pixel
# either side, as window pixels are three device pixels.
env QT_SCALE_FACTOR=3 "$program" &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vistaurbe - Madrid 1.0$' | head -n 1) \
    || fail "no window at scale 3"
for _ in $(seq 50); do xprop -id "$id" _NET_FRAME_EXTENTS | grep -q "=" && break; sleep 0.1; done
screen_width=$(xwininfo -root | sed -n 's/.*Width: *\([0-9]*\).*/\1/p')
for _ in $(seq 50); do [ "$(frame_corner "$id")" != "${corner_was:-}" ] || break; corner_was=$(frame_corner "$id"); sleep 0.1; done
corner=$(frame_corner "$id")
extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
size=$(client_size "$id")
right=$(( ${corner%,*} + ${size%x*} + $(cut -d, -f1 <<<"$extents") + $(cut -d, -f2 <<<"$extents") ))
[ "${corner#*,}" = 0 ] || fail "frame at $corner at scale 3: its caption is not at the screen's top"
[ "$right" -ge $((screen_width - 1)) ] && [ "$right" -le $((screen_width + 1)) ] \
    || fail "frame at $corner at scale 3 ends at $right on a screen $screen_width wide"
kill "$pid"
wait "$pid" 2>/dev/null || true

echo "smoke: main window framed at 229,163, ${w}x$h; About framed at 192,114; closed by its close box; at scale 3 framed at $corner, ending at $right"
