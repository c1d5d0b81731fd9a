#!/bin/sh
# pelk-report on a one-day capture of a large machine: the time to make the
# page, its size, and how soon headless Chromium has it drawn and ready.
# Builds an optimised pelk-report first. Options go to report_bench, e.g.
#   bench/report.sh --snapshots 288 --cpus 64 --disks 150 --reps 5
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
dir=$(mktemp -d)
profile=$(mktemp -d)
trap 'rm -rf "$dir" "$profile"' EXIT
build-bench/bench/report_bench --report build-bench/pelk-report --dir "$dir" "$@"

chromium=${PELK_CHROMIUM:-$(command -v chromium || command -v chromium-browser || command -v google-chrome)}
[ -n "$chromium" ] || { echo "no chromium on PATH" >&2; exit 1; }
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"   # the sandbox will not start as root
# data-ready-ms: milliseconds from the start of navigation until the page's
# script has drawn every chart and set its hover handlers (the page is then
# interactive). Five loads, each in a fresh profile.
ready=""
for i in 1 2 3 4 5; do
    rm -rf "$profile"/*
    ms=$("$chromium" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync $sandbox --user-data-dir="$profile" --window-size=1400,1000 \
        --virtual-time-budget=10000 --dump-dom "file://$dir/day.html" 2>/dev/null |
        sed -n 's/.*data-ready-ms="\([0-9]*\)".*/\1/p' | head -1)
    [ -n "$ms" ] || { echo "the page never became ready" >&2; exit 1; }
    ready="$ready $ms"
done
echo "$ready" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{v[NR]=$1} END {printf "interactive in headless Chromium: median %d ms, best %d ms over %d loads (limit 2000 ms)\n", v[int((NR+1)/2)], v[1], NR}'
