/*
 * Recovers deleted files of a loaded volume from the command line without asking anything, and
 * builds the recovery report's parts that the window files too. RunUndeleteBatch chooses the
 * records (every deleted file, or those whose name key matches each requested path) and asks
 * BatchStartCluster for each one's starting cluster. It then creates a uniquely named output file
 * and copies into it through a DigestingSink with RecoverDeletedFile. NoteCopied fills the file's
 * report entry from what the sink received, and RecoveryDoubts marks completed copies that may
 * hold another file's bytes. Each item's line is echoed to `out` and counted in the summary, and
 * the exit code depends on those counts and on whether the output and report were written.
 */
#include "fat/app/commands/undelete_batch.h"

#include "shared/cli/command_line.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"
#include "shared/output/volume_path.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/commands/erasure_volume.h"
#include "platform/volume_source.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tw::fat {
namespace {

std::string NormalisePath(const std::string& p) { return output::NormaliseVolumePath(p); }

// Each run of CR and LF characters, however long, becomes one ": ", so "A\r\n\r\nB" gives "A: B";
// a break at either end becomes ": " as well.
std::string OneLine(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
            out += ": ";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

output::RecoveredFileEntry FatReportEntry(const TFileInfo& r) {
    output::RecoveredFileEntry e;
    e.sourcePath = FullName(r);
    e.entry = r.Index;
    e.claimedSize = r.Size;
    // Each time is kept only when IsoTime turns its shown text into an ISO form, so a date the
    // entry does not hold is left out of the entry.
    for (auto [name, text] : {std::pair{"mtime", r.Modified()}, {"atime", r.Accessed()}, {"crtime", r.Created()}})
        if (std::string iso = IsoTime(text); !iso.empty()) e.times.push_back({name, iso});
    return e;
}

// Where the copy took the file's bytes from: its clusters in order, as far as `bytes` reach.
std::vector<output::ReportByteRun> FatReportRuns(const FatVolume& volume, std::int64_t start, std::uint64_t size,
                                              bool contiguous, std::uint64_t bytes) {
    // The runs come from DeletedFileClusters with the file's own start, size and contiguity. Each
    // run's length is capped by the bytes still to account for, so the last run is cut at `bytes`
    // and later runs are dropped. With 4096-byte clusters, bytes = 10000 and runs of 2 and 3
    // clusters, this gives 8192 bytes at file offset 0, then 1808 at 8192.
    std::vector<output::ReportByteRun> runs;
    const FatGeometry& g = volume.Geometry();
    const std::uint64_t clusterBytes = g.BytesPerCluster;
    std::uint64_t fileOffset = 0;
    for (const ops::ClusterRun& run : DeletedFileClusters(volume, start, size, contiguous).runs) {
        if (fileOffset >= bytes) break;
        const std::uint64_t at = static_cast<std::uint64_t>(volume.ClusterToSector(run.first)) * g.BytesPerSector;
        const std::uint64_t len = std::min<std::uint64_t>(static_cast<std::uint64_t>(run.count) * clusterBytes, bytes - fileOffset);
        runs.push_back({fileOffset, at, len, false});
        fileOffset += len;
    }
    return runs;
}

void NoteCopied(output::RecoveredFileEntry& e, const FatVolume& volume, const TFileInfo& r, std::int64_t start,
                output::DigestingSink& sink, RecoverStatus status, bool closed, const std::string& target) {
    e.outputPath = target;
    e.recoveredBytes = sink.bytes();
    e.runs = FatReportRuns(volume, start, r.Size, r.Contiguous, sink.bytes());
    // Digests are finished only when bytes reached the sink or the copy completed, so a completed
    // empty file still gets its digests and a copy that failed before any byte gets none.
    if (sink.bytes() > 0 || status == RecoverStatus::Done) sink.finishDigests(e.md5, e.sha256);
    // "recovered" needs both a completed copy and a sink that closed; otherwise "partial" when any
    // byte was given to the sink, "failed" when none was.
    e.status = status == RecoverStatus::Done && closed ? "recovered" : sink.bytes() > 0 ? "partial" : "failed";
}

output::RecoveryReport FatReportHeader(const FatVolume& volume, const std::string& sourcePath, std::uint64_t offset) {
    output::RecoveryReport h;
    h.program = "tarnwick-fat";
    h.version = output::ProgramVersion();
    h.imagePath = sourcePath;
    // The image size is filled only when the source can be opened again; otherwise it keeps its
    // default.
    if (auto whole = platform::openVolumeSource(sourcePath)) h.imageSize = whole->size();
    h.volumeOffset = offset;
    const FatGeometry& g = volume.Geometry();
    h.volumeType = FatTypeName(g);
    h.volumeSerial = FatSerialText(g);
    h.volumeLabel = FatLabelText(g);
    h.clusterSize = g.BytesPerCluster;
    return h;
}


std::string IsoTime(const std::string& shown) {
    // Rejects text shorter than 10 characters, a year of "0000" (an empty date) and text without
    // '-' at index 4.
    if (shown.size() < 10 || shown.compare(0, 4, "0000") == 0 || shown[4] != '-') return {};
    std::string iso = shown.substr(0, 10);
    // The time is whatever follows the spaces after the date, joined with "T": "YYYY-MM-DD
    // HH:MM:SS" gives "YYYY-MM-DDTHH:MM:SS"; a date with nothing after it stays a bare date.
    const std::size_t t = shown.find_first_not_of(' ', 10);
    if (t != std::string::npos) iso += "T" + shown.substr(t);
    return iso;
}

std::int64_t BatchStartCluster(const FatVolume& volume, const TFileInfo& r, bool startClusterRule, std::string* problem,
                               bool* skipped) {
    const std::int64_t limit = volume.Geometry().ClusterLimit;
    if (skipped) *skipped = false;
    if (auto p = UndeletePrecheck(r, startClusterRule, limit)) {
        // A precheck problem counts as skipped only for a deleted non-directory file of size 0,
        // which has no data; any other problem is a failure.
        if (skipped) *skipped = r.Deleted && !r.IsDir() && r.Size == 0;
        *problem = OneLine(p->text);
        return -1;
    }
    std::int64_t start = r.FirstCluster;
    if (NeedsStartClusterChoice(r.FirstCluster, startClusterRule, limit)) {
        start = -1;
        // The candidates are tried in the order StartClusterCandidates lists them, and the first
        // one the FAT marks free is taken.
        for (std::int64_t c : StartClusterCandidates(r.FirstCluster, limit))
            if (volume.IsClusterFree(c)) {
                start = c;
                break;
            }
        if (start < 0) {
            *problem = OneLine(StartClusterInUseText(r, r.FirstCluster));
            return -1;
        }
    }
    // Catches a recorded cluster of 0 or 1 that passed the precheck; FAT data clusters start at 2.
    if (start < 2) {
        *problem = FullName(r) + ": " + std::to_string(start) + " is not a valid cluster number";
        return -1;
    }
    return start;
}

int RunUndeleteBatch(FatVolume& volume, const UndeleteBatchOptions& options, std::FILE* out, std::FILE* err) {
    const FileList& files = volume.Files();
    ops::Report report;
    bool printed = true;
    // `printed` is ANDed on every echo, so one line that fails to reach `out` makes the run fail
    // even if later lines succeed.
    report.setEcho([&](const std::string& line) { printed = ops::PrintLine(out, line) && printed; });

    std::vector<const TFileInfo*> chosen;
    if (options.paths.empty()) {
        for (const TFileInfo& r : files)
            if (r.Deleted && !r.IsDir() && !r.IsRoot()) chosen.push_back(&r);
    } else {
        // Each path is compared with every record, so all entries with that name (several deleted
        // entries may share one) are chosen. A path matching nothing is reported as failed, and a
        // record matched by two paths is chosen twice.
        for (const std::string& p : options.paths) {
            const std::string want = volume.NameKey(NormalisePath(p));
            bool found = false;
            for (const TFileInfo& r : files) {
                if (!r.IsRoot() && volume.NameKey(NormalisePath(FullName(r))) == want) {
                    chosen.push_back(&r);
                    found = true;
                }
            }
            if (!found) report.failed("not found: " + p);
        }
    }

    output::UniqueNamer namer(options.outDir);
    output::RecoveryReport filed = options.reportHeader;
    filed.started = output::UtcNow();
    // The report's entry of each file: filled as the copy goes, its status from the outcome's line.
    std::vector<output::RecoveredFileEntry> entries;
    entries.reserve(chosen.size());
    // `entries` follows `chosen` index for index, so item i of the run fills entries[i].
    for (const TFileInfo* r : chosen) entries.push_back(FatReportEntry(*r));
    RecoveryDoubts doubts(volume);
    std::size_t doubtful = 0;
    auto recoverOne = [&](std::size_t i) -> ops::Outcome {
        const TFileInfo* r = chosen[i];
        output::RecoveredFileEntry& e = entries[i];
        const std::string full = FullName(*r);
        std::string problem;
        bool noData = false;
        const std::int64_t start = BatchStartCluster(volume, *r, options.startClusterRule, &problem, &noData);
        // A file without data is counted as skipped rather than failed.
        if (start < 0) return noData ? ops::Outcome::skipped("skipped: " + problem) : ops::Outcome::failed("failed: " + problem, false);
        // The namer keeps targets from colliding within the output folder.
        const std::string name = namer.next(output::SafeFileName(TargetNameFor(*r)));
        const int fd = output::CreateRecoveredFile(options.outDir, name, false);
        const std::string target = options.outDir + "/" + name;
        if (fd < 0)
            return ops::Outcome::failed("failed: " + full + ": Error creating " + target + ": " + std::strerror(errno), false);
        ops::FileSink file(fd, target);
        output::DigestingSink sink(file);
        // No keep-going callback is passed, so the batch never asks to cancel a copy.
        const RecoverResult copy = RecoverDeletedFile(volume, start, r->Size, sink, nullptr, r->Contiguous);
        // The sink is finished before the entry is noted, because whether it closed decides the
        // file's status.
        const bool closed = sink.finish();
        NoteCopied(e, volume, *r, start, sink, copy.status, closed, target);
        switch (copy.status) {
        case RecoverStatus::Done:
            // A completed copy whose output did not close falls through to the write-error line.
            if (closed) {
                const std::string line = full + " -> " + target + " (" + std::to_string(r->Size) + " bytes from cluster " +
                                         std::to_string(start) + ")";
                // Only complete copies are checked for doubts. A doubtful copy still counts as
                // done, but `doubtful` makes the exit code a failure.
                const std::string doubt = doubts.For(*r, start);
                if (doubt.empty()) return ops::Outcome::done("recovered: " + line);
                ++doubtful;
                e.reason = "may be wrong: " + doubt;
                return ops::Outcome::done("recovered, may be wrong: " + line + ": " + doubt);
            }
            break;
        case RecoverStatus::ReadError:
            return ops::Outcome::failed("failed: " + full + ": Error reading cluster " + std::to_string(copy.cluster), false);
        case RecoverStatus::EndOfFat:
            return ops::Outcome::failed("failed: " + full + ": End of FAT reached (partial file " + target + ")", false);
        case RecoverStatus::WriteError:
        case RecoverStatus::Cancelled: break;
        }
        return ops::Outcome::failed("failed: " + full + ": Error writing to " + target, false);
    };
    // Every outcome other than done also records its line in the report entry as the reason the
    // file was not recovered, marked as skipped where it was.
    ops::RunItems(report, nullptr, chosen.size(), [&](std::size_t i) -> ops::Outcome {
        ops::Outcome outcome = recoverOne(i);
        if (outcome.status != ops::ItemStatus::Done)
            output::NoteNotRecovered(entries[i], outcome.line, outcome.status == ops::ItemStatus::Skipped);
        return outcome;
    });
    report.summary("Files recovered: " + std::to_string(report.items(ops::ItemStatus::Done)));
    if (report.items(ops::ItemStatus::Skipped)) report.summary("Files skipped: " + std::to_string(report.items(ops::ItemStatus::Skipped)));
    if (doubtful) report.summary("Files recovered that may be wrong: " + std::to_string(doubtful));
    if (report.anyFailed()) report.summary("Files not recovered: " + std::to_string(report.items(ops::ItemStatus::Failed)));
    bool filedOk = true;
    if (!options.reportPath.empty()) {
        filed.ended = output::UtcNow();
        // The entries are moved into the report here; nothing reads them afterwards.
        filed.files = std::move(entries);
        std::string why;
        filedOk = output::WriteRecoveryReport(filed, options.reportPath, &why);
        if (!filedOk) std::fprintf(err, "tarnwick-fat: the report was not written: %s\n", why.c_str());
    }
    // The flush makes sure buffered lines reached `out` before it counts as printed.
    printed = std::fflush(out) == 0 && !std::ferror(out) && printed;
    // An unprinted line or an unwritten report fails the run whatever the items' outcomes.
    if (!printed || !filedOk) return cli::kExitFailed;  // the report did not reach its reader
    return report.anyFailed() || doubtful ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace tw::fat
