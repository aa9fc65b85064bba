#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and runs one
# or all of them for a given number of seconds each.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 60 seconds, every target)
# Target names begin with their module (fat_, ntfs_); seeds live in MODULE/fuzz/seeds/TARGET and the
# inputs of fixed crashes in MODULE/fuzz/regressions/TARGET (ctest replays both in the ordinary build).
# Corpora are kept in build-fuzz/corpus/TARGET; crashes are written to build-fuzz/crashes/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}; shift || true
build="$here/build-fuzz"
if ! command -v clang++ >/dev/null; then echo "fuzz.sh: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTARNWICK_FUZZ=ON -DTARNWICK_GUI=OFF -DTARNWICK_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\([a-z0-9_]*_fuzzer\): .*/\1/p' | sort -u)
fi
ninja -C "$build" -j2 "${targets[@]}"
mkdir -p "$build/crashes"
for t in "${targets[@]}"; do
  bin=$(find "$build" -type f -name "$t" -perm -u+x | head -1)
  mkdir -p "$build/corpus/$t"
  seed="$here/${t%%_*}/fuzz/seeds/$t"   # fat_..._fuzzer -> fat/fuzz/seeds/fat_..._fuzzer
  regressions="$here/${t%%_*}/fuzz/regressions/$t"
  dirs=("$build/corpus/$t"); [ -d "$seed" ] && dirs+=("$seed"); [ -d "$regressions" ] && dirs+=("$regressions")
  echo "== $t for ${secs}s"
  "$bin" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "${dirs[@]}" 2>&1 \
    | grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' || true
done
