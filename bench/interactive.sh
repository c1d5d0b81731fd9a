#!/bin/sh
# Per-interval cost of the interactive screen with the CPU and long-term
# panels on (PELK=cl, -s 1), nobody typing:
#   1. CPU time per interval with pelk in a real terminal (a detached tmux
#      window), from the kernel's accounting of the finished process;
#   2. CPU time and bytes written to the terminal per interval, with pelk on
#      a pseudo-terminal that bench/interactive_cost reads itself.
# Both take the difference of a short and a long run, so start-up and exit
# cancel out. Options (all optional):
#   --short N --long N   interval counts (default 5 and 25; each second long)
#   --reps N             repetitions (default 3)
#   --keys KEYS          start-up keys instead of cl
#   --seconds S          the interval (-s), default 1
#   --rows R             terminal rows (default: CPUs + 40)
#   --no-tmux            skip the tmux measurement
set -e
cd "$(dirname "$0")/.."
short=5 long=25 reps=3 keys=cl use_tmux=1 seconds=1 rows=
while [ $# -gt 0 ]; do
    case "$1" in
        --short) short=$2; shift 2 ;;
        --long) long=$2; shift 2 ;;
        --reps) reps=$2; shift 2 ;;
        --keys) keys=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --rows) rows=$2; shift 2 ;;
        --no-tmux) use_tmux=0; shift ;;
        *) echo "usage: bench/interactive.sh [--short N] [--long N] [--reps N] [--keys KEYS] [--seconds S] [--rows R] [--no-tmux]" >&2; exit 2 ;;
    esac
done
tools/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELK_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
${CXX:-c++} -std=c++20 -O2 -Wall -Wextra -o build-bench/interactive_cost bench/interactive_cost.cpp -lutil
pelk=$(pwd)/build-bench/pelk
helper=$(pwd)/build-bench/interactive_cost
cpus=$(grep -c '^cpu[0-9]' /proc/stat)
[ -n "$rows" ] || rows=$((cpus + 40))
[ "$rows" -le 1000 ] || rows=1000

if [ "$use_tmux" = 1 ]; then
    tmp=$(mktemp -d /tmp/pelk-bench-XXXXXX)
    sock=pelk-bench-$$
    sock_path=""
    trap 'tmux -L "$sock" kill-server 2>/dev/null || true; [ -z "$sock_path" ] || rm -f "$sock_path"; rm -rf "$tmp"' EXIT
    results=""
    r=0
    while [ "$r" -lt "$reps" ]; do
        for n in "$short" "$long"; do
            cmd="'$helper' --pelk '$pelk' --keys '$keys' --seconds '$seconds' --here '$tmp/cpu.$r.$n.tmp' $n; mv '$tmp/cpu.$r.$n.tmp' '$tmp/cpu.$r.$n'"
            if tmux -L "$sock" has-session 2>/dev/null; then
                tmux -L "$sock" new-window -d sh -c "$cmd"
            else
                tmux -L "$sock" -f /dev/null new-session -d -x 100 -y "$rows" sh -c "$cmd"
                sock_path=$(tmux -L "$sock" display-message -p '#{socket_path}')
            fi
        done
        while [ ! -f "$tmp/cpu.$r.$short" ] || [ ! -f "$tmp/cpu.$r.$long" ]; do sleep 0.2; done
        a=$(cat "$tmp/cpu.$r.$short")
        b=$(cat "$tmp/cpu.$r.$long")
        results="$results $(awk -v a="$a" -v b="$b" -v n=$((long - short)) 'BEGIN { printf "%.1f", (b - a) / n }')"
        r=$((r + 1))
    done
    echo "interactive under tmux, PELK=$keys, -s $seconds, 100x$rows, $cpus CPUs, intervals $short and $long:"
    echo "$results" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '
        { v[NR] = $1 } END { printf "  %-28s %10.1f us (median of %d; min %.1f, max %.1f)\n",
            "CPU per interval", v[int((NR + 1) / 2)], NR, v[1], v[NR] }'
fi

"$helper" --pelk "$pelk" --short "$short" --long "$long" --reps "$reps" --keys "$keys" --seconds "$seconds" --rows "$rows"
