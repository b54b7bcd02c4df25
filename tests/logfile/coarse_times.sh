#!/usr/bin/env bash
# Runs a store test in a folder on a file system whose times are whole seconds: ext4 with
# 128-byte inodes, in an image mounted by loop, as a USB stick's FAT or exFAT has them.
# usage: coarse_times.sh TEST_PROGRAM [TEST_FUNCTION...]
# Needs root (mount); exits 77, skipped, where the image cannot be mounted.
set -euo pipefail
work=$(mktemp -d)
mounted=
cleanup() {
    [ -n "$mounted" ] && umount "$work/mnt"
    rm -rf "$work"
}
trap cleanup EXIT
truncate -s 160M "$work/image"
mkfs.ext4 -q -F -I 128 "$work/image" 2>/dev/null
mkdir "$work/mnt"
if ! mount -o loop "$work/image" "$work/mnt" 2>"$work/why"; then
    echo "coarse_times: skipped, the image cannot be mounted: $(cat "$work/why")"
    exit 77
fi
mounted=1
touch "$work/mnt/probe"
[ "$(stat -c %y "$work/mnt/probe" | cut -d. -f2 | cut -c1-9)" = 000000000 ] ||
    { echo "coarse_times: the image's times are not whole seconds"; exit 1; }
HOURWELL_COARSE_DIR="$work/mnt" "$@"
