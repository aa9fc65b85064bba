#!/usr/bin/env bash
# Makes the exFAT seed of the load fuzzer (seeds/fat_load_fuzzer/exfat-files) with real exFAT code,
# as root: a 256 KiB volume of 512-byte clusters whose system files, folders, live, deleted and
# non-ASCII-named files all lie in its first 26 KiB, which is what the seed keeps.
#   fat/fuzz/make-exfat-seed.sh [OUTFILE]
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")" && pwd)/seeds/fat_load_fuzzer/exfat-files}
for t in mkfs.exfat mount.exfat-fuse losetup; do
  command -v "$t" >/dev/null || { echo "make-exfat-seed: $t is missing" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "make-exfat-seed: needs root (loop device, FUSE mount)" >&2; exit 1; }
work=$(mktemp -d)
dev=
trap 'mountpoint -q "$work/m" && umount "$work/m"; [ -n "$dev" ] && losetup -d "$dev"; rm -rf "$work"' EXIT
truncate -s 256K "$work/seed.img"
dev=$(losetup -f --show "$work/seed.img")
mkfs.exfat -c 512 -b 512 -L SEED "$dev" >/dev/null
mkdir "$work/m"
mount.exfat-fuse "$dev" "$work/m"
mkdir "$work/m/dir"
echo hello > "$work/m/hello.txt"
printf 'caf\xc3\xa9 data %.0s' $(seq 1 60) > "$work/m/Café.txt"
seq 1 300 > "$work/m/dir/numbers.txt"
seq 1 200 > "$work/m/gone.txt"
echo x > "$work/m/dir/gone2.txt"
rm "$work/m/gone.txt" "$work/m/dir/gone2.txt"
umount "$work/m"
head -c 26624 "$work/seed.img" > "$out"
