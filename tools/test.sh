#!/bin/sh
# Installs what the tests need, builds pelk and runs every test, first as
# built for use, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target for a few seconds
# (tools/fuzz.sh runs them longer).
#
# A step that fails is named when it fails and again at the end; the steps
# that do not depend on it still run. Tests that skip are listed at the end
# with their reasons. PELK_JOBS=N sets the parallel jobs (default: the CPUs).
cd "$(dirname "$0")/.." || exit 1
if ! tools/deps.sh --test; then
    echo "test.sh: FAILED: tools/deps.sh --test could not install what the tests need" >&2
    exit 1
fi
jobs=${PELK_JOBS:-$(nproc 2>/dev/null || echo 2)}
failed=""
skipped=""
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelk-test-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# step NAME COMMAND...: runs the command; a failure is said at once and kept.
step() {
    step_name=$1
    shift
    echo "== test.sh: $step_name"
    "$@" && return 0
    step_status=$?
    echo "== test.sh: FAILED: $step_name (status $step_status)" >&2
    failed="$failed
  $step_name"
    return 1
}

# skip_reasons CTEST_OUTPUT LAST_TEST_LOG: each test ctest lists as skipped,
# with what it said (for a GoogleTest test, the message after "Skipped").
skip_reasons() {
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1" >"$1.names"
    awk -v names="$1.names" '
        BEGIN { while ((getline n < names) > 0) skip[n] = 1 }
        /^[0-9]+\/[0-9]+ Testing: / { cur = substr($0, index($0, "Testing: ") + 9); out = 0; next }
        /^Output:$/ { out = 1; why = ""; gtest = 0; getline; next }
        /^<end of output>$/ { if (out && (cur in skip)) print "    " cur ": " why; out = 0; next }
        out && (cur in skip) {
            if ($0 ~ /: Skipped$/) { gtest = 1; why = ""; next }
            if ($0 ~ /^\[  SKIPPED \]/) { gtest = 2; next }
            if (gtest == 1 || (gtest == 0 && $0 !~ /^(Running main|Note: Google Test|\[)/))
                why = why (why == "" ? "" : " ") $0
        }' "$2"
}

# tests NAME BUILD_DIR [VARIABLE=VALUE...]: ctest with its whole output;
# the skipped tests and their reasons are kept for the end.
tests() {
    tests_name=$1 tests_dir=$2
    shift 2
    log="$scratch/$(echo "$tests_name" | tr -c 'a-z\n' '_')"
    { env "$@" ctest --test-dir "$tests_dir" --output-on-failure -j"$jobs"; echo $? >"$log.status"; } | tee "$log"
    if grep -q '(Skipped)$' "$log"; then
        skipped="$skipped
  $tests_name:
$(skip_reasons "$log" "$tests_dir/Testing/Temporary/LastTest.log")"
    fi
    return "$(cat "$log.status")"
}

step "configure (as built)" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_TESTS=ON &&
    step "build (as built)" cmake --build build -j"$jobs" &&
    step "tests (as built)" tests "as built" build

step "configure (sanitizers)" cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPELK_SANITIZE=ON -DPELK_TESTS=ON &&
    step "build (sanitizers)" cmake --build build-sanitize -j"$jobs" &&
    step "tests (sanitizers)" tests "sanitizers" build-sanitize \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

step "fuzz targets" tools/fuzz.sh --fresh 5

if [ -n "$skipped" ]; then
    echo "test.sh: tests that did not run, and why:$skipped"
fi
if [ -n "$failed" ]; then
    echo "test.sh: FAILED:$failed" >&2
    exit 1
fi
echo "test.sh: every step passed"
