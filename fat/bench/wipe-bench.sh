#!/usr/bin/env bash
# The unused cluster wipe (Simple 1-pass, raw, data flushed before it reports success) on a copy of
# the 2 GiB benchmark volume, beside dd writing the same number of bytes with O_DIRECT into a file of
# the same kind (sparse, same size) on the same file system, in one run. Prints both rates and their
# ratio.   fat/bench/wipe-bench.sh [BUILD_DIR] [IMAGE_DIR]
# IMAGE_DIR holds fat32.img from make-bench-image.sh (built there when missing); the copies go
# beside it and are removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=${2:-/tmp/perf}
[ -f "$dir/fat32.img" ] || "$here/make-bench-image.sh" "$dir"
ninja -C "$build" -j2 fat_wipe_bench >/dev/null
work=$(mktemp -d "$dir/wipe-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp --sparse=always "$dir/fat32.img" "$work/wipe.img"
sync
ours=$("$build/fat/app/fat_wipe_bench" "$work/wipe.img")
bytes=$(awk '/^bytes/ {print $2}' <<<"$ours")
seconds=$(awk '/^seconds/ {print $2}' <<<"$ours")
proof=$(sed -n 's/^plan seconds //p' <<<"$ours")
rm -f "$work/wipe.img"
# dd: the same bytes in whole MiB, into a sparse file of the image's size.
mib=$(( (bytes + 1048575) / 1048576 ))
truncate -s "$(stat -c %s "$dir/fat32.img")" "$work/dd.img"
sync
start=$(date +%s.%N)
dd if=/dev/zero of="$work/dd.img" bs=1M count="$mib" conv=notrunc,fsync oflag=direct status=none
end=$(date +%s.%N)
awk -v b="$bytes" -v s="$seconds" -v m="$mib" -v t0="$start" -v t1="$end" 'BEGIN {
  ours = b / s / 1e6; dd = m * 1048576 / (t1 - t0) / 1e6;
  printf "unused cluster wipe: %.0f bytes in %.3f s = %.1f MB/s\n", b, s, ours;
  printf "dd oflag=direct:     %d MiB in %.3f s = %.1f MB/s\n", m, t1 - t0, dd;
  printf "ratio: %.1f%% of dd\n", 100 * ours / dd }'
echo "the proof of the free clusters alone (inside the wipe's time): $proof s"
