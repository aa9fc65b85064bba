#!/usr/bin/env bash
# Sets up, builds and runs every test. Some tests mount images with FUSE (ntfs-3g) and so need root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" "$@"
export TZ=UTC QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build" --output-on-failure -j 2
