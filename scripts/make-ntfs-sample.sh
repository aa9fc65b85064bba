#!/usr/bin/env bash
# Makes the small sample NTFS volume of the README: OUTDIR/sample-ntfs.img, 16 MiB, with a few
# folders and files, a named stream, and a deleted folder and file that tarnwick-ntfs lists with
# their paths. Prints the image's path; leaves nothing else behind, whatever happens. Needs root
# for the ntfs-3g mount.
#   scripts/make-ntfs-sample.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-ntfs-sample.sh OUTDIR}
for tool in mkntfs ntfs-3g mountpoint; do
  command -v "$tool" >/dev/null || { echo "make-ntfs-sample.sh: $tool is missing (apt-get install ntfs-3g)" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "make-ntfs-sample.sh: needs root for the ntfs-3g FUSE mount" >&2; exit 1; }
mkdir -p "$out"
img="$out/sample-ntfs.img"
tmp=$(mktemp "$out/.sample-ntfs.XXXXXX")
mnt=$(mktemp -d /tmp/tw-ntfs-sample.XXXXXX)
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || umount -l "$mnt"; fi
  rmdir "$mnt" 2>/dev/null || true
  rm -f "$tmp"
}
trap cleanup EXIT
truncate -s 16M "$tmp"
mkntfs -F -Q -q -L SAMPLE "$tmp" >/dev/null 2>&1
ntfs-3g -o streams_interface=windows "$tmp" "$mnt"
mkdir -p "$mnt/Documents/Letters" "$mnt/Pictures" "$mnt/Old Stuff"
printf 'Dear reader,\r\nthis volume is a sample.\r\n' > "$mnt/Documents/Letters/letter.txt"
printf 'from the internet\r\n' > "$mnt/Documents/Letters/letter.txt:Zone.Identifier"
head -c 40000 /dev/zero | tr '\0' 'A' > "$mnt/Pictures/holiday.jpg"
printf 'remember the milk\r\n' > "$mnt/Old Stuff/todo.txt"
head -c 20000 /dev/zero | tr '\0' 'B' > "$mnt/Old Stuff/report.doc"
printf 'short-lived\r\n' > "$mnt/Documents/draft.txt"
sync
rm -r "$mnt/Old Stuff"
rm "$mnt/Documents/draft.txt"
umount "$mnt"
mv "$tmp" "$img"
echo "$img"
