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

best() {  # best CMD...: "WALL CPU", each the least of $runs runs, in seconds
  local t
  t=$(mktemp)
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S" -o "$t" -a "$@" >/dev/null 2>&1 || true
  done
  awk 'NF == 3 { w = $1; c = $2 + $3; if (!n || w < bw) bw = w; if (!n || c < bc) bc = c; n++ }
       END { printf "%.3f %.3f\n", bw, bc }' "$t"
  rm -f "$t"
}
row() {  # row LABEL "OURS_WALL OURS_CPU" "PEER_WALL PEER_CPU" GOAL
  echo "$2 $3" | awk -v l="$1" -v g="$4" '{
    rw = $3 / $1; rc = $4 / $2
    printf "%-42s %7.3f s %7.3f s %6.2fx %s | %6.3f s %6.3f s %6.2fx %s\n", l, $1, $3, rw, (rw >= g ? "met" : "NOT met"),
           $2, $4, rc, (rc >= g ? "met" : "NOT met") }'
}

grep_cs=$(best grep -c -F "$marker" "$img")
grep_ci=$(best grep -c -F -i "$marker" "$img")
ours_cs=$(best "$cli" --search "$img" --text "$marker" --case-sensitive --clusters)
ours_ci=$(best "$cli" --search "$img" --text "$marker" --clusters)
ours_files=$(best "$cli" --search "$img" --text "$marker" --case-sensitive --files)
load=$(best "$cli" --search "$img" --text "$marker" --files /nothing-here)

echo "volume: $img ($(du -h --apparent-size "$img" | cut -f1), $(du -h "$img" | cut -f1) stored, $(wc -l < "$dir/fat.files.tsv") files); marker $marker; best of $runs; load average $(cut -d' ' -f1 /proc/loadavg)"
printf "%-42s %9s %9s %7s %-7s | %8s %8s %7s\n" "search (whole process)" "tarnwick" "grep" "ratio" "" "CPU" "grep" "ratio"
row "clusters, case-sensitive vs grep -F (2x)" "$ours_cs" "$grep_cs" 2
row "clusters, case-insensitive vs grep -Fi (1x)" "$ours_ci" "$grep_ci" 1
row "every live file vs grep -F (1x)" "$ours_files" "$grep_cs" 1
echo "load only (volume with its directory tree, part of the file search): $load s (wall, CPU)"
"$cli" --search "$img" --text "$marker" --case-sensitive --clusters | tail -n 3
