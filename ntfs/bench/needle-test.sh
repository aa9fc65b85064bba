#!/usr/bin/env bash
# Test: both searches find the planted markers of a small NTFS volume built by the benchmark's own
# generator (12,000 files, about 10% deleted, with named streams, hard links, sparse and compressed
# files).   ntfs/bench/needle-test.sh CLI WORKDIR
set -euo pipefail
cli=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
bench=${TARNWICK_SHARED_BENCH:-$(cd "$here/../../.." && pwd)/shared/bench}
. "$here/../../scripts/tests/shared-data.sh"
shared_data_or_skip "$bench" gen_tree.py
for t in fls istat fsstat; do
  command -v "$t" >/dev/null || { echo "needle-test: The Sleuth Kit's $t is missing (install sleuthkit)" >&2; exit 1; }
done
if [ ! -f "$work/ntfs.img" ] || [ ! -f "$work/ntfs.needles.tsv" ]; then
  TARNWICK_SHARED_BENCH=$bench bash "$here/make-shared-bench-image.sh" "$work" 12000 600 512M >/dev/null
fi
before=$(md5sum "$work/ntfs.img" | cut -c1-32)
python3 "$here/check-needles.py" "$cli" "$work"
after=$(md5sum "$work/ntfs.img" | cut -c1-32)
[ "$before" = "$after" ] || { echo "needle-test: the searches changed the image" >&2; exit 1; }
