/*
 * Copies deleted files and single attributes out of the volume into files and records what was
 * copied for a recovery report. FileUndelete checks every selected entry first, then recovers one
 * file to a chosen path or several into a chosen folder, each through RecoverFileTo. RecoverFileTo
 * finds the data with FileDataOf, copies it through CopyFileData (a resident value via
 * CopyAttributeToFile, runs via CopyRunsToSink), optionally computes digests, and maps the copy's
 * status to a recovery end, discarding the output on a write error. AttrCopy copies one attribute
 * to a new file or appends it to an existing one. Each command offers the report only when bytes
 * were written.
 */
#include "ntfs/app/commands/reports.h"
#include "ntfs/app/commands/undelete.h"
#include "ntfs/app/commands/undelete_batch.h"
#include "shared/print/recovery_report_offer.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"
#include "shared/ui/user_tips.h"

#include <algorithm>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tw::ntfs {

using tw::ui::MessageButtons;
using tw::ui::MessageIcon;
using tw::ui::MessageResult;

namespace {

// Cap on the multi-file results text; the list is cut to this before the totals line is added.
constexpr std::size_t kMaxReportChars = 60000;

// The path and the name are joined as they are, with nothing added between them.
std::string FullName(const MftModel& model, const tfileinfo& e) { return model.Path(e) + std::string(model.Name(e)); }

}  // namespace

// Empty when the entry may be undeleted; otherwise the first failing check, in the order shown,
// gives the message.
std::string PrecheckText(const MftModel& model, const tfileinfo& e) {
    const tmftrec& r = model.RecordOf(e);
    const std::string who = FullName(model, e);
    if (e.Namespace == kNoNamespace) return who + " is not a valid file";
    if (!r.Deleted) return who + " is not a deleted file";
    if (r.Directory) return who + " is a directory. Only files can be undeleted.";
    if (r.DosAttributes & 0x0800)
        return who + " is a compressed file (0800 flag). Only uncompressed files can be undeleted.";
    return {};
}

namespace {

// The folder part of a target path, remembered as the next default folder.
std::string FolderOf(const std::string& path) {
    std::string folder, name;
    tw::output::SplitTargetPath(path, &folder, &name);
    return folder;
}

// Where a file's data lies: the value of its unnamed $DATA when that is resident, else the runs of
// every non-resident unnamed $DATA instance in attribute order (a large fragmented file keeps its
// run list in several instances, only the first of which records the size), up to the file's
// recorded size.
struct FileData {
    const tdataattr* resident = nullptr;
    std::vector<ops::ClusterRun> runs;
    std::int64_t size = 0;
    bool any = false;
};

// The size comes from the file's record, not from any attribute. If the first unnamed $DATA
// instance is resident it alone is the data; a resident instance after a non-resident one is
// skipped. `any` is set even when an instance has no runs, so a file with an empty run list counts
// as having data.
FileData FileDataOf(const MftModel& model, std::int32_t record) {
    FileData d;
    d.size = std::max<std::int64_t>(model.MftRecList()[std::size_t(record)].Size, 0);
    for (const std::uint32_t ref : model.Attrs(record)) {
        const tdataattr& a = model.DataAttrList()[ref];
        if (!model.IsUnnamedData(a)) continue;
        if (!d.any && a.ValueOffset > 0) {
            d.resident = &a;
            d.any = true;
            return d;
        }
        d.any = true;
        if (a.ValueOffset > 0) continue;
        for (const DataRun& run : model.Runs(a)) d.runs.push_back({run.Lcn < 0 ? -1 : run.Lcn, run.Length});
    }
    return d;
}


// Where the first `bytes` bytes of the file's data lie on the volume, run by run.
std::vector<tw::output::ReportByteRun> ByteRunsOf(const FileData& d, std::int64_t clusterBytes, std::int64_t bytes) {
    std::vector<tw::output::ReportByteRun> out;
    if (d.resident || clusterBytes <= 0) return out;
    const auto cb = static_cast<std::uint64_t>(clusterBytes);
    std::uint64_t at = 0;
    const auto want = static_cast<std::uint64_t>(bytes);
    for (const ops::ClusterRun& run : d.runs) {
        if (at >= want || run.count <= 0) break;
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.count) > (UINT64_MAX / cb) ? UINT64_MAX : static_cast<std::uint64_t>(run.count) * cb;
        const std::uint64_t len = std::min(runBytes, want - at);
        const bool hole = run.first < 0;
        out.push_back({at, hole ? 0 : static_cast<std::uint64_t>(run.first) * cb, len, hole});
        at += len;
    }
    return out;
}

}  // namespace

// Uses the same choice as FileDataOf: the resident value, or every unnamed non-resident instance's
// runs up to the record's size.
CopyResult CopyFileData(NtfsContext& ctx, const tfileinfo& e, ops::BlockSink& sink) {
    const FileData d = FileDataOf(ctx.model, e.Record);
    if (d.resident) return CopyAttributeToFile(ctx, *d.resident, e.Record, sink);
    return CopyRunsToSink(ctx, d.runs, d.size, sink);
}

RecoverResult RecoverFileTo(NtfsContext& ctx, const tfileinfo& e, int fd, const std::string& path, bool digest) {
    RecoverResult r;
    const FileData d = FileDataOf(ctx.model, e.Record);
    // For resident data the expected size is the attribute's own size; for runs it is the size
    // recorded in the file record.
    r.size = d.resident ? std::max<std::int64_t>(d.resident->Size, 0) : d.size;
    ops::FileSink sink(fd, path);
    tw::output::DigestingSink digesting(sink);
    const CopyResult copy = CopyFileData(ctx, e, digest ? static_cast<ops::BlockSink&>(digesting) : sink);
    r.written = copy.written;
    r.cluster = copy.cluster;
    // Finishing the sink before the status is mapped lets a failed final write turn a finished
    // copy into a write error.
    const bool finished = sink.finish();
    if (digest) {
        // Digests are finished when bytes passed through or the copy ended normally, so an empty
        // file that copied cleanly still gets its digests.
        if (digesting.bytes() > 0 || copy.status == CopyStatus::Done) digesting.finishDigests(r.md5, r.sha256);
        r.runs = ByteRunsOf(d, ctx.volume.geometry().BytesPerCluster, std::max<std::int64_t>(copy.written, 0));
        // Data kept in the file record lies inside the record's first sectors on the volume.
        const std::int64_t sector = d.resident ? ctx.volume.MftRecordToSector(e.Record) : -1;
        if (d.resident && sector >= 0 && copy.written > 0)
            r.runs.push_back({0,
                              static_cast<std::uint64_t>(sector) * static_cast<std::uint64_t>(ctx.volume.geometry().BytesPerSector) +
                                  static_cast<std::uint64_t>(d.resident->ValueOffset),
                              static_cast<std::uint64_t>(copy.written), false});
    }
    switch (copy.status) {
    case CopyStatus::Done:
        if (!finished) {
            r.end = RecoverEnd::WriteError;
        } else {
            // A copy that ended normally with fewer bytes than the recorded size means the runs
            // hold less than the file claims.
            r.end = r.written < r.size ? RecoverEnd::Partial : RecoverEnd::Recovered;
        }
        break;
    case CopyStatus::ReadError: r.end = RecoverEnd::ReadError; break;
    case CopyStatus::WriteError: r.end = RecoverEnd::WriteError; break;
    case CopyStatus::Cancelled: r.end = RecoverEnd::Cancelled; break;
    }
    if (r.end == RecoverEnd::WriteError) {
        // A full disk (or any failed write) leaves no partial file behind; the reason is reported.
        r.reason = sink.failure();
        sink.discard();
    }
    return r;
}

// The message for a copy whose runs ended before the recorded size; the partial file is kept at
// `path`.
std::string PartialText(const std::string& name, const RecoverResult& r, const std::string& path) {
    return "Error recovering " + name + ": only " + std::to_string(r.written) + " of " + std::to_string(r.size) +
           " bytes are recorded in its runs; partial file " + path;
}

namespace {

std::string WriteErrorText(const std::string& what, const RecoverResult& r) {
    return "Error writing to " + what + (r.reason.empty() ? "" : ": " + r.reason);
}

}  // namespace

// Empty when the file can be copied. Each run is checked against the cluster map, which
// std::upper_bound requires to be sorted by StartLcn: with map entries (100, 50) and (200, 10), a
// run at 120 of length 5 lies inside the entry at 100, and a run at 160 of length 50 reaches the
// entry at 200; either is refused.
std::string CheckRecoverable(const MftModel& model, const tfileinfo& e) {
    const std::string name(model.Name(e));
    bool any = false;
    for (const std::uint32_t ref : model.Attrs(e.Record)) {
        const tdataattr& a = model.DataAttrList()[ref];
        if (!model.IsUnnamedData(a)) continue;
        any = true;
        if (a.ValueOffset > 0) continue;
        for (const DataRun& run : model.Runs(a)) {
            if (run.Lcn < 0 || run.Length <= 0) continue;
            // One owned cluster is enough; the owner map is searched run by run, not cluster by
            // cluster, so a hostile run of billions of clusters costs no more than a short one.
            const std::int64_t c = run.Lcn;
            const std::int64_t end = run.Lcn + run.Length;
            const auto& map = model.ClusterMapList();
            auto it = std::upper_bound(map.begin(), map.end(), c,
                                       [](std::int64_t v, const ClusterMapEntry& m) { return v < m.StartLcn; });
            // The entry just before `it` is the only one that can start at or before `c` and still
            // cover it.
            if (it != map.begin()) {
                const auto& prev = *std::prev(it);
                if (c - prev.StartLcn < prev.RunLength) return "Error recovering " + name + ": File has clusters now owned by other files.";
            }
            // The first entry after `c` is the only one that needs checking: every later entry
            // starts further on.
            if (it != map.end() && it->StartLcn < end)
                return "Error recovering " + name + ": File has clusters now owned by other files.";
        }
    }
    if (!any) return "Error recovering " + name + ": No unnamed data attributes found.";
    // A run list can claim the same clusters again and again; no file holds more data than its
    // volume, and a copy never writes more than that.
    const FileData d = FileDataOf(model, e.Record);
    const NtfsGeometry& g = const_cast<MftModel&>(model).volume().geometry();
    if (!d.resident && g.BytesPerCluster > 0) {
        // `left` is the clusters the recorded size needs, rounded up (10000 bytes in 4096-byte
        // clusters gives 3); only non-hole clusters within that count are summed.
        std::int64_t clusters = 0, left = (d.size + g.BytesPerCluster - 1) / g.BytesPerCluster;
        for (const ops::ClusterRun& r : d.runs) {
            if (left <= 0) break;
            const std::int64_t n = std::min(std::max<std::int64_t>(r.count, 0), left);
            left -= n;
            if (r.first >= 0) clusters += n;
        }
        if (clusters > g.TotalClusters)
            return "Error recovering " + name + ": File has more data than the volume holds.";
    }
    return {};
}

// The reader keeps a reference to `volume`, which must outlive it.
ops::ClusterReader NtfsClusterReader(NtfsVolume& volume) {
    // Straight into place in one read: the runs of files lie anywhere, so a read-ahead past them
    // would mostly read bytes nobody asked for.
    return [&volume](std::int64_t first, std::int64_t count, std::uint8_t* into) { return volume.ReadClusters(first, count, into); };
}

// A resident value is read in one piece, up to INT32_MAX bytes, and written whole; otherwise the
// runs go to CopyRunsToSink with holes marked by -1.
CopyResult CopyAttributeToFile(NtfsContext& ctx, const tdataattr& a, std::int32_t record, ops::BlockSink& sink) {
    CopyResult res;
    tw::ui::UiPort& port = ctx.port;
    port.setProgressPosition(0);
    const std::int64_t size = std::max<std::int64_t>(a.Size, 0);
    if (a.ValueOffset > 0) {
        tbytearray value;
        if (!ctx.volume.ReadMftRecordPart(a.ValueOffset, static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX)),
                                          value, record)) {
            res.status = CopyStatus::ReadError;
            return res;
        }
        if (!sink.write(value)) {
            res.status = CopyStatus::WriteError;
            return res;
        }
        // The amount written is what the read returned, which can differ from the attribute's
        // Size.
        res.written = static_cast<std::int64_t>(value.size());
        port.setProgressPosition(100);
        return res;
    }
    std::vector<ops::ClusterRun> runs;
    for (const DataRun& run : ctx.model.Runs(a)) runs.push_back({run.Lcn < 0 ? -1 : run.Lcn, run.Length});
    return CopyRunsToSink(ctx, runs, size, sink);
}

// Copies at most `size` bytes of the runs to the sink a cluster at a time, updating progress and
// honouring Cancel, and reports how far it got.
CopyResult CopyRunsToSink(NtfsContext& ctx, const std::vector<ops::ClusterRun>& runs, std::int64_t size,
                          ops::BlockSink& sink) {
    CopyResult res;
    tw::ui::UiPort& port = ctx.port;
    const std::int64_t bpc = ctx.volume.geometry().BytesPerCluster;
    // Without a cluster size nothing can be read; the read error carries no cluster, so the
    // messages name the MFT record instead.
    if (bpc <= 0) {
        res.status = CopyStatus::ReadError;
        return res;
    }
    // Clusters past the recorded size add nothing to the target: the copy ends there.
    ops::ClusterRunSource source(NtfsClusterReader(ctx.volume), static_cast<std::uint32_t>(bpc), runs,
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
    int lastPercent = 0;
    std::int64_t sinceEvents = 0;
    // The window is redrawn only when the percentage changes or after 64 quiet blocks, so a long
    // copy does not spend its time processing events; returning false stops the copy as cancelled.
    const ops::CopyOutcome copy = ops::CopyBlocks(source, sink, std::size_t(bpc), [&](std::uint64_t done) {
        if (done == 0) return true;
        const int percent = static_cast<int>(static_cast<std::int64_t>(done) * 100 / size);
        if (percent != lastPercent || ++sinceEvents >= 64) {
            if (percent != lastPercent) port.setProgressPosition(percent);
            lastPercent = percent;
            sinceEvents = 0;
            port.processEvents();
        }
        return !port.cancelled();
    });
    // Bytes delivered before a failure or Cancel are reported too, so a partial file can be noted.
    res.written = static_cast<std::int64_t>(copy.bytes);
    switch (copy.status) {
    case ops::CopyStatus::Done:
        // The last block also gets its progress and its Cancel, as every cluster does.
        if (copy.bytes > 0) {
            const int percent = static_cast<int>(static_cast<std::int64_t>(copy.bytes) * 100 / size);
            if (percent != lastPercent) port.setProgressPosition(percent);
            port.processEvents();
            if (port.cancelled()) res.status = CopyStatus::Cancelled;
        }
        break;
    case ops::CopyStatus::ReadError:
        res.status = CopyStatus::ReadError;
        // The cluster whose read failed, used in the error message.
        res.cluster = source.failedCluster();
        break;
    case ops::CopyStatus::WriteError: res.status = CopyStatus::WriteError; break;
    case ops::CopyStatus::Cancelled: res.status = CopyStatus::Cancelled; break;
    }
    return res;
}

// Every selected entry passes the precheck before anything is asked or written; the first failure
// shows its message and ends the command.
void FileUndelete(NtfsContext& ctx, const std::vector<std::int32_t>& entries) {
    if (RequireDrive(ctx)) return;
    if (entries.empty()) {
        ctx.port.error("No files selected");
        return;
    }
    const MftModel& model = ctx.model;
    const auto& infos = model.FileInfoList();
    for (const std::int32_t i : entries) {
        const std::string problem = PrecheckText(model, infos[std::size_t(i)]);
        if (!problem.empty()) {
            ctx.port.error(problem);
            return;
        }
    }
    tw::ui::ShowNtfsTip(ctx.port, ctx.settings, tw::ui::NtfsTip::Undelete);
    ctx.port.processEvents();

    // One file: a save dialog for its target path, then a single recovery with its own report.
    if (entries.size() == 1) {
        const tfileinfo& e = infos[std::size_t(entries[0])];
        const std::string name(model.Name(e));
        if (const std::string problem = CheckRecoverable(model, e); !problem.empty()) {
            ctx.port.error(problem);
            return;
        }
        tw::ui::FileChoice choice;
        choice.title = "Undelete: Select Target File";
        choice.folder = ctx.settings.NTFSUnDeleteDir;
        choice.fileName = tw::output::SafeFileName(name);
        choice.overwritePrompt = true;
        const auto path = ctx.port.chooseSaveFile(choice);
        if (!path) return;
        // The chosen folder becomes the default for the next undelete.
        ctx.settings.NTFSUnDeleteDir = FolderOf(*path);
        std::string folder, file;
        tw::output::SplitTargetPath(*path, &folder, &file);
        const int fd = tw::output::CreateRecoveredFile(folder, file, true);
        if (fd < 0) {
            ctx.port.error(tw::output::FileErrorText("Error creating", *path, errno));
            return;
        }
        tw::output::RecoveryReport filed = NtfsReportHeader(ctx.volume, ctx.sourcePath, ctx.volumeOffset);
        filed.started = tw::output::UtcNow();
        RecoverResult r;
        {
            ops::ProgressScope progress(ctx.port, {"Undelete", name});
            ctx.port.setProgressPosition(0);
            r = RecoverFileTo(ctx, e, fd, *path, true);
        }
        filed.ended = tw::output::UtcNow();
        filed.files.push_back(NtfsReportEntry(model, e));
        NoteRecovered(filed.files.back(), r, *path);
        std::string problem;
        switch (r.end) {
        case RecoverEnd::Recovered: {
            std::string text = name + " recovered to " + *path;
            // When the target lies on the drive being examined, the message adds a line asking for
            // a reload.
            if (ctx.onLoadedDrive && ctx.onLoadedDrive(*path)) text += "\rReload drive to see changes";
            ctx.port.information(text);
            break;
        }
        case RecoverEnd::Partial: problem = PartialText(name, r, *path); break;
        case RecoverEnd::ReadError:
            problem = r.cluster >= 0 ? "Error reading cluster " + std::to_string(r.cluster)
                                     : "Error reading MFT record " + std::to_string(e.Record);
            break;
        case RecoverEnd::WriteError:
        case RecoverEnd::Cancelled: problem = WriteErrorText(name, r); break;
        }
        if (!problem.empty()) {
            ctx.port.error(problem);
            tw::output::NoteNotRecovered(filed.files.back(), "failed: " + problem, false);
        }
        // The report is offered only when some bytes reached the target.
        if (r.written > 0) tw::print::OfferRecoveryReport(ctx.port, filed, FolderOf(*path));
        return;
    }

    // Several files: one folder for all of them, a line per file in the report.
    const std::size_t n = entries.size();
    const auto chosen = ctx.port.chooseFolder("Select target directory for multi-file recovery",
                                              ctx.settings.NTFSUnDeleteDir);
    if (!chosen) return;
    ctx.port.processEvents();
    std::string dir = *chosen;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    ctx.settings.NTFSUnDeleteDir = dir + (dir == "/" ? "" : "/");
    ops::Report report;
    bool onDrive = false;
    tw::output::RecoveryReport filed = NtfsReportHeader(ctx.volume, ctx.sourcePath, ctx.volumeOffset);
    filed.started = tw::output::UtcNow();
    // Each file's report entry, filled while its bytes are copied; one never reached stays without status.
    std::vector<tw::output::RecoveredFileEntry> reported;
    reported.reserve(n);
    // A report entry is made for every file up front; one whose status is never filled is left out
    // of the report.
    for (const std::int32_t i : entries) reported.push_back(NtfsReportEntry(model, infos[std::size_t(i)]));
    {
        ops::ProgressScope progress(ctx.port, {"Undelete " + std::to_string(n) + " files", ""});
        ctx.port.setProgressPosition(0);
        // Recovers the k-th file, numbering its lines "k+1. ". Failures to create, read or write
        // carry `true` and an "Undelete aborted" line; unrecoverable or partial files carry
        // `false`.
        auto undeleteOne = [&](std::size_t k) -> ops::Outcome {
            const tfileinfo& e = infos[std::size_t(entries[k])];
            const std::string name(model.Name(e));
            const std::string num = std::to_string(k + 1) + ". ";
            progress.text(num + name);
            if (const std::string problem = CheckRecoverable(model, e); !problem.empty())
                return ops::Outcome::failed(num + "** " + problem, false);
            const std::string safe = tw::output::SafeFileName(name);
            const std::string target = ctx.settings.NTFSUnDeleteDir + safe;
            // Yes falls through to overwrite; No skips this file; Cancel cancels the whole run.
            if (tw::output::EntryExists(dir, safe)) {
                const MessageResult answer = ctx.port.message("Confirm", target + " already exists. Overwrite it?",
                                                              MessageIcon::Question, MessageButtons::YesNoCancel);
                if (answer == MessageResult::No) return ops::Outcome::skipped(num + "Skipped " + name);
                if (answer == MessageResult::Cancel) return ops::Outcome::cancelled().then("Undelete aborted");
            }
            const int fd = tw::output::CreateRecoveredFile(dir, safe, true);
            if (fd < 0)
                return ops::Outcome::failed(num + "** Error creating " + target + ": " + std::strerror(errno), true)
                    .then("Undelete aborted");
            const RecoverResult r = RecoverFileTo(ctx, e, fd, target, true);
            NoteRecovered(reported[k], r, target);
            switch (r.end) {
            case RecoverEnd::Recovered: break;
            case RecoverEnd::Partial: return ops::Outcome::failed(num + "** " + PartialText(name, r, target), false);
            case RecoverEnd::ReadError:
                return ops::Outcome::failed(num + "** Error reading cluster " + std::to_string(r.cluster) + " of " + name, true)
                    .then("Undelete aborted");
            case RecoverEnd::WriteError:
                return ops::Outcome::failed(num + "** " + WriteErrorText(target, r), true).then("Undelete aborted");
            case RecoverEnd::Cancelled: return ops::Outcome::cancelled().then("Undelete aborted");
            }
            if (ctx.onLoadedDrive && ctx.onLoadedDrive(target)) onDrive = true;
            return ops::Outcome::done(num + name + " saved to " + target);
        };
        ops::RunItems(report, &progress, n, [&](std::size_t k) -> ops::Outcome {
            ops::Outcome outcome = undeleteOne(k);
            // A file counts as reached when its copy filled the report entry, or when it ended in
            // any way other than Cancel; a cancelled file never copied gets no reason.
            const bool reached = !reported[k].status.empty() || outcome.status != ops::ItemStatus::Cancelled;
            if (outcome.status != ops::ItemStatus::Done && reached) {
                // "3. ** why" in the window's list; the report keeps the why.
                const std::string num = std::to_string(k + 1) + ". ";
                // The number and the "** " mark are stripped for the report: "3. ** Error reading
                // cluster 7 of a.txt" keeps "Error reading cluster 7 of a.txt".
                std::string why = outcome.line.rfind(num, 0) == 0 ? outcome.line.substr(num.size()) : outcome.line;
                if (why.rfind("** ", 0) == 0) why.erase(0, 3);
                if (why.empty()) why = "cancelled";
                tw::output::NoteNotRecovered(reported[k], (outcome.status == ops::ItemStatus::Skipped ? "skipped: " : "failed: ") + why,
                                             outcome.status == ops::ItemStatus::Skipped);
            }
            return outcome;
        });
    }
    // Only items that ended as done are counted as recovered.
    const std::size_t recovered = std::size_t(report.items(ops::ItemStatus::Done));
    std::string body = report.bodyText("\r\n");
    if (!body.empty()) body += "\r\n";
    if (body.size() > kMaxReportChars) body.resize(kMaxReportChars);
    ReportData data;
    data.caption = "Undelete Results";
    data.text = body + "\r\nFiles recovered: " + std::to_string(recovered) + " of " + std::to_string(n);
    if (onDrive || (ctx.onLoadedDrive && ctx.onLoadedDrive(ctx.settings.NTFSUnDeleteDir)))
        data.text += "\r\nReload drive to see changes";
    ctx.port.runDialog(kReportDialog, data);
    filed.ended = tw::output::UtcNow();
    bool anyBytes = false;
    // Entries whose status was never filled are left out; the report is offered only if some file
    // received bytes.
    for (tw::output::RecoveredFileEntry& f : reported) {
        if (f.status.empty()) continue;
        anyBytes = anyBytes || f.recoveredBytes > 0;
        filed.files.push_back(std::move(f));
    }
    if (anyBytes) tw::print::OfferRecoveryReport(ctx.port, filed, dir);
}

// Copies one attribute's bytes to a target file, created anew or appended to, with digests and a
// report entry.
void AttrCopy(NtfsContext& ctx, std::int32_t record, std::int32_t position) {
    if (RequireDrive(ctx)) return;
    const tdataattr* a = record < 0 ? nullptr : ctx.model.Attr(record, position);
    if (!a) {
        ctx.port.error("No file attribute selected");
        return;
    }
    TargetData target;
    target.path = ctx.settings.NTFSTargetFile;
    if (!ctx.port.runDialog(kTargetDialog, target)) return;
    target.path = tw::output::TargetInFolder(target.path, ctx.settings.NTFSTargetFile);
    ctx.settings.NTFSTargetFile = target.path;
    const std::string& path = target.path;
    std::string folder, file;
    tw::output::SplitTargetPath(path, &folder, &file);
    // Appending happens only when asked for and the target already exists; otherwise a new file is
    // created.
    const bool append = target.append && tw::output::EntryExists(folder, file);
    int fd = -1;
    if (!append) {
        fd = tw::output::CreateRecoveredFile(folder, file, true);
        if (fd < 0) {
            ctx.port.error(tw::output::FileErrorText("Error creating", path, errno));
            return;
        }
    } else {
        fd = tw::output::OpenForAppend(path);
        if (fd < 0) {
            ctx.port.error(tw::output::FileErrorText("Error opening/appending", path, errno));
            return;
        }
    }
    CopyResult res;
    bool aborted = false;
    tw::output::RecoveryReport filed = NtfsReportHeader(ctx.volume, ctx.sourcePath, ctx.volumeOffset);
    filed.started = tw::output::UtcNow();
    tw::output::RecoveredFileEntry copied;
    copied.sourcePath = ctx.model.Title(*a);
    copied.entry = record;
    copied.claimedSize = static_cast<std::uint64_t>(std::max<std::int64_t>(a->Size, 0));
    copied.outputPath = path;
    {
        ops::ProgressScope progress(ctx.port, {"Attribute Copy", ctx.model.Title(*a)});
        ctx.port.setProgressPosition(0);
        ctx.port.processEvents();
        ops::FileSink out(fd, path, append);
        tw::output::DigestingSink sink(out);
        res = CopyAttributeToFile(ctx, *a, record, sink);
        aborted = res.status != CopyStatus::Done;
        if (res.status == CopyStatus::WriteError) ctx.port.error("Error writing to " + path);
        if (res.status == CopyStatus::ReadError)
            ctx.port.error(res.cluster >= 0 ? "Error reading cluster " + std::to_string(res.cluster)
                                            : "Error reading MFT record " + std::to_string(record));
        // A failed finish is reported only when the copy had not already failed, so one error
        // shows one message.
        if (!sink.finish() && !aborted) {
            ctx.port.error("Error writing to " + path);
            aborted = true;
        }
        copied.recoveredBytes = sink.bytes();
        // Digests cover only the bytes passed through this sink, and are computed only when there
        // are some.
        if (sink.bytes() > 0) sink.finishDigests(copied.md5, copied.sha256);
    }
    filed.ended = tw::output::UtcNow();
    // "partial" when the copy ended early after writing bytes, "failed" when it wrote none.
    copied.status = !aborted ? "recovered" : copied.recoveredBytes > 0 ? "partial" : "failed";
    if (aborted) copied.reason = "the copy was aborted";
    // Appended bytes are digested alone: the file holds more than the attribute's copy.
    if (append) copied.reason += std::string(copied.reason.empty() ? "" : "; ") + "appended to an existing file";
    filed.files.push_back(std::move(copied));
    // The count shown is the copy's own byte count, followed by whether it was appended or saved.
    std::string text = aborted ? "Attribute copy aborted.\r\r" : "";
    text += std::to_string(res.written) + " bytes " + (append ? "appended" : "saved") + " to " + path;
    ctx.port.information(text);
    if (filed.files.back().recoveredBytes > 0) tw::print::OfferRecoveryReport(ctx.port, filed, folder);
}

}  // namespace tw::ntfs
