#!/usr/bin/env bash
# Builds the NTFS benchmark image outside the repository: 200,000+ files in nested directories written
# through ntfs-3g, then about 10% of them deleted (single files and two whole subtrees).
#   make_bench_image.sh [DIR]   (default /tmp/perf-ntfs; needs root for the FUSE mount)
# Deterministic: fixed seeds give the same tree, sizes and deletions.
set -euo pipefail
dir=${1:-/tmp/perf-ntfs}
for t in mkntfs ntfs-3g python3; do
  command -v "$t" >/dev/null || { echo "make_bench_image.sh: $t is missing" >&2; exit 1; }
done
mkdir -p "$dir"
img="$dir/ntfs.img"; mnt="$dir/mnt"
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT
rm -f "$img.tmp"; truncate -s 6G "$img.tmp"
mkntfs -F -Q -c 4096 -s 512 -L BENCH "$img.tmp" >/dev/null
ntfs-3g -o big_writes "$img.tmp" "$mnt"
python3 - "$mnt" <<'PY'
import os, random, shutil, sys
root = sys.argv[1]
rng = random.Random(7)
pool = random.Random(8).randbytes(1 << 20)
dirs = [""]
depth = {"": 0}
while len(dirs) < 4000:
    # Mostly below recent directories (deep trees), sometimes anywhere (so the walk never runs out of
    # parents shallower than the cap).
    parent = rng.choice(dirs[-200:]) if rng.random() < 0.7 else rng.choice(dirs)
    if depth[parent] >= 8:
        continue
    d = (parent + "/" if parent else "") + "dir_%05d_%s" % (len(dirs), rng.choice("abcdefgh"))
    os.mkdir(os.path.join(root, d))
    dirs.append(d); depth[d] = depth[parent] + 1
files = []
for i in range(205000):
    d = rng.choice(dirs)
    r = rng.random()
    size = rng.randint(0, 700) if r < 0.6 else rng.randint(1024, 16384) if r < 0.96 else rng.randint(16384, 200000)
    p = os.path.join(root, d, "file_%06d.%s" % (i, rng.choice(["txt", "dat", "jpg", "log", "bin"])))
    off = rng.randint(0, len(pool) - size - 1)
    with open(p, "wb") as f:
        f.write(pool[off:off + size])
    files.append(p)
# About 10%: two subtrees plus single files.
gone = set()
for d in (dirs[50], dirs[1500]):
    full = os.path.join(root, d)
    if os.path.isdir(full):
        for base, _, names in os.walk(full):
            gone.update(os.path.join(base, n) for n in names)
        shutil.rmtree(full)
for p in rng.sample(files, 20000):
    if p not in gone and os.path.exists(p):
        os.unlink(p); gone.add(p)
print("files written:", len(files), "deleted:", len(gone))
PY
umount "$mnt"
mv "$img.tmp" "$img"
echo "make_bench_image.sh: $img ready"
