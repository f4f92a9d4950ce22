#!/usr/bin/env bash
# Runs a test inside a network namespace of its own (loopback only, and down),
# so that name lookups fail at once and nothing leaves the machine. Exits 77
# (skipped) where namespaces cannot be made.
set -u
if ! unshare -n true 2> /dev/null; then
    echo "skipped: no network namespace can be made here"
    exit 77
fi
exec unshare -n env VSU_ISOLATED_NETWORK=1 "$@"
