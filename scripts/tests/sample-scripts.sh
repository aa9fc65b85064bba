#!/usr/bin/env bash
# The README's sample volumes: each script takes OUTDIR, prints OUTDIR/sample-<fs>.img and leaves
# nothing else there, and the volume lists its deleted files; a run that fails half way leaves no
# temporary file. Needs root (ntfs-3g mount), mtools, dosfstools and ntfs-3g.
# Usage: sample-scripts.sh SCRIPTS_DIR TARNWICK_FAT TARNWICK_NTFS
set -uo pipefail
scripts=$1 fat=$2 ntfs=$3
for t in mkfs.fat mcopy mkntfs ntfs-3g; do
  command -v "$t" >/dev/null || { echo "sample-scripts.sh: $t is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "sample-scripts.sh: needs root for the ntfs-3g mount" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for fs in fat ntfs; do
  out="$work/$fs/new dir"  # not there yet, and with a blank
  printed=$(bash "$scripts/make-$fs-sample.sh" "$out") || fail "make-$fs-sample.sh failed"
  [ "$printed" = "$out/sample-$fs.img" ] || fail "make-$fs-sample.sh printed '$printed', not '$out/sample-$fs.img'"
  left=$(ls -A "$out")
  [ "$left" = "sample-$fs.img" ] || fail "make-$fs-sample.sh left: $left"
done
"$fat" --list "$work/fat/new dir/sample-fat.img" | grep -q '"C:\\Old Drafts\\","first draft.txt","x"' ||
  fail "the FAT sample does not list its deleted folder's file"
"$ntfs" --list "$work/ntfs/new dir/sample-ntfs.img" | grep -q 'Old Stuff' ||
  fail "the NTFS sample does not list its deleted folder"

# mkntfs failing half way: no temporary image, no mount point left.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' > "$work/bin/mkntfs"
chmod +x "$work/bin/mkntfs"
mounts_before=$(ls -d /tmp/tw-ntfs-sample.* 2>/dev/null | wc -l)
if PATH="$work/bin:$PATH" bash "$scripts/make-ntfs-sample.sh" "$work/broken" >/dev/null 2>&1; then
  fail "make-ntfs-sample.sh succeeded without mkntfs"
fi
left=$(ls -A "$work/broken")
[ -z "$left" ] || fail "a failed make-ntfs-sample.sh left: $left"
[ "$(ls -d /tmp/tw-ntfs-sample.* 2>/dev/null | wc -l)" = "$mounts_before" ] || fail "a failed run left its mount point"

[ "$failures" = 0 ] && echo "sample scripts: all checks passed"
exit $((failures > 0))
