/*
 * Reads, checks and rewrites exFAT directory entry sets, allocation bitmap bits and FAT entries,
 * to purge or delete a listed record. Sectors are fetched through a SectorEdits, which hands back
 * pointers into its sector copies and writes them on commit; reads that must not be written go
 * through a separate SectorEdits that is never committed. LocateExFatSet turns a record's FRec and
 * NRec into sector positions through its parent directory's clusters. ReadSet gathers the set into
 * one buffer, and ExFatSetFault checks it. Deletion first re-checks the file on disk, then clears
 * entries, bitmap bits and FAT entries and commits them. The PlanExFat functions list the same
 * bytes into a WritePlan.
 */
#include "fat/engine/exfat_edits.h"

#include "fat/engine/byte_order.h"
#include "fat/engine/exfat_boot.h"
#include "fat/engine/exfat_layout.h"

#include <algorithm>
#include <cstring>

namespace tw::fat {
namespace {

using namespace exfat;

// This is a ceiling division: 5000 bytes with 4096-byte clusters gives 2. A cluster size of zero
// gives 0.
std::uint64_t ClustersFor(std::uint64_t bytes, std::uint64_t bpc) { return bpc == 0 ? 0 : bytes / bpc + (bytes % bpc != 0); }

std::string ChangedText() { return "Its directory entry set changed on the drive. Reload drive to refresh the file tree."; }

// The entries of a set read into `edits`, copied out in one piece (a set may cross sectors and
// clusters), with pointers to the entries inside the edited sectors.
bool ReadSet(SectorEdits& edits, const std::vector<SlotPlace>& places, std::vector<std::uint8_t>* bytes,
             std::vector<std::uint8_t*>* entries, std::string* error) {
    bytes->clear();
    entries->clear();
    for (const SlotPlace& p : places) {
        // A null sector is reported as a read error of that entry's cluster.
        std::uint8_t* s = edits.sector(p.sector);
        if (!s) {
            *error = "Error reading cluster " + std::to_string(p.cluster);
            return false;
        }
        // These pointers point into the sector copies held by `edits`, so changes made through
        // them are written on commit. `bytes` is a separate copy and does not follow those
        // changes.
        entries->push_back(s + p.sectorOffset);
        bytes->insert(bytes->end(), s + p.sectorOffset, s + p.sectorOffset + kEntrySize);
    }
    return true;
}

// The set of a record where the scan found it, read into `edits`; the text to show when not.
std::string ReadRecordSet(FatVolume& volume, const TFileInfo& r, SectorEdits& edits, std::vector<SlotPlace>* places,
                          std::vector<std::uint8_t>* bytes, std::vector<std::uint8_t*>* entries) {
    std::string error;
    // An empty string means success; each helper fills `error` on failure.
    if (!LocateExFatSet(volume, r, places, &error) || !ReadSet(edits, *places, bytes, entries, &error)) return error;
    return {};
}

// The byte of a cluster's bit in the bitmap, read into `edits`.
std::uint8_t* BitmapByte(SectorEdits& edits, const FatVolume& volume, std::int64_t cluster, unsigned* bit) {
    // `offset` is an absolute byte position on the volume. It is split below into a sector number
    // and a position within that sector.
    std::uint64_t offset = 0;
    const std::uint64_t bps = volume.Geometry().BytesPerSector;
    if (!ExFatBitmapPlace(volume, cluster, &offset, bit) || bps == 0) return nullptr;
    std::uint8_t* s = edits.sector(static_cast<std::int64_t>(offset / bps));
    return s ? s + offset % bps : nullptr;
}

// The raw entry of a cluster in the active FAT on the medium, read into `edits`.
std::uint8_t* FatEntryBytes(SectorEdits& edits, const FatGeometry& g, std::int64_t cluster) {
    const std::uint64_t bps = g.BytesPerSector;
    if (bps == 0 || cluster < 2 || cluster >= g.ClusterLimit) return nullptr;
    // The entry is 4 bytes at cluster * 4 from the start of the active FAT copy. Example:
    // ReservedSectors 2048, copy 1, 512-byte sectors and cluster 10 give byte 1048616, which is
    // sector 2048, offset 40. Since the offset is a multiple of 4, the entry never crosses a
    // sector.
    const std::uint64_t at = (std::uint64_t{g.ReservedSectors} + std::uint64_t(g.ActiveFatCopy() - 1) * g.SectorsPerFat) * bps +
                             static_cast<std::uint64_t>(cluster) * 4;
    std::uint8_t* s = edits.sector(static_cast<std::int64_t>(at / bps));
    return s ? s + at % bps : nullptr;
}

std::string FailedWrite(const SectorEdits& edits) { return "Error writing to sector " + std::to_string(edits.failedSector()); }

// Whether a FAT-chained file's clusters follow one another in the active FAT on the medium, the
// last one ending the chain.
std::string ChainOnDisk(SectorEdits& reads, const FatGeometry& g, std::span<const std::int64_t> chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::uint8_t* e = FatEntryBytes(reads, g, chain[i]);
        if (!e) return "Error reading the FAT entry of cluster " + std::to_string(chain[i]);
        const std::uint32_t v = le32(std::span<const std::uint8_t>(e, 4), 0);
        // Each entry must name the next cluster of the chain, and the last must hold 0xFFFFFFFF,
        // the end-of-chain mark.
        const bool ok = i + 1 < chain.size() ? v == static_cast<std::uint32_t>(chain[i + 1]) : v == 0xFFFFFFFFu;
        if (!ok) return "Its cluster chain changed on the drive. Reload drive to refresh the file tree.";
    }
    return {};
}

}  // namespace

bool LocateExFatSet(const FatVolume& volume, const TFileInfo& r, std::vector<SlotPlace>* places, std::string* error) {
    places->clear();
    const FatGeometry& g = volume.Geometry();
    const FileList& files = volume.Files();
    // FRec is one more than the slot index of the set's first entry, which is why the position
    // below uses FRec - 1.
    if (r.ParentIndex < 0 || static_cast<std::size_t>(r.ParentIndex) >= files.size() || r.FRec < 1 || r.NRec < 1 ||
        g.BytesPerCluster == 0 || g.BytesPerSector == 0) {
        *error = "Its directory is not known.";
        return false;
    }
    const std::vector<std::int64_t> clusters = volume.ExFatDirectoryClusters(files[static_cast<std::size_t>(r.ParentIndex)]);
    const std::uint64_t bpc = g.BytesPerCluster;
    for (std::int64_t k = 0; k < r.NRec; ++k) {
        // Example: FRec 3 and NRec 3 with 4096-byte clusters give bytes 64, 96 and 128 of the
        // directory, all in its first cluster. If any entry falls past the cluster list, the whole
        // set fails and `places` is left empty.
        const std::uint64_t at = static_cast<std::uint64_t>(r.FRec - 1 + k) * kEntrySize;
        if (at / bpc >= clusters.size()) {
            *error = "Its directory entry set reaches past the end of its directory.";
            places->clear();
            return false;
        }
        SlotPlace s;
        s.cluster = clusters[at / bpc];
        s.blockOffset = at % bpc;
        // The sector is the cluster's first sector plus the whole sectors into the cluster.
        s.sector = volume.ClusterToSector(s.cluster) + static_cast<std::int64_t>(s.blockOffset / g.BytesPerSector);
        s.sectorOffset = static_cast<std::uint32_t>(s.blockOffset % g.BytesPerSector);
        places->push_back(s);
    }
    return true;
}

std::string ExFatSetFault(const FatVolume& volume, std::span<const std::uint8_t> set) {
    const FatGeometry& g = volume.Geometry();
    // A set needs at least a file entry, a stream entry and one name entry.
    if (set.size() < 3 * kEntrySize) return "Its directory entry set is damaged: it has no name entry.";
    // The first entry's secondary count fixes the set's size: a count of 2 means 96 bytes.
    if (set.size() != (std::size_t{set[kSecondaryCount]} + 1) * kEntrySize)
        return "Its directory entry set is damaged: it is cut short by the end of its directory.";
    if (ExFatSetChecksum(set) != le16(set, kSetChecksum)) return "Its directory entry set is damaged: its checksum does not match.";
    const std::span<const std::uint8_t> stream = set.subspan(kEntrySize, kEntrySize);
    const std::uint64_t size = le64(stream, kDataLength);
    const std::uint64_t first = le32(stream, kFirstCluster);
    if (size > 0) {
        const std::uint64_t limit = static_cast<std::uint64_t>(g.ClusterLimit);
        const bool contiguous = (stream[kStreamFlags] & kNoFatChain) != 0;
        // A contiguous file's whole run must end inside the volume. Testing limit - first cannot
        // underflow, because first < limit is checked first. Example: limit 100, first 98 and
        // three clusters needed: 3 > 2, so the set is rejected.
        if (first < 2 || first >= limit || (contiguous && ClustersFor(size, g.BytesPerCluster) > limit - first))
            return "Its directory entry set is damaged: its clusters lie outside the volume.";
    }
    return {};
}

// This reads the set as it is now on the medium and never commits, so nothing is written.
std::string ExFatSetFaultOnDisk(FatVolume& volume, const std::vector<SlotPlace>& places) {
    SectorEdits reads(volume);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t*> entries;
    std::string error;
    if (!ReadSet(reads, places, &bytes, &entries, &error)) return error;
    return ExFatSetFault(volume, bytes);
}

bool ExFatBitmapPlace(const FatVolume& volume, std::int64_t cluster, std::uint64_t* offset, unsigned* bit) {
    const FatGeometry& g = volume.Geometry();
    const std::vector<std::int64_t>& chain = volume.ExFatBitmapClusters();
    if (!g.IsExFat || cluster < 2 || cluster >= g.ClusterLimit || g.BytesPerCluster == 0 || chain.empty()) return false;
    // Bit index = cluster - 2; the byte is that index / 8 and the bit is that index % 8. Example:
    // cluster 21 gives index 19, byte 2, bit 3.
    const auto index = static_cast<std::uint64_t>(cluster - 2);
    const std::uint64_t byte = index / 8;
    // byte / BytesPerCluster picks the bitmap's cluster. A byte past the bitmap's chain fails.
    if (byte / g.BytesPerCluster >= chain.size()) return false;
    *offset = static_cast<std::uint64_t>(volume.ClusterToSector(chain[byte / g.BytesPerCluster])) * g.BytesPerSector +
              byte % g.BytesPerCluster;
    *bit = static_cast<unsigned>(index % 8);
    return true;
}

void PlanExFatBitmap(const FatVolume& volume, std::span<const std::int64_t> clusters, const std::string& reason,
                     platform::WritePlan& plan) {
    std::uint64_t from = 0, length = 0;
    for (std::int64_t c : clusters) {
        std::uint64_t at = 0;
        unsigned bit = 0;
        if (!ExFatBitmapPlace(volume, c, &at, &bit)) continue;
        // Offsets are merged into runs: one inside the current run, or just past its end, extends
        // it. Any other offset closes the run and starts a new one. Example: clusters 2 to 17 map
        // to bytes 0 and 1, giving one range of 2 bytes.
        if (length > 0 && at >= from && at <= from + length) {
            length = std::max(length, at + 1 - from);
            continue;
        }
        if (length > 0) plan.add(from, length, reason);
        from = at;
        length = 1;
    }
    if (length > 0) plan.add(from, length, reason);
}

void PlanExFatDeletion(const FatVolume& volume, const TFileInfo& r, const std::vector<SlotPlace>& places,
                       std::span<const std::int64_t> chain, const std::string& name, platform::WritePlan& plan) {
    const FatGeometry& g = volume.Geometry();
    // Each entry gets a one-byte range, its type byte, which holds the in-use bit.
    for (const SlotPlace& p : places)
        plan.add(static_cast<std::uint64_t>(p.sector) * g.BytesPerSector + p.sectorOffset, 1, "in-use bit of an entry of " + name);
    PlanExFatBitmap(volume, chain, "allocation bitmap bits of " + name, plan);
    // A contiguous file has no FAT chain to change.
    if (r.Contiguous) return;
    const std::uint64_t base = (std::uint64_t{g.ReservedSectors} + std::uint64_t(g.ActiveFatCopy() - 1) * g.SectorsPerFat) * g.BytesPerSector;
    for (std::size_t i = 0; i < chain.size();) {
        std::size_t j = i + 1;
        while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
        plan.add(base + static_cast<std::uint64_t>(chain[i]) * 4, (j - i) * 4,
                 "FAT copy " + std::to_string(g.ActiveFatCopy()) + " entries of " + name);
        i = j;
    }
}

std::string PurgeExFatSet(FatVolume& volume, const TFileInfo& r) {
    std::vector<SlotPlace> places;
    SectorEdits edits(volume);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t*> entries;
    if (std::string error = ReadRecordSet(volume, r, edits, &places, &bytes, &entries); !error.empty()) return error;
    // The set must still be the one listed: a stale tree must not purge what took its place.
    if (std::string fault = ExFatSetFault(volume, bytes); !fault.empty()) return fault;
    const std::span<const std::uint8_t> stream(bytes.data() + kEntrySize, kEntrySize);
    // Type bytes are compared with bit 7 masked off, so a deleted set still matches. The first
    // cluster and size must also equal the record's, or the set is reported as not erased.
    if ((bytes[0] & 0x7F) != (kFileEntry & 0x7F) || (stream[0] & 0x7F) != (kStreamEntry & 0x7F) ||
        le32(stream, kFirstCluster) != r.FirstCluster || le64(stream, kDataLength) != r.Size)
        return NotErasedText(places.front());
    // Bitmap bytes are read through a separate SectorEdits that is never committed.
    SectorEdits reads(volume);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Entries already out of use pass. An entry still in use is purged only for a deleted
        // record whose cluster's bitmap bit reads clear.
        if (!(entries[k][0] & kInUse)) continue;
        // Entries of a deleted folder keep their in-use bit; they are purged only while the
        // folder's cluster is free in the bitmap on the medium.
        unsigned bit = 0;
        const std::uint8_t* b = BitmapByte(reads, volume, places[k].cluster, &bit);
        if (!r.Deleted || !b || ((*b >> bit) & 1)) return NotErasedText(places[k]);
    }
    for (std::uint8_t* e : entries) {
        // The type byte keeps its other bits with bit 7 cleared, and the remaining 31 bytes become
        // zero.
        e[0] = static_cast<std::uint8_t>(e[0] & 0x7F);
        std::memset(e + 1, 0, kEntrySize - 1);
    }
    if (!edits.commit()) return FailedWrite(edits);
    return {};
}

std::string CheckExFatFileOnDisk(FatVolume& volume, const TFileInfo& r, std::span<const std::int64_t> chain) {
    std::vector<SlotPlace> places;
    SectorEdits reads(volume);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t*> entries;
    if (std::string error = ReadRecordSet(volume, r, reads, &places, &bytes, &entries); !error.empty()) return error;
    if (std::string fault = ExFatSetFault(volume, bytes); !fault.empty()) return fault;
    const std::span<const std::uint8_t> stream(bytes.data() + kEntrySize, kEntrySize);
    for (const std::uint8_t* e : entries)
        if (!(e[0] & kInUse)) return ChangedText();
    // Here the type bytes must match exactly, in use, and the stream's no-FAT-chain flag must
    // agree with the record's Contiguous.
    if (bytes[0] != kFileEntry || stream[0] != kStreamEntry || le32(stream, kFirstCluster) != r.FirstCluster ||
        le64(stream, kDataLength) != r.Size || ((stream[kStreamFlags] & kNoFatChain) != 0) != r.Contiguous)
        return ChangedText();
    const FatGeometry& g = volume.Geometry();
    // The chain must hold exactly the clusters the size needs and start at FirstCluster. A
    // zero-size file with an empty chain passes.
    if (chain.size() != ClustersFor(r.Size, g.BytesPerCluster) || (!chain.empty() && chain.front() != r.FirstCluster))
        return "Its cluster chain does not match its size.";
    if (!r.Contiguous)
        if (std::string why = ChainOnDisk(reads, g, chain); !why.empty()) return why;
    for (std::int64_t c : chain) {
        unsigned bit = 0;
        const std::uint8_t* b = BitmapByte(reads, volume, c, &bit);
        if (!b) return "Error reading the allocation bitmap of drive " + g.DriveText();
        // Every cluster of the file must still be marked in use in the bitmap.
        if (!((*b >> bit) & 1)) return "The allocation bitmap marks cluster " + std::to_string(c) + " of the file free.";
    }
    return {};
}

std::string DeleteExFatFileOnDisk(FatVolume& volume, const TFileInfo& r, std::span<const std::int64_t> chain) {
    if (std::string why = CheckExFatFileOnDisk(volume, r, chain); !why.empty()) return why;
    std::vector<SlotPlace> places;
    // The set is read again into a fresh SectorEdits; the one used by the check above is not
    // reused for the writes.
    SectorEdits edits(volume);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t*> entries;
    if (std::string error = ReadRecordSet(volume, r, edits, &places, &bytes, &entries); !error.empty()) return error;
    // The entry set first, then the bitmap and the FAT: a run cut short between them loses
    // clusters at worst, never leaves a live set on free clusters.
    for (std::uint8_t* e : entries) e[0] = static_cast<std::uint8_t>(e[0] & 0x7F);
    const FatGeometry& g = volume.Geometry();
    for (std::int64_t c : chain) {
        unsigned bit = 0;
        std::uint8_t* b = BitmapByte(edits, volume, c, &bit);
        if (!b) return "Error reading the allocation bitmap of drive " + g.DriveText();
        *b = static_cast<std::uint8_t>(*b & ~(1u << bit));
    }
    if (!r.Contiguous) {
        for (std::int64_t c : chain) {
            std::uint8_t* e = FatEntryBytes(edits, g, c);
            if (!e) return "Error reading the FAT entry of cluster " + std::to_string(c);
            // A zero FAT entry marks the cluster free.
            std::memset(e, 0, 4);
        }
    }
    if (!edits.commit()) return FailedWrite(edits);
    // This drops the volume's cache of the on-disk FAT, which these writes have just changed.
    volume.ResetDiskFatCache();
    return {};
}

}  // namespace tw::fat
