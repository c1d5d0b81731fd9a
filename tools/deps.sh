#!/bin/sh
# Installs what pelk needs, when it is missing (Debian packages through
# apt-get; run as root, or as a user who has sudo).
#
#   tools/deps.sh          what building pelk, pelk-report and pelk-export needs
#   tools/deps.sh --test   that and what the tests, the sanitizer runs and the
#                          fuzz targets need (tools/test.sh asks for it)
set -e

# The compiler and build tools; ncurses for the screen (ncurses-base holds the
# common terminal types); the rrd library, found through pkg-config, for
# pelk-export; procps for ps, which gives the top-process view its command lines;
# libmicrohttpd, found through pkg-config, serves the metrics endpoint (--listen).
programs="g++ make cmake pkg-config libncurses-dev ncurses-base librrd-dev procps libmicrohttpd-dev"

# GoogleTest; tmux runs the screen tests in a real terminal; util-linux gives
# taskset; FUSE builds the filesystem made for the filesystem tests; chromium
# and a font: the report tests open pages in a headless browser (and read the
# PDF it prints with poppler-utils' pdftotext); rrdtool and
# prometheus (promtool) load what pelk-export writes; clang and its runtime
# libraries (libclang-rt-dev: libFuzzer and the sanitizers) build the fuzz
# targets; groff renders the manual pages; python3 runs the check of the
# shape of the source tree (tools/code_shape.py); nodejs parses the report
# page's scripts.
tests="libgtest-dev tmux util-linux fuse3 libfuse3-dev chromium fonts-dejavu-core poppler-utils rrdtool prometheus \
       clang libclang-rt-dev groff-base python3 nodejs"

case "${1:-}" in
"") wanted=$programs ;;
--test) wanted="$programs $tests" ;;
*)
    echo "usage: tools/deps.sh [--test]" >&2
    exit 2
    ;;
esac

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
need=""
for pkg in $wanted; do
    have "$pkg" || need="$need $pkg"
done
[ -n "$need" ] || exit 0

as_root=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "tools/deps.sh: run it as root to install$need (for example: su -c 'tools/deps.sh${1:+ $1}')" >&2
        exit 1
    fi
    as_root="sudo"
fi
echo "tools/deps.sh: installing$need" >&2
$as_root apt-get update
# The downloaded packages are not kept once installed (a few hundred MB).
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o APT::Keep-Downloaded-Packages=false $need
