#!/bin/sh
# Per-snapshot CPU cost and peak memory of a capture run with every area.
# Builds an optimised pelk first. Extra arguments go to capture_cost, e.g.
#   bench/run.sh --large 20000 --reps 9
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
exec build-bench/bench/capture_cost --pelk build-bench/pelk "$@"
