#!/bin/sh
# Unpacks the Windows-made sample volumes kept beside the repository (../shared/real-images) into
# the build folder, for the tests that read them.
#   scripts/unzip-shared-images.sh ZIPDIR OUTDIR ZIP...
# A fresh clone has no ../shared: the step then reports itself skipped (exit 77) and the tests that
# need the volumes skip too, naming the folder; with TARNWICK_REQUIRE_SHARED=1 (CI) it fails.
set -eu
zipdir=$1 out=$2
shift 2
if [ ! -d "$zipdir" ]; then
  if [ "${TARNWICK_REQUIRE_SHARED:-0}" != 0 ]; then
    echo "unzip-shared-images.sh: the shared sample volumes folder $zipdir is absent (TARNWICK_REQUIRE_SHARED is set)" >&2
    exit 1
  fi
  echo "skipped: the shared sample volumes folder $zipdir is absent; the tests that read it skip"
  exit 77
fi
command -v unzip >/dev/null || { echo "unzip-shared-images.sh: unzip is missing (apt-get install unzip)" >&2; exit 1; }
mkdir -p "$out"
for zip in "$@"; do
  [ -f "$zipdir/$zip" ] || { echo "unzip-shared-images.sh: $zipdir/$zip is missing" >&2; exit 1; }
  unzip -o -q "$zipdir/$zip" -d "$out"
done
