/*
 * Builds a map of which clusters each in-use record claims, from a loaded MftModel, and uses it
 * with the volume's $Bitmap to decide which clusters may be written. NtfsClaims gathers the runs
 * of every record that is not deleted. It also lists records whose run lists are not known whole:
 * extension records that are not live, attribute lists that could not be read, and, in the second
 * constructor, damaged records that $MFT's own bitmap still marks in use. FindFreeClusters,
 * CheckOwnClusters and PlaceMftRecord check ranges against that map. While any run list is
 * unknown, FindFreeClusters and CheckOwnClusters treat every cluster as possibly claimed.
 */
#include "ntfs/engine/ntfs_claims.h"

#include "ntfs/engine/attribute_walk.h"

#include <algorithm>

namespace tw::ntfs {
namespace {

constexpr std::uint32_t kBitmapAttribute = 0xB0;

// The first `bytes` bytes of $MFT's $BITMAP (bit n set: record n in use), or nothing when they
// cannot all be read from record 0 as it stands.
std::optional<tbytearray> ReadMftBitmap(NtfsVolume& volume, std::size_t bytes) {
    const NtfsGeometry& g = volume.geometry();
    tbytearray rec;
    if (!volume.ReadMftRecord(volume.DriveLetter(), true, rec, 0) ||
        !ApplyFixups(rec.data(), rec.size(), std::uint32_t(std::max(g.BytesPerSector, 0))))
        return std::nullopt;
    std::optional<tbytearray> out;
    bool seen = false;
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        // Only the first unnamed $BITMAP attribute is used; `seen` makes any later one count for
        // nothing, even when the first one fails.
        if (a.type != kBitmapAttribute || a.declaredNameChars != 0 || seen) return;
        seen = true;
        if (!a.nonResident) {
            // A resident value is taken only when all of it lies inside the record and it holds at
            // least `bytes` bytes.
            if (a.value && a.valueAvail == a.valueLength && a.valueAvail >= bytes) out.emplace(a.value, a.value + bytes);
            return;
        }
        // A nonzero lowestVcn means this attribute carries a later piece of the run list, so the
        // bitmap's first bytes are not in these runs.
        if (!a.pairs || a.lowestVcn != 0 || a.dataSize < 0 || std::uint64_t(a.dataSize) < bytes) return;
        tclusterruns runs;
        DecodeDataRuns(a.pairs, a.pairsLen, runs);
        const std::int64_t bpc = g.BytesPerCluster;
        if (bpc <= 0) return;
        tbytearray data;
        for (const DataRun& r : runs) {
            if (data.size() >= bytes) break;
            // A sparse run or one reaching past the volume abandons the whole read, and the result
            // stays empty.
            if (r.Lcn < 0 || r.Length <= 0 || r.Lcn >= g.TotalClusters || r.Length > g.TotalClusters - r.Lcn) return;
            // Clusters still needed, rounded up and capped at the run's length. For example, bytes
            // 10000 and bpc 4096 ask for 3 clusters; a run of 2 gives 8192 bytes, and the next run
            // is asked for (1808+4095)/4096 = 1.
            const std::int64_t need = std::min<std::int64_t>(r.Length, std::int64_t((bytes - data.size() + std::size_t(bpc) - 1) / std::size_t(bpc)));
            const std::size_t at = data.size();
            data.resize(at + std::size_t(need * bpc));
            if (!volume.ReadClusters(r.Lcn, need, data.data() + at)) return;
        }
        if (data.size() < bytes) return;
        data.resize(bytes);
        out = std::move(data);
    });
    return out;
}

}  // namespace

// Runs of sparse or empty pieces (Lcn < 0 or Length <= 0) claim nothing.
NtfsClaims::NtfsClaims(const MftModel& model) {
    const auto& records = model.MftRecList();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const tmftrec& r = records[i];
        if (r.Deleted) continue;
        const auto self = std::int32_t(i);
        // Extension records are merged into their base record: their runs are claimed in its name.
        for (const std::uint32_t ref : model.Attrs(self))
            for (const DataRun& run : model.Runs(model.DataAttrList()[ref]))
                if (run.Lcn >= 0 && run.Length > 0) map_.claim(std::uint64_t(run.Lcn), std::uint64_t(run.Length), self);
        // Each (owner, extension) pair is listed once as RunsUnknown when the extension is missing
        // from the list, not signed "FILE", or deleted.
        for (const std::int64_t number : model.Extents(self)) {
            const std::int32_t x = model.RecordIndex(number);
            const tmftrec* ext = x >= 0 ? &records[std::size_t(x)] : nullptr;
            const bool listed = std::any_of(unknown_.begin(), unknown_.end(),
                                            [&](const ClaimConflict& u) { return u.owner == self && u.extension == number; });
            if ((!ext || !ext->fileRecord || ext->Deleted) && !listed)
                unknown_.push_back({ClaimConflict::RunsUnknown, -1, self, number});
        }
    }
    // An unreadable attribute list counts only while its record is not deleted.
    for (const std::int64_t number : model.Damage().unreadableLists) {
        const std::int32_t x = model.RecordIndex(number);
        if (x >= 0 && !records[std::size_t(x)].Deleted) unknown_.push_back({ClaimConflict::ListUnknown, -1, x, -1});
    }
    map_.seal();
}

NtfsClaims::NtfsClaims(const MftModel& model, NtfsVolume& volume) : NtfsClaims(model) {
    const auto& records = model.MftRecList();
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].Damage != kRecordSound) {
            last = i;
            any = true;
        }
    if (!any) return;
    // Enough bitmap bytes to reach the highest damaged record. For example, last 17 needs 3 bytes,
    // and record 17 is bit 1 of byte 2. If the bitmap cannot be read, every damaged record counts
    // as unknown.
    const std::optional<tbytearray> inUse = ReadMftBitmap(volume, last / 8 + 1);
    for (std::size_t i = 0; i <= last; ++i)
        if (records[i].Damage != kRecordSound && (!inUse || ((*inUse)[i / 8] >> (i % 8) & 1)))
            unknown_.push_back({ClaimConflict::RecordUnknown, -1, std::int32_t(i), -1});
}

FreeClusters FindFreeClusters(NtfsVolume& volume, const NtfsClaims& claims, std::int64_t first, std::int64_t count,
                              std::int64_t limit) {
    FreeClusters out;
    const std::int64_t total = volume.geometry().TotalClusters;
    // The range is clamped into the volume, so `end` never passes TotalClusters.
    first = std::clamp<std::int64_t>(first, 0, total);
    const std::int64_t end = first + std::clamp<std::int64_t>(count, 0, total - first);
    // A run list not known whole may claim any cluster: nothing is free.
    if (!claims.unknownRuns().empty()) {
        out.conflicts = claims.unknownRuns();
        out.allocated = end - first;
        return out;
    }
    // Free in $Bitmap within [from, to): the runs to write.
    auto takeGap = [&](std::int64_t from, std::int64_t to) {
        // `allocated` counts the clusters skipped as used before each free stretch. A stretch is
        // cut short so `clusters` never exceeds `limit`.
        for (std::int64_t c = from; c < to && out.clusters < limit;) {
            const std::int64_t freeAt = volume.NextBitmapChange(c, to, true);
            out.allocated += freeAt - c;
            if (freeAt >= to) break;
            std::int64_t usedAt = volume.NextBitmapChange(freeAt, to, false);
            if (usedAt - freeAt > limit - out.clusters) usedAt = freeAt + (limit - out.clusters);
            out.runs.emplace_back(freeAt, usedAt - freeAt);
            out.clusters += usedAt - freeAt;
            c = usedAt;
        }
    };
    std::int64_t at = first;
    for (const auto& [cfirst, ccount] : claims.map().claimedRuns()) {
        if (at >= end || out.clusters >= limit) break;
        // Claimed runs are unsigned; both ends are clamped into int64 so `ce` cannot overflow.
        const auto cf = std::int64_t(std::min<std::uint64_t>(cfirst, std::uint64_t(INT64_MAX)));
        const std::int64_t ce = cf + std::int64_t(std::min<std::uint64_t>(ccount, std::uint64_t(INT64_MAX - cf)));
        if (ce <= at) continue;
        takeGap(at, std::min(cf, end));
        // The gap reached the end of the range: the runs after it must not take it once more.
        if (cf >= end) at = end;
        if (at >= end || out.clusters >= limit) break;
        // Claimed: never written. A cluster here that $Bitmap marks free is a disagreement.
        const std::int64_t from = std::max(cf, at), to = std::min(ce, end);
        out.allocated += to - from;
        for (std::int64_t c = from; c < to;) {
            const std::int64_t freeAt = volume.NextBitmapChange(c, to, true);
            if (freeAt >= to) break;
            // The conflict names the record that claims the cluster, or -1 when the map gives no
            // owner for it.
            const auto hit = claims.map().otherClaim(std::uint64_t(freeAt), 1);
            out.conflicts.push_back({ClaimConflict::FreeInBitmap, freeAt, hit ? std::int32_t(hit->owner) : -1, -1});
            c = volume.NextBitmapChange(freeAt, to, false);
        }
        at = to;
    }
    // The stretch after the last claimed run is scanned the same way as the gaps between runs.
    if (at < end && out.clusters < limit) takeGap(at, end);
    return out;
}

std::optional<std::int64_t> FirstUsedNow(NtfsVolume& volume, std::int64_t first, std::int64_t count) {
    // Both caches are dropped before the scan so the bitmap is read from disk again. The second
    // reset keeps this snapshot from serving later lookups.
    volume.ResetBitmapCache();
    volume.raw().InvalidateReadCache();
    const std::int64_t used = volume.NextBitmapChange(first, first + count, false);
    volume.ResetBitmapCache();
    if (used < first + count) return used;
    return std::nullopt;
}

std::optional<ClaimConflict> CheckOwnClusters(NtfsVolume& volume, const NtfsClaims& claims, std::int32_t self,
                                              std::int64_t first, std::int64_t count) {
    // A run list not known whole may claim any cluster.
    if (!claims.unknownRuns().empty()) return claims.unknownRuns().front();
    // The checks run in order: unknown run lists, then claims by a record other than `self`, then
    // the bitmap. The first one that finds a problem decides the result.
    if (const auto hit = claims.map().otherClaim(std::uint64_t(first), std::uint64_t(count), self))
        return ClaimConflict{ClaimConflict::OtherOwner, std::int64_t(hit->unit), std::int32_t(hit->owner), -1};
    volume.ResetBitmapCache();
    if (const std::int64_t c = volume.NextBitmapChange(first, first + count, true); c < first + count)
        return ClaimConflict{ClaimConflict::UsedInBitmap, c, self, -1};
    return std::nullopt;
}

RecordPlace PlaceMftRecord(NtfsVolume& volume, const NtfsClaims& claims, std::int64_t record) {
    RecordPlace out;
    const NtfsGeometry& g = volume.geometry();
    if (!volume.MftRecordExtents(record, out.extents)) {
        out.problem = "record " + std::to_string(record) + " lies outside $MFT";
        return out;
    }
    const auto bpc = std::uint64_t(g.BytesPerCluster);
    for (const auto& [offset, length] : out.extents) {
        // Extents are byte ranges; they become inclusive cluster numbers. For example, offset 8192
        // and length 1024 with bpc 4096 give c0 = c1 = 2, so one cluster is checked.
        const std::uint64_t c0 = offset / bpc, c1 = (offset + length - 1) / bpc;
        // Record 0 is passed as the owner to ignore, so only claims by other records conflict.
        if (const auto hit = claims.map().otherClaim(c0, c1 - c0 + 1, 0)) {
            out.problem = "cluster " + std::to_string(hit->unit) + " of record " + std::to_string(record) +
                          " is claimed by record " + std::to_string(hit->owner) + " as well";
            // On a conflict the extents are cleared, and only the problem text is returned.
            out.extents.clear();
            return out;
        }
    }
    return out;
}

}  // namespace tw::ntfs
