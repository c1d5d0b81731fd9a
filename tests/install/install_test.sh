#!/bin/sh
# cmake --install puts the three programs into bin/, their manual pages
# into share/man/man1/ and the README and docs into share/doc/pelk/, under
# DESTDIR and under another prefix, and the installed pelk runs.
#
#   install_test.sh CMAKE BUILD_DIR VERSION
set -u
cmake=$1 build=$2 version=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelk-install-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

check_tree() {   # check_tree ROOT (the installed prefix)
    root=$1
    for p in pelk pelk-report pelk-export; do
        [ -f "$root/bin/$p" ] && [ -x "$root/bin/$p" ] || fail "$root/bin/$p is not an installed program"
        [ -s "$root/share/man/man1/$p.1" ] || fail "$root/share/man/man1/$p.1 is missing"
    done
    [ -s "$root/share/doc/pelk/README.md" ] || fail "$root/share/doc/pelk/README.md is missing"
    [ -s "$root/share/doc/pelk/docs/architecture.md" ] || fail "$root/share/doc/pelk/docs/ is missing"
    out=$("$root/bin/pelk" -V 2>&1)
    [ "$out" = "pelk version $version" ] || fail "installed pelk -V says \"$out\", not \"pelk version $version\""
}

# The form packagers use: a prefix, and DESTDIR in front of it.
DESTDIR="$scratch/stage" "$cmake" --install "$build" --prefix /usr >"$scratch/log1" 2>&1 ||
    fail "DESTDIR install exited $?: $(cat "$scratch/log1")"
check_tree "$scratch/stage/usr"
[ -z "$(ls -A "$scratch/stage" | grep -vx usr)" ] || fail "DESTDIR install wrote outside the prefix: $(ls -A "$scratch/stage")"

# Straight into a prefix.
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/log2" 2>&1 ||
    fail "--prefix install exited $?: $(cat "$scratch/log2")"
check_tree "$scratch/prefix"

[ "$failed" -eq 0 ] && echo "installed: $(cd "$scratch/prefix" && find . -type f | sort | tr '\n' ' ')"
exit "$failed"
