#!/usr/bin/env python3
"""The main thread's stretches away from its event loop, as ../shared/tools/gui_stretches.py lists them
(a stretch runs from the end of one poll/select/epoll wait to the start of the next), read from the
kernel's system-call tracepoints through perf instead of strace.

strace attached to a running process cannot filter with seccomp, so it stops the thread at every
system call, traced or not (about 0.1 ms each here): a frame that makes 150 system calls is reported
15 ms longer than it is. perf's tracepoints do not stop the thread. Each stretch also gets the count
of system calls the thread made in it, the measure of how much strace would add.

    stretches_perf.py PID SECONDS [MIN_MS]
One JSON line, {"stretches": [[start_epoch_s, ms], ...], "syscalls": [n, ...], "waits": n}, the same
keys as gui_stretches.py's plus "syscalls" (one count per stretch, in the same order).
Needs perf (Debian linux-perf) and the right to trace the process (root, or perf_event_paranoid -1)."""
import json, os, re, subprocess, sys, tempfile, time

WAITS = ("poll", "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait")
EVENT = re.compile(r"^\s*(\d+\.\d+):\s+(\S+?):?\s")


def monotonic_offset():
    # perf stamps events with the monotonic clock; the stretches are given in epoch seconds.
    return time.time() - time.clock_gettime(time.CLOCK_MONOTONIC)


def main():
    pid, secs = int(sys.argv[1]), float(sys.argv[2])
    mn = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    events = []
    for name in WAITS:
        events += ["-e", f"syscalls:sys_enter_{name}", "-e", f"syscalls:sys_exit_{name}"]
    events += ["-e", "raw_syscalls:sys_enter"]
    fd, data = tempfile.mkstemp(prefix="stretches_perf.", suffix=".data")
    os.close(fd)
    try:
        offset = monotonic_offset()
        recorded = subprocess.run(["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", *events, "-t", str(pid), "-o", data,
                                   "--", "sleep", str(secs)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if recorded.returncode != 0:
            sys.exit(f"perf record: {recorded.stderr.strip()}")
        stopped = time.time()
        script = subprocess.run(["perf", "script", "-i", data, "-F", "time,event"], capture_output=True,
                                text=True, check=True).stdout
    finally:
        os.unlink(data)
    waits = []        # (start, end) of each wait, in perf's clock
    counts = []       # system calls between the end of wait i and the start of wait i + 1
    entered = None
    calls = 0
    for line in script.splitlines():
        m = EVENT.match(line)
        if not m:
            continue
        t, event = float(m.group(1)), m.group(2)
        if event == "raw_syscalls:sys_enter":
            calls += 1
        elif event.startswith("syscalls:sys_enter_"):
            entered = t
        elif event.startswith("syscalls:sys_exit_") and entered is not None:
            if waits:
                counts.append(calls - 1)  # the wait's own call is not in the stretch
            waits.append((entered, t))
            entered, calls = None, 0
    ends_waiting = entered is not None
    tail = [] if ends_waiting or not waits else [(stopped - offset, stopped - offset)]
    if tail:
        counts.append(calls)
    out, syscalls = [], []
    for ((_, e), (s, _)), n in zip(zip(waits, waits[1:] + tail), counts):
        if (s - e) * 1000 >= mn:
            out.append([round(e + offset, 3), round((s - e) * 1000, 1)])
            syscalls.append(n)
    print(json.dumps({"stretches": out, "syscalls": syscalls, "waits": len(waits)}))


main()
