#!/bin/sh
# The process area against the least its files cost: the peer harness
# (shared/bench/peers.sh beside the project, run as root) with every
# capture area, NFS and top processes, at +800, +2,000 and +10,000 sleeping
# processes, against floor-full (stat and statm of every process opened,
# read and closed). Builds an optimised pelk first. Extra arguments go to
# peers.sh, e.g.
#   bench/procs_peers.sh --reps 9 --markdown /tmp/procs.md
# PELK_PEERS names another copy of peers.sh.
set -e
cd "$(dirname "$0")/.."
here=$(pwd)
peers=${PELK_PEERS:-}
for p in "$here/../shared/bench/peers.sh" "$here/../../shared/bench/peers.sh"; do
    [ -z "$peers" ] && [ -x "$p" ] && peers=$p
done
if [ -z "$peers" ]; then
    echo "procs_peers: peers.sh not found; set PELK_PEERS" >&2
    exit 2
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_TESTS=OFF >/dev/null
cmake --build build-bench -j4 >/dev/null
exec "$peers" --extra 800,2000,10000 --tools floor-full,pelk \
    --pelk "$here/build-bench/pelk -f -t -N -s 0 -c {n}" "$@"
