// The in-memory FAT: loading one copy, the reverse table, entry decoding and the on-disk check
// of single entries.
#include "fat/engine/byte_order.h"
#include "fat/engine/fat_volume.h"

#include <algorithm>
#include <new>

namespace tw::fat {
namespace {

struct EntryRanges {
    std::uint32_t lastLink;   // highest value that links to a cluster
    std::uint32_t firstEnd;   // lowest end-of-chain value
    std::uint32_t endOfChain; // the value written for an end of chain
};

EntryRanges rangesOf(const FatGeometry& g) {
    // exFAT: every value below 0xFFFFFFF7 (bad) links, and only 0xFFFFFFFF ends a chain.
    if (g.IsExFat) return {0xFFFFFFF6, 0xFFFFFFF8, 0xFFFFFFFF};
    switch (g.Kind()) {
    case FatKind::Fat12: return {0xFEF, 0xFF8, 0xFFF};
    case FatKind::Fat16: return {0xFFEF, 0xFFF8, 0xFFFF};
    case FatKind::Fat32: break;
    }
    return {0x0FFFFFEF, 0x0FFFFFF8, 0x0FFFFFFF};
}

std::uint32_t readEntryAt(std::span<const std::uint8_t> table, FatKind kind, std::int64_t cluster, std::uint64_t at) {
    switch (kind) {
    case FatKind::Fat12: {
        std::uint16_t two = le16(table, at);
        return (cluster & 1) ? two >> 4 : two & 0xFFFu;
    }
    case FatKind::Fat16: return le16(table, at);
    case FatKind::Fat32: break;
    }
    return le32(table, at);
}

std::uint64_t entryOffset(FatKind kind, std::int64_t cluster) { return FatEntryOffset(kind, cluster); }

}  // namespace

std::uint64_t FatEntryOffset(FatKind kind, std::int64_t cluster) {
    auto c = static_cast<std::uint64_t>(cluster);
    switch (kind) {
    case FatKind::Fat12: return c * 3 / 2;
    case FatKind::Fat16: return c * 2;
    case FatKind::Fat32: break;
    }
    return c * 4;
}

std::uint32_t FatVolume::entryOf(const std::vector<std::uint8_t>& table, std::int64_t cluster) const {
    return readEntryAt(table, geometry_.Kind(), cluster, entryOffset(geometry_.Kind(), cluster));
}

void FatVolume::setEntry(std::vector<std::uint8_t>& table, std::int64_t cluster, std::uint32_t value) const {
    const std::uint64_t at = entryOffset(geometry_.Kind(), cluster);
    switch (geometry_.Kind()) {
    case FatKind::Fat12: {
        if (at + 2 > table.size()) return;
        std::uint16_t two = le16(table, at);
        // A FAT12 entry shares one byte with its neighbour; only its own 12 bits change.
        two = (cluster & 1) ? static_cast<std::uint16_t>((two & 0x000F) | ((value & 0xFFF) << 4))
                            : static_cast<std::uint16_t>((two & 0xF000) | (value & 0xFFF));
        putLe16(table, at, two);
        return;
    }
    case FatKind::Fat16: putLe16(table, at, static_cast<std::uint16_t>(value)); return;
    case FatKind::Fat32: putLe32(table, at, value); return;
    }
}

std::int64_t FatVolume::decode(std::uint32_t raw) const {
    const EntryRanges r = rangesOf(geometry_);
    if (geometry_.IsFat32) raw &= 0x0FFFFFFF;
    if (raw == 0) return kClusterFree;
    if (raw == 1) return kClusterReserved;
    if (raw <= r.lastLink) return raw;
    if (geometry_.IsExFat) return raw == 0xFFFFFFF7 ? kClusterBad : kClusterEnd;
    if (raw < r.lastLink + 8) return kClusterReserved;  // ...F0 to ...F6
    if (raw == r.lastLink + 8) return kClusterBad;      // ...F7
    return kClusterEnd;
}

std::uint32_t FatVolume::FatEntry(std::int64_t cluster) const {
    if (cluster < 0 || cluster >= geometry_.ClusterLimit) return 0;
    return entryOf(geometry_.IsExFat && !exDiskFat_.empty() ? exDiskFat_ : fatTable_, cluster);
}

std::int64_t FatVolume::NextCluster(std::int64_t cluster) const {
    if (cluster < 0 || cluster >= geometry_.ClusterLimit || fatTable_.empty()) return kClusterBad;
    return decode(entryOf(fatTable_, cluster));
}

std::int64_t FatVolume::PrevCluster(std::int64_t cluster) const {
    ensureReverseTable();
    if (cluster < 0 || cluster >= geometry_.ClusterLimit || prevTable_.empty()) return kClusterBad;
    return decode(entryOf(prevTable_, cluster));
}

bool FatVolume::LoadFat(int copy) {
    const FatGeometry& g = geometry_;
    fatTable_ = {};
    prevTable_ = {};
    reverseStale_ = false;
    exDiskFat_ = {};
    if (copy < 1 || copy > g.NumberOfFats || g.BytesPerSector == 0) return false;
    // Only the entries of the volume's clusters are read: a boot sector may claim a FAT far larger
    // than its clusters need (a forged sectors-per-FAT would otherwise cost gigabytes).
    const std::uint64_t needed = entryOffset(g.Kind(), std::max<std::int64_t>(g.ClusterLimit, 2)) + 2;
    const std::uint64_t sectors = std::min<std::uint64_t>(g.SectorsPerFat, (needed + g.BytesPerSector - 1) / g.BytesPerSector);
    const std::uint64_t bytes = sectors * g.BytesPerSector;
    const std::int64_t first = g.ReservedSectors + std::int64_t{copy - 1} * g.SectorsPerFat;
    // A FAT that would reach past the end of the source cannot be read: fail before allocating.
    platform::VolumeSource* src = raw_.Source(g.DriveLetter);
    if (!src || static_cast<std::uint64_t>(first) * g.BytesPerSector + bytes > src->size()) return false;
    try {
        fatTable_.resize(bytes);
    } catch (const std::bad_alloc&) {
        fatTable_ = {};
        return false;
    }
    if (!readSectorRange(g.DriveLetter, first, sectors, fatTable_.data())) {
        fatTable_ = {};
        return false;
    }
    for (std::int64_t c = 0; c < 2; ++c) setEntry(fatTable_, c, 1);
    const EntryRanges r = rangesOf(g);
    const std::uint32_t specialFirst = r.lastLink + 1;
    const auto limit = static_cast<std::uint64_t>(g.ClusterLimit);
    for (std::int64_t c = 2; c < g.ClusterLimit; ++c) {
        std::uint32_t v = entryOf(fatTable_, c);
        if (g.IsFat32) v &= 0x0FFFFFFF;
        // A link past the end of the volume ends the chain here.
        if (v < specialFirst && v >= limit) setEntry(fatTable_, c, r.endOfChain);
    }
    if (g.IsExFat) {
        try {
            exDiskFat_ = fatTable_;
        } catch (const std::bad_alloc&) {
            fatTable_ = {};
            return false;
        }
    }
    rebuildReverseTable();
    return true;
}

void FatVolume::rebuildReverseTable() {
    // Made when first asked for: a listing never needs it, and it is as large as the FAT.
    prevTable_ = {};
    reverseStale_ = !fatTable_.empty();
}

void FatVolume::ensureReverseTable() const {
    if (!reverseStale_) return;
    reverseStale_ = false;
    const FatGeometry& g = geometry_;
    try {
        prevTable_.assign(fatTable_.size(), 0xFF);
    } catch (const std::bad_alloc&) {
        prevTable_ = {};  // no reverse links: every previous cluster reads as bad
        return;
    }
    for (std::int64_t c = 0; c < 2; ++c) setEntry(prevTable_, c, 1);
    const EntryRanges r = rangesOf(g);
    for (std::int64_t c = 2; c < g.ClusterLimit; ++c) {
        std::uint32_t v = entryOf(fatTable_, c);
        if (g.IsFat32) v &= 0x0FFFFFFF;
        if (v >= 2 && v <= r.lastLink)
            setEntry(prevTable_, v, static_cast<std::uint32_t>(c));
        else if (v <= r.firstEnd)
            setEntry(prevTable_, c, v);
    }
}

bool FatVolume::IsClusterFree(std::int64_t cluster) const {
    if (cluster < 2 || cluster >= geometry_.ClusterLimit) return false;
    if (!geometry_.IsExFat) return NextCluster(cluster) == kClusterFree;
    const auto bit = static_cast<std::uint64_t>(cluster - 2);
    auto set = [bit](const std::vector<std::uint8_t>& bits) { return bit / 8 < bits.size() && ((bits[bit / 8] >> (bit % 8)) & 1); };
    // Without a bitmap (or beyond its end) nothing is known to be free.
    if (!exInfo_.bitmapLoaded || bit / 8 >= exBitmap_.size()) return false;
    return !set(exBitmap_) && !set(exClaimed_);
}

bool FatVolume::ExFatBitmapFree(std::int64_t cluster) const {
    if (!geometry_.IsExFat || !exInfo_.bitmapLoaded || cluster < 2 || cluster >= geometry_.ClusterLimit) return false;
    const auto bit = static_cast<std::uint64_t>(cluster - 2);
    return bit / 8 < exBitmap_.size() && !((exBitmap_[bit / 8] >> (bit % 8)) & 1);
}

void FatVolume::MarkClustersFree(std::span<const std::int64_t> clusters) {
    ensureReverseTable();
    for (std::int64_t c : clusters) {
        if (c < 0 || c >= geometry_.ClusterLimit) continue;
        setEntry(fatTable_, c, 0);
        if (!prevTable_.empty()) setEntry(prevTable_, c, 0);
        if (!geometry_.IsExFat || c < 2) continue;
        if (!exDiskFat_.empty()) setEntry(exDiskFat_, c, 0);
        const auto bit = static_cast<std::uint64_t>(c - 2);
        const auto mask = static_cast<std::uint8_t>(~(1u << (bit % 8)));
        if (bit / 8 < exBitmap_.size()) exBitmap_[bit / 8] &= mask;
        if (bit / 8 < exClaimed_.size()) exClaimed_[bit / 8] &= mask;
    }
}

void FatVolume::ResetDiskFatCache() {
    diskFatCacheSector_ = -1;
}

bool FatVolume::readDiskEntry(char letter, std::int64_t cluster, std::uint32_t* raw) {
    const FatGeometry& g = geometry_;
    if (cluster < 2 || cluster >= g.ClusterLimit || g.BytesPerSector == 0) return false;
    const std::uint64_t offset = entryOffset(g.Kind(), cluster);
    const auto sector = static_cast<std::int64_t>(g.ReservedSectors + offset / g.BytesPerSector);
    const std::uint64_t position = offset % g.BytesPerSector;
    // The cache holds two sectors: an entry that lies wholly inside them is read from it.
    const std::uint64_t entryBytes = g.IsFat32 ? 4 : 2;
    const std::int64_t held = diskFatCacheSector_ < 0 ? -1 : sector - diskFatCacheSector_;
    std::uint64_t at = 0;
    if (held >= 0 && held <= 1 && held * g.BytesPerSector + position + entryBytes <= 2u * g.BytesPerSector) {
        at = static_cast<std::uint64_t>(held) * g.BytesPerSector + position;
    } else {
        // Two sectors, so that a FAT12 entry that crosses a sector boundary is whole.
        std::vector<std::uint8_t> fresh(2u * g.BytesPerSector);
        if (!raw_.ReadSectors(letter, sector, 2, fresh.data())) return false;
        diskFatCache_ = std::move(fresh);
        diskFatCacheSector_ = sector;
        at = position;
    }
    std::uint32_t v = readEntryAt(diskFatCache_, g.Kind(), cluster, at);
    if (g.IsFat32) v &= 0x0FFFFFFF;
    *raw = v;
    return true;
}

bool FatVolume::IsClusterFreeOnDisk(char letter, std::int64_t cluster) {
    std::uint32_t v = 0;
    return readDiskEntry(letter, cluster, &v) && v == 0;
}

bool FatVolume::NextClusterOnDisk(char letter, std::int64_t cluster, std::int64_t* next) {
    std::uint32_t v = 0;
    if (!readDiskEntry(letter, cluster, &v)) return false;
    *next = decode(v);
    // A link past the end of the volume is an end of chain, as in the loaded table.
    if (*next >= geometry_.ClusterLimit) *next = kClusterEnd;
    return true;
}

}  // namespace tw::fat
