#!/usr/bin/env bash
# Builds the small NTFS volume of the structure slack wipe tests with mkntfs and an ntfs-3g FUSE
# mount (needs root).
#   scripts/make-ntfs-slack-fixtures.sh OUTDIR
# OUTDIR/slack.img  4 KiB clusters: a folder "crowd" with enough long names for index blocks of its
#            own and a folder "few" held in its index root, live files in both and at the root;
#            files named "vanish-..." created and deleted in each of them, so that their names stay
#            behind in index node slack and in records not in use; a folder "drop" whose entries
#            were mostly deleted again, so that index nodes it no longer uses keep their names.
# OUTDIR/fragidx.img  1 KiB clusters, filled with one-cluster files of which every other one was
#            deleted, then a folder "grown" given hundreds of long names: its index lies in many
#            runs and some of its 4 KiB index nodes begin in one run and end in the next; files
#            named "vanish-grown-..." among them were deleted, so their names stay in node slack.
set -euo pipefail
out=${1:?usage: make-ntfs-slack-fixtures.sh OUTDIR}
. "$(dirname "$0")/ntfs-fixture-lib.sh"
ntfs_fixture_start make-ntfs-slack-fixtures.sh "$out"

new_image slack 8M 4096
mkdir "$mnt/crowd" "$mnt/few"
for i in $(seq -w 1 60); do
  printf 'crowd keep %s\n' "$i" > "$mnt/crowd/keeper-with-a-long-name-number-$i.txt"
done
gen 9000 71 > "$mnt/crowd/data.bin"
printf 'few keep\n' > "$mnt/few/little.txt"
printf 'root keep\n' > "$mnt/rootkeep.txt"
for i in $(seq -w 1 6); do
  printf 'vanish %s\n' "$i" > "$mnt/crowd/vanish-crowd-$i.txt"
  gen 5000 "7$i" > "$mnt/crowd/vanish-crowd-data-$i.bin"
done
printf 'vanish few\n' > "$mnt/few/vanish-few.txt"
printf 'vanish root\n' > "$mnt/vanish-root.txt"
mkdir "$mnt/drop"
for i in $(seq -w 1 80); do printf 'drop %s\n' "$i" > "$mnt/drop/dropped-entry-with-a-long-name-$i.txt"; done
sync
rm "$mnt"/drop/dropped-entry-with-a-long-name-[0-6]*.txt
rm "$mnt"/crowd/vanish-* "$mnt/few/vanish-few.txt" "$mnt/vanish-root.txt"
sync
umount "$mnt"
for _ in $(seq 50); do fuser -s "$out/slack.tmp" 2>/dev/null || break; sleep 0.1; done
mv "$out/slack.tmp" "$out/slack.img"

new_image fragidx 4M 1024
mkdir "$mnt/filler" "$mnt/grown"
python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
made = 0
while True:
    try:
        with open(f"{mnt}/filler/f{made}", "wb") as f:
            f.write(b"\0" * 1000)
    except OSError:
        if os.path.exists(f"{mnt}/filler/f{made}"):
            os.remove(f"{mnt}/filler/f{made}")
        break
    made += 1
os.sync()
for j in range(0, made, 2):
    os.remove(f"{mnt}/filler/f{j}")
os.sync()
for k in range(1, 601):
    with open(f"{mnt}/grown/a-long-file-name-to-grow-the-index-{k:04}.txt", "w") as f:
        f.write(f"grown {k}\n")
    if k % 50 == 0:
        with open(f"{mnt}/grown/vanish-grown-{k:04}.txt", "w") as f:
            f.write(f"vanish {k}\n")
os.sync()
for k in range(50, 601, 50):
    os.remove(f"{mnt}/grown/vanish-grown-{k:04}.txt")
PY
sync
umount "$mnt"
for _ in $(seq 50); do fuser -s "$out/fragidx.tmp" 2>/dev/null || break; sleep 0.1; done
mv "$out/fragidx.tmp" "$out/fragidx.img"
