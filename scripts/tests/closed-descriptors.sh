#!/usr/bin/env bash
# Both programs started with standard output and/or standard error closed must leave the volume
# they read untouched: a closed descriptor must never be taken by the volume and receive the
# listing or an error text. Checked on image copies and, as root, on loop devices.
# Usage: closed-descriptors.sh TARNWICK_FAT TARNWICK_NTFS FAT_IMAGE NTFS_IMAGE
set -uo pipefail
fat=$1 ntfs=$2 fatImage=$3 ntfsImage=$4
for f in "$fat" "$ntfs" "$fatImage" "$ntfsImage"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 1; }
done
work=$(mktemp -d)
loops=()
cleanup() {
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

# check NAME HASHED COMMAND...: runs COMMAND (with its redirections) and compares the hash of
# HASHED (the volume as the program sees it: the image, or the loop device itself, whose cache
# need not have reached the backing file yet) before and after.
check() {
  local name=$1 hashed=$2; shift 2
  local before after
  sync
  before=$(sha256sum "$hashed" | cut -d' ' -f1)
  bash -c "$*"
  sync
  after=$(sha256sum "$hashed" | cut -d' ' -f1)
  if [ "$before" != "$after" ]; then
    echo "FAIL: $name changed the volume" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

cp "$fatImage" "$work/fat.img"
cp "$ntfsImage" "$work/ntfs.img"
targets=("$work/fat.img|$work/ntfs.img|image")
if [ "$(id -u)" = 0 ]; then
  command -v losetup >/dev/null || { echo "losetup is missing (util-linux)" >&2; exit 1; }
  # Copies of their own, so that a fault found on the images cannot hide one on the devices.
  cp "$fatImage" "$work/fat-loop.img"
  cp "$ntfsImage" "$work/ntfs-loop.img"
  lf=$(losetup -f --show "$work/fat-loop.img") && loops+=("$lf")
  ln=$(losetup -f --show "$work/ntfs-loop.img") && loops+=("$ln")
  [ -n "${lf:-}" ] && [ -n "${ln:-}" ] || { echo "could not attach loop devices" >&2; exit 1; }
  targets+=("$lf|$ln|loop device")
else
  echo "not root: loop devices skipped"
fi

for t in "${targets[@]}"; do
  IFS='|' read -r f n kind <<<"$t"
  check "fat --list >&- ($kind)" "$f" "'$fat' --list '$f' >&-"
  check "fat --list 2>&- ($kind)" "$f" "'$fat' --list '$f' 2>&-"
  check "fat --list >&- 2>&- ($kind)" "$f" "'$fat' --list '$f' >&- 2>&-"
  check "fat --list of NTFS 2>&- ($kind)" "$n" "'$fat' --list '$n' 2>&- >/dev/null"
  check "ntfs --list >&- ($kind)" "$n" "'$ntfs' --list '$n' >&-"
  check "ntfs --list >&- 2>&- ($kind)" "$n" "'$ntfs' --list '$n' >&- 2>&-"
  check "ntfs --list of FAT 2>&- ($kind)" "$f" "'$ntfs' --list '$f' 2>&- >/dev/null"
  check "fat --list <&- >&- 2>&- ($kind)" "$f" "'$fat' --list '$f' <&- >&- 2>&-"
done
[ "$failures" = 0 ] || { echo "$failures case(s) changed a volume" >&2; exit 1; }
