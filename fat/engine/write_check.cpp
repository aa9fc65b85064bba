/*
 * Checks planned raw writes on a loaded FAT12/16/32 or exFAT volume against the allocation the
 * medium holds now, and lists the byte extents those writes touch. WriteChecker's constructor
 * settles any volume-wide conflict first. It then reads the trusted FAT copies into tables_ (on
 * exFAT also the allocation bitmap) and records every live record's clusters in a ClaimMap,
 * sealing it once it is filled. FreeCluster, FileChain and Slots then query those tables and
 * claims, and each returns the volume conflict or read error before anything else. StillFreeOnDisk
 * rereads the medium just before a write, and the Plan functions turn chains and slots into
 * extents for a WritePlan.
 */
#include "fat/engine/write_check.h"

#include "fat/engine/byte_order.h"
#include "fat/engine/dir_slot_layout.h"
#include "fat/engine/exfat_edits.h"
#include "fat/engine/fsinfo_layout.h"

#include <algorithm>

namespace tw::fat {
namespace {

// Bit 7 of the FAT32 extended flags: when set, only one FAT copy is kept current instead of all
// being mirrored.
constexpr std::uint16_t kMirroringOff = 0x0080;
// Low four bits of the extended flags: the zero-based number of the one current copy while
// mirroring is off.
constexpr std::uint16_t kActiveCopyMask = 0x000F;

// Raw value of a cluster's entry in FAT bytes that begin at byte `base` of the copy; an entry
// the bytes do not hold reads as bad, which is neither free nor a link.
std::uint32_t EntryIn(std::span<const std::uint8_t> bytes, std::uint64_t base, FatKind kind, std::int64_t cluster) {
    const std::uint64_t off = FatEntryOffset(kind, cluster);
    // A FAT12 entry is read as two bytes too, because its 12 bits straddle a byte boundary.
    const std::uint64_t width = kind == FatKind::Fat32 ? 4 : 2;
    // The entry's bytes must lie wholly inside the buffer. On FAT32 the value returned here
    // decodes to one past the last link, which DecodeFatEntry maps to kClusterBad.
    if (off < base || off - base + width > bytes.size()) return 0x0FFFFFF7u;
    const std::uint64_t at = off - base;
    switch (kind) {
    case FatKind::Fat12: {
        const std::uint16_t two = le16(bytes, at);
        // Two neighbouring FAT12 entries share a middle byte. An odd cluster takes the top 12 bits
        // of the little-endian pair, and an even one takes the low 12.
        return (cluster & 1) ? two >> 4 : two & 0xFFFu;
    }
    case FatKind::Fat16: return le16(bytes, at);
    case FatKind::Fat32: break;
    }
    // The top four bits of a FAT32 entry are reserved and are masked off before decoding.
    return le32(bytes, at) & 0x0FFFFFFFu;
}

}  // namespace

std::int64_t DecodeFatEntry(std::uint32_t raw, FatKind kind, std::int64_t limit) {
    // The highest value that is still a link, per entry width. The eight values above it are
    // reserved values, then the bad mark; anything higher ends a chain.
    const std::uint32_t lastLink = kind == FatKind::Fat12 ? 0xFEF : kind == FatKind::Fat16 ? 0xFFEF : 0x0FFFFFEF;
    if (raw == 0) return kClusterFree;
    if (raw == 1) return kClusterReserved;
    // A link at or past `limit` is treated as damage. For example, on FAT16 with limit 1000, a raw
    // 1200 decodes to kClusterBad rather than to cluster 1200.
    if (raw <= lastLink) return raw < static_cast<std::uint64_t>(limit) ? std::int64_t{raw} : kClusterBad;
    // On FAT16 this covers 0xFFF0 through 0xFFF6, with 0xFFF7 as the bad mark on the next line.
    if (raw < lastLink + 8) return kClusterReserved;
    if (raw == lastLink + 8) return kClusterBad;
    return kClusterEnd;
}

namespace {

std::uint64_t CopyStart(const FatGeometry& g, int copy) {
    // Copies are 1-based and laid out back to back after the reserved sectors. For example, with
    // 32 reserved sectors, 1000 sectors per FAT and 512-byte sectors, copy 2 starts at (32 + 1000)
    // * 512 = 528384.
    return (std::uint64_t{g.ReservedSectors} + std::uint64_t(copy - 1) * g.SectorsPerFat) * g.BytesPerSector;
}

std::uint64_t EntryWidth(const FatGeometry& g) { return g.IsFat32 ? 4 : 2; }

// Reads bytes [from, from + length) of the volume through whole sectors.
bool ReadBytes(FatVolume& volume, std::uint64_t from, std::uint64_t length, std::vector<std::uint8_t>* out) {
    const FatGeometry& g = volume.Geometry();
    const std::uint64_t bps = g.BytesPerSector;
    if (bps == 0) return false;
    // The request is widened to whole sectors. For example, with 512-byte sectors, from 1000 and
    // length 100: first is 1 and last is (1100 + 511) / 512 = 3, so sectors 1 and 2 are read and
    // bytes 488 to 587 of them are kept.
    const std::uint64_t first = from / bps, last = (from + length + bps - 1) / bps;
    std::vector<std::uint8_t> sectors((last - first) * bps);
    for (std::uint64_t s = first; s < last;) {
        // Each device call is capped at kMaxSectorsPerCall sectors, so a long range takes several
        // reads into successive parts of the buffer.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(last - s, RawVolume::kMaxSectorsPerCall));
        if (!volume.Raw().ReadSectors(g.DriveLetter, static_cast<std::int64_t>(s), n, sectors.data() + (s - first) * bps))
            return false;
        s += n;
    }
    out->assign(sectors.begin() + static_cast<std::ptrdiff_t>(from - first * bps),
                sectors.begin() + static_cast<std::ptrdiff_t>(from - first * bps + length));
    return true;
}

std::string KindName(FatKind k) { return k == FatKind::Fat12 ? "FAT12" : k == FatKind::Fat16 ? "FAT16" : "FAT32"; }

}  // namespace

std::vector<int> TrustedFatCopies(const FatGeometry& g) {
    // On exFAT only the copy named by the volume flags is read, whatever the number of copies.
    if (g.IsExFat) return {g.ActiveFatCopy()};
    // With mirroring off, the active index is made 1-based. For example, extended flags 0x0081
    // give copy 2.
    if (g.IsFat32 && (g.ExtendedFlags & kMirroringOff)) return {(g.ExtendedFlags & kActiveCopyMask) + 1};
    std::vector<int> all;
    // FAT12/16, and FAT32 with mirroring on, trust every copy. A count of zero copies gives an
    // empty list.
    for (int k = 1; k <= g.NumberOfFats; ++k) all.push_back(k);
    return all;
}

std::string VolumeConflict(const FatGeometry& g) {
    const std::string drive = "Drive " + g.DriveText();
    if (g.IsExFat) return {};
    // The active index must name an existing copy. For example, two copies with flags 0x0082 would
    // name copy 3, so the volume is refused.
    if (g.IsFat32 && (g.ExtendedFlags & kMirroringOff) && (g.ExtendedFlags & kActiveCopyMask) >= g.NumberOfFats)
        return drive + " names FAT copy " + std::to_string((g.ExtendedFlags & kActiveCopyMask) + 1) +
               " as its only current one but has " + std::to_string(g.NumberOfFats) + ", so nothing is written on it.";
    // FAT32 and exFAT skip the width test, as do volumes whose cluster size is zero, which also
    // avoids dividing by zero below.
    if (g.IsFat32 || g.BytesPerCluster == 0) return {};
    // FAT12 and FAT16 differ in their entry width alone, which the cluster count fixes.
    const std::uint64_t clusters = g.TotalBytes / g.BytesPerCluster;
    // Uses the standard FAT cluster-count thresholds over the volume's total bytes. For example,
    // 2,000,000 bytes in 512-byte clusters give 3906 clusters, which means FAT12. If the type text
    // says FAT16, the volume is refused.
    const FatKind byCount = clusters < 4085 ? FatKind::Fat12 : clusters < 65525 ? FatKind::Fat16 : FatKind::Fat32;
    if (byCount == g.Kind()) return {};
    return drive + " disagrees with itself: its type text \"" + g.FileSystemType + "\" is read as " + KindName(g.Kind()) +
           " but its " + std::to_string(clusters) + " clusters make it " + KindName(byCount) + ", so nothing is written on it.";
}

// ---- WriteChecker ---------------------------------------------------------------------------------

WriteChecker::WriteChecker(FatVolume& volume) : volume_(volume) {
    const FatGeometry& g = volume.Geometry();
    // The conflict and the trusted copies are computed first, so volumeConflict() and copies() are
    // set even when the volume is refused.
    conflict_ = VolumeConflict(g);
    copies_ = TrustedFatCopies(g);
    // A refused volume reads nothing and claims nothing. Every query returns conflict_ before
    // looking at tables_ or claims_.
    if (!conflict_.empty()) return;
    // Only the entries up to cluster ClusterLimit are read, capped at the size of one FAT. The
    // ClusterLimit of at least 2 keeps a tiny volume from asking for a negative offset.
    const std::uint64_t bytes = std::min<std::uint64_t>(
        std::uint64_t{g.SectorsPerFat} * g.BytesPerSector,
        FatEntryOffset(g.Kind(), std::max<std::int64_t>(g.ClusterLimit, 2)) + EntryWidth(g));
    // tables_ is filled in the order of copies_, so tables_[k] is the copy numbered copies_[k] in
    // messages.
    for (int k : copies_) {
        tables_.emplace_back();
        // After a failed read, error_ is set and no claims are made. ok() turns false and every
        // query returns that error.
        if (!ReadBytes(volume_, CopyStart(g, k), bytes, &tables_.back())) {
            error_ = "Error reading FAT copy " + std::to_string(k) + " of drive " + g.DriveText();
            return;
        }
    }
    // exFAT marks allocation in its bitmap, so it is claimed through the bitmap path. FAT volumes
    // claim by walking each trusted copy.
    if (g.IsExFat) {
        claimExFat();
        return;
    }
    claimChains();
}

std::uint32_t WriteChecker::rawEntry(std::size_t copy, std::int64_t cluster) const {
    if (volume_.Geometry().IsExFat) {
        // All 32 bits are the entry: no reserved top bits as on FAT32.
        const std::uint64_t at = static_cast<std::uint64_t>(cluster) * 4;
        // An entry past the bytes read gives a value that decoded() turns into kClusterBad, so a
        // walk stops there.
        return at + 4 <= tables_[copy].size() ? le32(tables_[copy], at) : 0xFFFFFFF7u;
    }
    return EntryIn(tables_[copy], 0, volume_.Geometry().Kind(), cluster);
}

std::int64_t WriteChecker::decoded(std::size_t copy, std::int64_t cluster) const {
    const std::uint32_t raw = rawEntry(copy, cluster);
    const std::int64_t limit = volume_.Geometry().ClusterLimit;
    if (volume_.Geometry().IsExFat) {
        if (raw == 0) return kClusterFree;
        if (raw == 1) return kClusterReserved;
        // Values from 0xFFFFFFF8 up end an exFAT chain. Any other value at or past the limit,
        // including the bad mark, decodes to kClusterBad.
        if (raw >= 0xFFFFFFF8u) return kClusterEnd;
        return raw < static_cast<std::uint64_t>(limit) ? std::int64_t{raw} : kClusterBad;
    }
    return DecodeFatEntry(raw, volume_.Geometry().Kind(), limit);
}

bool WriteChecker::bitmapSet(std::int64_t cluster) const {
    // Bit n of the bitmap is cluster n + 2, least significant bit first. For example, cluster 13
    // is bit 11, which is bit 3 of byte 1.
    const auto bit = static_cast<std::uint64_t>(cluster - 2);
    // A cluster the bitmap does not reach is taken as in use.
    return cluster < 2 || bit / 8 >= bitmap_.size() || ((bitmap_[bit / 8] >> (bit % 8)) & 1);
}

void WriteChecker::claimExFat() {
    const FatGeometry& g = volume_.Geometry();
    const std::int64_t limit = g.ClusterLimit;
    const std::uint64_t bpc = g.BytesPerCluster;
    // A volume with no data clusters or no cluster size is left unclaimed and without a bitmap.
    if (limit <= 2 || bpc == 0) return;
    // The bitmap as the medium holds it now; without it nothing is known to be free or in use.
    const std::vector<std::int64_t>& bitmapChain = volume_.ExFatBitmapClusters();
    // One bit per data cluster, rounded up to whole bytes. For example, a limit of 1002 gives 1000
    // clusters, so 125 bytes are needed.
    const std::uint64_t need = (static_cast<std::uint64_t>(limit - 2) + 7) / 8;
    for (std::int64_t c : bitmapChain) {
        std::vector<std::uint8_t> cluster;
        if (!ReadBytes(volume_, static_cast<std::uint64_t>(volume_.ClusterToSector(c)) * g.BytesPerSector, bpc, &cluster)) {
            error_ = "Error reading the allocation bitmap of drive " + g.DriveText();
            return;
        }
        // The bitmap clusters are appended in chain order, so bitmap_ holds the bitmap as one
        // contiguous run of bytes.
        bitmap_.insert(bitmap_.end(), cluster.begin(), cluster.end());
    }
    // A short or unloaded bitmap sets conflict_ before any claims are made. Every query then
    // refuses the volume.
    if (!volume_.ExFat().bitmapLoaded || bitmap_.size() < need) {
        conflict_ = "The allocation bitmap of drive " + g.DriveText() + " could not be read whole, so nothing is written on it.";
        return;
    }
    auto claimRun = [this](std::int64_t first, std::uint64_t count, std::int64_t owner) {
        // Skips the empty run that a walk starts with (runFirst -1, count 0).
        if (count > 0) claims_.claim(static_cast<std::uint64_t>(first), count, owner);
    };
    // A FAT chain as the medium holds it, claimed run by run; it ends at a cluster seen before.
    auto claimChain = [&](std::int64_t first, std::uint64_t most, std::int64_t owner) {
        // Each walk gets its own visited set, so only a loop within this chain ends it. Another
        // owner's clusters are still walked.
        std::vector<bool> seen(static_cast<std::size_t>(limit), false);
        std::int64_t runFirst = -1;
        std::uint64_t runCount = 0, n = 0;
        // A walk stops at an end, free or bad entry (anything outside 2 to limit - 1), after
        // `most` steps, or at a repeated cluster.
        for (std::int64_t c = first; c >= 2 && c < limit && n < most; ++n) {
            // Consecutive clusters grow one run. For example, the chain 5, 6, 7, 10 claims [5, +3)
            // and then [10, +1).
            if (runCount > 0 && c == runFirst + static_cast<std::int64_t>(runCount)) {
                ++runCount;
            } else {
                claimRun(runFirst, runCount, owner);
                runFirst = c;
                runCount = 1;
            }
            // The repeated cluster was already added to the run above, so the loop is still
            // claimed before the walk ends.
            if (seen[static_cast<std::size_t>(c)]) break;
            seen[static_cast<std::size_t>(c)] = true;
            // Follows copy 0, the only copy read on exFAT.
            c = decoded(0, c);
        }
        claimRun(runFirst, runCount, owner);
    };
    auto claimList = [&](const std::vector<std::int64_t>& clusters, std::int64_t owner) {
        for (std::int64_t c : clusters) claimRun(c, 1, owner);
    };
    // The bitmap's and up-case table's own clusters are claimed one by one under their owners,
    // which are not records.
    claimList(bitmapChain, kBitmapOwner);
    claimList(volume_.ExFatUpcaseClusters(), kUpcaseOwner);
    // A root chain is followed for at most 256 MiB worth of clusters, and at least one. For
    // example, with 32 KiB clusters that is 8192 clusters.
    const std::uint64_t dirMost = std::max<std::uint64_t>(1, (256ull << 20) / bpc);
    for (const TFileInfo& r : volume_.Files()) {
        if (r.Deleted || r.FirstCluster < 2) continue;
        if (r.IsRoot()) {
            claimChain(r.FirstCluster, dirMost, r.Index);
            continue;
        }
        // An empty file owns no cluster, whatever its stream says (as for the free test).
        if (r.Size == 0 && !r.IsDir()) continue;
        // A set says how many clusters it has; a damaged one is claimed as far as it says, so
        // that nothing it might own is taken as free.
        const std::uint64_t clusters = std::max<std::uint64_t>(1, r.Size / bpc + (r.Size % bpc != 0));
        if (r.Contiguous) {
            // A contiguous file is claimed from its first cluster on, clipped at the limit. For
            // example, first cluster 990 with limit 1000 claims at most 10 clusters.
            const std::uint64_t room = static_cast<std::uint64_t>(limit) - std::min<std::uint64_t>(r.FirstCluster, limit);
            claimRun(r.FirstCluster, std::min(clusters, room), r.Index);
        } else {
            // A chained file follows its FAT links with no step cap. Only a loop or an end stops
            // the walk, not its size.
            claimChain(r.FirstCluster, UINT64_MAX, r.Index);
        }
    }
    // Sealing comes before any query, including the checks just below.
    claims_.seal();
    // Whatever is claimed must be in use in the bitmap; two owners of one cluster is a cross-link.
    for (const auto& [first, count] : claims_.claimedRuns()) {
        for (std::uint64_t c = first; c < first + count; ++c) {
            // Every claimed cluster must be in use in the bitmap. Clusters past the bitmap count
            // as in use.
            if (bitmapSet(static_cast<std::int64_t>(c))) continue;
            const auto hit = claims_.otherClaim(c, 1);
            freeConflict_ = "The allocation bitmap of drive " + g.DriveText() + " marks cluster " + std::to_string(c) +
                            " free, but it belongs to " + OwnerName(hit ? hit->owner : platform::ClaimMap::kNoOwner) +
                            ", so the bitmap is not trusted for any free cluster.";
            // Only the first mismatch is reported. freeConflict_ then blocks every exFAT
            // FreeCluster, not just this cluster.
            return;
        }
    }
    // A cluster claimed under two owners is a cross-link. The other owner is found by asking for a
    // claim other than the shared owner's own.
    if (const auto shared = claims_.firstSharedUnit())
        freeConflict_ = "Cluster " + std::to_string(shared->unit) + " of drive " + g.DriveText() + " is claimed by " +
                        OwnerName(claims_.otherClaim(shared->unit, 1, shared->owner)->owner) + " and by " + OwnerName(shared->owner) +
                        ", so no cluster is taken as free until the drive is repaired.";
}

void WriteChecker::claimChains() {
    const std::int64_t limit = volume_.Geometry().ClusterLimit;
    if (limit <= 2) return;
    for (std::size_t k = 0; k < tables_.size(); ++k) {
        // A cluster reached before leads on as it did then: its claim is recorded, the walk ends.
        std::vector<bool> seen(static_cast<std::size_t>(limit), false);
        for (const TFileInfo& r : volume_.Files()) {
            if (r.Deleted || r.FirstCluster < 2) continue;
            std::int64_t runFirst = -1, runCount = 0;
            for (std::int64_t c = r.FirstCluster; c >= 2 && c < limit;) {
                if (runCount > 0 && c == runFirst + runCount) {
                    ++runCount;
                } else {
                    // A break in adjacency closes the current run under this record's index before
                    // a new run starts.
                    if (runCount > 0) claims_.claim(static_cast<std::uint64_t>(runFirst), static_cast<std::uint64_t>(runCount), r.Index);
                    runFirst = c;
                    runCount = 1;
                }
                if (seen[static_cast<std::size_t>(c)]) break;
                seen[static_cast<std::size_t>(c)] = true;
                // Each trusted copy is walked in its own reading. Claims build up across copies,
                // so a record owns every cluster any copy links it to.
                c = decoded(k, c);
            }
            if (runCount > 0) claims_.claim(static_cast<std::uint64_t>(runFirst), static_cast<std::uint64_t>(runCount), r.Index);
        }
    }
    claims_.seal();
}

std::string WriteChecker::OwnerName(std::int64_t owner) const {
    if (owner == kBitmapOwner) return "the allocation bitmap";
    if (owner == kUpcaseOwner) return "the up-case table";
    const FileList& files = volume_.Files();
    // Owners that are neither system owners nor a valid record index are named generically rather
    // than indexed.
    if (owner < 0 || static_cast<std::uint64_t>(owner) >= files.size()) return "another entry";
    const TFileInfo& r = files[static_cast<std::size_t>(owner)];
    // The root is shown by its name alone; other records get their path followed by their name.
    return r.IsRoot() ? r.Name.str() : r.Path() + r.Name;
}

std::string WriteChecker::FreeCluster(std::int64_t c, bool* allocated) const {
    // allocated is cleared first, so it is true only for the "allocated since loaded" outcome.
    if (allocated) *allocated = false;
    if (!conflict_.empty()) return conflict_;
    if (!error_.empty()) return error_;
    if (c < 2 || c >= volume_.Geometry().ClusterLimit) return "cluster " + std::to_string(c) + " lies outside the data area";
    // A cluster in any live claim is refused before the allocation tables are looked at.
    if (auto hit = claims_.otherClaim(static_cast<std::uint64_t>(c), 1))
        return "cluster " + std::to_string(c) + " belongs to " + OwnerName(hit->owner);
    if (volume_.Geometry().IsExFat) {
        // On exFAT, a bitmap that disagrees with the claims blocks every free test, not only the
        // clusters it got wrong.
        if (!freeConflict_.empty()) return freeConflict_;
        if (!bitmapSet(c)) return {};
        if (allocated) *allocated = true;
        return "cluster " + std::to_string(c) + " was allocated since the drive was loaded";
    }
    std::size_t used = 0, firstUsed = 0;
    for (std::size_t k = 0; k < tables_.size(); ++k)
        if (decoded(k, c) != kClusterFree && used++ == 0) firstUsed = k;
    if (used == 0) return {};
    // In use in every trusted copy but in no claim, the cluster was taken after loading, so it is
    // skipped rather than refused.
    if (used == tables_.size()) {
        if (allocated) *allocated = true;
        return "cluster " + std::to_string(c) + " was allocated since the drive was loaded";
    }
    // Mixed answers are a conflict. For example, with two copies where only copy 2 has the cluster
    // in use, the message names copy 2.
    return "the FAT copies differ on cluster " + std::to_string(c) + " (in use in copy " + std::to_string(copies_[firstUsed]) + ")";
}

std::string WriteChecker::exFatFileChain(const TFileInfo& record, std::span<const std::int64_t> chain) const {
    const FatGeometry& g = volume_.Geometry();
    const std::uint64_t bpc = g.BytesPerCluster;
    if (record.Damaged) {
        // Named as the medium holds it now.
        std::vector<SlotPlace> places;
        std::string why;
        // A damaged set is located again on the medium, and the fault found there is reported. The
        // fixed text is used when no fault can be named.
        if (LocateExFatSet(volume_, record, &places, &why)) why = ExFatSetFaultOnDisk(volume_, places);
        return why.empty() ? "Its directory entry set is damaged, so it is not trusted for a write." : why;
    }
    // The chain must have exactly ceil(Size / bpc) clusters. For example, Size 1 needs one cluster
    // and Size 0 needs none.
    if (bpc == 0 || chain.size() != record.Size / bpc + (record.Size % bpc != 0))
        return "Its cluster chain does not match its size.";
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::int64_t c = chain[i];
        if (c < 2 || c >= g.ClusterLimit) return "cluster " + std::to_string(c) + " lies outside the data area";
        // A chain that goes on past the file's length into something else's clusters.
        if (const std::int64_t next = decoded(0, c); !record.Contiguous && i + 1 == chain.size() && next >= 2) {
            const auto hit = claims_.otherClaim(static_cast<std::uint64_t>(next), 1, record.Index);
            return "its chain runs on past its length into cluster " + std::to_string(next) +
                   (hit ? ", which belongs to " + OwnerName(hit->owner) : std::string());
        }
        // A contiguous file must sit at FirstCluster + i. A chained one must link each cluster to
        // the next in copy 0, and the last to an end.
        if (record.Contiguous ? c != static_cast<std::int64_t>(record.FirstCluster) + static_cast<std::int64_t>(i)
                              : decoded(0, c) != (i + 1 < chain.size() ? chain[i + 1] : kClusterEnd))
            return "FAT copy " + std::to_string(copies_[0]) + " does not link cluster " + std::to_string(c) +
                   " as the file's chain. Reload drive to refresh the file tree.";
        // Every cluster of the file must also be in use in the bitmap.
        if (!bitmapSet(c)) return "the allocation bitmap marks cluster " + std::to_string(c) + " of the file free";
    }
    return {};
}

std::string WriteChecker::FileChain(const TFileInfo& record, std::span<const std::int64_t> chain) const {
    if (!conflict_.empty()) return conflict_;
    if (!error_.empty()) return error_;
    const std::int64_t limit = volume_.Geometry().ClusterLimit;
    // On exFAT a chain that runs into another owner's clusters is named by that owner.
    if (volume_.Geometry().IsExFat) {
        // Claims by other owners are checked before the exFAT chain itself, so a cross-link is
        // reported in preference to a link mismatch.
        const std::string shared = otherOwner(record, chain);
        return shared.empty() ? exFatFileChain(record, chain) : shared;
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::int64_t c = chain[i];
        if (c < 2 || c >= limit) return "cluster " + std::to_string(c) + " lies outside the data area";
        // Decoding maps every end mark to kClusterEnd, so the last cluster matches any end value.
        const std::int64_t want = i + 1 < chain.size() ? chain[i + 1] : kClusterEnd;
        for (std::size_t k = 0; k < tables_.size(); ++k) {
            if (decoded(k, c) == want) continue;
            // Before blaming a single copy, its raw entry is compared with another copy (copy 1
            // for copy 0, otherwise copy 0). A difference is reported as the copies disagreeing.
            if (tables_.size() > 1 && rawEntry(k, c) != rawEntry(k == 0 ? 1 : 0, c))
                return "the FAT copies differ on cluster " + std::to_string(c);
            return "FAT copy " + std::to_string(copies_[k]) + " does not link cluster " + std::to_string(c) +
                   " as the file's chain. Reload drive to refresh the file tree.";
        }
    }
    // The chain is only checked against other owners once every copy links it as given.
    return otherOwner(record, chain);
}

std::string WriteChecker::otherOwner(const TFileInfo& record, std::span<const std::int64_t> chain) const {
    // Neighbouring clusters are asked about together.
    for (std::size_t i = 0; i < chain.size();) {
        std::size_t j = i + 1;
        while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
        // The record's own claims are excluded, so only another owner's claim on the run is a
        // conflict.
        if (auto hit = claims_.otherClaim(static_cast<std::uint64_t>(chain[i]), j - i, record.Index))
            return "cluster " + std::to_string(hit->unit) + " belongs to " + OwnerName(hit->owner);
        // Runs of neighbouring clusters become one query. For example, the chain 8, 9, 10, 20 asks
        // about [8, +3) and then [20, +1).
        i = j;
    }
    return {};
}

std::string WriteChecker::Slots(const TFileInfo& record, const std::vector<SlotPlace>& places) const {
    if (!conflict_.empty()) return conflict_;
    if (!error_.empty()) return error_;
    const FatGeometry& g = volume_.Geometry();
    const FileList& files = volume_.Files();
    if (record.ParentIndex < 0 || static_cast<std::size_t>(record.ParentIndex) >= files.size())
        return "Its directory is not known.";
    const TFileInfo& dir = files[static_cast<std::size_t>(record.ParentIndex)];
    for (const SlotPlace& p : places) {
        if (p.cluster == 0) {
            // The FAT12/16 root area holds the root's own entries and nothing else.
            if (g.IsFat32 || record.DirCluster != 0 || p.sector < g.RootStart || p.sector >= g.DataStart)
                return "Its directory entry lies outside its directory.";
            continue;
        }
        if (p.cluster < 2 || p.cluster >= g.ClusterLimit) return "cluster " + std::to_string(p.cluster) + " lies outside the data area";
        const auto c = static_cast<std::uint64_t>(p.cluster);
        if (!dir.Deleted) {
            // In a live directory the slot's cluster may be claimed by no one but the directory.
            if (auto hit = claims_.otherClaim(c, 1, dir.Index))
                return "cluster " + std::to_string(c) + " belongs to " + OwnerName(hit->owner);
            // It must also be claimed by someone, which after the check above can only be the
            // directory itself.
            if (!claims_.otherClaim(c, 1))
                return "cluster " + std::to_string(c) + " is not in the chain of " + OwnerName(dir.Index);
        } else if (auto hit = claims_.otherClaim(c, 1)) {
            return "cluster " + std::to_string(c) + " belongs to " + OwnerName(hit->owner);
        }
    }
    // An exFAT set is written only while its own bytes hold together.
    if (g.IsExFat) return ExFatSetFaultOnDisk(volume_, places);
    return {};
}

bool StillFreeOnDisk(FatVolume& volume, std::int64_t first, std::int64_t count, std::vector<char>* freeNow) {
    const FatGeometry& g = volume.Geometry();
    // Every flag starts as free. A negative count leaves an empty vector.
    freeNow->assign(static_cast<std::size_t>(std::max<std::int64_t>(0, count)), 1);
    if (count <= 0) return true;
    std::vector<std::uint8_t> bytes;
    // A run outside the data area returns false without clearing any flag.
    if (first < 2 || first + count > g.ClusterLimit) return false;
    if (g.IsExFat) {
        // The bitmap bytes of the run, read a sector at a time where the bitmap keeps them.
        const std::uint64_t bps = g.BytesPerSector;
        std::uint64_t at = 0, held = UINT64_MAX;
        unsigned bit = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            // Each cluster's bitmap byte and bit come from where the volume keeps its bitmap.
            if (!ExFatBitmapPlace(volume, first + i, &at, &bit)) return false;
            // The sector holding the byte is read only when it differs from the one last read, so
            // a run inside one sector costs a single read.
            if (at / bps != held) {
                if (!ReadBytes(volume, at / bps * bps, bps, &bytes)) return false;
                held = at / bps;
            }
            // A set bit means the cluster is in use, so its flag is cleared.
            if ((bytes[at % bps] >> bit) & 1) (*freeNow)[static_cast<std::size_t>(i)] = 0;
        }
        return true;
    }
    const std::uint64_t from = FatEntryOffset(g.Kind(), first);
    // The byte span from the first cluster's entry to the end of the last cluster's entry, read
    // once per copy.
    const std::uint64_t to = FatEntryOffset(g.Kind(), first + count - 1) + EntryWidth(g);
    for (int k : TrustedFatCopies(g)) {
        if (!ReadBytes(volume, CopyStart(g, k) + from, to - from, &bytes)) return false;
        for (std::int64_t i = 0; i < count; ++i)
            if (EntryIn(bytes, from, g.Kind(), first + i) != 0) (*freeNow)[static_cast<std::size_t>(i)] = 0;
    }
    return true;
}

// ---- Plans ----------------------------------------------------------------------------------------

void PlanClusters(const FatVolume& volume, std::span<const std::int64_t> chain, const std::string& reason,
                  platform::WritePlan& plan) {
    const FatGeometry& g = volume.Geometry();
    for (std::size_t i = 0; i < chain.size();) {
        std::size_t j = i + 1;
        while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
        // One extent per run of neighbouring clusters. For example, the chain 100, 101, 102, 200
        // with 4096-byte clusters gives 12288 bytes at cluster 100 and 4096 bytes at cluster 200.
        plan.add(static_cast<std::uint64_t>(volume.ClusterToSector(chain[i])) * g.BytesPerSector,
                 std::uint64_t{g.BytesPerCluster} * (j - i), reason);
        i = j;
    }
}

void PlanDeletion(const FatVolume& volume, const std::vector<SlotPlace>& places, std::span<const std::int64_t> chain,
                  const std::string& name, platform::WritePlan& plan) {
    const FatGeometry& g = volume.Geometry();
    const std::uint64_t bps = g.BytesPerSector;
    for (const SlotPlace& p : places)
        plan.add(static_cast<std::uint64_t>(p.sector) * bps + p.sectorOffset, 1, "deleted mark of " + name);
    for (int k : TrustedFatCopies(g)) {
        for (std::size_t i = 0; i < chain.size();) {
            std::size_t j = i + 1;
            while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
            const std::uint64_t from = FatEntryOffset(g.Kind(), chain[i]);
            const std::uint64_t to = FatEntryOffset(g.Kind(), chain[j - 1]) + EntryWidth(g);
            // The entries of each run are listed as one contiguous byte span in every trusted
            // copy. FAT12 entries that share a byte fall inside that span.
            plan.add(CopyStart(g, k) + from, to - from, "FAT copy " + std::to_string(k) + " entries of " + name);
            i = j;
        }
    }
    // The FSInfo free count is listed only on FAT32, only when clusters are freed, and only when
    // the FSInfo sector lies inside the reserved area.
    if (g.IsFat32 && !chain.empty() && g.FsInfoSector != 0 && g.FsInfoSector < g.ReservedSectors)
        plan.add(std::uint64_t{g.FsInfoSector} * bps + fsinfo::kFreeCount, 4, "free cluster count of the FSInfo sector");
}

void PlanAttributes(const FatVolume& volume, const std::vector<SlotPlace>& places, const std::string& name,
                    platform::WritePlan& plan) {
    if (places.empty()) return;
    // The last place is taken as the short-name slot, which follows any long-name slots.
    const SlotPlace& p = places.back();
    plan.add(static_cast<std::uint64_t>(p.sector) * volume.Geometry().BytesPerSector + p.sectorOffset + slot::kAttributes, 1,
             "attributes of " + name);
}

void PlanSlots(const FatVolume& volume, const std::vector<SlotPlace>& places, const std::string& name,
               platform::WritePlan& plan) {
    for (const SlotPlace& p : places)
        plan.add(static_cast<std::uint64_t>(p.sector) * volume.Geometry().BytesPerSector + p.sectorOffset, slot::kSize,
                 "directory slot of " + name);
}

}  // namespace tw::fat
