#!/usr/bin/env python3
"""Builds the two volumes of the scaling benchmark on FAT32 volumes formatted by mkfs.fat.

  deep.img    DEPTH directories nested one in the other (each one cluster of 512 bytes:
              ".", ".." and the next one), so every path is longer than the one before.
  thumbs.img  COUNT deleted files of one name (THUMBS.DB, as a Windows disk holds one in
              every picture folder) in the root directory, each with 100 bytes of its own.

Usage: make-scale-images.py DIR [DEPTH] [COUNT]
"""
import os
import struct
import subprocess
import sys

SECTOR = 512


def make_volume(path, megabytes):
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.truncate(megabytes * 1024 * 1024)
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "1", "-S", str(SECTOR), path],
                   check=True, stdout=subprocess.DEVNULL)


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

    def finish(self):
        for copy in range(self.fats):
            self.write(self.fat_start + copy * self.fat_sectors * SECTOR, self.fat)
        # Free count and next free cluster: unknown, so readers count for themselves.
        fsinfo = bytearray(self.read(SECTOR, SECTOR))
        struct.pack_into("<II", fsinfo, 488, 0xFFFFFFFF, 0xFFFFFFFF)
        self.write(SECTOR, fsinfo)


def entry(name, attr, cluster, size):
    e = bytearray(32)
    e[0:11] = name
    e[11] = attr
    struct.pack_into("<HH", e, 14, 0x6000, 0x5A8F)      # created 12:00, 2025-04-15
    struct.pack_into("<H", e, 18, 0x5A8F)
    struct.pack_into("<H", e, 20, cluster >> 16)
    struct.pack_into("<HH", e, 22, 0x6000, 0x5A8F)
    struct.pack_into("<H", e, 26, cluster & 0xFFFF)
    struct.pack_into("<I", e, 28, size)
    return bytes(e)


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


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 8000
    os.makedirs(out, exist_ok=True)
    make_deep(os.path.join(out, "deep.img"), depth)
    make_thumbs(os.path.join(out, "thumbs.img"), count)


if __name__ == "__main__":
    main()
