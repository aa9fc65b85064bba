#!/usr/bin/env bash
# Volumes that a second file system was made over, as when a disk is reformatted by a system that
# keeps (or puts back) the old boot sector: the old FAT or NTFS still loads, while its free
# clusters may hold the new file system's data.
#   scripts/make-other-fs-fixtures.sh OUTDIR
# OUTDIR/ntfs-plain.img   mkntfs, 64 KiB clusters ($MFT at 128 KiB, past what mkfs.ext2 and
#                         mkfs.xfs write at the start)        OUTDIR/fat-plain.img  mkfs.fat -F 16
# OUTDIR/ntfs-ext2.img    mkfs.ext2 over ntfs-plain, the NTFS boot sector put back
# OUTDIR/ntfs-xfs.img     mkfs.xfs over it (320 MiB, the least XFS takes), the boot sector put back
# OUTDIR/ntfs-btrfs.img   mkfs.btrfs over it (120 MiB); btrfs clears its first MiB, so the old NTFS
#                         start is put back around btrfs's superblock at 64 KiB, as on a volume
#                         whose $MFT lay beyond that MiB
# OUTDIR/fat-ext2.img     mkfs.ext2 over fat-plain, the FAT boot sector put back
# OUTDIR/fat-ntfs.img     mkntfs over fat-plain, the FAT boot sector put back (NTFS's backup boot
#                         sector stays in the last sector)
set -euo pipefail
out=${1:?usage: make-other-fs-fixtures.sh OUTDIR}
for t in mkntfs:ntfs-3g mkfs.fat:dosfstools mkfs.ext2:e2fsprogs mkfs.xfs:xfsprogs mkfs.btrfs:btrfs-progs; do
  command -v "${t%%:*}" >/dev/null || { echo "make-other-fs-fixtures: required tool '${t%%:*}' is missing (package ${t#*:})" >&2; exit 1; }
done
mkdir -p "$out"
rm -f "$out"/*.img

ntfs() {  # ntfs NAME SIZE
  truncate -s "$2" "$out/$1"
  mkntfs -F -q -Q -c 65536 -L old "$out/$1" >/dev/null 2>&1 || { echo "make-other-fs-fixtures: mkntfs failed on $1" >&2; exit 1; }
}
fat() {  # fat NAME SIZE
  truncate -s "$2" "$out/$1"
  mkfs.fat -F 16 -n OLD "$out/$1" >/dev/null
}
# restore IMAGE FROM BYTES [SKIP_FROM SKIP_TO]: the first BYTES of FROM back into IMAGE, except
# the bytes from SKIP_FROM to SKIP_TO
restore() {
  local skip_from=${4:-$3} skip_to=${5:-$3}
  dd if="$2" of="$1" bs=512 count=$((skip_from / 512)) conv=notrunc status=none
  if [ "$skip_to" -lt "$3" ]; then
    dd if="$2" of="$1" bs=512 skip=$((skip_to / 512)) seek=$((skip_to / 512)) count=$((($3 - skip_to) / 512)) \
      conv=notrunc status=none
  fi
}

ntfs ntfs-plain.img 16M
fat fat-plain.img 16M

cp --sparse=always "$out/ntfs-plain.img" "$out/ntfs-ext2.img"
mkfs.ext2 -q -F -b 4096 -N 64 -O ^resize_inode -E nodiscard "$out/ntfs-ext2.img"
restore "$out/ntfs-ext2.img" "$out/ntfs-plain.img" 512

ntfs ntfs-xfs-old.img 320M
cp --sparse=always "$out/ntfs-xfs-old.img" "$out/ntfs-xfs.img"
mkfs.xfs -q -f -K "$out/ntfs-xfs.img"
restore "$out/ntfs-xfs.img" "$out/ntfs-xfs-old.img" 512

ntfs ntfs-btrfs-old.img 120M
cp --sparse=always "$out/ntfs-btrfs-old.img" "$out/ntfs-btrfs.img"
mkfs.btrfs -q -f "$out/ntfs-btrfs.img" >/dev/null
restore "$out/ntfs-btrfs.img" "$out/ntfs-btrfs-old.img" $((1024 * 1024)) 65536 69632
rm -f "$out/ntfs-xfs-old.img" "$out/ntfs-btrfs-old.img"

cp --sparse=always "$out/fat-plain.img" "$out/fat-ext2.img"
mkfs.ext2 -q -F -E nodiscard "$out/fat-ext2.img"
restore "$out/fat-ext2.img" "$out/fat-plain.img" 512

cp --sparse=always "$out/fat-plain.img" "$out/fat-ntfs.img"
mkntfs -F -q -Q "$out/fat-ntfs.img" >/dev/null 2>&1 || { echo "make-other-fs-fixtures: mkntfs failed on fat-ntfs.img" >&2; exit 1; }
restore "$out/fat-ntfs.img" "$out/fat-plain.img" 512
echo "make-other-fs-fixtures: volumes in $out"
