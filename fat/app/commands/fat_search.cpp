/*
 * Runs the FAT module's two searches and reopens their results. FileSearch reads each live file of
 * the given records through a LiveFileReader and feeds a StreamMatcher. ClusterSearch walks raw
 * clusters in the chosen order, reading runs of consecutive clusters into a ClusterMatcher. Both
 * add found lines and a summary to the shared results inside a ScanScope, and disable the main
 * window while scanning. They stop at kMatchLimit, on "Stop Search" or on a read failure, and end
 * by showing LastSearchResults when a locate callback is set.
 */
#include "fat/app/commands/fat_search.h"

#include "fat/app/commands/live_file.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "shared/search/block_matchers.h"

#include <algorithm>
#include <charconv>

namespace tw::fat {
namespace {

using search::kMatchLimit;
using search::kMatchLimitText;

// Bytes per read: large enough that calls cost little, small enough to stay in the caches.
constexpr std::size_t kReadBytes = 256 << 10;
// A file is read in pieces of up to this many bytes (its clusters in a row in one read).
constexpr std::size_t kFileReadBytes = 1 << 20;

}  // namespace

std::string FileSearchCaption(std::size_t selected) {
    // For example, 1 gives "Search 1 selected item" and 3 gives "Search 3 selected items".
    return "Search " + std::to_string(selected) + " selected item" + (selected >= 2 ? "s" : "");
}

SearchCounts FileSearch(FatSearchContext& ctx, search::SearchDialogData& dialog, std::size_t selectedCount,
                        const std::vector<const TFileInfo*>& records) {
    SearchCounts n;
    ui::UiPort& port = ctx.port;
    // A true result from RequireDrive ends the search before its dialog, with every count zero and
    // ran still false.
    if (RequireDrive(ctx.volume, port)) return n;
    if (selectedCount == 0) {
        port.error("No files selected");
        return n;
    }
    dialog.caption = FileSearchCaption(selectedCount);
    dialog.folding = search::CaseFolding::Ascii;
    dialog.maxPatternBytes = 0;
    if (!port.runDialog(search::kFileSearchDialog, dialog)) return n;
    // ran is set only once the dialog is accepted, so a cancelled dialog returns all-zero counts.
    n.ran = true;
    const search::SearchRequest request = dialog.request();
    {
        search::ScanScope scan(ctx.results, request.Text);
        {
            // The disabled state is held for the inner block only, so it ends before the summary
            // is written.
            search::MainWindowDisabled disabled(port);
            search::StreamMatcher matcher(request);
            LiveFileReader reader(ctx.volume, ctx.mountPoint);
            const std::size_t bpc = std::max<std::size_t>(1, ctx.volume.Geometry().BytesPerCluster);
            // The buffer is a whole number of clusters close to kFileReadBytes: 4096-byte clusters
            // give 256 clusters, 1 MiB. A cluster larger than 1 MiB gives a buffer of one cluster.
            std::vector<std::uint8_t> buffer(std::max(kFileReadBytes / bpc, std::size_t{1}) * bpc);
            // Erased entries, directories and volume labels are only counted. Only the remaining
            // records are opened and read.
            for (const TFileInfo* r : records) {
                if (r->Deleted) {
                    ++n.erased;
                } else if (r->IsDir() || r->IsRoot()) {
                    ++n.directories;
                } else if (r->attributes & 0x08) {
                    ++n.labels;
                } else {
                    const std::string full = r->Path() + r->Name;
                    // The status line names the file being searched. A false answer means the user
                    // chose "Stop Search".
                    if (!ctx.results.status(full)) {
                        n.stopped = true;
                        break;
                    }
                    std::string why;
                    // A file that does not open asks whether to go on. OK keeps searching with
                    // failed set, and any other answer stops.
                    if (!reader.open(*r, &why)) {
                        n.failed = true;
                        const auto answer = port.message("Confirm",
                                                         "Unable to open " + full + "\rContinue search with remaining files?",
                                                         ui::MessageIcon::Question, ui::MessageButtons::OkCancel);
                        if (answer != ui::MessageResult::Ok) {
                            n.stopped = true;
                            break;
                        }
                    } else {
                        ++n.searched;
                        // The matcher is reset for each file, so a match never spans two files and
                        // the offsets are within the file.
                        matcher.reset();
                        auto hit = [&](std::uint64_t offset) {
                            ctx.results.add(search::FatFileFoundLine(offset, full));
                            // Once kMatchLimit matches are counted, hit returns false, which makes
                            // feed return false and ends the read loop.
                            return ++n.matches < kMatchLimit;
                        };
                        for (;;) {
                            const std::size_t got = reader.read(buffer);
                            // Reading ends when zero bytes come back, at the end of the file or on
                            // a failure, or when the hit callback refuses.
                            if (got == 0 || !matcher.feed(buffer.data(), got, hit)) break;
                        }
                        // A file that cannot be read to its end stops the search, as an unreadable
                        // cluster stops the cluster search: a silent short read would hide matches.
                        if (reader.failed()) {
                            port.error(reader.failedCluster() >= 0
                                           ? "Error reading cluster " + std::to_string(reader.failedCluster())
                                           : "Error reading " + full);
                            reader.close();
                            n.failed = true;
                            break;
                        }
                        reader.close();
                        // The limit is checked after close, so the reader is already closed when
                        // the loop is left.
                        if (n.matches >= kMatchLimit) {
                            n.limitReached = true;
                            port.information(kMatchLimitText);
                            break;
                        }
                    }
                }
                // This is checked after every record, skipped ones included, so "Stop Search"
                // takes effect even during a run of skipped entries.
                if (ctx.results.finished()) {
                    n.stopped = true;
                    break;
                }
            }
        }
        // The summary names the skip counts only when they are non-zero.
        std::vector<std::string> summary = {"Files searched: " + std::to_string(n.searched),
                                            "Matches found: " + std::to_string(n.matches)};
        if (n.erased > 0) summary.push_back("Erased items skipped: " + std::to_string(n.erased));
        if (n.directories > 0) summary.push_back("Directory entries skipped: " + std::to_string(n.directories));
        if (n.labels > 0) summary.push_back("Volume labels skipped: " + std::to_string(n.labels));
        scan.end(summary);
    }
    // Without a locate callback the results are not shown here.
    if (ctx.locate) LastSearchResults(ctx);
    return n;
}

SearchCounts ClusterSearch(FatSearchContext& ctx, search::ClusterSearchDialogData& dialog, std::int64_t fatRowCluster) {
    SearchCounts n;
    ui::UiPort& port = ctx.port;
    if (RequireDrive(ctx.volume, port)) return n;
    const FatGeometry& g = ctx.volume.Geometry();
    dialog.caption = "Cluster Search";
    dialog.withRange = true;
    // Data clusters are numbered from 2, so the range is 2 to ClusterLimit-1. The max keeps the
    // last cluster at least 2, and the FAT row's cluster is clamped into the range as the first
    // cluster.
    dialog.lastCluster = std::max<std::int64_t>(2, g.ClusterLimit - 1);
    dialog.firstCluster = std::clamp<std::int64_t>(fatRowCluster, 2, dialog.lastCluster);
    dialog.maxPatternBytes = g.BytesPerCluster;
    dialog.folding = search::CaseFolding::Ascii;
    if (!port.runDialog(search::kClusterSearchDialog, dialog)) return n;
    const search::SearchRequest request = dialog.request();
    // A pattern may be at most one cluster long, the same limit the dialog was given as
    // maxPatternBytes.
    if (request.Pattern.size() > g.BytesPerCluster) {
        port.error(search::PatternTooLongText(g.BytesPerCluster));
        return n;
    }
    n.ran = true;
    // Any advance value outside 0..2 is clamped onto one of the three AdvanceMode orders.
    const auto mode = static_cast<AdvanceMode>(std::clamp(dialog.advance, 0, 2));
    {
        search::ScanScope scan(ctx.results, request.Text);
        {
            search::MainWindowDisabled disabled(port);
            const std::uint64_t bpc = g.BytesPerCluster;
            search::ClusterMatcher matcher(request, g.BytesPerCluster);
            const ops::ClusterReader read = FatClusterReader(ctx.volume);
            ClusterWalk walk(ctx.volume, dialog.firstCluster, mode);
            // Consecutive clusters of the walk are read together; each is still searched, counted
            // and offered to "Stop Search" on its own, in order.
            const std::int64_t perRead = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(kReadBytes / std::max<std::uint64_t>(1, bpc)), 1,
                RawVolume::kMaxSectorsPerCall / std::max<int>(1, g.SectorsPerCluster));
            // remaining counts the clusters still to search. It is at least 1 even when the dialog
            // asks for 0 or fewer.
            std::int64_t remaining = std::max<std::int64_t>(1, dialog.clusters);
            // previous holds the last cluster searched, so a match that begins in its tail can
            // name both clusters.
            std::int64_t previous = 0;
            bool done = false;
            platform::VolumeSource* source = ctx.volume.Raw().Source(g.DriveLetter);
            // Only the digits after the 8 characters of "Cluster " are replaced for each cluster,
            // so the prefix is written once.
            std::string status = "Cluster ";  // one buffer for every cluster's status text
            // Each pass takes a run of at most perRead clusters. For example, 4096-byte clusters
            // give 64 per read (256 KiB), further capped by the sectors one raw call may read.
            while (!done && remaining > 0 && !walk.ended()) {
                const ops::ClusterRun run = walk.next(std::min(perRead, remaining));
                std::uint8_t* area = matcher.area(static_cast<std::size_t>(run.count));
                // Clusters in a hole of a sparse image are zeros: when zeros cannot match, they
                // are searched without being read.
                const bool inRange = run.first >= 2 && run.first + run.count <= g.ClusterLimit;
                const bool zeros = inRange && matcher.zerosNeverMatch() && source &&
                                   source->isHole(static_cast<std::uint64_t>(ctx.volume.ClusterToSector(run.first)) *
                                                      g.BytesPerSector,
                                                  static_cast<std::uint64_t>(run.count) * bpc);
                // When the whole-run read fails, ok is false and each cluster is read again on its
                // own below, so a bad cluster is reported by its number.
                const bool ok = zeros || read(run.first, run.count, area);
                // Most runs hold no match at all: one pass over the run tells, and then its
                // clusters need no matching one by one.
                const bool clean = ok && !zeros && matcher.noMatchIn(static_cast<std::size_t>(run.count));
                if (clean) matcher.skipBlocks(static_cast<std::size_t>(run.count));
                for (std::int64_t k = 0; k < run.count && !done; ++k) {
                    const std::int64_t c = run.first + k;
                    char digits[24];
                    // to_chars writes no terminator; its end pointer gives the digit count used by
                    // replace.
                    const auto end = std::to_chars(digits, digits + sizeof digits, c).ptr;
                    status.replace(8, std::string::npos, digits, static_cast<std::size_t>(end - digits));
                    if (!ctx.results.status(status)) {
                        n.stopped = done = true;
                        break;
                    }
                    // After a failed run read, cluster c is read alone into its own slot of the
                    // area. If that read also fails, the search ends with an error.
                    if (!ok && !read(c, 1, area + static_cast<std::uint64_t>(k) * bpc)) {
                        port.error("Error reading cluster " + std::to_string(c));
                        n.failed = done = true;
                        break;
                    }
                    ++n.searched;
                    // Hole and clean clusters count as searched and advance previous and remaining
                    // without being matched.
                    if (zeros || clean) {
                        if (zeros) matcher.zeroBlock();
                        previous = c;
                        --remaining;
                        continue;
                    }
                    matcher.match(static_cast<std::size_t>(k), bpc, [&](const search::ClusterHit& h) {
                        // A hit reported in the previous cluster straddles the boundary, so its
                        // line names both that cluster and c.
                        ctx.results.add(h.inPrevious ? search::ClusterBoundaryFoundLine(h.offset, previous, c)
                                                     : search::ClusterFoundLine(h.offset, c));
                        return ++n.matches < kMatchLimit;
                    });
                    if (n.matches >= kMatchLimit) {
                        n.limitReached = done = true;
                        port.information(kMatchLimitText);
                        break;
                    }
                    previous = c;
                    --remaining;
                }
            }
        }
        scan.end({"Clusters searched: " + std::to_string(n.searched), "Matches found: " + std::to_string(n.matches)});
    }
    // Without a locate callback the results are not shown here.
    if (ctx.locate) LastSearchResults(ctx);
    return n;
}

void LastSearchResults(FatSearchContext& ctx) {
    search::ResultsDialogData data;
    data.results = &ctx.results;
    data.module = search::LineModule::Fat;
    // Only when the dialog is accepted and an item is located is that item remembered in the
    // results and the window moved to it.
    if (!ctx.port.runDialog(search::kResultsDialog, data) || !data.located) return;
    ctx.results.setLocated(data.located);
    if (ctx.locate) ctx.locate(*data.located);
}

}  // namespace tw::fat
