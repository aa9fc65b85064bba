#!/usr/bin/env python3
"""Checks both searches of tarnwick-fat against the planted markers of a benchmark volume.

usage: check-needles.py CLI IMAGE_DIR     (IMAGE_DIR holds fat32.img, fat.needles.tsv, fat.deleted.tsv)

Every marker "NEEDLE-nnnnnn" of a live file (manifest: path, offset in the file, marker) must be
found by the file search at its offset in its file, and by the cluster search in the cluster that
holds it at its offset there, as The Sleuth Kit (fls, istat) places the file's sectors. Markers of
deleted files are counted among the cluster hits when TSK still places them. Exit 0 when all hold.
"""
import re, subprocess, sys

cli, folder = sys.argv[1], sys.argv[2]
image = folder + "/fat32.img"

def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8", "surrogateescape")

needles = [l.rstrip("\n").split("\t") for l in open(folder + "/fat.needles.tsv", encoding="utf-8")]
trees, singles = [], set()
for l in open(folder + "/fat.deleted.tsv", encoding="utf-8"):
    kind, path = l.rstrip("\n").split("\t")[:2]
    (trees.append(path) if kind == "tree" else singles.add(path))
deleted = lambda p: p in singles or any(p.startswith(t + "/") for t in trees)
live = [n for n in needles if not deleted(n[0])]
print("markers: %d planted, %d in live files" % (len(needles), len(live)))

# File search: every live marker at its offset, nothing else.
found = set()
for line in run([cli, "--search", image, "--text", "NEEDLE-", "--case-sensitive", "--all-matches", "--files"]).splitlines():
    m = re.match(r"Found at hex offset ([0-9A-F]+) in C:\\(.*)$", line)
    if m:
        found.add((m.group(2).replace("\\", "/"), int(m.group(1), 16)))
want = {(p, int(o)) for p, o, _ in live}
problems = ["file search missed %s at %d" % w for w in sorted(want - found)]
problems += ["file search found an unplanted marker in %s at %d" % f for f in sorted(found - want)]
print("file search: %d of %d live markers found at their offsets" % (len(want & found), len(want)))

# Where TSK puts each marker: its file's sectors from istat.
fs = run(["fsstat", image])
sector = int(re.search(r"Sector Size: (\d+)", fs).group(1))
csize = int(re.search(r"Cluster Size: (\d+)", fs).group(1))
data = int(re.search(r"\* Data Area: (\d+)", fs).group(1))
inodes = {}
for line in run(["fls", "-r", "-p", image]).splitlines():
    m = re.match(r"r/r (\* )?(\d+):\t(.*)$", line)
    if m:
        inodes.setdefault(m.group(3), m.group(2))

def place(path, offset):
    inode = inodes.get(path)
    if inode is None:
        return None
    text = run(["istat", image, inode])
    sectors = [int(s) for s in " ".join(text.split("Sectors:")[1:]).split() if s.isdigit()] if "Sectors:" in text else []
    k = offset // sector
    if k >= len(sectors):
        return None
    s = sectors[k]
    cluster = (s - data) * sector // csize + 2
    return cluster, (s - data) * sector % csize + offset % sector

hits = set()
for line in run([cli, "--search", image, "--text", "NEEDLE-", "--case-sensitive", "--all-matches", "--clusters"]).splitlines():
    m = re.match(r"Found at hex offset ([0-9A-F]+) in cluster (\d+)", line)
    if m:
        hits.add((int(m.group(2)), int(m.group(1), 16)))
placed = 0
for p, o, _ in live:
    where = place(p, int(o))
    if where is None:
        problems.append("TSK cannot place %s" % p)
    elif where not in hits:
        problems.append("cluster search missed %s at %d (cluster %d, offset %d)" % (p, int(o), where[0], where[1]))
    else:
        placed += 1
gone = [n for n in needles if deleted(n[0])]
gonePlaced = sum(1 for p, o, _ in gone if (lambda w: w is not None and w in hits)(place(p, int(o))))
print("cluster search: %d of %d live markers in the cluster and at the offset istat gives; "
      "%d of %d markers of deleted files found where TSK places them; %d hits in all"
      % (placed, len(live), gonePlaced, len(gone), len(hits)))
if len(hits) < len(live):
    problems.append("fewer cluster hits than live markers")
for p in problems:
    print("PROBLEM:", p)
sys.exit(1 if problems else 0)
