# What the NTFS fixture scripts share (sourced, not run): the tools they need, a mount point that is
# let go of on exit, seeded bytes, and a new volume made by mkntfs and mounted with ntfs-3g.

# ntfs_fixture_start SCRIPT OUTDIR: checks the tools and root, makes OUTDIR, sets $out (absolute) and
# $mnt (an empty folder, unmounted and removed when the script ends).
ntfs_fixture_start() {
  local me=$1
  for tool in mkntfs ntfs-3g python3 mountpoint; do
    command -v "$tool" >/dev/null || { echo "$me: $tool is missing (apt-get install ntfs-3g python3)" >&2; exit 1; }
  done
  [ "$(id -u)" = 0 ] || { echo "$me: needs root for the ntfs-3g FUSE mount" >&2; exit 1; }
  mkdir -p "$2"
  out=$(cd "$2" && pwd)
  mnt=$(mktemp -d "/tmp/tw-${me%.sh}.XXXXXX")
  trap ntfs_fixture_cleanup EXIT
}
ntfs_fixture_cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || umount -l "$mnt"; fi
  rmdir "$mnt" 2>/dev/null || true
}

# gen SIZE SEED > file: deterministic bytes
gen() { python3 -c "import random,sys; sys.stdout.buffer.write(random.Random($2).randbytes($1))"; }

new_image() {  # new_image NAME SIZE CLUSTER: OUTDIR/NAME.tmp made and mounted at $mnt
  rm -f "$out/$1.tmp"
  truncate -s "$2" "$out/$1.tmp"
  mkntfs -F -Q -q -c "$3" -s 512 -L "$1" "$out/$1.tmp" >/dev/null 2>&1
  ntfs-3g -o streams_interface=windows "$out/$1.tmp" "$mnt"
}
