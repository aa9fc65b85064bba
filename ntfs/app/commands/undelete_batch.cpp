/*
 * Runs the command-line undelete. It picks entries of the loaded file list: every deleted
 * candidate, or the entries whose normalised path matches a requested one. Each is recovered into
 * a uniquely named new file in the output folder by the same PrecheckText, CheckRecoverable and
 * RecoverFileTo steps the window uses. When a report is asked for, an entry per chosen file is
 * made up front, filled after its copy by NoteRecovered or NoteNotRecovered, and written once all
 * items are done, with the run's start and end times. Lines go out through an ops::Report, and the
 * exit code also takes in stdout and report failures.
 */
#include "ntfs/app/commands/undelete_batch.h"

#include "ntfs/app/commands/ntfs_erasure_volume.h"
#include "ntfs/engine/ntfs_text.h"
#include "ntfs/app/commands/undelete.h"
#include "platform/volume_source.h"
#include "shared/cli/command_line.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"
#include "shared/output/volume_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <cstring>

namespace tw::ntfs {
namespace {

// Both the requested path and each listed path go through this one function, so the path forms the
// options accept are compared in a single form.
std::string NormalisePath(const std::string& p) { return output::NormaliseVolumePath(p); }

// Only files that the window's undelete would take: deleted, not a directory, a real name.
bool IsCandidate(const MftModel& model, const tfileinfo& e) {
    // Used only when no path is given; a named path skips this test and leaves it to the prechecks
    // in recoverOne to reject live files or folders.
    const tmftrec& r = model.RecordOf(e);
    return r.Deleted && !r.Directory && e.Namespace != kNoNamespace;
}

}  // namespace

tw::output::RecoveredFileEntry NtfsReportEntry(const MftModel& model, const tfileinfo& e) {
    tw::output::RecoveredFileEntry f;
    const tmftrec& r = model.RecordOf(e);
    f.sourcePath = model.Path(e) + std::string(model.Name(e));
    f.entry = e.Record;
    // A negative recorded size is reported as 0 instead of wrapping to a huge unsigned value.
    f.claimedSize = static_cast<std::uint64_t>(std::max<std::int64_t>(r.Size, 0));
    // Times are added only when the record has them, and each one only when IsoFileTime gives
    // nonempty text, so an entry can carry fewer than three.
    if (r.hasTimes)
        for (auto [name, ft] : {std::pair{"mtime", r.ModifiedTime}, {"atime", r.AccessedTime}, {"crtime", r.CreatedTime}})
            if (std::string iso = IsoFileTime(ft); !iso.empty()) f.times.push_back({name, iso});
    return f;
}

void NoteRecovered(tw::output::RecoveredFileEntry& f, const RecoverResult& res, const std::string& target) {
    f.recoveredBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(res.written, 0));
    f.md5 = res.md5;
    f.sha256 = res.sha256;
    f.runs = res.runs;
    // After a write error RecoverFileTo removes the new file, so no output path is recorded then.
    if (res.end != RecoverEnd::WriteError) f.outputPath = target;
    // Recovered gives "recovered". Partial, ReadError or Cancelled with at least one byte written
    // give "partial". A write error, or nothing written, gives "failed". For example, a ReadError
    // after 4096 bytes is "partial", and one after 0 bytes is "failed".
    f.status = res.end == RecoverEnd::Recovered ? "recovered" : res.written > 0 && res.end != RecoverEnd::WriteError ? "partial" : "failed";
}

tw::output::RecoveryReport NtfsReportHeader(const NtfsVolume& volume, const std::string& sourcePath, std::uint64_t offset) {
    tw::output::RecoveryReport h;
    h.program = "tarnwick-ntfs";
    h.version = tw::output::ProgramVersion();
    h.imagePath = sourcePath;
    // The image size stays unset when the source cannot be opened again.
    if (auto whole = platform::openVolumeSource(sourcePath)) h.imageSize = whole->size();
    h.volumeOffset = offset;
    h.volumeType = "NTFS";
    h.volumeSerial = NtfsSerialText(volume);
    // A negative cluster size is clamped to 0 before the unsigned cast.
    h.clusterSize = static_cast<std::uint32_t>(std::max(volume.geometry().BytesPerCluster, 0));
    return h;
}


int RunUndeleteBatch(NtfsContext& ctx, const UndeleteBatchOptions& options, std::ostream& out, std::ostream& err) {
    const MftModel& model = ctx.model;
    const auto& infos = model.FileInfoList();
    ops::Report report;
    // Every item and summary line is echoed to out as soon as it is made, with control characters
    // escaped so names print as plain text.
    report.setEcho([&](const std::string& line) { out << ops::EscapeControls(line) << "\n"; });
    std::vector<std::int32_t> chosen;
    if (options.paths.empty()) {
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (IsCandidate(model, infos[i])) chosen.push_back(std::int32_t(i));
    } else {
        // A requested path selects every entry listed with that path, and a path given twice
        // selects its entries twice. A path that matches nothing gives a failed line, which makes
        // the exit code a failure.
        for (const std::string& p : options.paths) {
            const std::string want = NormalisePath(p);
            bool found = false;
            for (std::size_t i = 0; i < infos.size(); ++i) {
                const tfileinfo& e = infos[i];
                // Entries without a path can never be matched by name.
                if (!e.hasPath || NormalisePath(model.Path(e) + std::string(model.Name(e))) != want) continue;
                chosen.push_back(std::int32_t(i));
                found = true;
            }
            if (!found) report.failed("not found: " + p);
        }
    }
    // One namer for the whole run keeps the output names unique across all items.
    tw::output::UniqueNamer namer(options.outDir);
    const bool filing = !options.reportPath.empty();
    tw::output::RecoveryReport filed = options.reportHeader;
    filed.started = tw::output::UtcNow();
    std::vector<tw::output::RecoveredFileEntry> entries;
    if (filing)
        for (std::int32_t i : chosen) entries.push_back(NtfsReportEntry(model, infos[std::size_t(i)]));
    auto recoverOne = [&](std::size_t k) -> ops::Outcome {
        const tfileinfo& e = infos[std::size_t(chosen[k])];
        const std::string full = model.Path(e) + std::string(model.Name(e));
        // Both checks run before any output file is created, so a rejected entry leaves nothing in
        // the folder.
        std::string problem = PrecheckText(model, e);
        if (problem.empty()) problem = CheckRecoverable(model, e);
        if (!problem.empty()) return ops::Outcome::failed("failed: " + problem, false);
        const std::string name = namer.next(tw::output::SafeFileName(model.Name(e)));
        const int fd = tw::output::CreateRecoveredFile(options.outDir, name, false);
        const std::string target = options.outDir + "/" + name;
        if (fd < 0)
            return ops::Outcome::failed("failed: " + full + ": Error creating " + target + ": " + std::strerror(errno), false);
        RecoverResult res;
        {
            ops::ProgressScope progress(ctx.port, {"Undelete", name, false, 0});
            // With filing, RecoverFileTo also computes the digests and byte runs, which
            // NoteRecovered then copies into the entry.
            res = RecoverFileTo(ctx, e, fd, target, filing);
        }
        if (filing) NoteRecovered(entries[k], res, target);
        switch (res.end) {
        case RecoverEnd::Recovered:
            return ops::Outcome::done("recovered: " + full + " -> " + target + " (" + std::to_string(res.written) +
                                      " bytes, MFT record " + std::to_string(e.Record) + ")");
        case RecoverEnd::Partial:
            return ops::Outcome::failed("partial: " + full + " -> " + target + " (" + std::to_string(res.written) + " of " +
                                            std::to_string(res.size) + " bytes, MFT record " + std::to_string(e.Record) +
                                            "; its runs end early)",
                                        false);
        case RecoverEnd::ReadError:
            return ops::Outcome::failed("failed: " + full + ": Error reading cluster " + std::to_string(res.cluster) +
                                            " (partial file " + target + ")",
                                        false);
        case RecoverEnd::Cancelled:
            return ops::Outcome::failed("failed: " + full + ": cancelled (partial file " + target + ")", false);
        // A write error leaves the switch and is reported below, with the system's reason when
        // there is one.
        case RecoverEnd::WriteError: break;
        }
        return ops::Outcome::failed("failed: " + full + ": Error writing to " + target +
                                        (res.reason.empty() ? "" : ": " + res.reason) + " (no file kept)",
                                    false);
    };
    ops::RunItems(report, nullptr, chosen.size(), [&](std::size_t k) -> ops::Outcome {
        ops::Outcome outcome = recoverOne(k);
        // Every outcome that is not Done, partial ones included, is also noted on the entry; for
        // copied files this comes after NoteRecovered.
        if (filing && outcome.status != ops::ItemStatus::Done) tw::output::NoteNotRecovered(entries[k], outcome.line, false);
        return outcome;
    });
    report.summary("Files recovered: " + std::to_string(report.items(ops::ItemStatus::Done)));
    if (report.anyFailed()) report.summary("Files not recovered: " + std::to_string(report.items(ops::ItemStatus::Failed)));
    bool filedOk = true;
    if (filing) {
        filed.ended = tw::output::UtcNow();
        filed.files = std::move(entries);
        std::string why;
        filedOk = tw::output::WriteRecoveryReport(filed, options.reportPath, &why);
        if (!filedOk) err << "tarnwick-ntfs: the report was not written: " << why << "\n";
    }
    out.flush();
    // A failed stdout or report makes the exit code a failure even when every file was recovered.
    if (!out.good() || !filedOk) return cli::kExitFailed;  // the report did not reach its reader
    return report.anyFailed() ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace tw::ntfs
