#!/bin/sh
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz) and runs each for a time.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]   each target SECONDS (default 60)
#   tools/fuzz.sh --fresh SECONDS         the test command's run: a throwaway
#                                         corpus, only the seeds to start from
#
# PELK_FUZZ_PARALLEL=N runs N targets at once (default 1); PELK_FUZZ_BUILD
# names another build directory (an absolute path). A long run keeps
# what it learnt in build-fuzz/corpus/<target>; a crash leaves its input in
# build-fuzz/crashes/<target>/ and the log in build-fuzz/logs/<target>.log,
# and the command fails. Replay an input with build-fuzz/fuzz/<target>_fuzz FILE.
set -e
cd "$(dirname "$0")/.."
here=$(pwd)
out="${PELK_FUZZ_BUILD:-$here/build-fuzz}"

if [ "$1" = "--one" ]; then
    # One target, started by the loop below: --one NAME SECONDS CORPUS SEEDS
    name=$2 secs=$3 corpus=$4 seeds=$5
    mkdir -p "$corpus" "$out/crashes/$name" "$out/logs"
    hand="$here/fuzz/seeds/$name"
    [ -d "$hand" ] || hand=""
    dict=""
    [ -f "$here/fuzz/dicts/$name.dict" ] && dict="-dict=$here/fuzz/dicts/$name.dict"
    # Faults another change owns stay aside until it lands (see the file).
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/fuzz/known_faults.supp" \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    "$out/fuzz/${name}_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/crashes/$name/" $dict \
        "$corpus" "$seeds" $hand >"$out/logs/$name.log" 2>&1 && status=0 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log")
    if [ "$status" -ne 0 ]; then
        echo "fuzz $name: FAILED after ${runs:-?} runs (status $status); log: $out/logs/$name.log" >&2
        grep -E "ERROR|SUMMARY|runtime error|check failed" "$out/logs/$name.log" | head -5 >&2
        exit 1
    fi
    echo "fuzz $name: ${runs:-?} runs in ${secs}s, no fault"
    exit 0
fi

fresh=0
if [ "$1" = "--fresh" ]; then
    fresh=1
    shift
fi
secs=${1:-60}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
parallel=${PELK_FUZZ_PARALLEL:-1}

cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_FUZZ=ON \
    -DCMAKE_CXX_COMPILER="${PELK_FUZZ_CXX:-clang++}" >/dev/null
cmake --build "$out" -j"$jobs" --target pelk_fuzzers

if [ $# -gt 0 ]; then
    targets="$*"
else
    targets=$(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelk-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

# Seeds from the fixture roots, as fuzz/seeds.txt lists them.
roots=$(ls -d tests/fixtures/roots/*/ tests/fixtures/roots-extra/*/ 2>/dev/null | sort)
n=0
grep -v '^#' fuzz/seeds.txt | while read -r name files; do
    [ -n "$name" ] || continue
    n=$((n + 1))
    mkdir -p "$scratch/seeds/$name"
    set -- $roots
    while [ $# -gt 0 ]; do
        root=$1
        next=${2:-}
        shift
        seed="$scratch/seeds/$name/$(basename "$root")-$n"
        found=0
        : >"$seed"
        for f in $(echo "$files" | tr '+' ' '); do
            from=$root
            case $f in
            next:*) f=${f#next:} from=$next ;;
            esac
            if [ -z "$from" ]; then
                found=0   # no root after the last one
                break
            fi
            if [ -f "$from$f" ]; then
                cat "$from$f" >>"$seed"
                found=1
            fi
            printf '\000' >>"$seed"
        done
        [ "$found" -eq 1 ] || rm -f "$seed"
    done
done

list="$scratch/targets"
: >"$list"
for name in $targets; do
    mkdir -p "$scratch/seeds/$name"
    if [ "$fresh" -eq 1 ]; then
        corpus="$scratch/corpus/$name"
    else
        corpus="$out/corpus/$name"
    fi
    echo "$name $secs $corpus $scratch/seeds/$name" >>"$list"
done
echo "fuzzing: $(echo $targets), ${secs}s each, $parallel at a time"
xargs -P "$parallel" -L 1 "$here/tools/fuzz.sh" --one <"$list"
