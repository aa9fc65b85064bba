#!/usr/bin/env bash
# Builds the NTFS test images with mkntfs and an ntfs-3g FUSE mount (needs root).
#   scripts/make-ntfs-fixtures.sh OUTDIR
# OUTDIR/ntfs-main.img      4 KiB clusters, 1 KiB records: resident and non-resident files, a named
#                           stream, a fragmented file, a sparse file, a large directory (index
#                           allocation), a file whose hard links need an $ATTRIBUTE_LIST, a deleted
#                           directory with files, deleted files with resident and non-resident data.
# OUTDIR/ntfs-small.img     512-byte clusters (1 KiB records span two clusters), a fragmented file
#                           with so many runs that they move to extension records, deleted files.
# OUTDIR/ntfs-edge.img      the purge's and the raw wipes' edge cases: deleted files with an
#                           $ATTRIBUTE_LIST, an all-sparse deleted file, deleted clusters reused.
# OUTDIR/ntfs-huge.img      a 3 TiB sparse volume (sector numbers above 32 bits).
# OUTDIR/originals/         the contents of the deleted files, named IMAGE-RECORDNAME.
# File contents come from a seeded generator, so every run writes the same bytes.
set -euo pipefail
out=${1:?usage: make-ntfs-fixtures.sh OUTDIR}
. "$(dirname "$0")/ntfs-fixture-lib.sh"
ntfs_fixture_start make-ntfs-fixtures.sh "$out"
mkdir -p "$out/originals"

# fragment DIR NAME CHUNK COUNT SEED: writes the even chunks of a file first (leaving holes), flushes,
# then fills the odd chunks: the fills get clusters elsewhere, so the file ends up in about COUNT runs.
fragment() {
  python3 - "$@" <<'PY'
import os, random, sys
d, name, chunk, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
data = random.Random(seed).randbytes(chunk * count)
with open(os.path.join(d, name), "wb") as f:
    for parity in (0, 1):
        for i in range(parity, count, 2):
            f.seek(i * chunk)
            f.write(data[i * chunk:(i + 1) * chunk])
            f.flush()
        os.fsync(f.fileno())
PY
}

finish_image() {  # finish_image NAME
  sync
  umount "$mnt"
  mv "$out/$1.tmp" "$out/$1.img"
}
keep_original() {  # keep_original IMAGE PATH: copy a file about to be deleted
  cp "$mnt/$2" "$out/originals/$1-$(echo "$2" | tr '/' '_')"
}

# ---------------------------------------------------------------- ntfs-main
new_image ntfs-main 64M 4096
printf 'hello, resident world\n' > "$mnt/small.txt"
gen 700 1 > "$mnt/resident.bin"
gen 300000 2 > "$mnt/large.bin"
mkdir -p "$mnt/docs/reports/2024"
gen 20000 3 > "$mnt/docs/reports/2024/summary.dat"
printf 'main stream\n' > "$mnt/docs/streamed.txt"
gen 5000 4 > "$mnt/docs/streamed.txt:extra"
printf 'a "quoted" name\n' > "$mnt/docs/say \"hi\".txt"
printf 'unicode\n' > "$mnt/docs/Résumé 文件 😀.txt"
# Sparse: data only at the start and at 3 MiB.
python3 -c "
import random
with open('$mnt/sparse.bin','wb') as f:
    f.write(random.Random(5).randbytes(8192)); f.seek(3<<20); f.write(random.Random(6).randbytes(4096))"
# Index allocation: more entries than an index root holds.
mkdir "$mnt/bigdir"
python3 -c "
for i in range(1, 301):
    open('$mnt/bigdir/entry-with-a-long-name-%03d.txt' % i, 'w').write('entry %03d\\n' % i)"
# Fragmented: holes filled later.
mkdir "$mnt/frag"
fragment "$mnt/frag" fragmented.bin 4096 60 7
# Hard links with long names: their $FILE_NAME attributes outgrow the record.
mkdir "$mnt/links"
gen 10000 8 > "$mnt/links/target.bin"
for i in 1 2 3 4 5 6 7 8; do
  ln "$mnt/links/target.bin" "$mnt/links/$(printf 'L%s-%0200d' "$i" 0)"
done
# Deleted: a directory with files, single files with resident and non-resident data.
mkdir -p "$mnt/olddir/sub"
printf 'deleted resident\n' > "$mnt/olddir/note.txt"
gen 50000 9 > "$mnt/olddir/sub/photo.jpg"
gen 120000 10 > "$mnt/gone-large.bin"
printf 'gone small\n' > "$mnt/gone-small.txt"
sync
for f in olddir/note.txt olddir/sub/photo.jpg gone-large.bin gone-small.txt; do keep_original ntfs-main "$f"; done
rm -r "$mnt/olddir"
rm "$mnt/gone-large.bin" "$mnt/gone-small.txt"
finish_image ntfs-main

# ---------------------------------------------------------------- ntfs-small
new_image ntfs-small 24M 512
printf 'tiny\n' > "$mnt/tiny.txt"
for i in 1 2 3 4 5; do gen $((i * 3000 + 7)) "3$i" > "$mnt/sized-$i.bin"; done
mkdir "$mnt/many"
# So many fragments that the run list moves to extension records under an $ATTRIBUTE_LIST.
fragment "$mnt/many" runs.bin 512 600 11
gen 3000 12 > "$mnt/erased.bin"
sync
keep_original ntfs-small erased.bin
rm "$mnt/erased.bin"
finish_image ntfs-small

# ---------------------------------------------------------------- ntfs-edge
# The edge cases of the purge and the raw wipes: deleted files whose records needed an
# $ATTRIBUTE_LIST (a scattered file whose name moved to an extension record; a file with many
# long-named streams in extension records), a deleted file whose data is all sparse, a deleted file
# whose clusters a live file took over (the volume filled, the file deleted, the volume filled again),
# a deleted directory with an entry, live files beside them.
new_image ntfs-edge 16M 4096
printf 'edge keep marker\n' > "$mnt/keep.txt"
mkdir "$mnt/keepdir"
gen 9000 41 > "$mnt/keepdir/kept.bin"
mkdir "$mnt/gonedir"
printf 'edge inner marker\n' > "$mnt/gonedir/inner.txt"
fragment "$mnt" scattered.bin 4096 300 42
printf 'edge streams main\n' > "$mnt/streams.txt"
for i in $(seq -w 0 11); do
  printf 'edge stream marker %s\n' "$i" > "$mnt/streams.txt:S$i-$(printf '%0200d' 0)"
done
truncate -s 1M "$mnt/holes.bin"
gen 30000 43 > "$mnt/reused.bin"
fill() { python3 -c "
import sys
with open(sys.argv[1], 'wb') as f:
    try:
        while True:
            f.write(b'\x5a' * 65536); f.flush()
    except OSError:
        pass" "$1"; }
fill "$mnt/filler1.bin"
sync
keep_original ntfs-edge scattered.bin
keep_original ntfs-edge reused.bin
rm "$mnt/reused.bin"
sync
fill "$mnt/filler2.bin"
sync
rm -r "$mnt/scattered.bin" "$mnt/streams.txt" "$mnt/holes.bin" "$mnt/gonedir"
finish_image ntfs-edge

# ---------------------------------------------------------------- ntfs-huge
# 3 TiB sparse: sector and cluster numbers beyond 32 bits (written last: the test rule rebuilds
# the set when this image is older than the script).
new_image ntfs-huge 3T 4096
printf 'far away\n' > "$mnt/hello.txt"
finish_image ntfs-huge
echo "make-ntfs-fixtures.sh: images in $out"
