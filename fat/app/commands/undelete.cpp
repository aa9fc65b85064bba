/*
 * Recovers deleted files from a FAT or exFAT volume by copying the clusters they most likely
 * occupied into new files. FileUndelete checks every selected entry with UndeletePrecheck, asks
 * for a target file or folder, and for each file may let the user pick among start-cluster
 * candidates. DeletedFileClusters then lays out the file's clusters, and RecoverDeletedFile copies
 * them through FatClusterReader into a digesting file sink. Each file's result goes into a
 * recovery report entry. RecoveryDoubts indexes the live files' chains and the deleted files'
 * start clusters on first use, to flag recovered files whose clusters may belong to another entry.
 */
#include "fat/app/commands/undelete.h"

#include "fat/app/commands/undelete_batch.h"
#include "shared/print/recovery_report_offer.h"

#include "fat/app/commands/load_drive.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"
#include "shared/ui/user_tips.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace tw::fat {

// Path() is joined to the name with no separator added.
std::string FullName(const TFileInfo& r) { return r.Path() + r.Name; }

std::string TargetNameFor(const TFileInfo& r) {
    std::string name = r.Name;
    // Each '?' in the entry name becomes 'x': "?EPORT.TXT" is offered as "xEPORT.TXT".
    std::replace(name.begin(), name.end(), '?', 'x');
    return name;
}

std::string StartClusterInUseText(const TFileInfo& r, std::int64_t cluster) {
    return FullName(r) + "\r\r" + "The starting cluster (" + std::to_string(cluster) +
           ") for this file is already being used by another file and thus recovery is no longer possible.";
}

// A choice is needed only with the rule on, a recorded cluster that fits in 16 bits, and a volume
// of at least 65,536 clusters. For example, recorded 1,234 with a limit of 200,000 gives true.
bool NeedsStartClusterChoice(std::uint32_t recorded, bool startClusterRule, std::int64_t clusterLimit) {
    return startClusterRule && recorded < 65536 && clusterLimit >= 65536;
}

std::optional<UndeleteProblem> UndeletePrecheck(const TFileInfo& r, bool startClusterRule, std::int64_t clusterLimit) {
    // The checks run in order, and the first one that fails is the only problem returned.
    if (!r.Deleted) return UndeleteProblem{FullName(r) + "\r\r" + "Selected item is not a deleted file."};
    if (r.IsDir()) return UndeleteProblem{"Directory selected: " + FullName(r) + "\r\r" + "Only files can be undeleted."};
    if (r.Size == 0)
        return UndeleteProblem{FullName(r) + "\r\r" + "File size shows 0 bytes so there is no data to unerase."};
    // Only a volume large enough for the lost high word to matter defers the check to the
    // starting-cluster choice; on a smaller one the recorded cluster is the true one.
    if (r.ClusterReused && !NeedsStartClusterChoice(r.FirstCluster, startClusterRule, clusterLimit))
        return UndeleteProblem{StartClusterInUseText(r, r.FirstCluster), ui::MessageIcon::Information};
    return std::nullopt;
}

// Every value recorded + k × 65,536 below the limit. For example, 1,234 with a limit of 200,000
// gives 1,234, 66,770, 132,306 and 197,842.
std::vector<std::int64_t> StartClusterCandidates(std::int64_t recorded, std::int64_t clusterLimit) {
    std::vector<std::int64_t> list;
    for (std::int64_t c = recorded; c < clusterLimit; c += 65536) list.push_back(c);
    return list;
}

ops::ClusterReader FatClusterReader(FatVolume& volume) {
    return [&volume](std::int64_t first, std::int64_t count, std::uint8_t* into) {
        const FatGeometry& g = volume.Geometry();
        // The test first > ClusterLimit - count rejects a run past the volume's end without
        // computing first + count.
        if (first < 2 || count < 1 || first > g.ClusterLimit - count) return false;
        // One transfer moves at most kMaxSectorsPerCall sectors.
        const std::int64_t perCall = std::max<std::int64_t>(1, RawVolume::kMaxSectorsPerCall / std::max<int>(1, g.SectorsPerCluster));
        for (std::int64_t done = 0; done < count; done += perCall) {
            const std::int64_t n = std::min(perCall, count - done);
            if (!volume.Raw().ReadSectors(g.DriveLetter, volume.ClusterToSector(first + done),
                                          static_cast<std::uint32_t>(n * g.SectorsPerCluster),
                                          into + static_cast<std::uint64_t>(done) * g.BytesPerCluster))
                return false;
        }
        return true;
    };
}

DeletedFileRuns DeletedFileClusters(const FatVolume& volume, std::int64_t start, std::uint64_t size, bool contiguous) {
    DeletedFileRuns out;
    const FatGeometry& g = volume.Geometry();
    if (size == 0 || g.BytesPerCluster == 0) return out;
    // Rounds up: a size of 10,000 with 4,096-byte clusters needs 2 + 1 = 3 clusters.
    std::uint64_t needed = size / g.BytesPerCluster + (size % g.BytesPerCluster != 0);
    // Extends the last run when c directly follows it, and counts one cluster as found.
    auto take = [&](std::int64_t c) {
        if (!out.runs.empty() && out.runs.back().first + out.runs.back().count == c) ++out.runs.back().count;
        else out.runs.push_back({c, 1});
        --needed;
    };
    if (g.IsExFat && start >= 2 && start < g.ClusterLimit) {
        if (contiguous) {
            // A contiguous exFAT file is one run from its start, cut at the volume's end. For
            // example, a start at ClusterLimit - 2 needing 5 clusters gets 2 clusters and
            // reachedEnd.
            const auto room = static_cast<std::uint64_t>(g.ClusterLimit - start);
            out.runs.push_back({start, static_cast<std::int64_t>(std::min(needed, room))});
            out.reachedEnd = needed > room;
            return out;
        }
        // The FAT chain is used only if it has exactly the needed length and every cluster in it
        // is free; otherwise the code falls through to the scan below.
        const std::vector<std::int64_t> chain = volume.WalkChain(start, static_cast<std::size_t>(std::min<std::uint64_t>(needed, SIZE_MAX)));
        if (chain.size() == needed && std::all_of(chain.begin(), chain.end(), [&](std::int64_t c) { return volume.IsClusterFree(c); })) {
            for (std::int64_t c : chain) take(c);
            return out;
        }
    }
    // The first cluster is taken as recorded; a number outside the volume then fails to read.
    std::int64_t c = start;
    take(c);
    // Each further cluster is the next free one after the previous, skipping those in use. For
    // example, start 100, with 101 in use and 102 free, gives runs (100, 1), (102, ...).
    while (needed > 0) {
        ++c;
        while (c < g.ClusterLimit && !volume.IsClusterFree(c)) ++c;
        // Running off the volume stops the scan with fewer clusters than needed.
        if (c >= g.ClusterLimit) {
            out.reachedEnd = true;
            break;
        }
        take(c);
    }
    return out;
}

void RecoveryDoubts::build() {
    // Set first, so For builds the index only once.
    built_ = true;
    for (const TFileInfo& r : volume_.Files()) {
        if (r.FirstCluster < 2) continue;
        if (r.Deleted) {
            // Purged deleted entries are left out; the rest keep (start cluster, entry index),
            // sorted below for lookup by cluster.
            if (!r.Purged) deletedStarts_.push_back({r.FirstCluster, r.Index});
            continue;
        }
        std::int64_t runFirst = -1, runCount = 0;
        for (std::int64_t c : volume_.WalkChain(r.FirstCluster)) {
            if (runCount > 0 && c == runFirst + runCount) {
                ++runCount;
                continue;
            }
            // Each live chain is claimed in maximal consecutive runs rather than cluster by
            // cluster.
            if (runCount > 0) live_.claim(static_cast<std::uint64_t>(runFirst), static_cast<std::uint64_t>(runCount), r.Index);
            runFirst = c;
            runCount = 1;
        }
        if (runCount > 0) live_.claim(static_cast<std::uint64_t>(runFirst), static_cast<std::uint64_t>(runCount), r.Index);
    }
    // Sealed once after all claims, before For asks otherClaim.
    live_.seal();
    std::sort(deletedStarts_.begin(), deletedStarts_.end());
}

std::string RecoveryDoubts::nameOf(std::int64_t index) const {
    const FileList& files = volume_.Files();
    // An index outside the file list is named "another entry"; the root is named by its bare name.
    if (index < 0 || static_cast<std::uint64_t>(index) >= files.size()) return "another entry";
    const TFileInfo& r = files[static_cast<std::size_t>(index)];
    return r.IsRoot() ? r.Name.str() : FullName(r);
}

std::string RecoveryDoubts::For(const TFileInfo& r, std::int64_t start) {
    const std::vector<ops::ClusterRun> runs = DeletedFileClusters(volume_, start, r.Size, r.Contiguous).runs;
    // A file of one cluster, or with no clusters, has nothing beyond its start to doubt.
    if (runs.empty() || (runs.size() == 1 && runs.front().count == 1)) return {};
    if (!built_) build();
    auto text = [](std::int64_t c, const std::string& what) { return "cluster " + std::to_string(c) + " " + what; };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ops::ClusterRun& run = runs[i];
        for (std::int64_t c = run.first; c < run.first + run.count; ++c) {
            if (c == start) continue;
            // INT32_MIN sorts before any index, so this finds the first deleted start at cluster
            // c.
            auto at = std::lower_bound(deletedStarts_.begin(), deletedStarts_.end(), std::pair<std::int64_t, std::int32_t>{c, INT32_MIN});
            for (; at != deletedStarts_.end() && at->first == c; ++at)
                if (at->second != r.Index) return text(c, "belongs to deleted " + nameOf(at->second));
        }
        if (i + 1 == runs.size()) break;
        // The walk passed over the clusters up to the next run; a bad cluster was passed over
        // when the file was written too, anything else in use may have held the file's data.
        for (std::int64_t c = run.first + run.count; c < runs[i + 1].first; ++c) {
            // Clusters skipped between runs are tested in order, and the first one that is not bad
            // decides the doubt.
            if (volume_.NextCluster(c) == kClusterBad) continue;
            if (auto hit = live_.otherClaim(static_cast<std::uint64_t>(c), 1)) return text(c, "belongs to " + nameOf(hit->owner));
            return text(c, "is in use");
        }
    }
    return {};
}

RecoverResult RecoverDeletedFile(FatVolume& volume, std::int64_t start, std::uint64_t size, ops::BlockSink& sink,
                                 const std::function<bool()>& keepGoing, bool contiguous) {
    const DeletedFileRuns where = DeletedFileClusters(volume, start, size, contiguous);
    const std::uint32_t bpc = volume.Geometry().BytesPerCluster;
    ops::ClusterRunSource source(FatClusterReader(volume), bpc, where.runs, size);
    const ops::CopyOutcome copy =
        ops::CopyBlocks(source, sink, bpc, [&](std::uint64_t) { return !keepGoing || keepGoing(); });
    RecoverResult r;
    r.bytes = copy.bytes;
    switch (copy.status) {
    case ops::CopyStatus::Done:
        // A full copy keeps the initial status; a short one counts as EndOfFat only when the
        // cluster scan ran off the volume.
        if (copy.bytes < size && where.reachedEnd) r.status = RecoverStatus::EndOfFat;
        break;
    case ops::CopyStatus::ReadError:
        r.status = RecoverStatus::ReadError;
        r.cluster = source.failedCluster();
        break;
    case ops::CopyStatus::WriteError: r.status = RecoverStatus::WriteError; break;
    case ops::CopyStatus::Cancelled: r.status = RecoverStatus::Cancelled; break;
    }
    return r;
}

namespace {

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// Whether `dir` lies on the loaded drive (below its mount point).
bool OnDrive(const std::string& dir, const std::string& mountPoint) {
    if (mountPoint.empty() || dir.empty()) return false;
    // Both paths get a trailing slash, so "/mnt/a" matches "/mnt/a/x" but not "/mnt/ab".
    std::string m = EndsWithSlash(mountPoint) ? mountPoint : mountPoint + "/";
    std::string d = EndsWithSlash(dir) ? dir : dir + "/";
    return d.compare(0, m.size(), m) == 0;
}

// The summary's list of files whose bytes may be another file's; a long list is cut.
std::string DoubtfulSummary(const std::vector<std::string>& doubtful) {
    if (doubtful.empty()) return {};
    constexpr std::size_t kShown = 10;
    std::string text = "\rFiles that may be wrong: " + std::to_string(doubtful.size()) + "\r";
    for (std::size_t i = 0; i < doubtful.size() && i < kShown; ++i) text += "\r" + doubtful[i];
    // For example, 13 doubtful files show 10 names followed by "... and 3 more".
    if (doubtful.size() > kShown) text += "\r... and " + std::to_string(doubtful.size() - kShown) + " more";
    return text;
}

}  // namespace

UndeleteOutcome FileUndelete(UndeleteContext& ctx, const std::vector<const TFileInfo*>& selection,
                             const std::string& subjectFullName) {
    UndeleteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    if (RequireDrive(volume, port)) return out;
    if (selection.empty() || subjectFullName.empty()) {
        port.error("No file selected");
        return out;
    }
    const std::int64_t limit = volume.Geometry().ClusterLimit;
    // exFAT keeps the whole first cluster of a deleted file: no high word was lost.
    const bool rule = ctx.settings.NtFamilyStartCluster && !volume.Geometry().IsExFat;
    // Every selected entry is checked before any dialog; the first problem is shown and the
    // command ends with nothing copied.
    for (const TFileInfo* r : selection) {
        if (auto problem = UndeletePrecheck(*r, rule, limit)) {
            port.message(problem->icon == ui::MessageIcon::Error ? "Error" : "Information", problem->text,
                         problem->icon);
            return out;
        }
    }

    ui::ShowFatTip(port, ctx.settings, ui::FatTip::Undelete);
    out.selected = static_cast<int>(selection.size());
    const bool multi = out.selected > 1;
    std::string singleTarget;
    std::string& lastDir = ctx.settings.UnDeleteDir;
    if (!multi) {
        ui::FileChoice choice;
        choice.title = "Save to target file";
        choice.filter = "All files (*.*)|*.*";
        choice.folder = lastDir;
        choice.fileName = TargetNameFor(*selection.front());
        choice.overwritePrompt = true;
        auto path = port.chooseSaveFile(choice);
        if (!path) return out;
        singleTarget = *path;
        std::string folder, name;
        output::SplitTargetPath(singleTarget, &folder, &name);
        // The chosen folder is stored with a trailing slash in the settings and reused as the next
        // start folder.
        lastDir = EndsWithSlash(folder) ? folder : folder + "/";
    } else {
        std::string start = lastDir;
        // The folder dialog gets the start folder without its trailing slash, except for "/"
        // itself.
        if (start.size() > 1 && EndsWithSlash(start)) start.pop_back();
        auto folder = port.chooseFolder("Select target directory for multi-file recovery", start);
        if (!folder) return out;
        lastDir = EndsWithSlash(*folder) ? *folder : *folder + "/";
    }

    ops::Report report;
    RecoveryDoubts doubts(volume);
    output::RecoveryReport filed = FatReportHeader(volume, ctx.sourcePath, ctx.volumeOffset);
    filed.started = output::UtcNow();
    // Each file's report entry, filled while its bytes are copied; one never reached stays without status.
    std::vector<output::RecoveredFileEntry> entries;
    entries.reserve(selection.size());
    // One entry per selection index, so entries[i] belongs to selection[i].
    for (const TFileInfo* r : selection) entries.push_back(FatReportEntry(*r));
    {
        ops::ProgressScope progress(port, {"File Undelete", "Files selected: " + std::to_string(out.selected)});
        ops::RunItems(report, &progress, selection.size(), [&](std::size_t i) -> ops::Outcome {
            const TFileInfo* r = selection[i];
            output::RecoveredFileEntry& e = entries[i];
            // A failure shown to the user goes into the report with the same words.
            auto failed = [&](const std::string& text, bool shown) {
                if (!shown) port.error(text);
                std::string line = text;
                // Every "\r\r" becomes ": ", so the report line stays on one line.
                for (std::size_t at; (at = line.find("\r\r")) != std::string::npos;) line.replace(at, 2, ": ");
                output::NoteNotRecovered(e, "failed: " + line, false);
                return ops::Outcome::failed({}, true);
            };
            std::int64_t start = r->FirstCluster;
            // Cancelling the dialog, or a choice outside the list, cancels this item.
            if (NeedsStartClusterChoice(r->FirstCluster, rule, limit)) {
                ClusterStartData data;
                data.fileName = r->Name;
                data.candidates = StartClusterCandidates(r->FirstCluster, limit);
                data.showCluster = ctx.jumpToCluster;
                if (!port.runDialog(kClusterStartDialog, data) || data.chosen >= data.candidates.size())
                    return ops::Outcome::cancelled();
                start = data.candidates[data.chosen];
                if (ctx.restoreSelection) ctx.restoreSelection(r);
                if (!volume.IsClusterFree(start)) {
                    port.information(StartClusterInUseText(*r, start));
                    // The message was just shown here, so `failed` is told not to show it again.
                    return failed(StartClusterInUseText(*r, start), true);
                }
            }
            if (start < 2) return failed(FullName(*r) + "\r\r" + std::to_string(start) + " is not a valid cluster number", false);
            std::string folder, name;
            if (multi) {
                folder = lastDir;
                // A name from the volume that cannot be a file name here gets a safe replacement.
                name = output::SafeFileName(TargetNameFor(*r));
                const std::string target = folder + name;
                // Cancel ends the run, No skips this file with a note, and Yes lets
                // CreateRecoveredFile write over the existing file.
                if (output::EntryExists(folder, name)) {
                    const auto answer = port.message("Confirm", target + " already exists. Overwrite it?",
                                                     ui::MessageIcon::Question, ui::MessageButtons::YesNoCancel);
                    if (answer == ui::MessageResult::Cancel) return ops::Outcome::cancelled();
                    if (answer == ui::MessageResult::No) {
                        output::NoteNotRecovered(e, "skipped: " + target + " already exists", true);
                        return ops::Outcome::skipped();
                    }
                }
            } else {
                output::SplitTargetPath(singleTarget, &folder, &name);
            }
            const std::string target = multi ? folder + name : singleTarget;
            const int fd = output::CreateRecoveredFile(folder, name, true);
            // errno still holds the error from the failed create when the text is built.
            if (fd < 0) return failed(output::FileErrorText("Error creating", target, errno), false);
            progress.text(name);
            ops::FileSink file(fd, target);
            // The bytes pass through the digesting sink on their way to the file; NoteCopied reads
            // from the sink after the copy.
            output::DigestingSink sink(file);
            const RecoverResult copy = RecoverDeletedFile(volume, start, r->Size, sink, [&] { return progress.keepGoing(); }, r->Contiguous);
            // The sink is finished before the entry is noted, so a failed close is recorded in it.
            const bool closed = sink.finish();
            NoteCopied(e, volume, *r, start, sink, copy.status, closed, target);
            switch (copy.status) {
            case RecoverStatus::Done:
                // Doubts are checked only for a complete copy; the file still counts as recovered.
                if (std::string doubt = doubts.For(*r, start); !doubt.empty()) {
                    out.doubtful.push_back(FullName(*r) + " recovered, may be wrong: " + doubt);
                    e.reason = "may be wrong: " + doubt;
                }
                return ops::Outcome::done();
            case RecoverStatus::ReadError: return failed("Error reading cluster " + std::to_string(copy.cluster), false);
            case RecoverStatus::WriteError: return failed("Error writing to " + target, false);
            case RecoverStatus::EndOfFat: return failed("End of FAT reached", false);
            case RecoverStatus::Cancelled:
                output::NoteNotRecovered(e, "failed: cancelled", false);
                return ops::Outcome::cancelled();
            }
            // Reached only for a status value that none of the cases above handles.
            return failed("Error writing to " + target, false);
        });
        if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    }
    out.recovered = report.items(ops::ItemStatus::Done);
    out.skipped = report.items(ops::ItemStatus::Skipped);

    std::string summary;
    // Failed or cancelled items leave recovered + skipped short of the selection, and the summary
    // is then headed as aborted.
    if (out.recovered + out.skipped < out.selected) summary = "Undelete aborted\r\r";
    summary += "Files recovered: " + std::to_string(out.recovered);
    if (out.skipped > 0) summary += "\rFiles skipped: " + std::to_string(out.skipped);
    summary += DoubtfulSummary(out.doubtful);
    // The reload hint appears only when the target folder lies on the loaded drive itself.
    if (out.recovered > 0 && OnDrive(lastDir, ctx.mountPoint)) summary += "\r\rReload drive to see updated files";
    if (out.doubtful.empty()) port.information(summary);
    else port.warning(summary);
    out.summaryShown = true;
    filed.ended = output::UtcNow();
    for (output::RecoveredFileEntry& e : entries)
        if (!e.status.empty()) filed.files.push_back(std::move(e));
    const bool anyBytes = std::any_of(filed.files.begin(), filed.files.end(),
                                      [](const output::RecoveredFileEntry& e) { return e.recoveredBytes > 0; });
    // The report is offered even when nothing was recovered, as long as some file received bytes.
    if (out.recovered > 0 || anyBytes) print::OfferRecoveryReport(port, filed, lastDir);
    return out;
}

}  // namespace tw::fat
