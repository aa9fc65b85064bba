/*
 * Decides from disk whether $LogFile may be reset. It checks in turn the dirty flag in $Volume's
 * volume information, the runs and size of $LogFile's unnamed non-resident $DATA, and the two
 * restart pages at the start of that data. The first check that fails sets `refusal` and returns,
 * so later fields may stay empty. RestartPageProblem judges a single page: a page of all 0xFF
 * passes, and "CHKD" and "RSTR" pages are told apart before a restart page's client and flags are
 * read.
 */
#include "ntfs/engine/log_file.h"

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/ntfs_layout.h"

#include <algorithm>
#include <cstring>

namespace tw::ntfs {
namespace {

using namespace layout;

constexpr std::int64_t kLogFileRecord = 2;
constexpr std::int64_t kVolumeRecord = 3;
// The dirty word is read at byte 10 of this attribute's value.
constexpr std::uint32_t kVolumeInformation = 0x70;
constexpr std::uint16_t kVolumeDirty = 0x0001;
constexpr std::uint32_t kLogBlock = 512;      // the journal's update sequences count 512-byte blocks
// A restart area whose in-use client field holds this value passes whatever its flags say.
constexpr std::uint16_t kNoClient = 0xFFFF;
constexpr std::uint16_t kRestartClean = 0x0002;

// Why one restart page says the volume was not closed cleanly; empty when it was, or when the page
// is empty (all 0xFF, as the file system's tools leave a reset journal).
std::string RestartPageProblem(tbytearray page, const std::string& which) {
    if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0xFF; })) return {};
    // "CHKD" is tested before "RSTR" so that a page left by an interrupted check gets its own
    // reason.
    if (std::memcmp(page.data(), "CHKD", 4) == 0) return "its " + which + " says a disk check stopped before it ended";
    if (std::memcmp(page.data(), "RSTR", 4) != 0) return "its " + which + " is not a restart page";
    const std::size_t size = page.size();
    // The fixups are applied to `page`, which is taken by value, so the caller's buffer is left as
    // it was.
    if (!ApplyFixups(page.data(), size, kLogBlock)) return "its " + which + " fails its update sequence check";
    // The restart area's offset sits at byte 24. It must leave 16 bytes inside the page, because
    // the fields at +12 and +14 are read as 16-bit values.
    const std::size_t area = le16(page.data(), size, 24);
    if (area < 30 || area + 16 > size) return "its " + which + " has a damaged restart area";
    const std::uint16_t inUse = le16(page.data(), size, area + 12);
    const std::uint16_t flags = le16(page.data(), size, area + 14);
    // For example, in-use 0 with flags 0 is refused, in-use 0 with the clean bit set passes, and
    // in-use 0xFFFF passes with any flags.
    if (inUse != kNoClient && !(flags & kRestartClean)) return "its " + which + " has log records not yet applied";
    return {};
}

}  // namespace

JournalState ReadJournalState(NtfsVolume& volume) {
    JournalState out;
    const char letter = volume.DriveLetter();
    // Cached reads are dropped so that the flags and the restart pages reflect the disk as it is
    // now.
    volume.raw().InvalidateReadCache();
    tbytearray rec;
    if (!volume.ReadMftRecord(letter, false, rec, kVolumeRecord)) {
        out.refusal = "The file record of $Volume cannot be read.";
        return out;
    }
    bool found = false, dirty = false;
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        // Only the first resident instance with at least 12 bytes counts. Twelve bytes is the
        // least that holds the 16-bit word at offset 10.
        if (a.type != kVolumeInformation || a.nonResident || !a.value || a.valueAvail < 12 || found) return;
        found = true;
        dirty = le16(a.value, a.valueAvail, 10) & kVolumeDirty;
    });
    if (!found) {
        out.refusal = "The volume information of $Volume cannot be read.";
        return out;
    }
    if (dirty) {
        out.refusal = "The volume is marked dirty: it was not closed cleanly. Check it with the file system's repair tool first.";
        return out;
    }
    if (!volume.ReadMftRecord(letter, false, rec, kLogFileRecord)) {
        out.refusal = "The file record of $LogFile cannot be read.";
        return out;
    }
    found = false;
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        // Only the first unnamed non-resident $DATA starting at VCN 0 is used: it carries the data
        // size and the runs from the start of the file.
        if (a.type != attr::kData || a.nameChars != 0 || !a.nonResident || !a.pairs || a.lowestVcn != 0 || found) return;
        found = true;
        DecodeDataRuns(a.pairs, a.pairsLen, out.runs);
        out.bytes = a.dataSize;
    });
    const NtfsGeometry& g = volume.geometry();
    std::int64_t clusters = 0;
    // A sparse, empty or out-of-volume run clears `found`. Comparing the length with TotalClusters
    // - Lcn avoids the overflow that Lcn + Length could cause.
    for (const DataRun& r : out.runs) {
        if (r.Lcn < 0 || r.Length <= 0 || r.Lcn >= g.TotalClusters || r.Length > g.TotalClusters - r.Lcn) found = false;
        else clusters += r.Length;
    }
    // At least 8192 bytes (two 4096-byte pages) are needed, and the size must fit in the clusters
    // the runs cover. For example, 4 clusters of 4096 bytes allow up to 16384 bytes.
    if (!found || out.bytes < 8192 || out.bytes > clusters * std::int64_t(g.BytesPerCluster)) {
        out.refusal = "The data of $LogFile cannot be found whole.";
        return out;
    }
    tbytearray head;
    std::vector<std::int64_t> unreadable;
    // Only the first 8192 bytes are read. Any unreadable cluster among them refuses the reset.
    volume.ReadRunData(out.runs, head, 2 * 4096, &unreadable);
    if (!unreadable.empty() || head.size() < 2 * 4096) {
        out.refusal = "The restart pages of $LogFile cannot be read.";
        return out;
    }
    // The page size is the first page's own; a damaged one falls back on 4096.
    std::size_t pageSize = le32(head.data(), head.size(), 16);
    // The page size comes from byte 16 of the first page. A size of 2048 is kept, while 1000 or
    // 8192 fall back on 4096, so two pages always fit in the 8192 bytes read.
    if (pageSize < kLogBlock || pageSize > 4096 || pageSize % kLogBlock != 0) pageSize = 4096;
    for (int k = 0; k < 2 && out.refusal.empty(); ++k) {
        // The second page starts pageSize bytes in. The loop stops at the first page that gives a
        // reason.
        tbytearray page(head.begin() + std::ptrdiff_t(k * pageSize), head.begin() + std::ptrdiff_t((k + 1) * pageSize));
        if (std::string why = RestartPageProblem(std::move(page), k == 0 ? "first restart page" : "second restart page");
            !why.empty())
            out.refusal = "The journal does not say the volume was closed cleanly: " + why + ".";
    }
    return out;
}

}  // namespace tw::ntfs
