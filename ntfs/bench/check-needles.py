#!/usr/bin/env python3
"""Checks both searches of tarnwick-ntfs against the planted markers of a benchmark volume.

usage: check-needles.py CLI IMAGE_DIR [SAMPLE]
       (IMAGE_DIR holds ntfs.img, ntfs.needles.tsv, ntfs.deleted.tsv, ntfs.extras.tsv)

Every marker "NEEDLE-nnnnnn" of a live file (manifest: path, offset in the file, marker) must be
found by the file search at its offset in the file, under its own path and under every live hard
link to it, and nowhere else. The cluster search of the whole volume must
find SAMPLE of them (default: all) in the cluster and at the offset The Sleuth Kit gives (fls for
the record, istat for the data runs). Markers of deleted files are counted among the cluster hits
when TSK still places them. Exit 0 when all hold.
"""
import random, re, subprocess, sys

cli, folder = sys.argv[1], sys.argv[2]
sample = int(sys.argv[3]) if len(sys.argv) > 3 else 0
image = folder + "/ntfs.img"


def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8", "surrogateescape")


def rows(name):
    return [l.rstrip("\n").split("\t") for l in open(folder + "/" + name, encoding="utf-8") if l.strip()]


needles = rows("ntfs.needles.tsv")
trees, singles = [], set()
for r in rows("ntfs.deleted.tsv"):
    (trees.append(r[1]) if r[0] == "tree" else singles.add(r[1]))
deleted = lambda p: p in singles or any(p.startswith(t + "/") for t in trees)
in_deleted_tree = lambda p: any(p.startswith(t + "/") for t in trees)
# Hard links were made before the deletions: a link outside the deleted trees keeps the data live.
links = {}
for r in rows("ntfs.extras.tsv"):
    if r[0] == "hardlink" and not in_deleted_tree(r[1]):
        links.setdefault(r[2], []).append(r[1])

want = set()      # (path, offset) the file search must report
live = []         # (a live path of the data, offset)
gone = []         # markers whose data no live name reaches
for path, offset, _ in needles:
    names = ([] if deleted(path) else [path]) + links.get(path, [])
    want.update((n, int(offset)) for n in names)
    (live.append((names[0], int(offset))) if names else gone.append((path, int(offset))))
print("markers: %d planted, %d in live files (%d names with hard links)" % (len(needles), len(live), len(want)))

# File search: every live marker at its offset in the unnamed data stream, nothing else.
found = set()
out = run([cli, "--search", image, "--text", "NEEDLE-", "--case-sensitive", "--all-matches", "--files"])
for line in out.splitlines():
    m = re.match(r"Found at hex offset ([0-9A-F]{10}) in [A-Z]:\\(.*):(\d+)$", line)
    if m:
        found.add((m.group(2).replace("\\", "/"), int(m.group(1), 16)))
problems = ["file search missed %s at %d" % w for w in sorted(want - found)]
problems += ["file search found an unplanted marker in %s at %d" % f for f in sorted(found - want)]
if not re.search(r"^Files searched: \d+$", out, re.M):
    problems.append("file search printed no summary")
print("file search: %d of %d markers found at their offsets" % (len(want & found), len(want)))

# Where TSK puts a marker: the record from fls, the clusters of its unnamed $DATA from istat.
fs = run(["fsstat", image])
csize = int(re.search(r"Cluster Size: (\d+)", fs).group(1))
records = {}
for line in run(["fls", "-r", "-p", image]).splitlines():
    m = re.match(r"[-r]/r (\* )?(\d+)-128-\d+:\t(.*)$", line)
    if m and m.group(3) not in records:
        records[m.group(3)] = m.group(2)


def place(path, offset):
    record = records.get(path)
    if record is None:
        return None
    clusters, taking = [], False
    for line in run(["istat", image, record]).splitlines():
        if line.startswith("Type: "):
            taking = line.startswith("Type: $DATA") and "Name: N/A" in line and "Non-Resident" in line
        elif taking:
            clusters += [int(c) for c in line.split()]
    k = offset // csize
    return (clusters[k], offset % csize) if k < len(clusters) else None


hits = set()
out = run([cli, "--search", image, "--text", "NEEDLE-", "--case-sensitive", "--all-matches", "--clusters"])
for line in out.splitlines():
    m = re.match(r"Found at hex offset ([0-9A-F]{4}) in cluster (\d+)", line)
    if m:
        hits.add((int(m.group(2)), int(m.group(1), 16)))
if not re.search(r"^Clusters searched: \d+$", out, re.M):
    problems.append("cluster search printed no summary")
checked = live if not sample or sample >= len(live) else random.Random(13).sample(live, sample)
placed = 0
for p, o in checked:
    where = place(p, o)
    if where is None:
        problems.append("TSK cannot place %s at %d" % (p, o))
    elif where not in hits:
        problems.append("cluster search missed %s at %d (cluster %d, offset %d)" % (p, o, where[0], where[1]))
    else:
        placed += 1
gonePlaced = sum(1 for p, o in gone if (lambda w: w is not None and w in hits)(place(p, o)))
print("cluster search: %d of %d live markers checked in the cluster and at the offset istat gives; "
      "%d of %d markers of deleted files found where TSK places them; %d hits in all"
      % (placed, len(checked), gonePlaced, len(gone), len(hits)))
if len(hits) < len(live):
    problems.append("fewer cluster hits than live markers")
for p in problems:
    print("PROBLEM:", p)
sys.exit(1 if problems else 0)
