#!/bin/sh
# Cost of the disk areas per disk: capture runs on kernel roots that differ
# only in the number of disks in /proc/diskstats (1 and N, every disk doing
# I/O), and the difference per snapshot divided by N - 1. The roots are
# regular files, so the kernel's own cost of making /proc/diskstats (about
# 1.5 us per device on a 2024 machine) is not in the figure.
#   bench/disk_cost.sh [N] [extra capture_cost arguments]
set -e
cd "$(dirname "$0")/.."
n=${1:-1000}
[ $# -gt 0 ] && shift
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=ON >/dev/null
cmake --build build-bench -j8 >/dev/null
tmp=$(mktemp -d /tmp/pelk-disk-bench-XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
for count in 1 "$n"; do
    root="$tmp/root$count"
    mkdir -p "$root/proc"
    cp tests/fixtures/roots/sysstat-root1/proc/stat tests/fixtures/roots/sysstat-root1/proc/meminfo "$root/proc/"
    awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++)
        printf "%4d %7d sd%d 25354637 34367663 1003346126 18492372 28444756 11134226 505697032 63877960 0 9653880 82621804 0 0 0 0 0 0\n",
               8 + int(i / 256), i % 256, i }' > "$root/proc/diskstats"
    printf '%s disks: ' "$count"
    PELK_ROOT="$root" build-bench/bench/capture_cost --pelk build-bench/pelk "$@" | tee "$tmp/out$count"
done
a=$(sed 's/.*every area: \([0-9.]*\) us.*/\1/' "$tmp/out1")
b=$(sed 's/.*every area: \([0-9.]*\) us.*/\1/' "$tmp/out$n")
awk -v a="$a" -v b="$b" -v n="$n" 'BEGIN { printf "per disk: %.2f us CPU per snapshot\n", (b - a) / (n - 1) }'
