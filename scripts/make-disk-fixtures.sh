#!/usr/bin/env bash
# Builds whole-disk test images from the FAT and NTFS fixture volumes: sfdisk writes each table,
# dd copies each volume to its partition's offset (sparse, the rest untouched), and ewfacquire
# makes Expert Witness images of a volume and of a disk, split into segments.
#   scripts/make-disk-fixtures.sh FATDIR NTFSDIR OUTDIR
# OUTDIR/mbr-disk.img      MBR: 1 FAT12, 2 NTFS, 3 extended holding the logical 5 FAT16 and 6 FAT32
# OUTDIR/gpt-disk.img      GPT: 1 FAT16, 2 NTFS, 3 Linux (no volume), 4 FAT12
# OUTDIR/one-fat-disk.img  MBR: 1 Linux (no volume), 2 FAT16: the one FAT volume of its disk
# OUTDIR/fat16.E01..       fat16.img in 4 MiB segments        OUTDIR/ntfs-small.E01..  ntfs-small.img, 8 MiB
# OUTDIR/gpt-disk.E01..    gpt-disk.img in 16 MiB segments (all without compression, with MD5 and SHA-1)
# The partitions lie where platform/tests/disk_fixtures.h says.
set -euo pipefail
fat=${1:?usage: make-disk-fixtures.sh FATDIR NTFSDIR OUTDIR}
ntfs=${2:?usage: make-disk-fixtures.sh FATDIR NTFSDIR OUTDIR}
out=${3:?usage: make-disk-fixtures.sh FATDIR NTFSDIR OUTDIR}
for t in sfdisk dd truncate ewfacquire; do
  command -v "$t" >/dev/null || { echo "make-disk-fixtures: required tool '$t' is missing (fdisk, coreutils, ewf-tools)" >&2; exit 1; }
done
for f in "$fat/fat12.img" "$fat/fat16.img" "$fat/fat32.img" "$ntfs/ntfs-small.img"; do
  [ -f "$f" ] || { echo "make-disk-fixtures: $f is missing (the FAT and NTFS fixtures come first)" >&2; exit 1; }
done
mkdir -p "$out"
rm -f "$out"/*.img "$out"/*.E[0-9][0-9]

sectors() { echo $(( $(stat -c %s "$1") / 512 )); }
# disk NAME MIB SCRIPT: a sparse image with the sfdisk table SCRIPT
disk() {
  truncate -s "$2M" "$out/$1"
  printf '%b' "$3" | sfdisk -q --no-reread --no-tell-kernel "$out/$1"
}
# put NAME VOLUME START: the volume at sector START
put() { dd if="$2" of="$out/$1" bs=512 seek="$3" conv=notrunc,sparse status=none; }

f12=$(sectors "$fat/fat12.img"); f16=$(sectors "$fat/fat16.img"); f32=$(sectors "$fat/fat32.img")
n=$(sectors "$ntfs/ntfs-small.img")

disk mbr-disk.img 350 "label: dos\n\
start=2048, size=$f12, type=1\n\
start=6144, size=$n, type=7\n\
start=57344, size=653312, type=5\n\
start=59392, size=$f16, type=6\n\
start=94208, size=$f32, type=c\n"
put mbr-disk.img "$fat/fat12.img" 2048
put mbr-disk.img "$ntfs/ntfs-small.img" 6144
put mbr-disk.img "$fat/fat16.img" 59392
put mbr-disk.img "$fat/fat32.img" 94208

disk gpt-disk.img 48 "label: gpt\n\
start=2048, size=$f16, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n\
start=34816, size=$n, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n\
start=83968, size=2048, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n\
start=86016, size=$f12, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
put gpt-disk.img "$fat/fat16.img" 2048
put gpt-disk.img "$ntfs/ntfs-small.img" 34816
put gpt-disk.img "$fat/fat12.img" 86016

disk one-fat-disk.img 24 "label: dos\n\
start=2048, size=4096, type=83\n\
start=8192, size=$f16, type=6\n"
put one-fat-disk.img "$fat/fat16.img" 8192

acquire() {  # acquire SOURCE TARGET SEGMENT
  ewfacquire -u -q -c none -d sha1 -S "$3" -t "$out/$2" "$1" >/dev/null
}
acquire "$fat/fat16.img" fat16 4MiB
acquire "$ntfs/ntfs-small.img" ntfs-small 8MiB
acquire "$out/gpt-disk.img" gpt-disk 16MiB
echo "make-disk-fixtures: disks and Expert Witness images in $out"
