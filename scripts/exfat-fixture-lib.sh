# Shared start of the exFAT fixture scripts (sourced): the tools and rights they need, and the
# deterministic file contents they write.
#   exfat_preflight NAME OUTDIR TOOL...  fails with a clear message when a tool, root or /dev/fuse
#                                        is missing; sets LC_ALL and TZ; creates OUTDIR and sets
#                                        $out to its absolute path; $mnt is a new empty folder for
#                                        the mount and $dev (the loop device, when one is set up)
#                                        is empty
#   exfat_cleanup                        unmounts $mnt, detaches $dev, removes $mnt (for trap EXIT)
#   content NAME SIZE                    SIZE bytes of numbered lines that name their file

exfat_preflight() {
  local name=$1 dir=$2 t
  shift 2
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "$name: required tool '$t' is missing (exfatprogs/exfat-fuse/util-linux/python3)" >&2; exit 1; }
  done
  [ "$(id -u)" = 0 ] || { echo "$name: needs root (loop devices and a FUSE mount)" >&2; exit 1; }
  [ -e /dev/fuse ] || { echo "$name: /dev/fuse is missing: the exFAT driver cannot mount" >&2; exit 1; }
  export LC_ALL=C.UTF-8 TZ=UTC
  mkdir -p "$dir"
  out=$(cd "$dir" && pwd)
  mnt=$(mktemp -d)
  dev=
}

exfat_cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [ -n "$dev" ] && losetup -d "$dev" 2>/dev/null
  rmdir "$mnt"
}

content() { ( set +o pipefail; seq -f "$1 line %07g" 1 $(( $2 / 10 + 1 )) | head -c "$2" ); }
