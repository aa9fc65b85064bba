#!/usr/bin/env bash
# Scaling benchmark: time and peak memory of --list on a volume of DEPTH nested directories and of
# --undelete of COUNT deleted files of one name, so that growth stays linear in the entries.
#   fat/bench/scale-bench.sh [BUILD_DIR] [IMAGE_DIR] [DEPTH] [COUNT]
# Runs it at two sizes: the figures of the full size should be about twice those of the half size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=${2:-/tmp/tarnwick-scale}
depth=${3:-60000}
count=${4:-8000}
program="$build/fat/tarnwick-fat"
[ -x "$program" ] || { echo "scale-bench: $program not built" >&2; exit 2; }
command -v mkfs.fat >/dev/null || { echo "scale-bench: mkfs.fat is missing (apt-get install dosfstools)" >&2; exit 2; }

measure() {  # LABEL COMMAND...: wall seconds, CPU seconds and peak resident memory of COMMAND
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
label, cmd = sys.argv[1], sys.argv[2:]
start = time.monotonic()
rc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
wall = time.monotonic() - start
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{label:<44} {wall:8.2f} s wall {ru.ru_utime + ru.ru_stime:8.2f} s CPU {ru.ru_maxrss / 1024:9.1f} MB peak  exit {rc}")
PY
}

for scale in 2 1; do
  d=$((depth / scale)); c=$((count / scale))
  sub="$dir/$d-$c"
  [ -f "$sub/deep.img" ] && [ -f "$sub/thumbs.img" ] || python3 "$here/make-scale-images.py" "$sub" "$d" "$c" 2>/dev/null
  rm -rf "$sub/out"
  measure "--list, $d nested directories" "$program" --list "$sub/deep.img"
  measure "--undelete, $c deleted files of one name" "$program" --undelete "$sub/thumbs.img" --out "$sub/out"
  echo "  recovered: $(ls "$sub/out" | wc -l) files"
done
