#!/usr/bin/env bash
# Builds the exFAT test volumes with real exFAT code (mkfs.exfat of exfatprogs, files written and
# deleted through the exfat-fuse driver on a loop device, as root) into OUTDIR:
#   exfat-512.img  16 MiB, 512-byte sectors, 4 KiB clusters
#   exfat-4k.img   64 MiB sparse, 4 KiB sectors, 32 KiB clusters
#   exfat-1m.img   96 MiB sparse, 512-byte sectors, 1 MiB clusters
#   exfat-c512.img 16 MiB, 512-byte sectors, 512-byte clusters (one sector each)
# Each holds a label, a non-ASCII and a 255-character name, contiguous and fragmented files,
# deleted contiguous and fragmented files, and a deleted folder with files in it. The bytes of
# every file that gets deleted are kept in OUTDIR/originals/<image>/<path> for recovery tests.
#   scripts/make-exfat-fixtures.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-exfat-fixtures.sh OUTDIR}
. "$(dirname "$0")/exfat-fixture-lib.sh"
exfat_preflight make-exfat-fixtures "$out" mkfs.exfat mount.exfat-fuse losetup truncate seq
trap exfat_cleanup EXIT

name=
put() {  # put PATH SIZE: a file with fixed contents and modification time
  content "$1" "$2" > "$mnt$1"
  touch -d "2021-03-04 05:06:08" "$mnt$1"
}
keep() {  # keep PATH: saves the file's bytes before it is deleted
  local dst="$out/originals/$name$1"
  mkdir -p "$(dirname "$dst")"
  cp "$mnt$1" "$dst"
}
del() { keep "$1"; rm "$mnt$1"; }

long=$(printf 'L%.0s' $(seq 1 251)).txt   # 255 characters

populate() {  # populate CLUSTERBYTES
  local cb=$1
  # A live fragmented file: A B C in a row, B deleted, then a file that fills B's gap and goes on.
  mkdir "$mnt/fragsrc"
  put /fragsrc/frag_a.bin $(( cb * 2 ))
  put /fragsrc/frag_b.bin $(( cb * 3 ))
  put /fragsrc/frag_c.bin $(( cb * 2 ))
  del /fragsrc/frag_b.bin
  put /fragmented.bin $(( cb * 7 + 100 ))
  # A file fragmented the same way, deleted at the end.
  mkdir "$mnt/frag2src"
  put /frag2src/hole_a.bin $(( cb ))
  put /frag2src/hole_b.bin $(( cb * 2 ))
  put /frag2src/hole_c.bin $(( cb ))
  rm "$mnt/frag2src/hole_b.bin"
  put /gone_fragmented.bin $(( cb * 4 + 10 ))

  put /hello.txt 300
  put "/Ünïcödé naïve café.txt" 777
  put "/$long" 1000
  put /contiguous.bin $(( cb * 5 + 100 ))
  put /empty.txt 0
  mkdir "$mnt/docs"
  for i in $(seq 1 40); do put "/docs/report number $i.txt" $(( 100 + i )); done
  mkdir "$mnt/olddir"
  put /olddir/inner1.txt 500
  put /olddir/inner2.bin $(( cb * 2 + 7 ))
  put /gone_contiguous.bin $(( cb * 3 + 50 ))
  put /keep_after.txt 123

  # Deletions last, so that no later file takes their entries.
  del /olddir/inner1.txt
  del /olddir/inner2.bin
  rmdir "$mnt/olddir"
  del /gone_contiguous.bin
  del /gone_fragmented.bin
}

make_image() {  # make_image NAME SIZE SECTORBYTES CLUSTER LABEL
  name=$1
  local img="$out/$1.img"
  rm -f "$img"
  rm -rf "$out/originals/$1"
  truncate -s "$2" "$img"
  dev=$(losetup -f --show --sector-size "$3" "$img")
  mkfs.exfat -c "$4" -L "$5" "$dev" >/dev/null
  mount.exfat-fuse "$dev" "$mnt"
  populate $(( $(numfmt --from=iec "$4") ))
  umount "$mnt"
  losetup -d "$dev"
  dev=
}

make_image exfat-512 16M 512 4K "Tarnwick ü"
make_image exfat-4k 64M 4096 32K SECT4K
make_image exfat-1m 96M 512 1M CLUS1M
make_image exfat-c512 16M 512 512 CLUS512
echo "exFAT fixtures in $out"
