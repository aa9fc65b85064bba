#!/usr/bin/env bash
# Builds both programs with AddressSanitizer and UndefinedBehaviorSanitizer (engines and command
# lines only, into build-asan) and runs the end-to-end mutation test over the fixture and real
# images for SECONDS seconds (default 1200): the reading commands, the dry runs and the writing
# commands for real, each on its own copy of the mutant and checked with The Sleuth Kit. Needs the
# fixture images of a normal test run in ./build (scripts/test.sh makes them).
# Usage: scripts/mutate.sh [SECONDS] [SEED]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1200}
seed=${2:-$RANDOM}
cmake -S "$here" -B "$here/build-asan" -G Ninja $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) -DTARNWICK_SANITIZE=ON -DTARNWICK_GUI=OFF -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$here/build-asan" -j "${JOBS:-$(nproc)}" --target tarnwick-fat tarnwick-ntfs
images=()
for f in "$here"/build/fixtures/fat/fat12.img "$here"/build/fixtures/fat/fat16.img \
         "$here"/build/fixtures/ntfs/ntfs-small.img "$here"/build/fixtures/ntfs/ntfs-main.img \
         "$here"/build/fixtures/ntfs/confine-4k.img "$here"/build/fixtures/ntfs/confine-512.img \
         "$here"/build/fixtures/real-images/*/*.dd "$here"/build/ntfs/tests/real-images/*/*.dd; do
  [ -f "$f" ] && images+=("$f")
done
[ ${#images[@]} -gt 0 ] || { echo "mutate.sh: no images in build/fixtures (run scripts/test.sh first)" >&2; exit 2; }
echo "mutate.sh: seed $seed, ${#images[@]} images, $seconds s"
exec python3 "$here/scripts/mutate.py" --fat "$here/build-asan/fat/tarnwick-fat" \
  --ntfs "$here/build-asan/ntfs/tarnwick-ntfs" --seconds "$seconds" --seed "$seed" --timeout 120 \
  --keep "$here/build-asan/broken-mutants" "${images[@]}"
