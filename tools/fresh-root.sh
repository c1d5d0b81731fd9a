#!/bin/sh
# Checks the README's two set-up commands as a new user meets them: on a
# new minimal Debian root (debootstrap --variant=minbase), with the project
# cloned in and nothing else installed, the first must reach the monitor
# having grown the root by at most 700 MB, without chromium, prometheus,
# clang or GoogleTest, and the second must pass every test twice and the
# fuzz stage with nothing skipped. Says how long each command took.
#
#   tools/fresh-root.sh [--keep] [--cpus LIST] [--mirror URL] [--base DIR] [WORK]
#
#   WORK       the folder to work in (default: a new one under /var/tmp); the
#              root is WORK/root, the logs WORK/*.log
#   --keep     keep the root afterwards (it is removed when the check passes)
#   --cpus     run everything on these CPUs only (taskset list, e.g. 0-3), so
#              nproc, and with it the commands' job counts, sees only them
#   --mirror   the Debian mirror (default: the one apt is configured with here)
#   --base     copy this finished debootstrap tree instead of making one
#
# Needs root, debootstrap, git, unshare and script (util-linux). The root
# runs in a mount namespace of its own: it is bind-mounted on itself, so /
# is a mount point, with /proc, /sys, /dev and /dev/pts bound in, and every
# mount goes when the check ends. The commit checked is the HEAD of the
# repository this script is in (changes not committed are not part of it).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
limit_mb=700
suite=bookworm

say() { echo "fresh-root: $*"; }
die() {
    echo "fresh-root: $*" >&2
    exit 1
}

# ---- Inside the mount namespace: --inside ROOT WORK -------------------------
if [ "${1:-}" = "--inside" ]; then
    root=$2 work=$3
    mount --bind "$root" "$root"
    for d in proc sys dev dev/pts; do
        mount --bind "/$d" "$root/$d"
    done
    # The README's set-up block: its first two lines, run as written.
    block=$(awk '/^```sh$/ { inside = 1; next } inside && /^```/ { exit } inside' "$root/root/pelk/README.md")
    first=$(printf '%s\n' "$block" | sed -n 1p)
    second=$(printf '%s\n' "$block" | sed -n 2p)
    say "command 1: $first"
    say "command 2: $second"
    printf '%s\n' "$first" >"$work/command1.txt"
    printf '%s\n' "$second" >"$work/command2.txt"
    path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=$path "$@"; }
    now() { date +%s.%N; }
    seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

    # Command 1 in a terminal (a pseudo-terminal of script's) of 120 x 50:
    # done when the monitor's banner is on the screen, then quit with q.
    mkfifo "$work/keys"
    rm -f "$work/command1.status"
    (
        script -qfec "chroot '$root' /usr/bin/env -i HOME=/root PATH=$path TERM=xterm \
            /bin/bash -c 'stty rows 50 cols 120; cd /root/pelk && $first'" "$work/command1.log" <"$work/keys" \
            >/dev/null 2>&1
        echo $? >"$work/command1.status"
    ) &
    exec 9>"$work/keys"
    start=$(now)
    reached=""
    deadline=$(($(date +%s) + 3600))
    while [ "$(date +%s)" -lt "$deadline" ] && [ ! -f "$work/command1.status" ]; do
        if grep -q "For help type H" "$work/command1.log" 2>/dev/null; then
            reached=$(now)
            break
        fi
        sleep 1
    done
    if [ -n "$reached" ]; then
        printf q >&9
        deadline=$(($(date +%s) + 60))
        while [ ! -f "$work/command1.status" ] && [ "$(date +%s)" -lt "$deadline" ]; do
            sleep 1
        done
    fi
    exec 9>&-
    wait || true
    echo "${reached:+$(seconds "$start" "$reached")}" >"$work/command1.seconds"
    [ -f "$work/command1.status" ] || echo "none" >"$work/command1.status"

    du -sxB1M "$root" | cut -f1 >"$work/after1.mb"
    du -sxB1M "$root/root/pelk/build" | cut -f1 >"$work/build.mb"
    du -sxB1M "$root/var/cache/apt" | cut -f1 >"$work/apt-cache.mb"
    in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | grep -c '^ii' >"$work/packages1" || true
    in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' |
        grep -E '^(chromium|prometheus|clang|clang-[0-9]+|libgtest-dev|googletest|tmux|fuse3)$' \
            >"$work/unwanted" || true

    # Command 2 as CI runs it: no terminal, no standard input.
    start=$(now)
    in_root /bin/bash -c "cd /root/pelk && $second" </dev/null >"$work/command2.log" 2>&1 &&
        status=0 || status=$?
    echo "$status" >"$work/command2.status"
    seconds "$start" "$(now)" >"$work/command2.seconds"
    du -sxB1M "$root" | cut -f1 >"$work/after2.mb"
    exit 0
fi

# ---- Outside: make the root, run the inside, judge -------------------------
keep=0 cpus="" mirror="" base=""
while [ $# -gt 0 ]; do
    case $1 in
    --keep) keep=1 ;;
    --cpus) cpus=$2 && shift ;;
    --mirror) mirror=$2 && shift ;;
    --base) base=$2 && shift ;;
    -*) die "unknown option $1 (see the head of $0)" ;;
    *) break ;;
    esac
    shift
done
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"
for tool in debootstrap git unshare script chroot; do
    command -v "$tool" >/dev/null 2>&1 || die "needs $tool (apt-get install debootstrap git util-linux)"
done
if [ -z "$mirror" ]; then
    # The first Debian archive (not the security one) in apt's sources.
    mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n -e 's/^deb  *\(\[[^]]*\]  *\)\{0,1\}\(https\{0,1\}:[^ ]*\).*/\2/p' -e 's/^URIs: *\(https\{0,1\}:[^ ]*\).*/\1/p' |
        grep -v security | head -1)
    [ -n "$mirror" ] || die "no Debian mirror in /etc/apt/sources.list*: name one with --mirror"
fi

work=${1:-}
[ -n "$work" ] || work=$(mktemp -d /var/tmp/pelk-fresh-XXXXXX)
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
[ ! -e "$root" ] || die "$root exists already: give another folder"
run=""
[ -z "$cpus" ] || run="taskset -c $cpus"

if [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
    say "note: $here has changes not committed; the check takes its HEAD"
fi
commit=$(git -C "$here" rev-parse HEAD)

if [ -n "$base" ]; then
    say "copying the root from $base"
    cp -a "$base" "$root"
else
    say "debootstrap --variant=minbase $suite from $mirror into $root"
    t=$(date +%s)
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        die "debootstrap failed: $work/debootstrap.log"
    say "debootstrap took $(($(date +%s) - t)) s"
fi
git clone --quiet "$here" "$root/root/pelk"
git -C "$root/root/pelk" checkout --quiet "$commit"
du -sxB1M "$root" | cut -f1 >"$work/before.mb"
packages0=$(chroot "$root" dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii' || true)

say "running both commands in $root (commit $(git -C "$here" log --oneline -1 "$commit"))${cpus:+, on CPUs $cpus}"
$run unshare --mount --propagation private "$here/tools/fresh-root.sh" --inside "$root" "$work" || die "the check itself failed"

# Anything the commands left running in the root would keep it busy.
left=""
for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && left="$left ${p#/proc/}"
done
if [ -n "$left" ]; then
    say "processes left running in the root, ended now:$left"
    kill $left 2>/dev/null || true
fi

# ---- The verdict ------------------------------------------------------------
ok=1
fail() {
    say "FAIL: $*"
    ok=0
}
before=$(cat "$work/before.mb")
after1=$(cat "$work/after1.mb")
grown=$((after1 - before))
s1=$(cat "$work/command1.seconds")
st1=$(cat "$work/command1.status")
s2=$(cat "$work/command2.seconds")
st2=$(cat "$work/command2.status")

if [ -n "$s1" ]; then
    say "command 1 reached the monitor after $s1 s; pelk's exit status after q: $st1"
else
    fail "command 1 did not reach the monitor (status $st1); its terminal: $work/command1.log"
fi
[ "$st1" = 0 ] || fail "command 1 ended with status $st1"
say "command 1 grew the root by $grown MB ($packages0 -> $(cat "$work/packages1") packages; build/ $(cat "$work/build.mb") MB, /var/cache/apt $(cat "$work/apt-cache.mb") MB)"
[ "$grown" -le "$limit_mb" ] || fail "the root grew by more than $limit_mb MB"
[ ! -s "$work/unwanted" ] || fail "command 1 installed $(tr '\n' ' ' <"$work/unwanted")"

say "command 2 took $s2 s, exit status $st2; the root grew by $(($(cat "$work/after2.mb") - after1)) MB more"
log=$work/command2.log
[ "$st2" = 0 ] || fail "command 2 failed: $(grep -E '^test.sh: FAILED|FAILED: ' "$log" | tr '\n' ' ')"
runs=$(grep -cE '^100% tests passed, 0 tests failed out of [0-9]+' "$log" || true)
say "ctest runs that passed whole: $runs ($(grep -oE 'tests passed, 0 tests failed out of [0-9]+' "$log" | awk '{ print $NF }' | tr '\n' ' ')tests)"
[ "$runs" -eq 2 ] || fail "every test did not pass twice"
if grep -q '(Skipped)$' "$log"; then
    fail "tests skipped: $(sed -n '/did not run, and why/,$p' "$log" | tr '\n' ' ')"
fi
targets=$(ls "$root/root/pelk/fuzz/"*_fuzz.cpp | wc -l)
fuzzed=$(grep -cE '^fuzz [a-z0-9_]+: .* no fault$' "$log" || true)
say "fuzz targets run without a fault: $fuzzed of $targets"
[ "$fuzzed" -eq "$targets" ] || fail "the fuzz stage did not run every target cleanly"

say "logs: $work/command1.log (terminal), $work/command2.log"
if [ "$ok" -eq 1 ]; then
    say "PASSED: command 1 ${s1} s to the monitor, +$grown MB; command 2 ${s2} s, every test twice, fuzz stage, nothing skipped"
    if [ "$keep" -eq 0 ]; then
        # Nothing is mounted under the root outside the namespace; make sure.
        if grep -qF " $root" /proc/self/mountinfo; then
            say "something is still mounted under $root: left in place"
        else
            rm -rf --one-file-system "$root"
        fi
    fi
    exit 0
fi
say "FAILED (the root is kept: $root)"
exit 1
