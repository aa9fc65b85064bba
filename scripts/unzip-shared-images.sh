#!/bin/sh
# Unpacks the Windows-made sample volumes kept beside the repository (../shared/real-images) into
# the build folder, for the tests that read them.
#   scripts/unzip-shared-images.sh ZIPDIR OUTDIR ZIP...
# A fresh clone has no ../shared: the step then reports itself skipped (exit 77) and the tests that
# need the volumes skip too, naming the folder; with TARNWICK_REQUIRE_SHARED=1 (CI) it fails
# (scripts/tests/shared-data.sh).
set -eu
zipdir=$1 out=$2
shift 2
# Copies left by an earlier run with the folder present would let a test that forgets to skip
# pass here and fail on a fresh clone.
if [ "${TARNWICK_HIDE_SHARED:-0}" != 0 ] || [ ! -d "$zipdir" ]; then rm -rf "$out"; fi
. "$(dirname "$0")/tests/shared-data.sh"
shared_data_or_skip "$zipdir"
command -v unzip >/dev/null || { echo "unzip-shared-images.sh: unzip is missing (apt-get install unzip)" >&2; exit 1; }
mkdir -p "$out"
for zip in "$@"; do
  [ -f "$zipdir/$zip" ] || { echo "unzip-shared-images.sh: $zipdir/$zip is missing" >&2; exit 1; }
  unzip -o -q "$zipdir/$zip" -d "$out"
done
