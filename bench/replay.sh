#!/bin/sh
# pelk --replay on a one-week capture of a large machine: the time to open
# it, the memory it takes, and the time of each step's redraw with every
# panel on. Builds an optimised pelk first. Options go to replay_bench, e.g.
#   bench/replay.sh --snapshots 2016 --cpus 64 --disks 150 --processes 20 --reps 5
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=ON >/dev/null
cmake --build build-bench -j"${PELK_JOBS:-4}" --target replay_bench >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build-bench/bench/replay_bench --dir "$dir" "$@"
