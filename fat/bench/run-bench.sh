#!/usr/bin/env bash
# Builds the benchmark volume once (outside the repository) and prints our load time beside
# fls on it.   fat/bench/run-bench.sh [BUILD_DIR] [IMAGE_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-fat}
dir=${2:-/tmp/perf}
[ -f "$dir/fat32.img" ] || "$here/make-bench-image.sh" "$dir"
ninja -C "$build" -j2 fat_bench >/dev/null
"$build/fat/fat_bench" "$dir/fat32.img" 3
