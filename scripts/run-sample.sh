#!/usr/bin/env bash
# Sets up, builds, makes the built-in sample volumes and runs the programs on them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
sample="$here/build/sample"
mkdir -p "$sample"
bash "$here/scripts/make-fat-sample.sh" "$sample" >/dev/null
echo "== tarnwick-fat --list $sample/sample-fat.img (every file and directory, deleted ones included)"
"$here/build/fat/tarnwick-fat" --list "$sample/sample-fat.img"
