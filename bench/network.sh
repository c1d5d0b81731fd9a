#!/bin/sh
# Per-snapshot cost of the network and NFS areas in a capture run, on this
# machine and on a container host: a root made of this machine's kernel
# files with 300 interfaces in proc/net/dev and NFS client and server files.
# Each runs with and without -N (NFS). Extra arguments go to capture_cost,
# e.g. bench/network.sh --reps 9
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=ON >/dev/null
jobs=$(nproc 2>/dev/null || echo 2); [ "$jobs" -le 8 ] || jobs=8
cmake --build build-bench -j"$jobs" >/dev/null
root=$(mktemp -d /tmp/pelk-bench-root-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/proc/net/rpc" "$root/etc"
for f in stat meminfo uptime loadavg vmstat cpuinfo version diskstats partitions; do
    cat "/proc/$f" > "$root/proc/$f" 2>/dev/null || true
done
cat /etc/mtab > "$root/etc/mtab" 2>/dev/null || true
cp tests/fixtures/roots/node_exporter-fixtures/proc/net/rpc/nfs tests/fixtures/roots/node_exporter-fixtures/proc/net/rpc/nfsd \
    "$root/proc/net/rpc/"
head -2 /proc/net/dev > "$root/proc/net/dev"
i=0
while [ $i -lt 300 ]; do
    echo "veth$i: $((i * 1000)) $i 0 0 0 0 0 0 $((i * 2000)) 1 0 0 0 0 0 0" >> "$root/proc/net/dev"
    i=$((i + 1))
done
for nfs in "" -N; do
    printf 'this machine %-3s ' "$nfs"
    build-bench/bench/capture_cost --pelk build-bench/pelk "$@" -- $nfs
    printf '300 interfaces %-3s ' "$nfs"
    PELK_ROOT="$root" build-bench/bench/capture_cost --pelk build-bench/pelk "$@" -- $nfs
done
