#!/usr/bin/env bash
# Builds the small NTFS volumes of the write confinement tests with mkntfs and an ntfs-3g FUSE mount
# (needs root), and the damaged ones made from them by scripts/ntfs_craft.py.
#   scripts/make-ntfs-confine-fixtures.sh OUTDIR
# OUTDIR/confine-512.img, confine-4k.img, confine-64k.img
#            one volume per cluster size: live files with slack, a named stream, a fragmented file,
#            a folder; deleted files with data in clusters and a deleted folder.
# OUTDIR/crossed.img   4 KiB clusters: INNER1.bin's run moved inside OUTER1.bin's run; INNER2.bin's
#            run moved inside OUTER2.bin's run and the $Bitmap bits of OUTER2.bin cleared.
# OUTDIR/brokenext.img  a deleted file whose attribute list names an extension record signed "BAAD".
# OUTDIR/brokenlive.img the same volume with a live file's extension record signed "BAAD" instead.
set -euo pipefail
out=${1:?usage: make-ntfs-confine-fixtures.sh OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/ntfs-fixture-lib.sh"
ntfs_fixture_start make-ntfs-confine-fixtures.sh "$out"

unmount_image() {
  sync
  umount "$mnt"
  # ntfs-3g lets go of the image a moment after its unmount returns.
  for _ in $(seq 50); do fuser -s "$out/$1.tmp" 2>/dev/null || break; sleep 0.1; done
}

# ---------------------------------------------------------------- one volume per cluster size
for spec in 512:8M:1 4k:8M:8 64k:24M:128; do
  IFS=: read -r name size k <<<"$spec"
  c=$((k * 512))
  new_image "confine-$name" "$size" "$c"
  printf 'confine keep marker\n' > "$mnt/keep.txt"
  gen $((3 * c + 100)) 51 > "$mnt/A.bin"
  gen $((6 * c + 7)) 52 > "$mnt/B.bin"
  mkdir "$mnt/docs"
  gen $((2 * c + 300)) 53 > "$mnt/docs/C.bin"
  printf 'confine stream main\n' > "$mnt/streamed.txt"
  gen $((2 * c + 900)) 54 > "$mnt/streamed.txt:extra"
  python3 - "$mnt/frag.bin" "$c" <<'PY'
import os, random, sys
path, chunk = sys.argv[1], int(sys.argv[2])
data = random.Random(55).randbytes(chunk * 8 + 11)
with open(path, "wb") as f:
    for parity in (0, 1):
        for i in range(parity, 9, 2):
            f.seek(i * chunk)
            f.write(data[i * chunk:(i + 1) * chunk])
            f.flush()
        os.fsync(f.fileno())
PY
  gen $((4 * c + 5)) 56 > "$mnt/gone.bin"
  mkdir "$mnt/gonedir"
  gen $((c + 3)) 57 > "$mnt/gonedir/inner.bin"
  sync
  rm -r "$mnt/gone.bin" "$mnt/gonedir"
  unmount_image "confine-$name"
  mv "$out/confine-$name.tmp" "$out/confine-$name.img"
done

# ---------------------------------------------------------------- crossed runs
new_image crossed 8M 4096
gen 40000 61 > "$mnt/OUTER1.bin"
gen 5000 62 > "$mnt/INNER1.bin"
gen 120000 63 > "$mnt/OUTER2.bin"
gen 8000 64 > "$mnt/INNER2.bin"
printf 'crossed keep marker\n' > "$mnt/keep.txt"
unmount_image crossed
python3 "$here/ntfs_craft.py" "$out/crossed.tmp" move-run INNER1.bin OUTER1.bin 3
python3 "$here/ntfs_craft.py" "$out/crossed.tmp" move-run INNER2.bin OUTER2.bin 1
python3 "$here/ntfs_craft.py" "$out/crossed.tmp" clear-bits OUTER2.bin
mv "$out/crossed.tmp" "$out/crossed.img"

# ---------------------------------------------------------------- an unreadable extension record
new_image brokenext 8M 4096
printf 'brokenext keep marker\n' > "$mnt/keep.txt"
printf 'brokenext main\n' > "$mnt/listed.txt"
for i in $(seq -w 0 11); do
  printf 'brokenext stream marker %s\n' "$i" > "$mnt/listed.txt:S$i-$(printf '%0200d' 0)"
done
sync
rm "$mnt/listed.txt"
printf 'brokenext live main\n' > "$mnt/live-listed.txt"
for i in $(seq -w 0 11); do
  printf 'brokenext live stream %s\n' "$i" > "$mnt/live-listed.txt:S$i-$(printf '%0200d' 0)"
done
unmount_image brokenext
cp "$out/brokenext.tmp" "$out/brokenlive.tmp"
python3 "$here/ntfs_craft.py" "$out/brokenext.tmp" break-extension
python3 "$here/ntfs_craft.py" "$out/brokenlive.tmp" break-extension live
mv "$out/brokenext.tmp" "$out/brokenext.img"
mv "$out/brokenlive.tmp" "$out/brokenlive.img"
echo "make-ntfs-confine-fixtures.sh: images in $out"
