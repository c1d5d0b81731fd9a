#!/bin/sh
# What one scrape of the metrics endpoint costs beside floor-system (the
# syscall floor of /work/shared/bench, or the floor.c named by
# PELK_FLOOR_C) and the HTTP floor (bench/http_floor.c): builds an
# optimised pelk and both floors first. Arguments go
# to scrape_cost, e.g.
#   bench/scrape.sh --small 3 --large 20 --reps 5
#   PELK_ROOT=tests/fixtures/roots/sysstat-root1 bench/scrape.sh
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" --target pelk scrape_cost >/dev/null
floor_c=${PELK_FLOOR_C:-/work/shared/bench/floor/floor.c}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cc -O2 -o "$dir/floor" "$floor_c"
cc -O2 -o "$dir/http_floor" bench/http_floor.c
build-bench/bench/scrape_cost --pelk build-bench/pelk --floor "$dir/floor" --http-floor "$dir/http_floor" "$@"
