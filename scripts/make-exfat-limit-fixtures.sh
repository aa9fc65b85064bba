#!/usr/bin/env bash
# Builds the exFAT volume at the size limits with real exFAT code, as root, into OUTDIR:
#   exfat-2t.img  2200 GiB sparse, 512-byte sectors (sector numbers past 32 bits), 128 KiB clusters.
# mkfs.exfat formats it on a loop device and the exfat-fuse driver writes every file. The driver
# gives a new file the first free cluster, so the allocation bitmap marks every cluster below the
# 2 TiB line in use while it is mounted (and gets its own bytes back afterwards): all files lie
# past 2^32 sectors. There:
#   /far/far.txt, /far/second.txt    live files
#   /far/gone.txt                     deleted
#   /huge.bin                         4 GiB + 64 KiB + 123 bytes, written as head, seek, tail, then
#                                     deleted; the driver fills the gap with zeros, which are
#                                     punched out of the image again, so it stays sparse
# The driver writes the whole gap (4 GiB) through the loop device: the fixture costs that write
# once per test run and as much free space until the holes are dug. Remove the image after use.
#   scripts/make-exfat-limit-fixtures.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-exfat-limit-fixtures.sh OUTDIR}
. "$(dirname "$0")/exfat-fixture-lib.sh"
exfat_preflight make-exfat-limit-fixtures "$out" mkfs.exfat mount.exfat-fuse losetup truncate fallocate python3 fsck.exfat seq
img="$out/exfat-2t.img"
saved="$out/exfat-2t.bitmap-head"
trap 'exfat_cleanup; rm -f "$saved"' EXIT

# bitmap_head IMAGE save|fill|restore: the bytes of the allocation bitmap that cover the clusters
# below 2 TiB, saved, set to all in use, or put back as saved; the share in use that the driver
# writes into both boot sectors from the filled bitmap is put back too.
bitmap_head() {
  python3 - "$1" "$2" "$saved" <<'EOF'
import struct, sys
path, what, saved = sys.argv[1:4]
with open(path, 'r+b') as f:
    boot = f.read(512)
    bps = 1 << boot[108]
    cb = bps << boot[109]
    heap = struct.unpack_from('<I', boot, 88)[0] * bps
    root = struct.unpack_from('<I', boot, 96)[0]
    f.seek(heap + (root - 2) * cb)
    entries = f.read(cb)
    for i in range(0, cb, 32):
        if entries[i] == 0x81:
            first, length = struct.unpack_from('<IQ', entries, i + 20)
            break
    else:
        sys.exit('no allocation bitmap entry in the root')
    # mkfs.exfat writes the bitmap as one range: its bytes follow one another.
    at = heap + (first - 2) * cb
    below = ((1 << 41) - heap + cb - 1) // cb          # clusters that start below 2 TiB
    n = min((below + 7) // 8, length)
    f.seek(at)
    if what == 'save':
        open(saved, 'wb').write(boot[112:113] + f.read(n))
    elif what == 'fill':
        f.write(b'\xff' * n)
    else:
        kept = open(saved, 'rb').read()
        f.write(kept[1:])
        for sector in (0, 12):          # the main and the backup boot sector
            f.seek(sector * bps + 112)
            f.write(kept[:1])
EOF
}

rm -f "$img"
truncate -s 2200G "$img"
dev=$(losetup -f --show --sector-size 512 "$img")
mkfs.exfat -c 128K -L LIMITS "$dev" >/dev/null
losetup -d "$dev"; dev=
bitmap_head "$img" save
bitmap_head "$img" fill
dev=$(losetup -f --show --sector-size 512 "$img")
mount.exfat-fuse "$dev" "$mnt"
mkdir "$mnt/far"
content /far/far.txt 5000 > "$mnt/far/far.txt"
content /far/gone.txt 3000 > "$mnt/far/gone.txt"
content /far/second.txt 700 > "$mnt/far/second.txt"
# Nonzero bytes at the start, across the 4 GiB line and at the end; zeros between.
gap=$(( (4 << 30) - 65536 ))
content /huge.bin-head 1048576 > "$mnt/huge.bin"
content /huge.bin-tail $(( 131072 + 123 )) | dd of="$mnt/huge.bin" bs=1M seek="$gap" oflag=seek_bytes conv=notrunc status=none
touch -d "2021-03-04 05:06:08" "$mnt/far/far.txt" "$mnt/far/second.txt"
rm "$mnt/far/gone.txt" "$mnt/huge.bin"
umount "$mnt"
losetup -d "$dev"; dev=
bitmap_head "$img" restore
fallocate --dig-holes "$img"
dev=$(losetup -f --show --sector-size 512 "$img")
fsck.exfat -n "$dev" >/dev/null || { echo "make-exfat-limit-fixtures: fsck.exfat finds the volume unsound" >&2; exit 1; }
losetup -d "$dev"; dev=
echo "exFAT limit fixture: $img ($(du -h "$img" | cut -f1) stored)"
