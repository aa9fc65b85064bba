#!/usr/bin/env bash
# Builds a sparse NTFS volume of RECORDS file records: mkntfs formats it, ntfs_scale_gen writes the
# records, folders and indexes straight into it, and ntfsfix -n checks that the result mounts clean.
#   ntfs/bench/make-scale-image.sh GENERATOR IMAGE RECORDS [SEED]
# (GENERATOR: the built ntfs_scale_gen.) About 16 KiB of volume per record, most of it never written.
set -euo pipefail
gen=${1:?usage: make-scale-image.sh GENERATOR IMAGE RECORDS [SEED]}
img=${2:?usage: make-scale-image.sh GENERATOR IMAGE RECORDS [SEED]}
records=${3:?usage: make-scale-image.sh GENERATOR IMAGE RECORDS [SEED]}
seed=${4:-1}
for t in mkntfs ntfsfix; do
  command -v "$t" >/dev/null || { echo "make-scale-image: $t is missing (install ntfs-3g)" >&2; exit 1; }
done
[ -x "$gen" ] || { echo "make-scale-image: no generator at $gen" >&2; exit 1; }
mkdir -p "$(dirname "$img")"
rm -f "$img" "$img.tmp"
truncate -s $(( (records * 16 + 512 * 1024) * 1024 )) "$img.tmp"
mkntfs -F -Q -c 4096 -s 512 -L SCALE "$img.tmp" >/dev/null 2>&1 || { echo "make-scale-image: mkntfs failed" >&2; exit 1; }
"$gen" "$img.tmp" "$records" "$seed"
if ! check=$(ntfsfix -n "$img.tmp" 2>&1); then
  echo "$check" >&2
  echo "make-scale-image: ntfsfix -n finds the volume damaged" >&2
  exit 1
fi
mv "$img.tmp" "$img"
