#!/usr/bin/env bash
# Builds OUTDIR/fat-golden.img: a small FAT12 volume whose bytes never change, for the test that
# compares the whole of `tarnwick-fat --list` with fat/tests/golden/fat-golden.list. The volume ID
# is fixed (mkfs.fat -i, --invariant) and every time stamp comes from SOURCE_DATE_EPOCH (mtools) or
# touch -d; the test checks the image's SHA-256 before it compares the list.
#   scripts/make-golden-fat.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-golden-fat.sh OUTDIR}
for t in mkfs.fat mcopy mmd mdel mdeltree mattrib; do
  command -v "$t" >/dev/null || { echo "make-golden-fat.sh: $t is missing (apt-get install dosfstools mtools)" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=1577934245  # 2020-01-02 03:04:05
mkdir -p "$out"
img="$out/fat-golden.img"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
rm -f "$img.tmp"
mkfs.fat -C -F 12 -n "GOLDEN" -i 60D0C0DE --invariant "$img.tmp" 360 >/dev/null
put() {  # put DOSPATH TEXT DATE
  printf '%s' "$2" > "$stage/f"
  touch -d "$3" "$stage/f"
  mcopy -i "$img.tmp" -m "$stage/f" "::$1"
}
put /README.TXT "read me first" "2021-06-07 08:09:10"
put "/Long name, with 'quotes'.txt" "a long name" "2021-06-07 08:09:12"
put "/Übersicht café.txt" "non-ASCII long name" "2021-06-07 08:09:14"
put /EMPTY.DAT "" "2021-06-07 08:09:16"
put /GONE.TXT "deleted short name" "2021-06-07 08:09:18"
put "/Deleted long name.txt" "deleted long name" "2021-06-07 08:09:20"
mattrib -i "$img.tmp" +r +h ::/README.TXT
mattrib -i "$img.tmp" +s ::/EMPTY.DAT
mmd -i "$img.tmp" ::/DOCS "::/DOCS/Sub Folder" ::/OLD
put "/DOCS/Sub Folder/deep.txt" "two levels down" "2022-01-01 00:00:02"
put /DOCS/NOTES.TXT "notes" "2022-01-01 00:00:04"
put /OLD/INSIDE.TXT "in a deleted directory" "2022-01-01 00:00:06"
mdel -i "$img.tmp" ::/GONE.TXT "::/Deleted long name.txt"
mdeltree -i "$img.tmp" ::/OLD
mv "$img.tmp" "$img"
