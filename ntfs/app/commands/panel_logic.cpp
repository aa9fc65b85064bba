/*
 * Turns data runs and the cluster owner map into what the lower panels show: virtual-to-logical
 * cluster lookups, the row texts of the chain, map and data grids, and the Jump box.
 * ClusterOwnership answers owned and free searches by binary search over the owner map, which it
 * takes as ordered by start cluster. ResolveJump builds on those searches to turn typed text into
 * a target row or a message kind. The functions keep no state between calls.
 */
#include "ntfs/app/commands/panel_logic.h"

#include "shared/views/hex_row.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tw::ntfs {

std::int64_t VcnToLcn(std::int64_t vcn, std::span<const DataRun> runs) {
    if (vcn < 0) return kVcnBeyond;
    for (const DataRun& r : runs) {
        const std::int64_t len = std::max<std::int64_t>(r.Length, 0);
        // The vcn is reduced by each run's length until it falls inside one; runs (4 at 100), (3
        // sparse): vcn 2 gives 102, vcn 5 gives 5-4=1, inside the sparse run, so kVcnSparse.
        if (vcn < len) return r.Lcn < 0 ? kVcnSparse : r.Lcn + vcn;
        vcn -= len;
    }
    return kVcnBeyond;
}

std::int64_t RunClusterCount(std::span<const DataRun> runs) {
    std::int64_t n = 0;
    for (const DataRun& r : runs)
        if (r.Length > 0) n = (n > INT64_MAX - r.Length) ? INT64_MAX : n + r.Length;
    return n;
}

std::optional<std::int64_t> ChainRowOfCluster(std::int64_t c, std::span<const DataRun> runs) {
    std::int64_t before = 0;
    for (const DataRun& r : runs) {
        const std::int64_t len = std::max<std::int64_t>(r.Length, 0);
        // Sparse runs never match a cluster but still count toward the row; runs (2 at 50), (3 at
        // 10) and c=11 give row 2+1=3.
        if (r.Lcn >= 0 && c >= r.Lcn && c - r.Lcn < len) return before + (c - r.Lcn);
        before += len;
    }
    return std::nullopt;
}

std::string ChainCellText(std::int64_t lcn) {
    if (lcn == kVcnBeyond) return "<resident>";
    if (lcn == kVcnSparse) return "<sparse>";
    return std::to_string(lcn);
}

std::string MapCellText(std::int64_t cluster, std::int32_t owner) {
    std::string s = std::to_string(cluster) + " ";
    // Short numbers are padded so owners line up; "42 " becomes ten characters, while a longer
    // number keeps only its single blank.
    if (s.size() < 10) s.resize(10, ' ');
    s += owner < 0 ? std::string("<none>") : std::to_string(owner);
    return s;
}

std::string ClusterHeading(std::int64_t c, std::int64_t spc) {
    std::string s = "Cluster: " + std::to_string(c) + "  (Sector";
    if (spc == 1) return s + ": " + std::to_string(c) + ")";
    // With c=100 and spc=8 this gives "Sectors: 800 - 807".
    return s + "s: " + std::to_string(c * spc) + " - " + std::to_string(c * spc + spc - 1) + ")";
}

DataLine FormatDataLine(std::int64_t offset, std::int64_t bpc, bool resident, std::span<const std::uint8_t> bytes,
                        std::int64_t size) {
    const std::optional<std::uint32_t> clusterOffset =
        resident ? std::nullopt : std::optional<std::uint32_t>(std::uint32_t(bpc > 0 ? offset % bpc : 0));
    // How many of the line's bytes lie inside the attribute's size; size 4100 at offset 4096 gives
    // 4, so the other 12 are shown as slack.
    const int fileBytes = static_cast<int>(std::clamp<std::int64_t>(size - offset, 0, 16));
    tw::views::HexRow row = tw::views::FormatHexRow({10}, std::uint64_t(offset), clusterOffset, bytes, fileBytes);
    DataLine line;
    line.normalEnd = static_cast<int>(row.hexFileEnd);
    line.textStart = static_cast<int>(row.textStart);
    line.textNormal = static_cast<int>(row.textFileEnd - row.textStart);
    line.text = std::move(row.text);
    return line;
}

std::string DataStatusText(std::int64_t offset, std::int64_t bpc) {
    return " Decimal offsets, File = " + std::to_string(offset) + "  Cluster = " +
           std::to_string(bpc > 0 ? offset % bpc : 0);
}

const char* JumpResult::message() const {
    switch (kind) {
        case StartReached: return kStartOfDrive;
        case EndReached: return kEndOfDrive;
        case Instructions: return kJumpInstructions;
        default: return "";
    }
}

namespace {

// A whole text of decimal digits; nothing for anything else (signs included).
std::optional<std::int64_t> Digits(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars accepts a leading '-', so the sign test rejects it; out-of-range values fail
    // through ec.
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

}  // namespace

const ClusterMapEntry* ClusterOwnership::runAtOrBelow(std::int64_t c) const {
    // upper_bound finds the first run starting after c; the one just before it has the greatest
    // start at or below c.
    auto it = std::upper_bound(map_.begin(), map_.end(), c,
                               [](std::int64_t v, const ClusterMapEntry& e) { return v < e.StartLcn; });
    return it == map_.begin() ? nullptr : &*std::prev(it);
}

bool ClusterOwnership::owned(std::int64_t c) const {
    const ClusterMapEntry* e = runAtOrBelow(c);
    return e && c >= 0 && c - e->StartLcn < e->RunLength;
}

std::int64_t ClusterOwnership::nextOwned(std::int64_t c, std::int64_t end) const {
    c = std::max<std::int64_t>(c, 0);
    if (c >= end || owned(c)) return std::min(c, end);
    // Not owned: the next run starts after c (a run starting at c would own it).
    auto it = std::upper_bound(map_.begin(), map_.end(), c,
                               [](std::int64_t v, const ClusterMapEntry& e) { return v < e.StartLcn; });
    return it == map_.end() ? end : std::min(it->StartLcn, end);
}

std::int64_t ClusterOwnership::prevOwned(std::int64_t c) const {
    if (c < 0) return -1;
    const ClusterMapEntry* e = runAtOrBelow(c);
    if (!e) return -1;
    // When c lies past the run's end, the nearest owned cluster below is that run's last one.
    return c - e->StartLcn < e->RunLength ? c : e->StartLcn + e->RunLength - 1;
}

std::int64_t ClusterOwnership::nextFree(std::int64_t c, std::int64_t end) const {
    c = std::max<std::int64_t>(c, 0);
    while (c < end) {
        const ClusterMapEntry* e = runAtOrBelow(c);
        if (!e || c - e->StartLcn >= e->RunLength) return c;
        // Skips the whole owned run in one step instead of cluster by cluster.
        c = e->StartLcn + e->RunLength;
    }
    return end;
}

std::int64_t ClusterOwnership::prevFree(std::int64_t c) const {
    while (c >= 0) {
        const ClusterMapEntry* e = runAtOrBelow(c);
        if (!e || c - e->StartLcn >= e->RunLength) return c;
        // Steps to the cluster just before the owning run's start.
        c = e->StartLcn - 1;
    }
    return -1;
}

JumpResult ResolveJump(std::string_view raw, std::int64_t m, std::int64_t last, const ClusterOwnership& owners) {
    std::string text(raw);
    // Lower-cased so "A" and "U-" work like "a" and "u-".
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    JumpResult r;
    if (text.empty()) return r;
    std::int64_t t = -1;
    // Forward searches start one past m so the current cluster is not found again; backward ones
    // start at min(m-1, last-1) to stay inside the volume.
    if (text == "a") t = owners.nextOwned(m + 1, last);
    else if (text == "a-") t = owners.prevOwned(std::min(m - 1, last - 1));
    else if (text == "u") t = owners.nextFree(m + 1, last);
    else if (text == "u-") t = owners.prevFree(std::min(m - 1, last - 1));
    else if (text[0] == '+' || text[0] == '-') {
        const auto n = Digits(std::string_view(text).substr(1));
        // "+", "-", "+0" and signed non-digits show the instructions.
        if (!n || *n == 0) return {JumpResult::Instructions};
        // n is capped at last before adding so m+n cannot overflow; m=10, last=100, "+500" gives
        // min(110, 99)=99.
        t = text[0] == '+' ? std::min(m + std::min(*n, last), last - 1) : std::max<std::int64_t>(m - *n, 0);
    } else if (const auto n = Digits(text)) {
        t = *n;
    } else {
        return {JumpResult::Instructions};
    }
    // -1 from a backward search means nothing was found below; a forward search returning last, or
    // a typed number at or past it, means the end.
    if (t <= -1) return {JumpResult::StartReached};
    if (t >= last) return {JumpResult::EndReached};
    return {JumpResult::Target, t};
}

}  // namespace tw::ntfs
