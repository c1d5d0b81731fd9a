#!/bin/sh
# pelk-export on a one-day capture of a large machine (150 disks by
# default): OpenMetrics text and rrd databases, then the OpenMetrics text
# through promtool into Prometheus blocks. Builds an optimised pelk-export
# first. Options go to export_bench, e.g.
#   bench/export.sh --snapshots 288 --cpus 64 --disks 150 --reps 5
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build-bench/bench/export_bench --export build-bench/pelk-export --dir "$dir" "$@"
start=$(date +%s%N)
promtool tsdb create-blocks-from openmetrics "$dir/day.om" "$dir/blocks" >/dev/null
end=$(date +%s%N)
echo "promtool create-blocks-from openmetrics: $(( (end - start) / 1000000 )) ms, $(du -sm "$dir/blocks" | cut -f1) MB of blocks"
