#!/usr/bin/env bash
# Makes the small sample NTFS volume: OUTDIR/sample-ntfs.img, 16 MB, with live files, a named stream,
# a deleted directory that still holds its files and deleted files with resident and non-resident
# data. Written with mkntfs and an ntfs-3g FUSE mount (needs root).
#   scripts/make-ntfs-sample.sh OUTDIR        (prints the image's path)
# Open it with `tarnwick-ntfs OUTDIR/sample-ntfs.img` (drive C:), or recover its deleted files with
# `tarnwick-ntfs --undelete OUTDIR/sample-ntfs.img --out DIR`.
set -euo pipefail
out=${1:?usage: make-ntfs-sample.sh OUTDIR}
for t in mkntfs ntfs-3g mountpoint; do
  command -v "$t" >/dev/null || { echo "make-ntfs-sample: required tool '$t' is missing (apt-get install ntfs-3g)" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "make-ntfs-sample: needs root for the ntfs-3g FUSE mount" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
img="$out/sample-ntfs.img"
mnt=$(mktemp -d /tmp/tw-ntfs-sample.XXXXXX)
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || umount -l "$mnt"; fi
  rmdir "$mnt" 2>/dev/null || true
}
trap cleanup EXIT
rm -f "$img.tmp"
truncate -s 16M "$img.tmp"
mkntfs -F -Q -q -c 4096 -s 512 -L SAMPLE "$img.tmp" >/dev/null 2>&1
ntfs-3g -o streams_interface=windows "$img.tmp" "$mnt"
mkdir -p "$mnt/Letters" "$mnt/Photos" "$mnt/Old Drafts"
printf 'Dear Sir or Madam, ...\n' > "$mnt/Letters/Letter to the bank.txt"
printf 'Invoice 2024-17\n' > "$mnt/Letters/Invoice.txt"
head -c 60000 /dev/zero | tr '\0' 'P' > "$mnt/Photos/Holiday by the sea.jpg"
printf 'taken at noon\n' > "$mnt/Photos/Holiday by the sea.jpg:comment"
printf 'A first draft.\n' > "$mnt/Old Drafts/first draft.txt"
head -c 30000 /dev/zero | tr '\0' 'N' > "$mnt/Old Drafts/notes.txt"
printf 'The sample volume of Tarnwick.\n' > "$mnt/README.txt"
printf 'Bread, milk, tea.\n' > "$mnt/Shopping list.txt"
head -c 50000 /dev/zero | tr '\0' 'L' > "$mnt/old.log"
sync
rm -r "$mnt/Old Drafts"
rm "$mnt/Shopping list.txt" "$mnt/old.log" "$mnt/Letters/Invoice.txt"
sync
umount "$mnt"
mv "$img.tmp" "$img"
echo "$img"
