#!/bin/sh
# The manual pages stay in step with the programs: every option the
# programs' help texts name appears in the page, each page carries the
# version, and each renders without a warning.
#
#   man_test.sh SOURCE_DIR VERSION PELK PELK_REPORT PELK_EXPORT
set -u
src=$1 version=$2
shift 2
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for program in "$@"; do
    name=$(basename "$program")
    page="$src/man/$name.1"
    if [ ! -s "$page" ]; then
        fail "no page $page"
        continue
    fi
    help=$("$program" -h 2>&1)
    [ -n "$help" ] || fail "$name -h printed nothing"
    # Short options: a dash and one letter (or ?) standing alone, as in
    # "-s <seconds>" or "[-h]"; not "-s300", "-fdt" or "pelk-export".
    shorts=$(printf '%s\n' "$help" | grep -oE '(^|[^A-Za-z0-9-])-[A-Za-z?]([^A-Za-z0-9]|$)' |
        sed -E 's/^[^-]*-(.).*/\1/' | sort -u)
    longs=$(printf '%s\n' "$help" | grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z-]*' | sed -E 's/^[^-]*--//' | sort -u)
    [ -n "$shorts$longs" ] || fail "no options found in $name -h"
    for o in $shorts; do
        case $o in
        '?') pattern='\\-[?]' ;;
        *) pattern="\\\\-$o([^A-Za-z0-9]|\$)" ;;
        esac
        grep -qE "$pattern" "$page" || fail "$name -h names -$o, $name.1 does not"
    done
    for o in $longs; do
        grep -qF -- "\\-\\-$o" "$page" || fail "$name -h names --$o, $name.1 does not"
    done
    grep -q "^\.TH .* \"pelk $version\"" "$page" || fail "$name.1 does not carry the version $version in its .TH line"
    echo "$name.1: options $(echo $shorts $longs)"
done

# The pages render without a warning (groff -ww: every kind of warning).
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed (tools/deps.sh --test installs groff-base): the pages were not rendered"
    [ "$failed" -eq 0 ] && exit 77
    exit 1
fi
for program in "$@"; do
    page="$src/man/$(basename "$program").1"
    [ -s "$page" ] || continue
    warnings=$(groff -ww -b -z -man "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
done
exit "$failed"
