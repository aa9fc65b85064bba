#!/usr/bin/env bash
# Times tarnwick-ntfs's searches on the 8 GiB NTFS benchmark volume against grep over the raw image,
# in one run with a warm page cache, each figure the best of RUNS whole-process runs (wall time, and
# CPU time, user + system, which a busy machine disturbs less):
#   - a case-sensitive cluster search of the whole volume for a planted marker vs grep -c -F
#     (goal: at least twice as fast)
#   - the same, case-insensitive (the default) vs grep -c -F -i (goal: at least as fast)
#   - a file search of every live file's data streams vs grep -c -F (goal: at least as fast)
#   ntfs/bench/search-bench.sh [BUILD_DIR] [IMAGE_DIR] [RUNS]
# IMAGE_DIR (default $TARNWICK_BENCH_DIR, else /tmp/perf) holds ntfs.img and ntfs.needles.tsv as the
# shared benchmark folder's make.sh builds them (about 2 minutes, as root):
#   sudo bash ../shared/bench/make.sh IMAGE_DIR     (builds the FAT32 volume too)
# or, the NTFS volume alone with the same generator and seeds:
#   sudo ntfs/bench/make-shared-bench-image.sh IMAGE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=${2:-${TARNWICK_BENCH_DIR:-/tmp/perf}}
runs=${3:-3}
if [ ! -f "$dir/ntfs.img" ] || [ ! -f "$dir/ntfs.needles.tsv" ]; then
  echo "search-bench: no ntfs.img and ntfs.needles.tsv in $dir; build them with" >&2
  echo "  sudo bash ../shared/bench/make.sh $dir   (or: sudo $here/make-shared-bench-image.sh $dir)" >&2
  exit 1
fi
ninja -C "$build" -j2 tarnwick-ntfs >/dev/null
cli="$build/ntfs/tarnwick-ntfs"
img="$dir/ntfs.img"
marker=$(cut -f3 "$dir/ntfs.needles.tsv" | head -n 1)
cat "$img" >/dev/null  # warm the page cache

. "$here/../../scripts/bench-timing.sh"

echo "volume: $img ($(du -h --apparent-size "$img" | cut -f1), $(du -h "$img" | cut -f1) stored, $(wc -l < "$dir/ntfs.files.tsv") files); marker $marker; best of $runs; load average $(cut -d' ' -f1 /proc/loadavg)"
search_table "$cli" "$img" "$marker" '\nothing-here'
"$cli" --search "$img" --text "$marker" --case-sensitive --clusters | tail -n 3
"$cli" --search "$img" --text "$marker" --case-sensitive --files | tail -n 4
