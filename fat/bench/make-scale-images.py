#!/usr/bin/env python3
"""Builds the volumes of the scaling benchmark on FAT32 volumes formatted by mkfs.fat.

  deep.img    DEPTH directories nested one in the other (each one cluster of 512 bytes:
              ".", ".." and the next one), so every path is longer than the one before.
  thumbs.img  COUNT deleted files of one name (THUMBS.DB, as a Windows disk holds one in
              every picture folder) in the root directory, each with 100 bytes of its own.

  tree-N.img  (with --tree N) N entries in a tree of folders of about 100 entries each, most
              with long names (some outside ASCII), one cluster of 4 KiB per non-empty file, every
              tenth file and a few whole folders deleted as a delete would leave them (first byte
              0xE5, chains freed). The directories and the FAT are written directly into a sparse
              image, so a million entries take seconds; fsck.fat accepts the volume.

Usage: make-scale-images.py DIR [DEPTH] [COUNT]
       make-scale-images.py DIR --tree N [N...]
"""
import os
import shutil
import struct
import subprocess
import sys

SECTOR = 512


def make_volume(path, megabytes, sectors_per_cluster=1):
    if shutil.which("mkfs.fat") is None:
        sys.exit("make-scale-images: mkfs.fat is missing (apt-get install dosfstools)")
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.truncate(megabytes * 1024 * 1024)
    subprocess.run(["mkfs.fat", "-F", "32", "-s", str(sectors_per_cluster), "-S", str(SECTOR),
                    "-n", "SCALE", path], check=True, stdout=subprocess.DEVNULL)


class Fat32:
    def __init__(self, f):
        self.f = f
        boot = self.read(0, SECTOR)
        self.spc = boot[13]
        reserved = struct.unpack_from("<H", boot, 14)[0]
        self.fats = boot[16]
        self.fat_sectors = struct.unpack_from("<I", boot, 36)[0]
        self.root = struct.unpack_from("<I", boot, 44)[0]
        self.fat_start = reserved * SECTOR
        self.data_start = (reserved + self.fats * self.fat_sectors) * SECTOR
        self.cluster_bytes = self.spc * SECTOR
        self.fat = bytearray(self.read(self.fat_start, self.fat_sectors * SECTOR))

    def read(self, offset, size):
        self.f.seek(offset)
        return self.f.read(size)

    def write(self, offset, data):
        self.f.seek(offset)
        self.f.write(data)

    def cluster_offset(self, cluster):
        return self.data_start + (cluster - 2) * self.cluster_bytes

    def set_next(self, cluster, value):
        struct.pack_into("<I", self.fat, cluster * 4, value)

    def finish(self, free=0xFFFFFFFF, next_free=0xFFFFFFFF):
        for copy in range(self.fats):
            self.write(self.fat_start + copy * self.fat_sectors * SECTOR, self.fat)
        # Free count and next free cluster (unknown by default, so readers count for themselves),
        # in the FSInfo sector and in its copy in the backup boot region.
        for sector in (1, 7):
            fsinfo = bytearray(self.read(sector * SECTOR, SECTOR))
            struct.pack_into("<II", fsinfo, 488, free, next_free)
            self.write(sector * SECTOR, fsinfo)


def entry(name, attr, cluster, size, date=0x5A8F, time=0x6000):
    e = bytearray(32)
    e[0:11] = name
    e[11] = attr
    struct.pack_into("<HH", e, 14, time, date)      # created 12:00, 2025-04-15 by default
    struct.pack_into("<H", e, 18, date)
    struct.pack_into("<H", e, 20, cluster >> 16)
    struct.pack_into("<HH", e, 22, time, date)
    struct.pack_into("<H", e, 26, cluster & 0xFFFF)
    struct.pack_into("<I", e, 28, size)
    return bytes(e)


def lfn_checksum(short):
    total = 0
    for b in short:
        total = (((total & 1) << 7) + (total >> 1) + b) & 0xFF
    return total


def long_name_slots(name, short):
    """The long-name slots of NAME for the short name SHORT, in the order they stand on disk."""
    units = name.encode("utf-16-le")
    chars = [units[i:i + 2] for i in range(0, len(units), 2)]
    count = (len(chars) + 12) // 13
    chars += [b"\0\0"] + [b"\xff\xff"] * (count * 13)
    checksum = lfn_checksum(short)
    slots = []
    for n in range(count, 0, -1):
        part = chars[(n - 1) * 13:n * 13]
        e = bytearray(32)
        e[0] = n | (0x40 if n == count else 0)
        e[1:11] = b"".join(part[0:5])
        e[11] = 0x0F
        e[13] = checksum
        e[14:26] = b"".join(part[5:11])
        e[28:32] = b"".join(part[11:13])
        slots.append(bytes(e))
    return slots


TREE_FANOUT = 100    # entries a folder holds
TREE_SUBFOLDERS = 2  # of which folders (while entries remain to be placed)
WORDS = ["Report", "invoice", "Holiday photo", "Meeting notes", "draft", "Résumé", "budget",
         "scan", "Project plan", "song"]
EXTS = ["txt", "docx", "jpg", "pdf", "xlsx", "mp3"]


def tree_shape(total):
    """Entries per folder (folders first, then files), breadth first from the root (folder 0)."""
    folders = [[0, 0]]  # [subfolders, files] per folder
    placed = 0
    i = 0
    while placed < total:
        if i == len(folders):  # a last folder below the deepest one still holds the rest
            folders[i - 1][0] += 1
            placed += 1
            folders.append([0, 0])
            continue
        room = min(TREE_FANOUT, total - placed)
        subs = min(TREE_SUBFOLDERS, room)
        folders[i] = [subs, room - subs]
        for _ in range(subs):
            folders.append([0, 0])
        placed += room
        i += 1
    return folders


def tree_entries(folder, shape, first_child):
    """(long name or None, short name field, is folder, child folder) of one folder's entries."""
    subs, files = shape[folder]
    out = []
    for k in range(subs + files):
        is_dir = k < subs
        serial = folder * TREE_FANOUT + k
        short = (b"D" if is_dir else b"F") + b"%07d" % (serial % 10000000)
        if serial % 5 == 0:  # an 8.3 name of its own, no long name
            out.append((None, short + (b"   " if is_dir else b"DAT"), is_dir, first_child + k if is_dir else -1))
            continue
        word = WORDS[serial % len(WORDS)]
        name = f"{word} {serial:07d}" + ("" if is_dir else " " * (serial % 3) + "." + EXTS[serial % len(EXTS)])
        out.append((name, short + (b"   " if is_dir else b"TXT"), is_dir, first_child + k if is_dir else -1))
    return out


def tree_slot_count(entries):
    return sum(1 + ((len(name.encode("utf-16-le")) // 2 + 12) // 13 if name else 0) for name, _, _, _ in entries)


def make_tree(path, total):
    shape = tree_shape(total)
    first_child = [0] * len(shape)
    n = 1
    for f, (subs, _) in enumerate(shape):
        first_child[f] = n
        n += subs
    # Leaf folders of every 97th number are deleted whole, with their files; of the other files
    # every tenth.
    gone = [f > 0 and shape[f][0] == 0 and f % 97 == 5 for f in range(len(shape))]
    cluster_bytes = 8 * SECTOR
    entries_of = lambda f: tree_entries(f, shape, first_child[f])
    dir_clusters = lambda f: max(1, -(-(tree_slot_count(entries_of(f)) + 2 + 1) * 32 // cluster_bytes))
    clusters = sum(dir_clusters(f) + shape[f][1] for f in range(len(shape)))
    # At least 65,525 clusters, the fewest a FAT32 volume may have.
    megabytes = max(300, (clusters + 1000) * cluster_bytes * 21 // 20 // (1024 * 1024) + 64)
    make_volume(path, megabytes, 8)
    with open(path, "r+b") as f:
        v = Fat32(f)
        total_sectors = struct.unpack_from("<I", v.read(0, SECTOR), 32)[0]
        total_clusters = (total_sectors - v.data_start // SECTOR) // v.spc
        chains = {0: [v.root]}
        next_cluster = v.root + 1

        def take(count, live):
            nonlocal next_cluster
            run = list(range(next_cluster, next_cluster + count))
            next_cluster += count
            for a, b in zip(run, run[1:] + [None]):
                if live:
                    v.set_next(a, b if b else 0x0FFFFFFF)
            return run

        extra = dir_clusters(0) - 1
        root_extra = take(extra, True)
        if extra:
            v.set_next(v.root, root_extra[0])
        chains[0] += root_extra
        for folder in range(len(shape)):
            entries = entries_of(folder)
            chain = chains[folder]
            block = bytearray(len(chain) * cluster_bytes)
            at = 0
            if folder == 0:
                block[0:32] = entry(b"SCALE      ", 0x08, 0, 0)
                at = 32
            else:
                parent = parent_of[folder]
                block[0:32] = entry(b".          ", 0x10, chain[0], 0)
                block[32:64] = entry(b"..         ", 0x10, 0 if parent == 0 else chains[parent][0], 0)
                at = 64
            for k, (name, short, is_dir, child) in enumerate(entries):
                serial = folder * TREE_FANOUT + k
                deleted = gone[folder] or (child >= 0 and gone[child]) or (not is_dir and serial % 10 == 7)
                date = (37 + serial % 9) << 9 | (1 + serial % 12) << 5 | (1 + serial % 28)
                time = (serial % 24) << 11 | (serial % 60) << 5 | (serial % 30)
                if is_dir:
                    chains[child] = take(dir_clusters(child), not gone[child])
                    parent_of[child] = folder
                    first, size = chains[child][0], 0
                else:
                    size = 0 if serial % 8 == 3 else 1 + serial * 37 % cluster_bytes
                    first = take(1, not deleted)[0] if size else 0
                slots = long_name_slots(name, short) if name else []
                slots.append(entry(short, 0x10 if is_dir else 0x20, first, size, date, time))
                for s in slots:
                    block[at:at + 32] = (b"\xe5" + s[1:]) if deleted else s
                    at += 32
            for n, cluster in enumerate(chain):
                v.write(v.cluster_offset(cluster), block[n * cluster_bytes:(n + 1) * cluster_bytes])
        used = sum(1 for c in range(2, total_clusters + 2) if struct.unpack_from("<I", v.fat, c * 4)[0])
        v.finish(total_clusters - used, next_cluster)


def make_deep(path, depth):
    megabytes = max(40, (depth * SECTOR * 11 // 10) // (1024 * 1024) + 8)
    make_volume(path, megabytes)
    with open(path, "r+b") as f:
        v = Fat32(f)
        first = v.root + 1
        parent = v.root
        root_dir = bytearray(v.read(v.cluster_offset(v.root), v.cluster_bytes))
        root_dir[0:32] = entry(b"D0000000   ", 0x10, first, 0)
        v.write(v.cluster_offset(v.root), root_dir)
        for i in range(depth):
            cluster = first + i
            block = bytearray(v.cluster_bytes)
            block[0:32] = entry(b".          ", 0x10, cluster, 0)
            block[32:64] = entry(b"..         ", 0x10, 0 if parent == v.root else parent, 0)
            if i + 1 < depth:
                block[64:96] = entry(b"D%07d   " % (i + 1), 0x10, cluster + 1, 0)
            v.write(v.cluster_offset(cluster), block)
            v.set_next(cluster, 0x0FFFFFFF)
            parent = cluster
        v.finish()


def make_thumbs(path, count):
    entries_per_cluster = 512 // 32
    root_clusters = (count + entries_per_cluster) // entries_per_cluster
    megabytes = max(40, ((root_clusters + count) * SECTOR * 11 // 10) // (1024 * 1024) + 8)
    make_volume(path, megabytes)
    with open(path, "r+b") as f:
        v = Fat32(f)
        per_cluster = v.cluster_bytes // 32
        root_chain = [v.root] + [v.root + 1 + i for i in range(root_clusters - 1)]
        for a, b in zip(root_chain, root_chain[1:]):
            v.set_next(a, b)
        v.set_next(root_chain[-1], 0x0FFFFFFF)
        data_first = root_chain[-1] + 1
        slots = bytearray(len(root_chain) * v.cluster_bytes)
        for i in range(count):
            cluster = data_first + i
            slots[i * 32:(i + 1) * 32] = entry(b"\xe5HUMBS  DB ", 0x20, cluster, 100)
            v.write(v.cluster_offset(cluster), (b"thumbnail %06d " % i).ljust(100, b"."))
        for n, cluster in enumerate(root_chain):
            v.write(v.cluster_offset(cluster), slots[n * v.cluster_bytes:(n + 1) * v.cluster_bytes])
        v.finish()


parent_of = {}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "--tree":
        os.makedirs(out, exist_ok=True)
        for n in sys.argv[3:]:
            make_tree(os.path.join(out, f"tree-{n}.img"), int(n))
        return
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 8000
    os.makedirs(out, exist_ok=True)
    make_deep(os.path.join(out, "deep.img"), depth)
    make_thumbs(os.path.join(out, "thumbs.img"), count)


if __name__ == "__main__":
    main()
