#!/usr/bin/env bash
# Builds the FAT test volumes with real tools (mkfs.fat, mtools) into OUTDIR:
#   fat12.img  1.44 MB floppy, 512-byte clusters
#   fat16.img  16 MB, 2 KiB clusters
#   fat32.img  300 MB sparse, 512-byte clusters, so that late files start above cluster 65535
# Each holds long names (also non-ASCII and outside the basic plane), deleted files with short
# and long names, a deleted directory with files in it, a fragmented file, a directory spanning
# several clusters, attributes and a volume label. The bytes of every file that gets deleted
# are kept in OUTDIR/originals/<image>/<path> for recovery tests. Same script, same bytes.
#   scripts/make-fat-fixtures.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-fat-fixtures.sh OUTDIR}
for t in mkfs.fat mcopy mmd mdel mdeltree mattrib truncate seq; do
  command -v "$t" >/dev/null || { echo "make-fat-fixtures: required tool '$t' is missing (dosfstools/mtools/coreutils)" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# content NAME SIZE: deterministic bytes, numbered lines that name their file.
# (seq stops early by SIGPIPE when head has enough, which is not a failure here.)
content() { ( set +o pipefail; seq -f "$1 line %07g" 1 $(( $2 / 10 + 1 )) | head -c "$2" ); }

img=
put() {  # put DOSPATH SIZE [DATE]: writes a file with fixed contents and modification time
  local f="$stage/src"
  content "$1" "$2" > "$f"
  touch -d "${3:-2021-03-04 05:06:08}" "$f"
  mcopy -i "$img" -m -o "$f" "::$1"
}
keep() {  # keep DOSPATH: saves the file's bytes before it is deleted
  local dst="$out/originals/$(basename "$img" .img)$1"
  mkdir -p "$(dirname "$dst")"
  mcopy -i "$img" -n "::$1" "$dst"
}
del() { keep "$1"; mdel -i "$img" "::$1"; }
deltree() {  # deltree DIR FILES...: saves the listed files, then removes the whole directory
  local d=$1; shift
  for f in "$@"; do keep "$d/$f"; done
  mdeltree -i "$img" "::$d"
}

# mtools gives a new entry the first free slot of its directory, deleted ones included, so every
# deletion in a directory comes after the last file written to it.
populate() {  # populate CLUSTERBYTES: the common tree of every image
  local cb=$1
  # A fragmented file: A B C in a row, B deleted, then a file that fills B's gap and goes on
  # (written to the root so that B's slot stays).
  mmd -i "$img" ::/FRAGSRC
  put /FRAGSRC/FRAG_A.BIN $(( cb * 2 ))
  put /FRAGSRC/FRAG_B.BIN $(( cb * 3 ))
  put /FRAGSRC/FRAG_C.BIN $(( cb * 2 ))
  del /FRAGSRC/FRAG_B.BIN
  put /FRAGMENTED.BIN $(( cb * 7 + 100 ))

  put /HELLO.TXT 300
  put "/Long file name with spaces.txt" 1234
  put "/Ünïcödé naïve café.txt" 777
  put "/Ελληνικά και 文件.txt" 88
  put "/emoji 😀 outside the BMP.txt" 55
  put "/a name with 'quotes', and commas.txt" 20
  put /EMPTY.DAT 0
  put /SHORTDEL.TXT 444
  mattrib -i "$img" +r +h "::/HELLO.TXT"
  mattrib -i "$img" +s "::/EMPTY.DAT"

  mmd -i "$img" ::/DOCS "::/DOCS/Sub Folder"
  put /DOCS/README.TXT 2000
  put "/DOCS/Sub Folder/deep note.txt" 3000
  put /DOCS/DELME.TXT 600
  put "/DOCS/Deleted long name document.txt" $(( cb + 10 ))
  del /DOCS/DELME.TXT
  del "/DOCS/Deleted long name document.txt"

  # A directory whose slots fill several clusters, interleaved with file data so that its
  # chain is not contiguous; a few of its files deleted.
  mmd -i "$img" ::/MANYDIR
  local i
  for i in $(seq -w 1 45); do put "/MANYDIR/member file number $i.txt" $(( (10#$i * 37) % 900 + 1 )); done
  for i in 07 19 33; do del "/MANYDIR/member file number $i.txt"; done

  mmd -i "$img" "::/Old Project" "::/Old Project/nested"
  put "/Old Project/plan.txt" 500
  put "/Old Project/BUDGET.XLS" 1500
  put "/Old Project/nested/inner file.txt" 90
}

remove_from_root() {  # the root's deletions, after the last file written to the root
  del /SHORTDEL.TXT
  # A deleted directory with files (and a subdirectory) in it.
  deltree "/Old Project" plan.txt BUDGET.XLS "nested/inner file.txt"
}

# FAT12: floppy.
img="$out/fat12.img"; rm -f "$img"
mkfs.fat -C -F 12 -n "TWFAT12" -i 12121212 --invariant "$img" 1440 >/dev/null
populate 512
remove_from_root

# FAT16: 16 MB, 4 sectors per cluster.
img="$out/fat16.img"; rm -f "$img"
mkfs.fat -C -F 16 -s 4 -n "TWFAT16" -i 16161616 --invariant "$img" 16384 >/dev/null
populate 2048
remove_from_root

# FAT32: 300 MB sparse with one-sector clusters; a 34 MB file first pushes later files above
# cluster 65535 (their first cluster needs the high word of the slot).
img="$out/fat32.img"; rm -f "$img"
truncate -s 300M "$img"
mkfs.fat -F 32 -s 1 -S 512 -n "TWFAT32" -i 32323232 --invariant "$img" >/dev/null
populate 512
put /FILLER.BIN $(( 34 * 1024 * 1024 ))
mmd -i "$img" "::/High Clusters"
put "/High Clusters/high live file.txt" 5000
put "/High Clusters/HIGHDEL.TXT" 3000
put "/High Clusters/high deleted long name.txt" 1200
del "/High Clusters/HIGHDEL.TXT"
del "/High Clusters/high deleted long name.txt"
remove_from_root
echo "make-fat-fixtures: wrote fat12.img fat16.img fat32.img and originals/ to $out"
