#!/usr/bin/env python3
"""The byte checks of scripts/mutate.py's real writes, on istat output as The Sleuth Kit prints it:
which blocks an entry's data has, when istat cannot say (a damaged volume whose attributes it
cannot read must not make every write look like one outside), and which changed ranges lie outside
the extents a command may write.

Usage: mutate-checker.py
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import mutate  # noqa: E402

FAT_TAIL = """Directory Entry Times:
Written:\t2021-03-04 05:06:08 (UTC)

Sectors:
280 281 0 0 
"""
NTFS_HEAD = """MFT Entry Header Values:
Entry: 71        Sequence: 2
Not Allocated File

$FILE_NAME Attribute Values:
Name: gone.bin
Allocated Size: 2560   \tActual Size: 0

Attributes: 
"""
NTFS_RUNS = NTFS_HEAD + """Type: $STANDARD_INFORMATION (16-0)   Name: N/A   Resident   size: 72
Type: $FILE_NAME (48-3)   Name: N/A   Resident   size: 82
Type: $DATA (128-4)   Name: extra   Non-Resident   size: 2000  init_size: 2000
900 901 902 903 
Type: $DATA (128-2)   Name: N/A   Non-Resident   size: 2053  init_size: 2053
12306 12307 12308 12309 12310 
"""
NTFS_RESIDENT = NTFS_HEAD + """Type: $DATA (128-1)   Name: N/A   Resident   size: 20
"""
NTFS_UNREADABLE = NTFS_HEAD + "error looking attribute name\n"

CASES = [
    ("FAT sectors, the padding zeros dropped", "fat", FAT_TAIL, [280, 281]),
    ("FAT entry istat could not read", "fat", "", None),
    ("NTFS unnamed data after a named stream", "ntfs", NTFS_RUNS, [12306, 12307, 12308, 12309, 12310]),
    ("NTFS data inside the record", "ntfs", NTFS_RESIDENT, []),
    ("NTFS attributes istat could not read", "ntfs", NTFS_UNREADABLE, None),
]

OUTSIDE = [
    ("inside one extent", [(10, 20)], [(0, 32)], None),
    ("across two touching extents", [(10, 40)], [(0, 32), (32, 64)], None),
    ("past the end of the last extent", [(60, 70)], [(0, 32), (32, 64)], (60, 70)),
    ("in a gap between extents", [(40, 41)], [(0, 32), (48, 64)], (40, 41)),
    ("before every extent", [(0, 1)], [(8, 16)], (0, 1)),
    ("nothing may be written", [(5, 6)], [], (5, 6)),
]


def main():
    failures = []
    for what, kind, text, expected in CASES:
        got = mutate.data_blocks(kind, text)
        if got != expected:
            failures.append("%s: %r, not %r" % (what, got, expected))
    for what, changes, allowed, expected in OUTSIDE:
        got = mutate.outside(changes, allowed)
        if got != expected:
            failures.append("%s: %r, not %r" % (what, got, expected))
    for f in failures:
        print("mutate-checker: " + f)
    print("mutate-checker: %d cases, %d failed" % (len(CASES) + len(OUTSIDE), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
