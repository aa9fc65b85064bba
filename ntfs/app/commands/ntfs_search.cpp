/*
 * Runs the NTFS module's byte-pattern searches over file attributes and over cluster ranges, and
 * shows their results. FileSearch and AttributeSearch feed each attribute through ScanAttribute,
 * which streams resident values, clusters and sparse holes into a StreamMatcher. ClusterSearch
 * instead reads batches of filtered clusters into a ClusterMatcher. Each search runs its dialog,
 * sets ran, and scans inside a ScanScope with the main window disabled, writing lines to the
 * shared SearchResults and ending with a summary. EntriesNamed turns command-line paths into the
 * entry list that FileSearch takes.
 */
#include "ntfs/app/commands/ntfs_search.h"
#include "ntfs/app/commands/undelete.h"

#include "shared/ops/block_copy.h"
#include "shared/output/volume_path.h"
#include "shared/search/block_matchers.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace tw::ntfs {
namespace {

using search::kMatchLimit;
using search::kMatchLimitText;

// Bytes per read of an attribute's runs or of a range of clusters.
constexpr std::size_t kReadBytes = 256 << 10;

// The entry's folder path followed by its name, as the result lines and the path matching use it.
std::string EntryPath(const MftModel& model, const tfileinfo& e) { return model.Path(e) + std::string(model.Name(e)); }

}  // namespace

bool ScanAttribute(NtfsSearchContext& s, const search::SearchRequest& request, const tdataattr& a, std::int32_t record,
                   const std::string& pathText, int index, NtfsSearchCounts& n) {
    NtfsContext& ctx = s.ctx;
    search::StreamMatcher matcher(request);
    bool limit = false;
    // Each hit adds a result line and counts it. At kMatchLimit it returns false, which makes feed
    // stop and leaves limit set for the caller.
    auto hit = [&](std::uint64_t offset) {
        s.results.add(search::NtfsAttributeFoundLine(offset, pathText, index));
        if (++n.matches >= kMatchLimit) limit = true;
        return !limit;
    };
    // Adds the limit text once, after feeding has stopped, and returns false so the caller ends
    // the whole search.
    auto limitReached = [&] {
        n.limitReached = true;
        s.results.add(kMatchLimitText);
        return false;
    };
    const std::int64_t size = std::max<std::int64_t>(a.Size, 0);
    if (a.ValueOffset > 0) {
        // A resident value: one block from the record.
        ctx.port.processEvents();
        // A search stopped from the results window ends the scan before any read.
        if (s.results.finished()) return false;
        tbytearray value;
        if (!ctx.volume.ReadMftRecordPart(a.ValueOffset, static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX)),
                                          value, record)) {
            ctx.port.error("Error reading record " + std::to_string(record));
            n.failed = true;
            return false;
        }
        matcher.feed(value.data(), value.size(), hit);
        return limit ? limitReached() : true;
    }
    // The runs' clusters, sparse runs as zeros; the data past the recorded size (the slack) only
    // when asked for.
    const std::uint32_t bpc = static_cast<std::uint32_t>(std::max<std::int32_t>(1, ctx.volume.geometry().BytesPerCluster));
    std::vector<ops::ClusterRun> runs;
    for (const DataRun& run : ctx.model.Runs(a)) {
        if (run.Length <= 0) continue;
        // Zero-length runs are dropped and every negative LCN is passed on as -1, so all sparse
        // runs reach the source with the same marker.
        runs.push_back({run.Lcn < 0 ? -1 : run.Lcn, run.Length});
    }
    // The source gives no more than its runs hold.
    const std::uint64_t limitBytes = request.SearchSlack ? UINT64_MAX : static_cast<std::uint64_t>(size);
    // Clusters per read: 256 KiB over 4096-byte clusters gives 64; a cluster larger than 256 KiB
    // still gives 1.
    const std::size_t perRead = std::max<std::size_t>(1, kReadBytes / bpc);
    ops::ClusterRunSource source(NtfsClusterReader(ctx.volume), bpc, runs, limitBytes, static_cast<std::int64_t>(perRead));
    // A sparse run comes as one piece however long it claims to be: only its ends are read as
    // zeros, where a match can meet the data around it.
    source.setWholeHoles(true);
    std::vector<std::uint8_t>& buffer = s.buffer;
    // The buffer only grows, and it is kept in the context across attributes.
    if (buffer.size() < perRead * bpc) buffer.resize(perRead * bpc);
    // A 4-byte pattern gives an edge of 4. A 65536-byte hole is then fed as 4 zeros, 65528 skipped
    // and 4 zeros, while a 6-byte hole is at most 8 and is fed whole.
    const std::uint64_t edge = request.Pattern.size();
    // A pattern of nothing but zero bytes can match anywhere inside a hole, so such holes are fed
    // in full.
    const bool zerosMatch = request.Pattern.find_first_not_of('\0') == std::string::npos;
    // Feeds k zeros in buffer-sized pieces, returning false as soon as the matcher stops. It
    // overwrites the buffer, which the source refills on its next call.
    auto feedZeros = [&](std::uint64_t k) {
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        while (k > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(k, buffer.size()));
            if (!matcher.feed(buffer.data(), piece, hit)) return false;
            k -= piece;
        }
        return true;
    };
    for (;;) {
        ctx.port.processEvents();
        if (s.results.finished()) return false;
        ops::Chunk chunk;
        // False means a read failed; its message goes to the port and the search ends as failed.
        if (!source.next(buffer, chunk)) {
            ctx.port.error(source.failure());
            n.failed = true;
            return false;
        }
        if (chunk.bytes == 0) break;
        if (chunk.hole) {
            // A sparse run's zeros hold no match of a pattern without a zero byte; a pattern with
            // another byte as well can only start or end within a pattern's length of its ends.
            if (matcher.zerosNeverMatch()) {
                matcher.skipZeros(chunk.bytes);
            } else if (zerosMatch || chunk.bytes <= 2 * edge) {
                if (!feedZeros(chunk.bytes)) break;
            } else {
                if (!feedZeros(edge)) break;
                matcher.skipZeros(chunk.bytes - 2 * edge);
                if (!feedZeros(edge)) break;
            }
            continue;
        }
        // The matcher upper-cases as it compares (unless case-sensitive).
        if (!matcher.feed(buffer.data(), chunk.bytes, hit)) break;
    }
    if (limit) return limitReached();
    return true;
}

// Sorts each reachable entry into deleted, directory or searched. Only searched files are scanned,
// attribute by attribute, and the summary lists a skipped kind only when its count is nonzero.
NtfsSearchCounts FileSearch(NtfsSearchContext& s, search::SearchDialogData& dialog, std::size_t selectedCount,
                            const std::vector<std::int32_t>& entries) {
    NtfsSearchCounts n;
    NtfsContext& ctx = s.ctx;
    if (RequireDrive(ctx)) return n;
    if (selectedCount == 0) {
        ctx.port.error("No files selected");
        return n;
    }
    // One item gives "Search 1 selected item"; two or more give "items".
    dialog.caption = "Search " + std::to_string(selectedCount) + " selected item" + (selectedCount >= 2 ? "s" : "");
    dialog.ntfs = true;
    dialog.folding = search::CaseFolding::Windows1252;
    dialog.maxPatternBytes = 0;
    if (!ctx.port.runDialog(search::kFileSearchDialog, dialog)) return n;
    n.ran = true;
    const search::SearchRequest request = dialog.request();
    {
        search::ScanScope scan(s.results, request.Text);
        {
            search::MainWindowDisabled disabled(ctx.port);
            const auto& infos = ctx.model.FileInfoList();
            bool go = true;
            for (const std::int32_t i : entries) {
                if (i < 0 || static_cast<std::size_t>(i) >= infos.size()) continue;
                const tfileinfo& e = infos[static_cast<std::size_t>(i)];
                const tmftrec& r = ctx.model.RecordOf(e);
                // Deleted is tested first, so a deleted directory counts as deleted.
                if (r.Deleted) {
                    ++n.deleted;
                    continue;
                }
                if (r.Directory) {
                    ++n.directories;
                    continue;
                }
                ++n.searched;
                const std::string path = EntryPath(ctx.model, e);
                if (!s.results.status(path)) {
                    n.stopped = true;
                    break;
                }
                const auto attrs = ctx.model.Attrs(e.Record);
                for (std::size_t k = 0; k < attrs.size() && go; ++k) {
                    const tdataattr& a = ctx.model.DataAttrList()[attrs[k]];
                    // With SearchIn 0 only attributes of type 0x80 are scanned; otherwise every
                    // attribute of the record is scanned.
                    if (request.SearchIn == 0 && a.Type != 0x80) continue;
                    const std::int64_t before = n.matches;
                    // k is the attribute's place in the record's list, which the found line
                    // reports.
                    go = ScanAttribute(s, request, a, e.Record, path, static_cast<int>(k), n);
                    // With FirstOnly the file is left after its first attribute that adds a match.
                    if (go && request.FirstOnly && n.matches > before) break;
                }
                if (!go) {
                    s.results.add(search::kSearchAborted);
                    // stopped is set only when neither the limit nor a failed read ended the scan,
                    // so the three flags tell why it ended.
                    n.stopped = !n.limitReached && !n.failed;
                    break;
                }
            }
        }
        std::vector<std::string> summary = {"Files searched: " + std::to_string(n.searched),
                                            "Matches found: " + std::to_string(n.matches)};
        if (n.deleted > 0) summary.push_back("Deleted items skipped: " + std::to_string(n.deleted));
        if (n.directories > 0) summary.push_back("Directory entries skipped: " + std::to_string(n.directories));
        scan.end(summary);
    }
    if (s.locate) LastSearchResults(s);
    return n;
}

NtfsSearchCounts AttributeSearch(NtfsSearchContext& s, search::SearchDialogData& dialog, std::int32_t entry,
                                 std::int32_t position) {
    NtfsSearchCounts n;
    NtfsContext& ctx = s.ctx;
    if (RequireDrive(ctx)) return n;
    const auto& infos = ctx.model.FileInfoList();
    // An entry index out of range counts as no selection.
    if (entry < 0 || static_cast<std::size_t>(entry) >= infos.size()) {
        ctx.port.error("No file selected");
        return n;
    }
    const tfileinfo& e = infos[static_cast<std::size_t>(entry)];
    // position -1 means no attribute is shown; position also serves as the index in the found
    // lines.
    const tdataattr* a = position >= 0 ? ctx.model.Attr(e.Record, position) : nullptr;
    if (!a) {
        ctx.port.error("No file attribute selected");
        return n;
    }
    dialog.caption = "Attribute Search";
    dialog.ntfs = true;
    dialog.folding = search::CaseFolding::Windows1252;
    dialog.maxPatternBytes = 0;
    if (!ctx.port.runDialog(search::kAttrSearchDialog, dialog)) return n;
    n.ran = true;
    search::SearchRequest request = dialog.request();
    request.SearchIn = 1;
    {
        search::ScanScope scan(s.results, request.Text);
        {
            search::MainWindowDisabled disabled(ctx.port);
            s.results.status("Searching attribute " + ctx.model.Title(*a));
            if (!ScanAttribute(s, request, *a, e.Record, EntryPath(ctx.model, e), position, n)) {
                s.results.add(search::kSearchAborted);
                n.stopped = !n.limitReached && !n.failed;
            }
        }
        scan.end({"Matches found: " + std::to_string(n.matches)});
    }
    if (s.locate) LastSearchResults(s);
    return n;
}

// Reads included clusters in batches of up to perRead neighbours and lets the matcher rule out a
// whole batch at once where it can. Otherwise it matches cluster by cluster, so each hit reports
// its cluster, and a hit that spans two clusters reports both.
NtfsSearchCounts ClusterSearch(NtfsSearchContext& s, search::ClusterSearchDialogData& dialog, std::int64_t mapCluster) {
    NtfsSearchCounts n;
    NtfsContext& ctx = s.ctx;
    if (RequireDrive(ctx)) return n;
    const auto chosen = AskClusterRange(ctx, "Search: Select Cluster Range", mapCluster);
    if (!chosen) return n;
    const ClusterRangeData& range = chosen->range;
    const std::int64_t first = range.firstCluster, count = range.clusters;
    const std::uint32_t bpc = static_cast<std::uint32_t>(std::max<std::int32_t>(1, ctx.volume.geometry().BytesPerCluster));
    dialog.caption = "Cluster Search";
    dialog.withRange = false;
    dialog.ntfs = true;
    // A pattern may be at most one cluster long. The dialog gets this cap, and the returned
    // pattern is checked against it again.
    dialog.maxPatternBytes = bpc;
    dialog.folding = search::CaseFolding::Windows1252;
    if (!ctx.port.runDialog(search::kClusterSearchDialog, dialog)) return n;
    const search::SearchRequest request = dialog.request();
    if (request.Pattern.size() > bpc) {
        ctx.port.error(search::PatternTooLongText(bpc));
        return n;
    }
    n.ran = true;
    {
        search::ScanScope scan(s.results, request.Text);
        {
            search::MainWindowDisabled disabled(ctx.port);
            search::ClusterMatcher matcher(request, bpc);
            const ops::ClusterReader read = NtfsClusterReader(ctx.volume);
            platform::VolumeSource* source = ctx.volume.raw().source(ctx.volume.DriveLetter());
            const std::int64_t perRead = std::max<std::int64_t>(1, static_cast<std::int64_t>(kReadBytes / bpc));
            // Byte cap over the range. With 10000 and 4096-byte clusters the blocks are 4096, 4096
            // and 1808 bytes, and the third ends the search.
            std::int64_t remainingBytes = range.maxBytesValue();
            // The last cluster searched, named in a hit that the matcher reports as starting in
            // the previous cluster.
            std::int64_t previous = 0;
            bool done = false;
            // "Cluster " has 8 characters, so replace(8, ...) rewrites only the number and the
            // string is reused.
            std::string status = "Cluster ";
            std::int64_t i = 0;
            while (!done && i < count) {
                // The next clusters that pass the filter, one after the other, read together.
                const std::int64_t c0 = first + i;
                if (!RangeIncludes(ctx.model, range.include, c0)) {
                    status.replace(8, std::string::npos, std::to_string(c0));
                    if (!s.results.status(status)) {
                        n.stopped = true;
                        break;
                    }
                    // A cluster passed over joins no match of its neighbours.
                    matcher.dropTail();
                    ++i;
                    continue;
                }
                std::int64_t run = 1;
                while (run < perRead && i + run < count && RangeIncludes(ctx.model, range.include, c0 + run)) ++run;
                std::uint8_t* area = matcher.area(static_cast<std::size_t>(run));
                // Clusters in a hole of a sparse image are zeros: when zeros cannot match, they
                // are searched without being read.
                const bool zeros = matcher.zerosNeverMatch() && source && c0 <= INT64_MAX / std::int64_t{bpc} - run &&
                                   source->isHole(static_cast<std::uint64_t>(c0) * bpc, static_cast<std::uint64_t>(run) * bpc);
                // A failed batch read does not end the search here. Each cluster is then read on
                // its own below, so the error names the cluster that fails.
                const bool ok = zeros || read(c0, run, area);
                // A batch that runs past the byte cap cannot be cleared whole, since its last
                // block must be cut short.
                const bool whole = remainingBytes >= run * std::int64_t{bpc};
                // Most runs hold no match at all: one pass over the run tells, and then its
                // clusters need no matching one by one.
                const bool clean = ok && !zeros && whole && matcher.noMatchIn(static_cast<std::size_t>(run));
                // Cleared clusters are still counted and shown in the status below, but they are
                // not matched.
                if (clean) matcher.skipBlocks(static_cast<std::size_t>(run));
                for (std::int64_t k = 0; k < run && !done; ++k) {
                    const std::int64_t c = c0 + k;
                    char digits[24];
                    const auto end = std::to_chars(digits, digits + sizeof digits, c).ptr;
                    status.replace(8, std::string::npos, digits, static_cast<std::size_t>(end - digits));
                    if (!s.results.status(status)) {
                        n.stopped = done = true;
                        break;
                    }
                    // Reads into the cluster's own slot in the batch area.
                    if (!ok && !read(c, 1, area + static_cast<std::uint64_t>(k) * bpc)) {
                        ctx.port.error("Error reading cluster " + std::to_string(c));
                        n.failed = done = true;
                        break;
                    }
                    ++n.searched;
                    const std::size_t blockBytes =
                        static_cast<std::size_t>(std::min<std::int64_t>(bpc, std::max<std::int64_t>(remainingBytes, 0)));
                    if (zeros) {
                        matcher.zeroBlock();
                    } else if (!clean) {
                        matcher.match(static_cast<std::size_t>(k), blockBytes, [&](const search::ClusterHit& h) {
                            // A hit that starts in the previous cluster names both clusters.
                            s.results.add(h.inPrevious ? search::ClusterBoundaryFoundLine(h.offset, previous, c)
                                                       : search::ClusterFoundLine(h.offset, c));
                            return ++n.matches < kMatchLimit;
                        });
                    }
                    remainingBytes -= bpc;
                    previous = c;
                    // Here the limit text goes to an information box rather than into the results.
                    if (n.matches >= kMatchLimit) {
                        n.limitReached = done = true;
                        ctx.port.information(kMatchLimitText);
                        break;
                    }
                    if (remainingBytes <= 0) done = true;
                }
                i += run;
            }
        }
        scan.end({"Clusters searched: " + std::to_string(n.searched), "Matches found: " + std::to_string(n.matches)});
    }
    if (s.locate) LastSearchResults(s);
    return n;
}

void LastSearchResults(NtfsSearchContext& s) {
    search::ResultsDialogData data;
    data.results = &s.results;
    data.module = search::LineModule::Ntfs;
    // Nothing changes when the dialog is closed without a located item.
    if (!s.ctx.port.runDialog(search::kResultsDialog, data) || !data.located) return;
    s.results.setLocated(data.located);
    if (s.locate) s.locate(*data.located);
}

// Checks every entry with a path against each normalised PATH. Overlapping PATHs add an entry only
// once, and the result is sorted by index.
std::vector<std::int32_t> EntriesNamed(const MftModel& model, const std::vector<std::string>& paths,
                                       std::vector<std::string>* missing) {
    std::vector<std::int32_t> out;
    std::set<std::int32_t> taken;
    const auto& infos = model.FileInfoList();
    // No PATH means the root, which takes every entry with a path.
    const std::vector<std::string> wanted = paths.empty() ? std::vector<std::string>{"\\"} : paths;
    for (const std::string& p : wanted) {
        const std::string want = output::NormaliseVolumePath(p);
        bool found = false;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            const tfileinfo& e = infos[i];
            if (!e.hasPath) continue;
            if (want != "\\") {
                const std::string folder = output::NormaliseVolumePath(model.Path(e));
                // Matches the entry itself, or any entry whose folder starts with the PATH and a
                // backslash, so \Docs takes \Docs\a.txt but not \Docsx\b.txt.
                if (output::NormaliseVolumePath(EntryPath(model, e)) != want && folder.rfind(want + "\\", 0) != 0)
                    continue;
            }
            found = true;
            if (taken.insert(static_cast<std::int32_t>(i)).second) out.push_back(static_cast<std::int32_t>(i));
        }
        // A PATH that named no entry is reported only when missing is given.
        if (!found && missing) missing->push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tw::ntfs
