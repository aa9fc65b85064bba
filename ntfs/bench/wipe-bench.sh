#!/usr/bin/env bash
# The unused cluster wipe (Simple 1-pass, raw, the whole volume, each cluster checked against the
# loaded files and the bitmap, data flushed before it reports success) on a copy of the 8 GiB NTFS
# benchmark volume, then dd writing the same number of bytes with O_DIRECT into the same copy. The
# pair runs ROUNDS times (default 3), each on a fresh copy, because a disk shared with other work
# varies from one minute to the next; prints every round and the median ratio. The original is
# never written; each copy (8 GiB, every block stored) is removed after its round.
#   ntfs/bench/wipe-bench.sh [BUILD_DIR] [IMAGE_DIR]
# IMAGE_DIR holds ntfs.img from the NTFS part of the shared bench/make.sh (default /work/bench-data).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=${2:-/work/bench-data}
rounds=${ROUNDS:-3}
if [ ! -f "$dir/ntfs.img" ]; then
  echo "wipe-bench.sh: $dir/ntfs.img is missing: build it with the NTFS part of bench/make.sh" >&2
  exit 1
fi
# Wait for a build of the image in progress.
[ -e "$dir/ntfs.img.building" ] && flock "$dir/ntfs.img.building" true
ninja -C "$build" -j2 ntfs_wipe_bench >/dev/null
work=$(mktemp -d "$dir/ntfs-wipe-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
ratios=()
for round in $(seq 1 "$rounds"); do
  # Every block of the copy stored, as on a real disk: both writers then overwrite stored blocks
  # (a sparse copy would make the first writer pay for the file system's block allocation).
  cp --sparse=never "$dir/ntfs.img" "$work/wipe.img"
  sync
  ours=$("$build/ntfs/app/ntfs_wipe_bench" "$work/wipe.img")
  bytes=$(awk '/^bytes/ {print $2}' <<<"$ours")
  seconds=$(awk '/^seconds/ {print $2}' <<<"$ours")
  # dd: the same bytes in whole MiB, into the same copy.
  mib=$(( (bytes + 1048575) / 1048576 ))
  sync
  start=$(date +%s.%N)
  dd if=/dev/zero of="$work/wipe.img" bs=1M count="$mib" conv=notrunc,fsync oflag=direct status=none
  end=$(date +%s.%N)
  rm -f "$work/wipe.img"
  line=$(awk -v r="$round" -v b="$bytes" -v s="$seconds" -v m="$mib" -v t0="$start" -v t1="$end" 'BEGIN {
    ours = b / s / 1e6; dd = m * 1048576 / (t1 - t0) / 1e6;
    printf "round %d: unused cluster wipe %.0f bytes in %.3f s = %.1f MB/s; dd oflag=direct %d MiB in %.3f s = %.1f MB/s; ratio %.1f%%\n",
           r, b, s, ours, m, t1 - t0, dd, 100 * ours / dd }')
  echo "$line"
  ratios+=("$(sed 's/.*ratio \([0-9.]*\)%.*/\1/' <<<"$line")")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median ratio: %.1f%% of dd over %d rounds\n", v[int((NR + 1) / 2)], NR }'
