#!/usr/bin/env bash
# The README's two commands on a Debian 12 as bare as it comes: a minbase system made
# with debootstrap, no display, no desktop, no sudo. Clones this repository into it and
# runs ./hw run, then ./hw test, as root in a chroot. Takes many minutes; not part of
# ./hw test. Run as root on a Debian machine:
#   tests/fresh/fresh-debian.sh [--keep] [FOLDER]
# apt's sources and keys are copied from this machine, never written. Each command's
# whole output is kept beside the folder (FOLDER.run.log, FOLDER.test.log). Run it while
# no other X server or Syncthing of the tests runs here: the chroot shares the network.
set -euo pipefail
keep=no
[ "${1:-}" = --keep ] && { keep=yes; shift; }
root=${1:-/var/tmp/hourwell-fresh}
repo=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "fresh-debian: run as root (debootstrap and chroot need it)" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null

# The first Debian archive this machine's apt uses.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -oE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' | awk '{ print $2 }' | head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

mounted=()
cleanup() {
    local m
    for ((m = ${#mounted[@]} - 1; m >= 0; m--)); do umount -l "${mounted[m]}" 2>/dev/null || true; done
    [ "$keep" = yes ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT
bind() { mkdir -p "$root$1" && mount --bind "$1" "$root$1" && mounted+=("$root$1"); }

rm -rf --one-file-system "$root"
started=$(date +%s)
echo "fresh-debian: debootstrap --variant=minbase bookworm $root $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log"; exit 1; }
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list /etc/apt/sources.list.d "$root/etc/apt/" 2>/dev/null || true
cp -a /usr/share/keyrings/. "$root/usr/share/keyrings/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The root of a real machine is a mount point; a test that makes a mount namespace of its
# own needs that (unshare makes / private).
mount --bind "$root" "$root" && mounted+=("$root")
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
bind /sys
bind /dev
bind /dev/pts
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
git clone -q "$repo" "$root/root/hourwell"
echo "fresh-debian: packages in the bare system: $(chroot "$root" dpkg-query -W | wc -l)"

in_chroot() {
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd /root/hourwell && $1"
}
result=0
for command in "./hw run" "./hw test"; do
    t0=$(date +%s)
    echo "fresh-debian: $command"
    code=0
    log="$root.${command#./hw }.log"
    in_chroot "$command" >"$log" 2>&1 || code=$?
    tail -40 "$log"
    echo "fresh-debian: $command exited $code after $(($(date +%s) - t0)) s"
    [ "$code" = 0 ] || result=1
    if [ "$command" = "./hw run" ]; then
        tests_built=$(find "$root/root/hourwell/build/tests" -type f -name 'tst_*' -perm -u+x 2>/dev/null | wc -l)
        echo "fresh-debian: after ./hw run, test programs built: $tests_built; program installed: $(
            [ -x "$root/root/.local/lib/hourwell/hourwell" ] && echo yes || echo no)"
        [ "$tests_built" = 0 ] && [ -x "$root/root/.local/lib/hourwell/hourwell" ] || result=1
    fi
done
echo "fresh-debian: $([ $result = 0 ] && echo passed || echo FAILED) in $(($(date +%s) - started)) s"
exit $result
