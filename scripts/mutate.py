#!/usr/bin/env python3
"""End-to-end mutation testing of both programs.

Each mutant is a copy of a FAT or NTFS image with a few bytes changed where the programs look:
the boot sector, the FATs, directory entries, MFT records (with their fixups kept valid, so the
change reaches the parser), data runs and attribute lists. Both programs are run on it as a
user's script would run them: --list and --undelete always; with --commands all (the default) also
--stats, --search (file and cluster searches, text and hex, a pattern the volume holds and one it
does not, --all-matches, NTFS --all-attributes and --slack, FAT --advance) and the --dry-run of
every writing command, with paths taken from --list; with --commands all or write the writing
commands also run for real (--yes), each on its own copy of the mutant. Every run must hold:

  - no sanitizer report, no signal, an end within the time limit, memory bounded (--max-rss-mb);
  - the image unchanged (its hash before and after);
  - files created only inside --out, and only regular files;
  - every size printed for a recovered file equal to that file's size;
  - a search's output in its documented form: the "Searching for:" line, every "Found at" line
    parseable, the summary's match count equal to those lines, nothing else;
  - no negative number in the statistics or a dry run's lines;
  - a real write (--wipe-unused, --wipe-slack, --purge, FAT --wipe-files, NTFS --wipe-deleted) changes
    only bytes that The Sleuth Kit, reading the mutant before the command, gives the command: for the
    unused wipe the clusters blkls lists as unallocated inside the range asked for, for the slack the
    file's last cluster (istat), for a purge the directory's sectors (FAT) or the record inside $MFT's
    runs (NTFS), for a file wipe the file's clusters, its directory and the FATs, for a deleted file
    wipe its clusters that blkls lists as unallocated; and every live file but the target that icat
    could read before reads the same after.

Usage: mutate.py --fat BIN --ntfs BIN [--seconds N | --count N] [--seed S] [--commands basic|all|write] IMAGE...
Images ending in .img/.dd are taken as they are; the kind (FAT or NTFS) is read from the boot
sector. Exit 0 when no run broke a rule, 1 otherwise (the broken mutants are kept in --keep).
The counts of runs per command are printed at the end.
"""
import argparse
import bisect
import hashlib
import os
import random
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SANITIZER = re.compile(rb"(ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer)")
RECOVERED = re.compile(r"^(recovered|partial): .* -> (.*) \((\d+)(?: of \d+)? bytes")
INTERESTING = [0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]


def kind_of(data):
    if data[3:11] == b"NTFS    ":
        return "ntfs"
    if data[0] in (0xEB, 0xE9) and struct.unpack_from("<H", data, 11)[0] in (512, 1024, 2048, 4096):
        return "fat"
    return None


# ---- Regions worth mutating ------------------------------------------------------------------------

def fat_regions(data):
    bps, spc, reserved, fats, root_entries, total16, _, spf16 = struct.unpack_from("<HBHBHHBH", data, 11)
    spf = spf16 or struct.unpack_from("<I", data, 36)[0]
    regions = [("boot", 0, 512)]
    fat_start = reserved * bps
    fat_len = min(spf * bps, len(data) - fat_start)
    if fat_len > 0:
        regions.append(("fat", fat_start, min(fat_len, 1 << 20)))
    root = fat_start + fats * spf * bps
    if root_entries:
        regions.append(("root", root, root_entries * 32))
        data_start = root + root_entries * 32
    else:
        data_start = root
    # Directory entries: any 32-byte slot in the data area whose attribute byte marks a directory
    # or a long-name slot, and slots that look like short names, found by a cheap scan.
    slots = []
    for off in range(data_start, min(len(data), data_start + (8 << 20)), 32):
        a = data[off + 11] if off + 11 < len(data) else 0
        first = data[off]
        if first in (0, 0xF6):
            continue
        if a == 0x0F or (a & 0x10 and first != 0xE5) or (first == 0xE5 and a in (0x20, 0x10, 0x0F)):
            slots.append(off)
    for off in slots[:4000]:
        regions.append(("dirslot", off, 32))
    return regions


def ntfs_geometry(data):
    bps = struct.unpack_from("<H", data, 11)[0]
    spc = data[13]
    spc = spc if spc <= 0x80 else 1 << (256 - spc)
    cluster = bps * spc
    mft_lcn = struct.unpack_from("<q", data, 48)[0]
    cpr = struct.unpack_from("<b", data, 64)[0]
    record = cpr * cluster if cpr > 0 else 1 << (-cpr)
    return bps, cluster, mft_lcn * cluster, record


def ntfs_regions(data):
    bps, cluster, mft, record = ntfs_geometry(data)
    regions = [("boot", 0, 512)]
    if not (0 < mft < len(data) and 256 <= record <= 65536):
        return regions
    n = 0
    off = mft
    while off + record <= len(data) and n < 2048:
        if data[off:off + 4] == b"FILE":
            regions.append(("record", off, record))
        off += record
        n += 1
    return regions


def undo_fixups(rec, sector):
    usa, count = struct.unpack_from("<HH", rec, 4)
    if usa + 2 * count > len(rec) or count * sector < len(rec):
        return False
    for i in range(1, count):
        rec[i * sector - 2:i * sector] = rec[usa + 2 * i:usa + 2 * i + 2]
    return True


def redo_fixups(rec, sector):
    usa, count = struct.unpack_from("<HH", rec, 4)
    for i in range(1, count):
        rec[usa + 2 * i:usa + 2 * i + 2] = rec[i * sector - 2:i * sector]
        rec[i * sector - 2:i * sector] = rec[usa:usa + 2]


def attributes(rec):
    """(offset, type, length, non_resident) of each attribute of a record without fixups."""
    out = []
    p = struct.unpack_from("<H", rec, 20)[0]
    while p + 16 <= len(rec):
        t, length = struct.unpack_from("<II", rec, p)
        if t == 0xFFFFFFFF or length < 16 or p + length > len(rec):
            break
        out.append((p, t, length, rec[p + 8]))
        p += length
    return out


# ---- Mutations ---------------------------------------------------------------------------------------

def mutate_bytes(buf, start, length, rng):
    """Changes a field in buf[start:start+length]; returns a description."""
    if length <= 0:
        return "nothing"
    op = rng.randrange(5)
    off = start + rng.randrange(length)
    if op == 0:
        buf[off] = rng.randrange(256)
        return "byte %#x" % off
    if op == 1:
        buf[off] ^= 1 << rng.randrange(8)
        return "bit %#x" % off
    if op == 2 and off + 2 <= start + length:
        struct.pack_into("<H", buf, off, rng.choice(INTERESTING) & 0xFFFF)
        return "word %#x" % off
    if op == 3 and off + 4 <= start + length:
        struct.pack_into("<I", buf, off, rng.choice(INTERESTING) & 0xFFFFFFFF)
        return "dword %#x" % off
    n = min(rng.randrange(1, 64), start + length - off)
    src = start + rng.randrange(length)
    chunk = bytes(buf[src:src + n])
    buf[off:off + len(chunk)] = chunk
    return "copy %#x" % off


def mutate_record(buf, off, size, bps, rng):
    """Mutates one MFT record with its fixups undone and redone, aiming at headers, runs and lists."""
    rec = bytearray(buf[off:off + size])
    if not undo_fixups(rec, bps):
        return mutate_bytes(buf, off, size, rng)
    attrs = attributes(rec)
    choice = rng.randrange(6)
    if choice == 0 or not attrs:
        what = "header " + mutate_bytes(rec, 0, 56, rng)
    else:
        p, t, length, nonres = rng.choice(attrs)
        if nonres and choice in (1, 2):
            pairs = struct.unpack_from("<H", rec, p + 32)[0]
            if pairs < length:
                what = "runs of %#x " % t + mutate_bytes(rec, p + pairs, length - pairs, rng)
            else:
                what = "attr %#x " % t + mutate_bytes(rec, p, length, rng)
        elif t == 0x20 and not nonres:
            voff = struct.unpack_from("<H", rec, p + 20)[0]
            what = "attribute list " + mutate_bytes(rec, p + voff, max(length - voff, 1), rng)
        elif choice == 3:
            what = "attr header %#x " % t + mutate_bytes(rec, p, min(length, 72), rng)
        else:
            what = "attr %#x " % t + mutate_bytes(rec, p, length, rng)
    redo_fixups(rec, bps)
    buf[off:off + size] = rec
    return what


def make_mutant(data, kind, rng):
    buf = bytearray(data)
    descriptions = []
    for _ in range(rng.choice((1, 1, 2, 3))):
        if kind == "fat":
            regions = fat_regions(data)
            name, start, length = rng.choice(regions)
            descriptions.append(name + " " + mutate_bytes(buf, start, length, rng))
        else:
            bps = struct.unpack_from("<H", data, 11)[0] or 512
            regions = ntfs_regions(data)
            name, start, length = rng.choice(regions)
            if name == "record":
                descriptions.append("record %d " % ((start - regions[1][1]) // length) + mutate_record(buf, start, length, bps, rng))
            else:
                descriptions.append(name + " " + mutate_bytes(buf, start, length, rng))
    return bytes(buf), "; ".join(descriptions)


# ---- Running and checking --------------------------------------------------------------------------

def digest(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


FOUND_FILE = {"fat": re.compile(r"^Found at hex offset [0-9A-F]{8,} in [A-Z]:\\.*$"),
              "ntfs": re.compile(r"^Found at hex offset [0-9A-F]{10,} in [A-Z]:\\.*:\d+$")}
FOUND_CLUSTER = re.compile(r"^Found at hex offset [0-9A-F]{4,} in cluster \d+( and into start of cluster \d+)?$")
SUMMARY = re.compile(r"^(Files searched|Clusters searched|Matches found|Deleted items skipped|Erased items skipped|"
                     r"Directory entries skipped|Volume labels skipped): (\d+)$")
OTHER_SEARCH_LINES = ("Search aborted", "Search limit of 30000 matches has been reached.")
NEGATIVE = re.compile(r"(^|[\s(:])-\d")


def search_form(kind, text):
    """Broken rules of a search's standard output."""
    lines = text.splitlines()
    if not lines:
        return []
    problems = []
    if not lines[0].startswith('Searching for: "'):
        problems.append("search output does not begin with its Searching for: line")
    found = 0
    counted = None
    for line in lines[1:]:
        if line.startswith("Found"):
            if not (FOUND_FILE[kind].match(line) or FOUND_CLUSTER.match(line)):
                problems.append("unparseable line: " + line[:200])
            found += 1
            continue
        m = SUMMARY.match(line)
        if m:
            if m.group(1) == "Matches found":
                counted = int(m.group(2))
            continue
        if line not in OTHER_SEARCH_LINES:
            problems.append("line not of the search's form: " + line[:200])
    if counted is not None and counted != found:
        problems.append("Matches found: %d, but %d Found at lines" % (counted, found))
    return problems[:5]


def children_max_rss_mb():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0


def check_run(program, args, image, sandbox, timeout, kind=None, command="", max_rss_mb=0, writes=False):
    """Runs one command in `sandbox`; returns a list of broken rules. Only a run that `writes` may
    change the image (what it changed is checked by the caller)."""
    problems = []
    before = None if writes else digest(image)
    env = dict(os.environ, HOME=sandbox, TMPDIR=sandbox, XDG_CONFIG_HOME=os.path.join(sandbox, ".config"),
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1",
               QT_QPA_PLATFORM="offscreen")
    rss_before = children_max_rss_mb()
    try:
        p = subprocess.run([program] + args, cwd=sandbox, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return ["timeout after %d s" % timeout]
    # The largest child so far: a run that pushed it past the bound is the one that used the memory.
    rss = children_max_rss_mb()
    if max_rss_mb and rss > max_rss_mb and rss > rss_before:
        problems.append("memory: %.0f MiB at most, more than %d MiB" % (rss, max_rss_mb))
    if p.returncode < 0:
        problems.append("signal %d" % -p.returncode)
    if SANITIZER.search(p.stderr) or SANITIZER.search(p.stdout):
        problems.append("sanitizer report: " + p.stderr.decode("utf-8", "replace")[-2000:])
    if p.returncode not in (0, 1, 2, 3) and p.returncode >= 0:
        problems.append("exit status %d" % p.returncode)
    if before is not None and digest(image) != before:
        problems.append("the image changed")
    out = os.path.join(sandbox, "out")
    if p.returncode == 2 and os.path.exists(out):
        problems.append("--out was made for a volume that did not load")
    # Nothing but the output folder (and the settings folder the program may make) in the sandbox.
    for entry in os.listdir(sandbox):
        if entry not in ("out", ".config"):
            problems.append("created outside --out: " + entry)
    if os.path.isdir(out):
        for root, dirs, files in os.walk(out):
            for name in dirs + files:
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    problems.append("not a regular file in --out: " + path)
                if os.path.dirname(path) != out:
                    problems.append("outside the --out folder itself: " + path)
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        m = RECOVERED.match(line)
        if not m:
            continue
        target, size = m.group(2), int(m.group(3))
        real = os.path.realpath(os.path.join(sandbox, target))
        if not real.startswith(os.path.realpath(out) + os.sep):
            problems.append("printed target outside --out: " + target)
        elif not os.path.isfile(real):
            problems.append("printed target missing: " + target)
        elif os.path.getsize(real) != size:
            problems.append("printed size %d but the file holds %d: %s" % (size, os.path.getsize(real), target))
    stdout = p.stdout.decode("utf-8", "replace")
    if command == "--search" and kind and p.returncode in (0, 3):
        problems += search_form(kind, stdout)
    if command == "--stats" or "--dry-run" in args:
        for line in stdout.splitlines():
            if NEGATIVE.search(line):
                problems.append("negative number: " + line[:200])
                break
    return problems


# ---- The commands run on a mutant ------------------------------------------------------------------

def parse_list(text, kind):
    """(live files, deleted files) as C:\\path names from a --list export."""
    live, deleted = [], []
    for line in text.splitlines()[1:]:
        fields = [f.replace('""', '"') for f in re.findall(r'"((?:[^"]|"")*)"', line)]
        if len(fields) < 12 or not fields[0].startswith("C:"):
            continue
        if kind == "ntfs" and (fields[3] == "<dir>" or fields[1].startswith("$")):
            continue
        if kind == "fat" and ("d" in fields[9] or "v" in fields[9]):
            continue  # a directory or the volume label
        (deleted if fields[2] == "x" else live).append(fields[0] + fields[1])
    return live, deleted


def present_patterns(data, kind):
    """A text and a hex pattern that the original volume holds."""
    start = len(data) // 4
    if kind == "fat":
        # The data area: behind the reserved sectors, the FATs and the FAT12/16 root folder.
        bps, _, reserved, fats, root_entries, _, _, spf16 = struct.unpack_from("<HBHBHHBH", data, 11)
        start = (reserved + fats * (spf16 or struct.unpack_from("<I", data, 36)[0])) * bps + root_entries * 32
    m = re.search(rb"[A-Za-z]{6}", data[start:]) or re.search(rb"[A-Za-z]{6}", data)
    text = "FILE" if kind == "ntfs" or not m else m.group(0)[:4].decode()
    # Three different bytes, none of them zero, from there on.
    at = next((i for i in range(start, len(data) - 3, 509) if len(set(data[i:i + 3]) - {0}) == 3), 0)
    return text, " ".join("%02X" % b for b in data[at:at + 3])


def search_forms(kind, text, hexed, live):
    absent = "QZXJ-tw-absent"
    forms = [["--text", text, "--files"], ["--text", text, "--files", "--all-matches"], ["--hex", hexed, "--files"],
             ["--text", absent, "--files"], ["--text", text.lower(), "--files", "--case-sensitive"],
             ["--text", text, "--clusters"], ["--hex", hexed, "--clusters", "--all-matches"],
             ["--text", absent, "--clusters", "--no-across"], ["--text", text, "--clusters", "--first", "3", "--count", "40"]]
    if live:
        forms.append(["--text", text, "--files", live[0]])
    if kind == "ntfs":
        forms += [["--text", text, "--files", "--all-attributes"], ["--text", absent, "--files", "--slack"],
                  ["--hex", "00 " + hexed, "--files", "--slack", "--all-attributes", "--all-matches"]]
    else:
        forms += [["--text", text, "--clusters", "--advance", mode] for mode in ("fat", "chain", "unused")]
    return [["--search"] + f for f in forms]


def writing_dry_runs(kind, live, deleted, mount):
    runs = [["--wipe-unused", "--dry-run"], ["--wipe-free-space", "--mount", "C=" + mount, "--dry-run"]]
    if kind == "ntfs":
        runs.append(["--wipe-unused", "--first", "5", "--count", "100", "--max-bytes", "4096", "--dry-run"])
    else:
        runs.append(["--wipe-unused", "--first", "3", "--last", "60", "--dry-run"])
    for path in deleted[:2]:
        runs.append(["--purge", path, "--dry-run"])
        if kind == "ntfs":
            runs.append(["--wipe-deleted", path, "--dry-run"])
    for path in live[:2]:
        runs.append(["--wipe-slack", path, "--dry-run"])
        if kind == "ntfs":
            runs.append(["--wipe-files", "--mount", "C=" + mount, path, "--dry-run"])
        else:
            runs.append(["--wipe-files", path, "--purge", "--dry-run"])
    return runs


# ---- The writing commands, run for real -------------------------------------------------------------

def tool(args, timeout=60):
    """A Sleuth Kit tool's standard output, None when it fails or takes too long."""
    try:
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return p.stdout.decode("utf-8", "replace") if p.returncode == 0 else None


def numbers_after(text, heading):
    """The block addresses listed below `heading` in istat's output (up to the next blank line)."""
    out, listing = [], False
    for line in text.splitlines():
        if line.startswith(heading):
            listing = True
            continue
        if listing:
            words = line.split()
            if not words or not all(w.isdigit() for w in words):
                break
            out += [int(w) for w in words]
    return out


def data_blocks(kind, text):
    """The blocks istat's `text` gives an entry's data, in file order: FAT sectors, NTFS clusters of
    the unnamed $DATA ([] when it lies in the record). None when istat lists no data for it at all
    (it failed, or could not read the entry's attributes): The Sleuth Kit cannot say then."""
    if kind == "fat":
        if "Sectors:" not in text:
            return None
        # istat pads the list of the last cluster's sectors with zeros; sector 0 is the boot sector.
        return [b for b in numbers_after(text, "Sectors:") if b]
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("Type: $DATA") and "Name: N/A" in line:
            return numbers_after("\n".join(lines[i:]), "Type: $DATA") if "Non-Resident" in line else []
    return None


class Independent:
    """The Sleuth Kit's view of a volume, taken before a command writes it: byte extents that each
    command may change and the live files' bytes."""

    def __init__(self, image, kind, data, timeout):
        self.image, self.kind, self.timeout = image, kind, timeout
        self.ok = False
        fsstat = tool(["fsstat", image], timeout)
        blkls = tool(["blkls", "-l", image], timeout)
        fls = tool(["fls", "-r", "-p", image], timeout)
        if fsstat is None or blkls is None or fls is None:
            return
        if kind == "fat":
            self.block = struct.unpack_from("<H", data, 11)[0]  # The Sleuth Kit counts FAT blocks in sectors
            area = re.search(r"Cluster Area: (\d+) - (\d+)", fsstat)
            size = re.search(r"Cluster Size: (\d+)", fsstat)
            if not area or not size or int(size.group(1)) < self.block:
                return
            self.area, self.per = int(area.group(1)), int(size.group(1)) // self.block
        else:
            self.block = ntfs_geometry(data)[1]
            rsize = re.search(r"Size of MFT Entries: (\d+)", fsstat)
            if not rsize:
                return
            self.record = int(rsize.group(1))
        self.fsstat = fsstat
        self.free = set()
        for line in blkls.splitlines():
            addr, _, flag = line.partition("|")
            if addr.isdigit() and flag.startswith("f"):
                self.free.add(int(addr))
        # "r/r 12-128-2:\tdocs/a.txt" -> path: inode (files and folders, live ones only)
        self.inodes, self.dirs = {}, {}
        for line in fls.splitlines():
            m = re.match(r"^([-rdvV])/([-rdvV]) (\d+)(?:-\d+-\d+)?:\t(.*)$", line)
            if not m or "*" in line.split("\t")[0]:
                continue
            if ":" in m.group(4):
                continue  # a named stream
            (self.dirs if m.group(2) == "d" else self.inodes)[m.group(4)] = m.group(3)
        self.ok = True

    @staticmethod
    def fls_path(path):
        """C:\\DIR\\A.TXT -> DIR/A.TXT"""
        return path[3:].replace("\\", "/") if path[1:3] == ":\\" else None

    def blocks(self, inode):
        """The blocks of an entry's data per istat (see data_blocks), and istat's text."""
        text = tool(["istat", self.image, str(inode)], self.timeout) or ""
        return data_blocks(self.kind, text), text

    def extents_of_blocks(self, blocks):
        return [(b * self.block, (b + 1) * self.block) for b in blocks]

    def whole_clusters(self, sectors):
        """FAT: the sectors of the clusters that hold `sectors` (None stays None)."""
        if sectors is None:
            return None
        out = set()
        for s in sectors:
            if s < self.area:
                out.add(s)
            else:
                first = self.area + (s - self.area) // self.per * self.per
                out.update(range(first, first + self.per))
        return out

    def fsstat_sectors(self, label):
        m = re.search(r"^\*+ " + re.escape(label) + r": (\d+)(?: - (\d+))?$", self.fsstat, re.M)
        if not m:
            return set()
        return set(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))

    def directory_of(self, path):
        """FAT: the sectors of the folder that holds `path`'s entry; None when unknown."""
        parent = path.rpartition("\\")[0]
        if parent.endswith(":"):
            root = self.fsstat_sectors("Root Directory")
            return root or self.whole_clusters(self.blocks(2)[0])
        inode = self.dirs.get(self.fls_path(parent))
        return self.whole_clusters(self.blocks(inode)[0]) if inode else None

    def allowed(self, command, target, span):
        """Byte extents the command may write, or None where The Sleuth Kit cannot say."""
        if command == "--wipe-unused":
            first, last = span
            if self.kind == "fat":
                lo, hi = self.area + (first - 2) * self.per, self.area + (last - 1) * self.per
            else:
                lo, hi = first, first + last
            return self.extents_of_blocks(sorted(b for b in self.free if lo <= b < hi))
        inode = self.inodes.get(self.fls_path(target)) if target else None
        if command == "--wipe-slack":
            blocks, text = self.blocks(inode) if inode else (None, "")
            if blocks is None:
                return None
            if self.kind == "fat":
                return self.extents_of_blocks(sorted(self.whole_clusters(blocks[-1:])))
            if not blocks:
                return []  # data inside the record has no slack on the disk
            m = re.search(r"Type: \$DATA \(\d+-\d+\)\s+Name: N/A\s+Non-Resident\s+size: (\d+)", text)
            if not m or not blocks or int(m.group(1)) == 0:
                return None
            last = (int(m.group(1)) - 1) // self.block
            return self.extents_of_blocks(blocks[last:last + 1])
        if command == "--wipe-files":
            directory = self.directory_of(target)
            own = self.whole_clusters(self.blocks(inode)[0]) if inode else None
            if own is None or directory is None:
                return None
            sectors = own | directory
            for label in ("FAT 0", "FAT 1", "FAT 2", "FAT 3", "FS Info Sector"):
                sectors |= self.fsstat_sectors(label)
            return self.extents_of_blocks(sorted(sectors))
        if command == "--purge" and self.kind == "fat":
            directory = self.directory_of(target)
            return None if directory is None else self.extents_of_blocks(sorted(directory))
        if command == "--purge":  # NTFS: the record, where $MFT's runs put it
            mft = self.blocks(0)[0] or []
            at = span * self.record
            index = at // self.block
            if index >= len(mft):
                return None
            start = mft[index] * self.block + at % self.block
            # A record larger than a cluster spans the next clusters of $MFT.
            out, left = [], self.record
            while left > 0 and index < len(mft):
                take = min(left, (mft[index] + 1) * self.block - start)
                out.append((start, start + take))
                left -= take
                index += 1
                start = mft[index] * self.block if index < len(mft) else 0
            return out if left <= 0 else None
        if command == "--wipe-deleted":
            blocks, _ = self.blocks(span)
            if blocks is None:
                return None
            return self.extents_of_blocks(sorted(b for b in set(blocks) if b in self.free))
        return None



def icat_digests(image, kind, inodes, timeout):
    """Path -> digest of each live file of `inodes` that icat reads."""
    out = {}
    for path in sorted(p for p in inodes if not (kind == "ntfs" and p.startswith("$"))):
        try:
            p = subprocess.run(["icat", image, inodes[path]], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               timeout=timeout)
        except subprocess.TimeoutExpired:
            continue
        if p.returncode == 0:
            out[path] = hashlib.sha1(p.stdout).hexdigest()
    return out


def changed_extents(before, after_path):
    """[start, end) byte ranges where the file at `after_path` differs from `before`."""
    with open(after_path, "rb") as f:
        after = f.read()
    out = []
    if len(after) != len(before):
        return [(min(len(after), len(before)), max(len(after), len(before)))]
    step = 1 << 16
    for at in range(0, len(before), step):
        a, b = before[at:at + step], after[at:at + step]
        if a == b:
            continue
        i = 0
        while i < len(a):
            if a[i] == b[i]:
                i += 1
                continue
            j = i
            while j < len(a) and a[j] != b[j]:
                j += 1
            if out and out[-1][1] == at + i:
                out[-1] = (out[-1][0], at + j)
            else:
                out.append((at + i, at + j))
            i = j
    return out


def outside(changes, allowed):
    """The first changed range not wholly inside the union of `allowed`, or None."""
    merged = []
    for a, b in sorted(allowed):
        if merged and a <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    starts = [m[0] for m in merged]
    for a, b in changes:
        k = bisect.bisect_right(starts, a) - 1
        if k < 0 or b > merged[k][1]:
            return (a, b)
    return None


def record_of(listing, path):
    """NTFS: the record number --list gives a path."""
    for line in listing.splitlines()[1:]:
        fields = [f.replace('""', '"') for f in re.findall(r'"((?:[^"]|"")*)"', line)]
        if len(fields) >= 12 and fields[0] + fields[1] == path and fields[7].isdigit():
            return int(fields[7])
    return None


def real_writes(kind, live, deleted, listing, rng):
    """(command, target, what TSK is asked about) of the writing commands run on a mutant's copies."""
    runs = []
    if kind == "fat":
        first = rng.randrange(2, 40)
        last = first + rng.randrange(1, 200)
        runs.append((["--wipe-unused", "--first", str(first), "--last", str(last)], None, (first, last)))
    else:
        first = rng.randrange(0, 64)
        count = rng.randrange(1, 400)
        runs.append((["--wipe-unused", "--first", str(first), "--count", str(count)], None, (first, count)))
    if live:
        runs.append((["--wipe-slack", live[0], "--method", "dod3"], live[0], None))
        if kind == "fat" and len(live) > 1:
            runs.append((["--wipe-files", live[1]] + (["--purge"] if rng.randrange(2) else []), live[1], None))
    if deleted:
        record = record_of(listing, deleted[0]) if kind == "ntfs" else None
        if kind == "fat" or record is not None:
            runs.append((["--purge", deleted[0]], deleted[0], record))
        if kind == "ntfs" and record is not None:
            runs.append((["--wipe-deleted", deleted[0]], deleted[0], record))
    return runs


def check_write(program, command, target, span, mutant, kind, work, timeout, max_rss_mb, view, kept):
    """Runs one writing command for real on a copy of the mutant; returns the broken rules and
    whether the bytes could be checked against The Sleuth Kit's view."""
    image = os.path.join(work, "write.img")
    with open(image, "wb") as f:
        f.write(mutant)
    sandbox = os.path.join(work, "sandbox")
    shutil.rmtree(sandbox, ignore_errors=True)
    os.makedirs(sandbox)
    args = [command[0], image] + command[1:] + ["--yes"]
    problems = check_run(program, args, image, sandbox, timeout, kind, command[0], max_rss_mb, writes=True)
    allowed = view.allowed(command[0], target, span) if view.ok else None
    if allowed is None:
        return problems, False
    wrong = outside(changed_extents(mutant, image), allowed)
    if wrong:
        problems.append("wrote bytes %d to %d, outside what The Sleuth Kit gives %s" % (wrong[0], wrong[1] - 1, command[0]))
    now = icat_digests(image, kind, {p: view.inodes[p] for p in kept}, timeout)
    skip = Independent.fls_path(target) if command[0] == "--wipe-files" else None
    for path, sha in kept.items():
        if path != skip and now.get(path) != sha:
            problems.append("live file changed: " + path)
            break
    return problems, True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--fat", required=True)
    ap.add_argument("--ntfs", required=True)
    ap.add_argument("--seconds", type=float, default=0)
    ap.add_argument("--count", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=int, default=60)
    ap.add_argument("--keep", default="")
    ap.add_argument("--skip-missing", action="store_true", help="leave out images that do not exist")
    ap.add_argument("--commands", choices=("basic", "reads", "write", "all"), default="all",
                    help="basic: --list and --undelete; reads: every command a script can run, the writing "
                         "ones as dry runs; write: --list and the writing commands for real; all: both")
    ap.add_argument("--sample-files", type=int, default=12,
                    help="live files compared by icat before and after each real write of a mutant")
    ap.add_argument("--max-rss-mb", type=int, default=3072, help="the memory bound of one run")
    ap.add_argument("images", nargs="+")
    a = ap.parse_args()
    a.fat, a.ntfs = os.path.abspath(a.fat), os.path.abspath(a.ntfs)
    if not a.seconds and not a.count:
        a.count = 100
    rng = random.Random(a.seed)
    if a.commands in ("write", "all"):
        missing = [t for t in ("fsstat", "fls", "istat", "icat", "blkls") if not shutil.which(t)]
        if missing:
            print("mutate: %s missing: the real writes are checked with The Sleuth Kit (apt-get install sleuthkit)"
                  % ", ".join(missing), file=sys.stderr)
            return 2
    originals = []
    for path in a.images:
        if a.skip_missing and not os.path.exists(path):
            print("mutate: %s is absent, left out" % path)
            continue
        with open(path, "rb") as f:
            data = f.read()
        kind = kind_of(data)
        if kind is None:
            print("mutate: %s is neither FAT nor NTFS" % path, file=sys.stderr)
            return 2
        originals.append((path, data, kind, present_patterns(data, kind)))
    work = tempfile.mkdtemp(prefix="tw-mutate-")
    keep = a.keep or os.path.join(work, "broken")
    start = time.time()
    runs = mutants = broken = written = confined = 0
    per_command = {}  # "tarnwick-ntfs --search": [runs, broken]

    def tally(name, problems, program, shown, original, what, image):
        """Counts a run of `name`; a broken one is printed and its mutant kept. 1 when broken."""
        counts = per_command.setdefault(name, [0, 0])
        counts[0] += 1
        if not problems:
            return 0
        counts[1] += 1
        os.makedirs(keep, exist_ok=True)
        kept = os.path.join(keep, "mutant-%d.img" % mutants)
        shutil.copyfile(image, kept)
        print("BROKEN %s %s on %s (%s): %s" % (os.path.basename(program), " ".join(shown), os.path.basename(original),
              what, "; ".join(problems)))
        print("  kept as " + kept)
        return 1

    mount = os.path.join(work, "mount")  # an empty folder named as a mount point, outside every sandbox
    os.makedirs(mount, exist_ok=True)
    try:
        while True:
            if a.count and mutants >= a.count:
                break
            if a.seconds and time.time() - start >= a.seconds:
                break
            path, data, kind, (text, hexed) = rng.choice(originals)
            mutant, what = make_mutant(data, kind, rng)
            mutants += 1
            image = os.path.join(work, "mutant.img")
            with open(image, "wb") as f:
                f.write(mutant)
            # Both programs on every mutant: the other module must refuse it cleanly too. The
            # program of the mutant's kind runs every command; the paths come from its own --list.
            for program in (a.fat, a.ntfs):
                own = (program == a.fat) == (kind == "fat")
                commands = [["--list"]] if a.commands == "write" else [["--list"], ["--undelete", "--out", "out"]]
                listing = None
                writes = []
                if own and a.commands != "basic":
                    listing = subprocess.run([program, "--list", image], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                             timeout=a.timeout)
                if listing is not None and listing.returncode == 0:
                    live, deleted = parse_list(listing.stdout.decode("utf-8", "replace"), kind)
                    rng.shuffle(live)
                    rng.shuffle(deleted)
                    if a.commands in ("reads", "all"):
                        commands.append(["--stats"])
                        # A few search forms per mutant, different ones each time: every form is
                        # run many times over a long run.
                        commands += rng.sample(search_forms(kind, text, hexed, live), 4)
                        commands += writing_dry_runs(kind, live, deleted, mount)
                    if a.commands in ("write", "all"):
                        writes = real_writes(kind, live, deleted, listing.stdout.decode("utf-8", "replace"), rng)
                for command in commands:
                    args = [command[0], image] + command[1:]
                    name = os.path.basename(program) + " " + command[0] + (" --dry-run" if "--dry-run" in command else "")
                    if command[0] == "--search":
                        name += " --files" if "--files" in command else " --clusters"
                    sandbox = os.path.join(work, "sandbox")
                    shutil.rmtree(sandbox, ignore_errors=True)
                    os.makedirs(sandbox)
                    problems = check_run(program, args, image, sandbox, a.timeout, kind, command[0], a.max_rss_mb)
                    broken += tally(name, problems, program, args[:1] + args[2:], path, what, image)
                    runs += 1
                if writes:
                    view = Independent(image, kind, mutant, a.timeout)
                    # icat loads the volume's metadata each time: a sample of the live files per
                    # mutant, the system files left out, and every write's target among them.
                    files = sorted(p for p in view.inodes if not p.startswith("$")) if view.ok else []
                    sample = set(rng.sample(files, min(len(files), a.sample_files)))
                    sample |= {Independent.fls_path(t) for _, t, _ in writes if t} & set(files)
                    kept = icat_digests(image, kind, {p: view.inodes[p] for p in sample}, a.timeout)
                for command, target, span in writes:
                    name = os.path.basename(program) + " " + command[0] + " --yes"
                    problems, checked = check_write(program, command, target, span, mutant, kind, work, a.timeout,
                                                    a.max_rss_mb, view, kept)
                    broken += tally(name, problems, program, command + ["--yes"], path, what, image)
                    runs += 1
                    written += 1
                    confined += checked
            if mutants % 100 == 0:
                print("mutate: %d mutants, %d runs, %d broken, %.0f s" % (mutants, runs, broken, time.time() - start),
                      flush=True)
    finally:
        for name in ("mutant.img", "write.img", "sandbox", "mount"):
            p = os.path.join(work, name)
            if os.path.isdir(p):
                shutil.rmtree(p, ignore_errors=True)
            elif os.path.exists(p):
                os.remove(p)
    for name in sorted(per_command):
        print("mutate:   %-40s %6d runs, %d broken" % (name, per_command[name][0], per_command[name][1]))
    print("mutate: %d mutants, %d runs, %d broken runs, %.0f s" % (mutants, runs, broken, time.time() - start))
    if written:
        print("mutate: %d real writes, %d of them checked byte by byte against The Sleuth Kit" % (written, confined))
    if not broken:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
