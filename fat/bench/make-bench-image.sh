#!/usr/bin/env bash
# Builds the 100,000-file benchmark volume (about 10% deleted) outside the repository, with the
# tree generator and deletion picker of the shared benchmark folder, so that our figures and the
# peers' are measured on the same volume. Smaller volumes of the same kind (for tests) take a file
# count, a folder count and an image size. KIND is fat32 (the default: mkfs.fat, files copied in
# and deleted with mtools) or exfat (mkfs.exfat, files copied in and deleted through the exfat-fuse
# driver on a loop device, as root).
#   fat/bench/make-bench-image.sh [OUTDIR [FILES DIRS SIZE [KIND]]]
#                                 (default /tmp/perf 100000 8000 2G fat32; writes OUTDIR/fat32.img
#                                 and fat.*.tsv, or OUTDIR/exfat.img and exfat.*.tsv)
set -euo pipefail
out=${1:-/tmp/perf}
files=${2:-100000}
dirs=${3:-8000}
size=${4:-2G}
kind=${5:-fat32}
bench=${TARNWICK_SHARED_BENCH:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/bench}
case $kind in
  fat32) tools="python3 mkfs.fat mcopy mdel mdeltree" ;;
  exfat) tools="python3 mkfs.exfat mount.exfat-fuse losetup" ;;
  *) echo "make-bench-image: KIND is fat32 or exfat, not $kind" >&2; exit 1 ;;
esac
for t in $tools; do
  command -v "$t" >/dev/null || { echo "make-bench-image: $t is missing" >&2; exit 1; }
done
[ -f "$bench/gen_tree.py" ] && [ -f "$bench/delete.py" ] || { echo "make-bench-image: no gen_tree.py/delete.py in $bench" >&2; exit 1; }
mkdir -p "$out"; cd "$out"
export LC_ALL=C.UTF-8
if [ "$kind" = exfat ]; then
  [ "$(id -u)" = 0 ] || { echo "make-bench-image: the exFAT volume needs root (loop device, FUSE mount)" >&2; exit 1; }
  rm -rf exfatsrc; mkdir exfatsrc
  python3 "$bench/gen_tree.py" --root exfatsrc --files "$files" --dirs "$dirs" --profile fat --seed 3 --out exfat
  rm -f exfat.img; truncate -s "$size" exfat.img
  dev=$(losetup -f --show exfat.img)
  mnt=$(mktemp -d)
  trap 'mountpoint -q "$mnt" && umount "$mnt"; losetup -d "$dev" 2>/dev/null; rmdir "$mnt"' EXIT
  mkfs.exfat -c 4K -L PERFEXFAT "$dev" >/dev/null
  mount.exfat-fuse "$dev" "$mnt"
  cp -r --preserve=timestamps exfatsrc/. "$mnt"/
  python3 "$bench/delete.py" --manifest exfat.files.tsv --fraction 0.10 --seed 4 --mode fs --root "$mnt" --out exfat
  umount "$mnt"
  rm -rf exfatsrc
  ls -ls exfat.img
  exit 0
fi
rm -rf fatsrc; mkdir fatsrc
python3 "$bench/gen_tree.py" --root fatsrc --files "$files" --dirs "$dirs" --profile fat --seed 3 --out fat
rm -f fat32.img; truncate -s "$size" fat32.img
mkfs.fat -F 32 -S 512 -s 8 -n PERFFAT32 fat32.img >/dev/null
( cd fatsrc && mcopy -i ../fat32.img -s -Q -m -- * ::/ )
python3 "$bench/delete.py" --manifest fat.files.tsv --fraction 0.10 --seed 4 --mode list --out fat
while IFS= read -r d; do mdeltree -i fat32.img "$d"; done < fat.del_dirs
xargs -0 -n 1000 mdel -i fat32.img < fat.del_files
rm -rf fatsrc
ls -ls fat32.img
