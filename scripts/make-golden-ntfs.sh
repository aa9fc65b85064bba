#!/usr/bin/env bash
# Made ntfs/tests/golden/ntfs-golden.img.bz2, the small NTFS volume whose `tarnwick-ntfs --list` the
# golden-text test compares with ntfs/tests/golden/ntfs-golden.list. mkntfs and ntfs-3g write the
# time of day and a random serial number, so the image is kept in the repository (2 MiB, bzip2)
# and this script only documents how it was made; running it again gives a different image and
# then both files must be replaced together (regenerate the list with the program and review it).
#   scripts/make-golden-ntfs.sh OUT.img.bz2        (needs root for the ntfs-3g FUSE mount)
set -euo pipefail
out=${1:?usage: make-golden-ntfs.sh OUT.img.bz2}
for tool in mkntfs ntfs-3g python3 mountpoint; do
  command -v "$tool" >/dev/null || { echo "make-golden-ntfs.sh: $tool is missing (apt-get install ntfs-3g)" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "make-golden-ntfs.sh: needs root for the ntfs-3g FUSE mount" >&2; exit 1; }
img=$(mktemp /tmp/tw-ntfs-golden.XXXXXX)
mnt=$(mktemp -d /tmp/tw-ntfs-golden-mnt.XXXXXX)
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || umount -l "$mnt"; fi
  rmdir "$mnt" 2>/dev/null || true
  rm -f "$img"
}
trap cleanup EXIT
truncate -s 2M "$img"
mkntfs -F -Q -q -c 512 -s 512 -L GOLDEN "$img" >/dev/null 2>&1
ntfs-3g -o streams_interface=windows "$img" "$mnt"
printf 'read me first\n' > "$mnt/README.txt"
head -c 3000 /dev/zero | tr '\0' 'x' > "$mnt/non-resident.bin"
printf 'main\n' > "$mnt/streams.txt"
printf 'hidden stream\n' > "$mnt/streams.txt:extra"
printf 'non-ASCII name\n' > "$mnt/Übersicht café.txt"
mkdir -p "$mnt/docs/Sub Folder" "$mnt/old"
printf 'two levels down\n' > "$mnt/docs/Sub Folder/deep.txt"
printf 'notes\n' > "$mnt/docs/notes.txt"
ln "$mnt/docs/notes.txt" "$mnt/notes link.txt"
printf 'a name with "quotes", and a comma\n' > "$mnt/say \"hi\", then go.txt"
printf 'in a deleted directory\n' > "$mnt/old/inside.txt"
printf 'deleted\n' > "$mnt/gone.txt"
sync
rm "$mnt/gone.txt"
rm -r "$mnt/old"
sync
umount "$mnt"
python3 -c "import bz2, sys; sys.stdout.buffer.write(bz2.compress(open(sys.argv[1], 'rb').read(), 9))" "$img" > "$out"
echo "make-golden-ntfs.sh: wrote $out"
