#!/usr/bin/env bash
# Runs under xvfb-run and dbus-run-session: a private desktop with its own
# accessibility bus. Checks the main window's accessibility in-process with
# assistive technology listening (so Qt hands out its events), then reads
# the real program from outside, over the bus, as a screen reader would.
set -euo pipefail
program="$1"
viewer_tests="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
trap 'kill "$bus" 2>/dev/null || true' EXIT
sleep 1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb

out=$("$viewer_tests" screenReaderReadsTheWindow 2>&1) || { echo "$out" >&2; exit 1; }
echo "$out"
if grep -q "no accessibility bus" <<<"$out"; then
    echo "FAIL: the accessibility bus was not active for the in-process test" >&2
    exit 1
fi

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; kill "$bus" 2>/dev/null || true' EXIT
/usr/bin/python3 "$here/read_tree.py"
