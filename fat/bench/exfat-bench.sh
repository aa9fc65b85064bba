#!/usr/bin/env bash
# The exFAT benchmark volume against its peers, in one run with a warm page cache, each figure the
# best of RUNS whole-process runs (wall time, and CPU time, user + system):
#   - tarnwick-fat --list vs fls -r -p, on the exFAT volume and on the FAT32 one of the same tree
#     (goal: the exFAT ratio at least the FAT32 one)
#   - a case-sensitive cluster search of the whole exFAT volume for a planted marker vs
#     grep -c -F over its image (goal: at least 3x)
# The volumes are built once when missing (fat/bench/make-bench-image.sh; the exFAT one as root).
#   fat/bench/exfat-bench.sh [BUILD_DIR] [IMAGE_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=${2:-/tmp/perf}
runs=${3:-3}
command -v fls >/dev/null || { echo "exfat-bench: fls is missing (install sleuthkit)" >&2; exit 1; }
[ -f "$dir/exfat.img" ] || "$here/make-bench-image.sh" "$dir" 100000 8000 2G exfat
[ -f "$dir/fat32.img" ] || "$here/make-bench-image.sh" "$dir"
ninja -C "$build" -j2 tarnwick-fat >/dev/null
cli="$build/fat/tarnwick-fat"
marker=$(cut -f3 "$dir/exfat.needles.tsv" | head -n 1)
cat "$dir/exfat.img" "$dir/fat32.img" >/dev/null  # warm the page cache

. "$here/../../scripts/bench-timing.sh"

echo "exFAT volume: $dir/exfat.img ($(du -h --apparent-size "$dir/exfat.img" | cut -f1), $(wc -l < "$dir/exfat.files.tsv") files); best of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-44s %9s %9s %7s %-7s | %8s %8s %7s\n" "list (whole process)" "tarnwick" "fls" "ratio" "" "CPU" "fls" "ratio"
fat32_list=$(best "$cli" --list "$dir/fat32.img")
fat32_fls=$(best fls -r -p "$dir/fat32.img")
exfat_list=$(best "$cli" --list "$dir/exfat.img")
exfat_fls=$(best fls -r -p "$dir/exfat.img")
goal=$(echo "$fat32_list $fat32_fls" | awk '{ printf "%.2f", $3 / $1 }')
row "FAT32: --list vs fls -r -p" "$fat32_list" "$fat32_fls" 1
row "exFAT: --list vs fls -r -p (FAT32's ${goal}x)" "$exfat_list" "$exfat_fls" "$goal"
header
row "exFAT clusters, case-sensitive vs grep -F (3x)" \
    "$(best "$cli" --search "$dir/exfat.img" --text "$marker" --case-sensitive --clusters)" \
    "$(best grep -c -F "$marker" "$dir/exfat.img")" 3
"$cli" --search "$dir/exfat.img" --text "$marker" --case-sensitive --clusters | tail -n 2
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
