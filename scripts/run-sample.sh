#!/usr/bin/env bash
# Sets up, builds and makes the built-in sample FAT volume, then opens the FAT module on it. Without a
# display it says so, lists the volume and recovers its deleted files with the command line instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
sample="$here/build/sample"
mkdir -p "$sample"
img=$(bash "$here/scripts/make-fat-sample.sh" "$sample")
fat="$here/build/fat/tarnwick-fat"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the FAT module on $img (drive C:)"
  exec "$fat" "$img"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): showing the command-line results instead."
echo
echo "== tarnwick-fat --list $img   (every file and directory, deleted ones included)"
"$fat" --list "$img"
echo
rm -rf "$sample/recovered"
echo "== tarnwick-fat --undelete $img --out $sample/recovered   (every deleted file; the volume is not changed)"
"$fat" --undelete "$img" --out "$sample/recovered"
