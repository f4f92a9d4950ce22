#!/usr/bin/env bash
# Start-up time of the installed viewer: from process start to its main
# window mapped, over several runs under Xvfb; prints each run and the median.
# Usage: bench/startup.sh [PROGRAM] [RUNS]   (default: .local/bin/vistaurbe, 15)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/.local/bin/vistaurbe}"
runs="${2:-15}"
[ -x "$program" ] || { echo "No program at $program: run scripts/run first, or name one." >&2; exit 1; }
helper="$(mktemp -d)/winwatch"
cc -O2 -o "$helper" "$root/bench/winwatch.c" -lX11

loop='"$0" "Vistaurbe - Madrid 1.0" "$1" > /dev/null 2>&1  # warm the file cache
for _ in $(seq "$2"); do "$0" "Vistaurbe - Madrid 1.0" "$1" 2>/dev/null; done'
times=$(xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$loop" "$helper" "$program" "$runs")
echo "start-up, ms to the main window: $(echo $times)"
echo "$times" | sort -n | awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "median start-up: %.1f ms (target under 250 ms)\n", m}'
