#!/usr/bin/env python3
"""Small, exact damage to an NTFS image made by mkntfs and ntfs-3g, as damaged disks carry it.

  ntfs_craft.py IMAGE move-run NAME OTHER DELTA
      the unnamed data of root file NAME (one run) moved to start DELTA clusters into OTHER's
      first run: two live files then claim the same clusters
  ntfs_craft.py IMAGE clear-bits NAME
      the $Bitmap bits of every cluster of root file NAME's unnamed data cleared
  ntfs_craft.py IMAGE break-extension [live]
      the first extension record that the first deleted (or live) record with an attribute list
      names is signed "BAAD" (what a check disk leaves of a record it cannot read)
  ntfs_craft.py IMAGE records NAME
      prints the record number of root file NAME and of each extension record its list names

Records are edited with their update sequence fixups undone and redone, so the change reaches
every reader.
"""
import struct
import sys


class Volume:
    def __init__(self, path):
        self.path = path
        self.f = open(path, "r+b")
        boot = self.read(0, 512)
        self.bps = struct.unpack_from("<H", boot, 11)[0]
        spc = boot[13]
        spc = spc if spc <= 0x80 else 1 << (256 - spc)
        self.cluster = self.bps * spc
        cpr = struct.unpack_from("<b", boot, 64)[0]
        self.record_size = cpr * self.cluster if cpr > 0 else 1 << (-cpr)
        self.mft_runs = [(struct.unpack_from("<q", boot, 48)[0], 1 << 40)]
        self.mft_runs = self.data_runs(self.record(0)[0])

    def read(self, off, n):
        self.f.seek(off)
        return bytearray(self.f.read(n))

    def write(self, off, data):
        self.f.seek(off)
        self.f.write(bytes(data))

    def record_offset(self, n):
        vbyte = n * self.record_size
        for lcn, length in self.mft_runs:
            if vbyte < length * self.cluster:
                return lcn * self.cluster + vbyte
            vbyte -= length * self.cluster
        raise SystemExit("record %d lies outside $MFT" % n)

    def record(self, n):
        off = self.record_offset(n)
        rec = self.read(off, self.record_size)
        if rec[:4] == b"FILE":
            usa, count = struct.unpack_from("<HH", rec, 4)
            for i in range(1, count):
                rec[i * self.bps - 2:i * self.bps] = rec[usa + 2 * i:usa + 2 * i + 2]
        return rec, off

    def put_record(self, rec, off):
        usa, count = struct.unpack_from("<HH", rec, 4)
        for i in range(1, count):
            rec[usa + 2 * i:usa + 2 * i + 2] = rec[i * self.bps - 2:i * self.bps]
            rec[i * self.bps - 2:i * self.bps] = rec[usa:usa + 2]
        self.write(off, rec)

    @staticmethod
    def attributes(rec):
        p = struct.unpack_from("<H", rec, 20)[0]
        while p + 16 <= len(rec):
            t, length = struct.unpack_from("<II", rec, p)
            if t == 0xFFFFFFFF or length < 16 or p + length > len(rec):
                return
            yield p, t, length
            p += length

    def unnamed_data(self, rec):
        for p, t, length in self.attributes(rec):
            if t == 0x80 and rec[p + 9] == 0:
                return p, length
        raise SystemExit("no unnamed $DATA")

    def data_runs(self, rec):
        return self.runs_of(rec, *self.unnamed_data(rec))

    @staticmethod
    def runs_of(rec, p, length):
        if rec[p + 8] == 0:
            raise SystemExit("resident $DATA")
        q = p + struct.unpack_from("<H", rec, p + 32)[0]
        runs, lcn = [], 0
        while q < p + length and rec[q]:
            ln, lo = rec[q] & 15, rec[q] >> 4
            count = int.from_bytes(rec[q + 1:q + 1 + ln], "little")
            delta = int.from_bytes(rec[q + 1 + ln:q + 1 + ln + lo], "little", signed=True)
            q += 1 + ln + lo
            if lo:
                lcn += delta
                runs.append((lcn, count))
        return runs

    def root_record(self, name, deleted=False):
        want = name.encode("utf-16-le")
        n = 16
        while True:
            try:
                rec, off = self.record(n)
            except SystemExit:
                raise SystemExit("no root file " + name)
            if rec[:4] == b"FILE" and bool(struct.unpack_from("<H", rec, 22)[0] & 1) != deleted:
                for p, t, length in self.attributes(rec):
                    if t != 0x30:
                        continue
                    v = p + struct.unpack_from("<H", rec, p + 20)[0]
                    parent = struct.unpack_from("<Q", rec, v)[0] & 0xFFFFFFFFFFFF
                    chars = rec[v + 64]
                    if parent == 5 and rec[v + 66:v + 66 + 2 * chars] == want:
                        base = struct.unpack_from("<Q", rec, 32)[0] & 0xFFFFFFFFFFFF
                        if base:
                            return (base,) + self.record(base)
                        return n, rec, off
            n += 1

    def bitmap_clear(self, lcn, count):
        runs = self.data_runs(self.record(6)[0])
        for c in range(lcn, lcn + count):
            byte, bit = c // 8, c % 8
            for blcn, blen in runs:
                if byte < blen * self.cluster:
                    off = blcn * self.cluster + byte
                    b = self.read(off, 1)
                    b[0] &= ~(1 << bit) & 0xFF
                    self.write(off, b)
                    break
                byte -= blen * self.cluster

    def listed_extensions(self, n, rec):
        out = []
        for p, t, length in self.attributes(rec):
            if t != 0x20:
                continue
            if rec[p + 8] == 0:
                v = p + struct.unpack_from("<H", rec, p + 20)[0]
                end = v + struct.unpack_from("<I", rec, p + 16)[0]
            else:
                size = struct.unpack_from("<q", rec, p + 48)[0]
                rec = b"".join(self.read(lcn * self.cluster, count * self.cluster)
                               for lcn, count in self.runs_of(rec, p, length))
                v, end = 0, size
            while v + 26 <= end:
                elen = struct.unpack_from("<H", rec, v + 4)[0]
                ref = struct.unpack_from("<Q", rec, v + 16)[0] & 0xFFFFFFFFFFFF
                if ref != n and ref not in out:
                    out.append(ref)
                if elen == 0:
                    break
                v += elen
        return out


def main():
    image, what = sys.argv[1], sys.argv[2]
    vol = Volume(image)
    if what == "move-run":
        name, other, delta = sys.argv[3], sys.argv[4], int(sys.argv[5])
        n, rec, off = vol.root_record(name)
        target = vol.data_runs(vol.root_record(other)[1])[0]
        (lcn, count), = vol.data_runs(rec)
        new = target[0] + delta
        if delta + count > target[1]:
            raise SystemExit("%s does not fit inside %s" % (name, other))
        p, length = vol.unnamed_data(rec)
        q = p + struct.unpack_from("<H", rec, p + 32)[0]
        cl = (count.bit_length() + 8) // 8
        ol = (new.bit_length() + 8) // 8
        pairs = bytes([ol << 4 | cl]) + count.to_bytes(cl, "little") + new.to_bytes(ol, "little", signed=True) + b"\0"
        if q + len(pairs) > p + length:
            raise SystemExit("no room for the new run of " + name)
        rec[q:q + len(pairs)] = pairs
        vol.put_record(rec, off)
    elif what == "clear-bits":
        n, rec, off = vol.root_record(sys.argv[3])
        for lcn, count in vol.data_runs(rec):
            vol.bitmap_clear(lcn, count)
    elif what == "break-extension":
        live = len(sys.argv) > 3 and sys.argv[3] == "live"
        n, rec = 16, None
        while True:  # a deleted file keeps no name: its record is known by its attribute list
            rec, off = vol.record(n)
            if rec[:4] == b"FILE" and bool(struct.unpack_from("<H", rec, 22)[0] & 1) == live and \
                    struct.unpack_from("<Q", rec, 32)[0] == 0 and any(t == 0x20 for p, t, length in vol.attributes(rec)):
                break
            n += 1
        ext = vol.listed_extensions(n, rec)
        if not ext:
            raise SystemExit("no extension record")
        xoff = vol.record_offset(ext[0])
        vol.write(xoff, b"BAAD")
    elif what == "records":
        for deleted in (False, True):
            try:
                n, rec, off = vol.root_record(sys.argv[3], deleted)
                break
            except SystemExit:
                if deleted:
                    raise
        print(" ".join(str(x) for x in [n] + vol.listed_extensions(n, rec)))
    else:
        raise SystemExit("unknown action " + what)


if __name__ == "__main__":
    main()
