#!/usr/bin/env bash
# Times tarnwick-fat's searches on the FAT32 benchmark volume against grep over the raw image, in
# one run with a warm page cache, each figure the best of RUNS whole-process runs (wall time, and
# CPU time, user + system, which a busy machine disturbs less):
#   - a case-sensitive cluster search of the whole volume for a planted marker vs grep -c -F
#     (goal: at least twice as fast)
#   - the same, case-insensitive (the default) vs grep -c -F -i (goal: at least as fast)
#   - a file search of every live file vs grep -c -F (goal: at least as fast)
# The volume is built once when missing (fat/bench/make-bench-image.sh).
#   fat/bench/search-bench.sh [BUILD_DIR] [IMAGE_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=${2:-/tmp/perf}
runs=${3:-3}
[ -f "$dir/fat32.img" ] || "$here/make-bench-image.sh" "$dir"
ninja -C "$build" -j2 tarnwick-fat >/dev/null
cli="$build/fat/tarnwick-fat"
img="$dir/fat32.img"
marker=$(cut -f3 "$dir/fat.needles.tsv" | head -n 1)
cat "$img" >/dev/null  # warm the page cache

. "$here/../../scripts/bench-timing.sh"

echo "volume: $img ($(du -h --apparent-size "$img" | cut -f1), $(du -h "$img" | cut -f1) stored, $(wc -l < "$dir/fat.files.tsv") files); marker $marker; best of $runs; load average $(cut -d' ' -f1 /proc/loadavg)"
search_table "$cli" "$img" "$marker" /nothing-here
"$cli" --search "$img" --text "$marker" --case-sensitive --clusters | tail -n 3
