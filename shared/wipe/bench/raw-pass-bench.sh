#!/usr/bin/env bash
# The raw pass engine (Simple 1-pass through a confined write session, flushed) over SIZE bytes of a
# sparse scratch file, beside dd writing the same bytes with O_DIRECT into a file of the same kind on
# the same file system. Prints both rates and their ratio.
#   shared/wipe/bench/raw-pass-bench.sh [BUILD_DIR] [DIR] [SIZE]     (SIZE defaults to 2 GiB)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build}
dir=${2:-/tmp/perf}
size=${3:-$((2 << 30))}
mkdir -p "$dir"
ninja -C "$build" -j2 raw_pass_bench >/dev/null
work=$(mktemp -d "$dir/raw-pass-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A fresh sparse file of SIZE bytes, its pages out of the way.
scratch() { truncate -s "$size" "$work/$1"; sync; echo "$work/$1"; }

engine=$("$build/shared/wipe/raw_pass_bench" "$(scratch engine.img)" "$size")
rm -f "$work/engine.img"
bytes=$(sed -n 's/^bytes //p' <<<"$engine")
engine_s=$(sed -n 's/^seconds //p' <<<"$engine")
target=$(scratch dd.img)
t0=$(date +%s.%N)
dd if=/dev/zero of="$target" bs=1M count=$(( (bytes + 1048575) / 1048576 )) conv=notrunc,fsync oflag=direct status=none
t1=$(date +%s.%N)
awk -v b="$bytes" -v e="$engine_s" -v t0="$t0" -v t1="$t1" 'BEGIN {
  d = t1 - t0;
  printf "raw pass engine: %.0f bytes in %.3f s = %.1f MB/s\n", b, e, b / e / 1e6;
  printf "dd oflag=direct: %.0f bytes in %.3f s = %.1f MB/s\n", b, d, b / d / 1e6;
  printf "ratio: %.1f%% of dd\n", 100 * d / e }'
