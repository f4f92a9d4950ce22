#!/usr/bin/env bash
# Runs a test in a network and mount namespace of its own whose name server
# is 127.0.0.1:53, where the test itself takes queries and never answers, so
# that a name lookup hangs until the C library gives up. Nothing leaves the
# machine. Exits 77 (skipped) where the namespaces cannot be made.
set -u
if ! unshare -n -m true 2> /dev/null; then
    echo "skipped: no network and mount namespace can be made here"
    exit 77
fi
exec unshare -n -m bash -c '
    ip link set lo up || exit 77
    conf=$(mktemp) && echo "nameserver 127.0.0.1" > "$conf" || exit 77
    mount --bind "$conf" /etc/resolv.conf || exit 77
    exec env VSU_SILENT_DNS=1 "$@"' silent_dns "$@"
