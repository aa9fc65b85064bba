#!/usr/bin/env bash
# Builds an NTFS volume with the tree generator and deletion picker of the shared benchmark folder
# (the same steps and seeds as its make.sh, so the default is the 8 GiB benchmark volume), or a
# smaller one of the same kind for tests: a file count, a folder count and an image size.
#   ntfs/bench/make-shared-bench-image.sh [OUTDIR [FILES DIRS SIZE]]
#     (default /tmp/perf 120000 10000 8G; writes OUTDIR/ntfs.img and ntfs.*.tsv; needs root for
#     the ntfs-3g mount; files must be 3000 or more, the generator's extras need that many)
set -euo pipefail
out=${1:-/tmp/perf}
files=${2:-120000}
dirs=${3:-10000}
size=${4:-8G}
bench=${TARNWICK_SHARED_BENCH:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/bench}
for t in python3 mkntfs ntfs-3g mountpoint; do
  command -v "$t" >/dev/null || { echo "make-shared-bench-image: $t is missing" >&2; exit 1; }
done
[ -f "$bench/gen_tree.py" ] && [ -f "$bench/delete.py" ] || { echo "make-shared-bench-image: no gen_tree.py/delete.py in $bench" >&2; exit 1; }
mkdir -p "$out"; cd "$out"
export LC_ALL=C.UTF-8
mnt=$(mktemp -d "$out/mnt.XXXXXX")
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt" 2>/dev/null || true; }
trap cleanup EXIT
rm -f ntfs.img ntfs.img.tmp; truncate -s "$size" ntfs.img.tmp
mkntfs -F -Q -c 4096 -s 512 -L PERFNTFS ntfs.img.tmp >/dev/null 2>&1 || { echo "make-shared-bench-image: mkntfs failed" >&2; exit 1; }
ntfs-3g -o big_writes ntfs.img.tmp "$mnt"
python3 "$bench/gen_tree.py" --root "$mnt" --files "$files" --dirs "$dirs" --profile ntfs --seed 1 --out ntfs
python3 "$bench/delete.py" --manifest ntfs.files.tsv --fraction 0.10 --seed 2 --mode fs --root "$mnt" --out ntfs
umount "$mnt"
mv ntfs.img.tmp ntfs.img
ls -ls ntfs.img
