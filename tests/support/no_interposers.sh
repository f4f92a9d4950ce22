#!/usr/bin/env bash
# Fails when a program defines the C library's open functions itself: the
# open recorder's wrappers belong only in the test that records opens.
set -u
status=0
for program in "$@"; do
    if nm --defined-only "$program" | grep -qE ' T (open|open64|openat|openat64|fopen|fopen64)$'; then
        echo "$program wraps the C library's open functions"
        status=1
    fi
done
exit $status
