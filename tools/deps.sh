#!/bin/sh
# Installs what building and testing pelk needs, when it is missing.
# Debian packages through apt-get; run as root (or through sudo).
set -e
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# pkg-config and FUSE build the filesystem made for the tests; chromium and a
# font: the report tests open pages in a headless browser; rrdtool, its
# library and prometheus (with promtool): pelk-export and its tests; clang and
# its runtime libraries (libclang-rt-dev: libFuzzer and the sanitizers) build
# the fuzz targets.
for pkg in g++ cmake make libncurses-dev libgtest-dev tmux ncurses-base util-linux procps pkg-config fuse3 libfuse3-dev \
           chromium fonts-dejavu-core rrdtool librrd-dev prometheus clang libclang-rt-dev; do
    have "$pkg" || need="$need $pkg"
done
[ -n "$need" ] || exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "installing:$need" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need >/dev/null
