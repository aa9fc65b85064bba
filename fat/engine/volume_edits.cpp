#include "fat/engine/volume_edits.h"

#include "fat/engine/byte_order.h"
#include "fat/engine/dir_slots.h"
#include "fat/engine/fsinfo_layout.h"
#include "fat/engine/write_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tw::fat {
namespace {

std::string ErrorReading(std::int64_t c) { return "Error reading cluster " + std::to_string(c); }
std::string ErrorWriting(std::int64_t c) { return "Error writing to cluster " + std::to_string(c); }

// The changeable bytes of one FAT entry in one FAT copy (starting at sector `base`).
bool SetDiskEntry(SectorEdits& edits, const FatGeometry& g, std::int64_t base, std::int64_t cluster, std::uint32_t value) {
    const std::uint64_t bps = g.BytesPerSector;
    const std::uint64_t off = FatEntryOffset(g.Kind(), cluster);
    auto byteAt = [&](std::uint64_t o) -> std::uint8_t* {
        std::uint8_t* s = edits.sector(base + static_cast<std::int64_t>(o / bps));
        return s ? s + o % bps : nullptr;
    };
    switch (g.Kind()) {
    case FatKind::Fat12: {
        // 12 bits over two bytes that may lie in two sectors; the neighbour's nibble stays.
        std::uint8_t* lo = byteAt(off);
        std::uint8_t* hi = byteAt(off + 1);
        if (!lo || !hi) return false;
        if (cluster & 1) {
            *lo = static_cast<std::uint8_t>((*lo & 0x0F) | ((value << 4) & 0xF0));
            *hi = static_cast<std::uint8_t>(value >> 4);
        } else {
            *lo = static_cast<std::uint8_t>(value);
            *hi = static_cast<std::uint8_t>((*hi & 0xF0) | ((value >> 8) & 0x0F));
        }
        return true;
    }
    case FatKind::Fat16: {
        std::uint8_t* p = byteAt(off);
        if (!p) return false;
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
        return true;
    }
    case FatKind::Fat32: {
        std::uint8_t* p = byteAt(off);
        if (!p) return false;
        std::span<std::uint8_t> e(p, 4);
        // The top four bits of a FAT32 entry are reserved and keep their value.
        putLe32(e, 0, (le32(e, 0) & 0xF0000000u) | (value & 0x0FFFFFFFu));
        return true;
    }
    }
    return false;
}

// The decoded entry of a cluster in FAT copy `copy` as the medium holds it (read through
// `edits`, unchanged); false when its sectors cannot be read.
bool DiskEntry(SectorEdits& edits, const FatGeometry& g, int copy, std::int64_t cluster, std::int64_t* next) {
    const std::uint64_t bps = g.BytesPerSector;
    if (bps == 0 || cluster < 2 || cluster >= g.ClusterLimit) return false;
    const std::int64_t base = g.ReservedSectors + std::int64_t{copy - 1} * g.SectorsPerFat;
    const std::uint64_t off = FatEntryOffset(g.Kind(), cluster);
    const unsigned width = g.IsFat32 ? 4 : 2;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        const std::uint8_t* s = edits.sector(base + static_cast<std::int64_t>((off + i) / bps));
        if (!s) return false;
        v |= std::uint32_t{s[(off + i) % bps]} << (8 * i);
    }
    if (g.Kind() == FatKind::Fat12) v = (cluster & 1) ? v >> 4 : v & 0xFFF;
    if (g.IsFat32) v &= 0x0FFFFFFF;
    *next = DecodeFatEntry(v, g.Kind(), g.ClusterLimit);
    return true;
}

// Whether every FAT copy the volume trusts has the cluster free on the medium.
bool FreeInTrustedCopies(SectorEdits& edits, const FatGeometry& g, std::int64_t cluster) {
    for (int k : TrustedFatCopies(g)) {
        std::int64_t next = 0;
        if (!DiskEntry(edits, g, k, cluster, &next) || next != kClusterFree) return false;
    }
    return true;
}

// The slots of a record, read into `edits`; pointers into the edited sectors.
bool ReadSlots(SectorEdits& edits, const std::vector<SlotPlace>& places, std::vector<std::uint8_t*>* slots,
               std::string* error) {
    slots->clear();
    for (const SlotPlace& p : places) {
        std::uint8_t* s = edits.sector(p.sector);
        if (!s) {
            *error = ErrorReading(p.cluster);
            return false;
        }
        slots->push_back(s + p.sectorOffset);
    }
    return true;
}

std::span<const std::uint8_t* const> AsConst(const std::vector<std::uint8_t*>& v) {
    return {const_cast<const std::uint8_t* const*>(v.data()), v.size()};
}

// The slots of a live record, read into `edits`, after checking that they still hold its entry.
std::string ReadLiveSlots(FatVolume& volume, const TFileInfo& record, SectorEdits& edits,
                          std::vector<SlotPlace>* places, std::vector<std::uint8_t*>* slots) {
    std::string error;
    if (!LocateSlots(volume, record.DirCluster, record.FRec, record.NRec, places, &error)) return error;
    if (!ReadSlots(edits, *places, slots, &error)) return error;
    if (!SlotsMatchRecord(AsConst(*slots), record, false)) return "Its directory entry changed on the drive.";
    return {};
}

std::string ClusterOfSector(const std::vector<SlotPlace>& places, std::int64_t sector) {
    for (const SlotPlace& p : places) {
        if (p.sector != sector) continue;
        // FAT12/16 keep their root directory in its own area, outside every cluster.
        if (p.cluster < 2) return "Error writing to sector " + std::to_string(sector) + " of the root directory";
        return ErrorWriting(p.cluster);
    }
    return "Error writing to sector " + std::to_string(sector);
}

}  // namespace

// ---- SectorEdits ----------------------------------------------------------------------------------

std::uint8_t* SectorEdits::sector(std::int64_t n) {
    if (auto found = index_.find(n); found != index_.end()) return entries_[found->second].after.data();
    const std::uint32_t bps = volume_.Geometry().BytesPerSector;
    if (n < 0 || bps == 0) return nullptr;
    Entry e;
    e.sector = n;
    e.before.resize(bps);
    if (!volume_.Raw().ReadSectors(volume_.Geometry().DriveLetter, n, 1, e.before.data())) return nullptr;
    e.after = e.before;
    index_[n] = entries_.size();
    entries_.push_back(std::move(e));
    return entries_.back().after.data();
}

bool SectorEdits::commit() {
    RawVolume& raw = volume_.Raw();
    const char letter = volume_.Geometry().DriveLetter;
    const std::uint64_t bps = volume_.Geometry().BytesPerSector;
    // The changed bytes go out, not whole sectors: a sector of a FAT or a directory also holds
    // entries of other files, which this edit must not touch, not even with their own bytes.
    // Neighbouring changes go out together where the plan (when given) covers what lies between.
    struct Piece {
        std::size_t entry;
        std::size_t from, to;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        for (std::size_t b = 0; b < e.after.size();) {
            if (e.after[b] == e.before[b]) {
                ++b;
                continue;
            }
            std::size_t end = b + 1;
            while (end < e.after.size() && e.after[end] != e.before[end]) ++end;
            const std::uint64_t at = static_cast<std::uint64_t>(e.sector) * bps;
            if (!pieces.empty() && pieces.back().entry == i && plan_ && plan_->covers(at + pieces.back().from, end - pieces.back().from))
                pieces.back().to = end;
            else
                pieces.push_back({i, b, end});
            b = end;
        }
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Entry& e = entries_[pieces[p].entry];
        const std::uint64_t at = static_cast<std::uint64_t>(e.sector) * bps;
        if (!raw.WriteBytes(letter, at + pieces[p].from, e.after.data() + pieces[p].from, pieces[p].to - pieces[p].from)) {
            failed_ = e.sector;
            // Put back what was written (the failed write may have landed in part), newest first.
            restored_ = true;
            for (std::size_t k = p + 1; k-- > 0;) {
                const Entry& w = entries_[pieces[k].entry];
                const std::uint64_t wat = static_cast<std::uint64_t>(w.sector) * bps;
                if (!raw.WriteBytes(letter, wat + pieces[k].from, w.before.data() + pieces[k].from, pieces[k].to - pieces[k].from))
                    restored_ = false;
            }
            return false;
        }
    }
    return true;
}

// ---- Slots --------------------------------------------------------------------------------------------

bool LocateSlots(const FatVolume& volume, std::int64_t dirCluster, std::int64_t fRec, std::int64_t nRec,
                 std::vector<SlotPlace>* places, std::string* error) {
    const FatGeometry& g = volume.Geometry();
    places->clear();
    const std::uint64_t bps = g.BytesPerSector;
    if (bps == 0 || fRec < 1 || nRec < 1 || dirCluster < 0 || dirCluster >= g.ClusterLimit ||
        (dirCluster == 0 && g.IsFat32) || (dirCluster == 1)) {
        *error = ErrorReading(dirCluster);
        return false;
    }
    const std::uint64_t block = dirCluster != 0 ? std::uint64_t{g.BytesPerCluster} : std::uint64_t{g.RootEntries} * 32;
    if (block == 0) {
        *error = ErrorReading(dirCluster);
        return false;
    }
    std::uint64_t p = static_cast<std::uint64_t>(fRec - 1) * 32;
    std::int64_t c = dirCluster;
    // The walk to the block of the first slot; each step lowers p, so it ends.
    auto nextBlock = [&]() {
        c = dirCluster == 0 ? kClusterEnd : volume.NextCluster(c);
        p -= block;
        return c >= 2;
    };
    while (p >= block)
        if (!nextBlock()) {
            *error = ErrorReading(c);
            return false;
        }
    for (std::int64_t k = 0; k < nRec; ++k) {
        if (p >= block && !nextBlock()) {
            *error = ErrorReading(c);
            places->clear();
            return false;
        }
        SlotPlace s;
        s.cluster = c;
        s.blockOffset = p;
        s.sector = (c == 0 ? g.RootStart : volume.ClusterToSector(c)) + static_cast<std::int64_t>(p / bps);
        s.sectorOffset = static_cast<std::uint32_t>(p % bps);
        places->push_back(s);
        p += 32;
    }
    return true;
}

std::string NotErasedText(const SlotPlace& place) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04llX", static_cast<unsigned long long>(place.blockOffset));
    return std::string("Offset ") + hex + " of cluster " + std::to_string(place.cluster) +
           " is not an erased directory entry. Reload drive to refresh the file tree.";
}

bool SlotsMatchRecord(std::span<const std::uint8_t* const> slots, const TFileInfo& r, bool deletedMark) {
    if (slots.empty()) return false;
    if (r.Purged) {
        for (const std::uint8_t* s : slots)
            if (!IsPurgedSlot(SlotView(s, slot::kSize))) return false;
        return true;
    }
    for (std::size_t k = 0; k + 1 < slots.size(); ++k)
        if (slots[k][slot::kAttributes] != slot::kLongNameAttributes) return false;
    const SlotView s(slots.back(), slot::kSize);
    const std::uint8_t first = s[0];
    if (first != r.shortNameField[0] && !(deletedMark && first == slot::kDeletedMark)) return false;
    if (!std::equal(r.shortNameField.begin() + 1, r.shortNameField.end(), s.begin() + 1)) return false;
    return SlotAttributes(s) == r.attributes && SlotFirstCluster(s) == r.FirstCluster && SlotSize(s) == r.Size;
}

std::string PurgeSlotSet(FatVolume& volume, std::int64_t dirCluster, std::int64_t fRec, std::int64_t nRec,
                         const TFileInfo* expected) {
    std::vector<SlotPlace> places;
    std::string error;
    if (!LocateSlots(volume, dirCluster, fRec, nRec, &places, &error)) return error;
    SectorEdits edits(volume);
    std::vector<std::uint8_t*> slots;
    if (!ReadSlots(edits, places, &slots, &error)) return error;
    SectorEdits reads(volume);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        // Entries of a deleted directory keep their first byte; they are accepted while the
        // directory's cluster is free on disk.
        if (slots[k][0] != slot::kDeletedMark && !FreeInTrustedCopies(reads, volume.Geometry(), places[k].cluster))
            return NotErasedText(places[k]);
    }
    // The slots must still be the entry listed: a stale tree must not purge what took its place.
    if (expected && !SlotsMatchRecord(AsConst(slots), *expected, true)) return NotErasedText(places.front());
    for (std::uint8_t* s : slots) {
        s[0] = slot::kDeletedMark;
        std::memset(s + 1, 0, slot::kSize - 1);
    }
    if (!edits.commit()) return ClusterOfSector(places, edits.failedSector());
    return {};
}

std::string CheckLiveFileOnDisk(FatVolume& volume, const TFileInfo& record, std::span<const std::int64_t> chain) {
    SectorEdits reads(volume);
    std::vector<SlotPlace> places;
    std::vector<std::uint8_t*> slots;
    if (std::string error = ReadLiveSlots(volume, record, reads, &places, &slots); !error.empty()) return error;
    if ((chain.empty() ? 0u : static_cast<std::uint64_t>(chain.front())) != record.FirstCluster)
        return "Its cluster chain does not start at its first cluster.";
    for (int k : TrustedFatCopies(volume.Geometry())) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            std::int64_t next = 0;
            if (!DiskEntry(reads, volume.Geometry(), k, chain[i], &next)) return "Error reading the FAT entry of cluster " + std::to_string(chain[i]);
            const std::int64_t want = i + 1 < chain.size() ? chain[i + 1] : kClusterEnd;
            if (next != want) return "Its cluster chain changed on the drive.";
        }
    }
    return {};
}

ClusterClaims CountClusterClaims(const FatVolume& volume, const std::unordered_set<std::int64_t>& clusters) {
    ClusterClaims claims;
    if (clusters.empty()) return claims;
    const std::int64_t limit = volume.Geometry().ClusterLimit;
    for (std::int64_t c = 2; c < limit; ++c) {
        const std::int64_t n = volume.NextCluster(c);
        if (n >= 2 && clusters.count(n)) ++claims.linksTo[n];
    }
    for (const TFileInfo& r : volume.Files())
        if (!r.Deleted && !r.IsRoot() && clusters.count(r.FirstCluster)) ++claims.liveStarts[r.FirstCluster];
    return claims;
}

bool ChainIsExclusive(const ClusterClaims& claims, const TFileInfo& record, std::span<const std::int64_t> chain) {
    auto count = [](const std::unordered_map<std::int64_t, std::uint32_t>& m, std::int64_t c) -> std::uint32_t {
        auto it = m.find(c);
        return it == m.end() ? 0 : it->second;
    };
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (count(claims.linksTo, chain[i]) != (i == 0 ? 0u : 1u)) return false;
        const std::uint32_t starts = count(claims.liveStarts, chain[i]);
        if (starts != (i == 0 && !record.Deleted && chain[i] == record.FirstCluster ? 1u : 0u)) return false;
    }
    return true;
}

std::string ClearAttributesOnDisk(FatVolume& volume, const TFileInfo& record) {
    SectorEdits edits(volume);
    std::vector<SlotPlace> places;
    std::vector<std::uint8_t*> slots;
    if (std::string error = ReadLiveSlots(volume, record, edits, &places, &slots); !error.empty()) return error;
    slots.back()[slot::kAttributes] = 0;
    if (!edits.commit()) return ClusterOfSector(places, edits.failedSector());
    return {};
}

std::string DeleteEntryOnDisk(FatVolume& volume, const TFileInfo& record, std::span<const std::int64_t> chain) {
    const FatGeometry& g = volume.Geometry();
    SectorEdits edits(volume);
    std::vector<SlotPlace> places;
    std::vector<std::uint8_t*> slots;
    if (std::string error = ReadLiveSlots(volume, record, edits, &places, &slots); !error.empty()) return error;
    // The directory entry first, then the FATs: a run cut short between them loses clusters at
    // worst, never leaves an entry that points at free ones.
    for (std::uint8_t* s : slots) s[0] = slot::kDeletedMark;
    // Only the copies that hold the allocation change: with FAT32 mirroring off the others are
    // stale by design, and no one reads them.
    for (int copy : TrustedFatCopies(g)) {
        const std::int64_t base = g.ReservedSectors + std::int64_t{copy - 1} * g.SectorsPerFat;
        for (std::int64_t c : chain) {
            if (c < 2 || c >= g.ClusterLimit) return "Cluster " + std::to_string(c) + " lies outside the volume.";
            if (!SetDiskEntry(edits, g, base, c, 0)) return "Error reading the FAT.";
        }
    }
    if (g.IsFat32 && !chain.empty() && g.FsInfoSector != 0 && g.FsInfoSector != 0xFFFF && g.FsInfoSector < g.ReservedSectors) {
        if (std::uint8_t* s = edits.sector(g.FsInfoSector)) {
            std::span<std::uint8_t> info(s, g.BytesPerSector);
            if (le32(info, fsinfo::kLeadSignature) == fsinfo::kLeadValue &&
                le32(info, fsinfo::kStructSignature) == fsinfo::kStructValue &&
                le32(info, fsinfo::kTrailSignature) == fsinfo::kTrailValue) {
                const std::uint32_t free = le32(info, fsinfo::kFreeCount);
                if (free != fsinfo::kUnknown) {
                    const std::uint64_t now = std::uint64_t{free} + chain.size();
                    const std::uint64_t clusters = static_cast<std::uint64_t>(g.ClusterLimit - 2);
                    // A count that would pass the number of clusters was wrong before: unknown.
                    putLe32(info, fsinfo::kFreeCount, now > clusters ? fsinfo::kUnknown : static_cast<std::uint32_t>(now));
                }
            }
        }
    }
    if (!edits.commit()) return ClusterOfSector(places, edits.failedSector());
    volume.ResetDiskFatCache();
    return {};
}

}  // namespace tw::fat
