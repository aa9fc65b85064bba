/*
 * Runs the volume-writing commands from a parsed command line: purge, the unused-cluster,
 * deleted-attribute, free-space, file-data and slack wipes, and the MFT-slack, index-slack and
 * journal structure wipes. RunNtfsWritingCommand sets up an erasure recorder and hands over to
 * RunCommand. RunCommand resolves the named paths or folders against the MFT model and then takes
 * one of two routes. On --dry-run it reports what would be written, using the same planning
 * functions the write uses. Otherwise it answers the wipe dialogs from the options and calls the
 * one Ntfs* command for the mode, with SIGINT and SIGTERM turned into a cancel request. The exit
 * code and the write outcome then decide, through KeepErasureRecord, what becomes of the erasure
 * record.
 */
#include "ntfs/app/ntfs_write_cli.h"

#include "ntfs/app/commands/file_wipe.h"
#include "ntfs/app/commands/ntfs_write.h"
#include "ntfs/app/commands/space_wipe.h"
#include "ntfs/app/commands/structure_wipe.h"
#include "ntfs/engine/log_file.h"
#include "shared/cli/erasure_cli.h"
#include "shared/cli/wipe_answers.h"
#include "shared/output/volume_path.h"
#include "shared/wipe/mounted_file.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <algorithm>
#include <csignal>
#include <ostream>

namespace tw::ntfs {
namespace {

using Mode = cli::CommandLine::Mode;

// Only forwards a cancel request to the console UI port; it is installed for SIGINT and SIGTERM
// just around a real write.
void OnInterrupt(int) { ui::ConsoleUiPort::requestCancel(); }

// The entries the paths name: live ones for the wipes, deleted ones for the purge.
// A path with its stream ("C:\\x.txt:data"); no stream for the unnamed data.
std::pair<std::string, std::string> SplitStream(const std::string& path) {
    // The last colon splits off the stream, unless it is the drive colon (position below 2) or a
    // backslash follows it. "C:\\x.txt:data" gives {"C:\\x.txt", "data"}, "C:\\x.txt" is returned
    // whole with an empty stream, and "C:\\a:b\\c" stays whole because the colon lies inside a
    // folder name.
    const std::size_t colon = path.rfind(':');
    if (colon == std::string::npos || colon < 2 || path.find('\\', colon) != std::string::npos) return {path, {}};
    return {path.substr(0, colon), path.substr(colon + 1)};
}

// The folders a --wipe-index-slack path names, as record numbers ("C:\\" is the root).
bool ResolveFolders(const MftModel& model, const cli::CommandLine& cl, std::vector<std::int64_t>* out, std::ostream& err) {
    // Every path is tried, so each missing name gets its own error line before false is returned.
    bool all = true;
    for (const std::string& given : cl.paths) {
        const std::string want = output::NormaliseVolumePath(given);
        bool found = false;
        // A full scan of the record list for each path, stopped at the first match, so one path
        // yields at most one folder record.
        for (std::size_t n = 0; n < model.MftRecList().size() && !found; ++n) {
            const tmftrec& r = model.MftRecList()[n];
            if (!r.Directory || r.Deleted) continue;
            const std::string name = FolderText(model, std::int64_t(n));
            // A three-character name such as "C:\\" also matches a path given as its first two
            // characters, so "C:" names the root.
            if (output::NormaliseVolumePath(name) == want ||
                (name.size() == 3 && output::NormaliseVolumePath(name.substr(0, 2)) == want)) {
                out->push_back(std::int64_t(n));
                found = true;
            }
        }
        if (!found) {
            err << "tarnwick-ntfs: " << given << ": no live folder of that name\n";
            all = false;
        }
    }
    return all;
}

// Fills indices into FileInfoList. For --wipe-index-slack it returns true at once with nothing
// added, since the folders are resolved by ResolveFolders instead.
bool Resolve(const MftModel& model, const cli::CommandLine& cl, std::vector<std::int32_t>* out, std::ostream& err) {
    bool all = true;
    if (cl.mode == Mode::WipeIndexSlack) return true;
    // Purge and --wipe-deleted look for entries whose record is deleted; every other mode looks
    // for live ones.
    const bool wantDeleted = cl.mode == Mode::Purge || cl.mode == Mode::WipeDeleted;
    const auto& infos = model.FileInfoList();
    for (const std::string& given : cl.paths) {
        // --wipe-deleted paths may carry a stream suffix, so only the part before it is matched
        // against entry names.
        const std::string p = cl.mode == Mode::WipeDeleted ? SplitStream(given).first : given;
        const std::string want = output::NormaliseVolumePath(p);
        bool found = false;
        // No break on a match: every entry with that full name is added, so one path can select
        // several entries.
        for (std::size_t i = 0; i < infos.size(); ++i) {
            const tfileinfo& e = infos[i];
            // Entries without a path are skipped, as are those whose record's deleted state
            // differs from the one wanted.
            if (!e.hasPath || model.RecordOf(e).Deleted != wantDeleted ||
                output::NormaliseVolumePath(FullName(model, e)) != want)
                continue;
            out->push_back(std::int32_t(i));
            found = true;
        }
        if (!found) {
            err << "tarnwick-ntfs: " << given << ": no " << (wantDeleted ? "deleted" : "live") << " entry of that name\n";
            all = false;
        }
    }
    return all;
}

// --dry-run: what the purge would write, from the same order, reads and checks, without the lock.
int DryRunPurge(NtfsVolume& volume, const MftModel& model, const std::vector<std::int32_t>& chosen, ops::Report& report) {
    // Mirrors the purge: protected records are refused first, the rest are ordered by OrderPurge,
    // and each is planned into the one WritePlan shared across the loop.
    const auto& infos = model.FileInfoList();
    bool problem = false;
    std::vector<std::int32_t> left;
    for (std::int32_t i : chosen) {
        // Records 0 to 15 are refused here, before ordering, and take no part in the plan.
        if (infos[std::size_t(i)].Record <= 15) {
            report.failed("cannot purge: " + FullName(model, infos[std::size_t(i)]) + ": records 0 to 15 are not purged");
            problem = true;
        } else {
            left.push_back(i);
        }
    }
    const NtfsClaims claims(model);
    const PurgeOrder order = OrderPurge(model, left);
    platform::WritePlan plan;
    for (std::int32_t i : order.order) {
        const tfileinfo& e = infos[std::size_t(i)];
        std::vector<std::int64_t> records;
        // A non-empty reason from PlanPurge means that entry is refused; the loop goes on with the
        // next one.
        if (std::string why = PlanPurge(volume, model, claims, i, plan, &records); !why.empty()) {
            report.failed("cannot purge: " + FullName(model, e) + ": " + why);
            problem = true;
            continue;
        }
        std::string text = "would purge: " + FullName(model, e) + " (record " + std::to_string(e.Record);
        // Lists every element of records except the last, and only when there is more than one.
        // For records {41, 42, 40} the text ends ", extension records 41 42)".
        if (records.size() > 1) {
            text += ", extension records";
            for (std::size_t k = 0; k + 1 < records.size(); ++k) text += " " + std::to_string(records[k]);
        }
        report.done(text + ")");
    }
    // Entries that OrderPurge put aside are reported as skipped and do not make the result fail.
    for (std::int32_t i : order.skipped)
        report.skipped("would skip: " + FullName(model, infos[std::size_t(i)]) + ": entries below it are not purged");
    report.summary("Dry run: nothing was written.");
    return problem ? cli::kExitFailed : cli::kExitOk;
}

// The positions in the record's Attrs of the $DATA attributes a --wipe-deleted path names.
std::vector<std::int32_t> DataPositions(const MftModel& model, std::int32_t record, const std::string& stream) {
    // Returns positions in the record's attribute list, not indices into DataAttrList. Only type
    // 0x80 attributes whose name equals the stream are kept, so an empty stream selects the ones
    // with an empty name.
    std::vector<std::int32_t> out;
    const auto refs = model.Attrs(record);
    for (std::size_t k = 0; k < refs.size(); ++k) {
        const tdataattr& a = model.DataAttrList()[refs[k]];
        if (a.Type == 0x80 && model.AttrName(a) == stream) out.push_back(std::int32_t(k));
    }
    return out;
}

std::string Passes(const cli::WriteOptions& o) {
    // For example, a three-pass method with verify gives "3 passes of <method name>, verified",
    // and a single pass gives "1 pass of ...".
    const int n = wipe::WipePassCount(o.method);
    return std::to_string(n) + (n == 1 ? " pass" : " passes") + " of " + wipe::WipeMethodName(o.method) +
           (o.verify ? ", verified" : "");
}

// The refusals of a cluster wipe's plan, one report line each; true when there were any.
bool ReportConflicts(const MftModel& model, const ClusterWipePlan& plan, ops::Report& report) {
    for (const ClaimConflict& c : plan.free.conflicts) report.failed("would refuse: " + ConflictText(model, c));
    return !plan.free.conflicts.empty();
}

// --dry-run of the structure wipes: each structure the plan would write, and the refusals.
int DryRunStructureWipe(const MftModel&, const StructureWipePlan& plan, const std::string& what, const cli::WriteOptions& o,
                        ops::Report& report) {
    // A plan failure and each refusal make the dry run fail; the items alone never do.
    bool problem = !plan.failure.empty();
    if (problem) report.failed("cannot wipe: " + plan.failure);
    for (const SlackItem& item : plan.items)
        report.done("would wipe: " + item.reason + " (" + std::to_string(item.shape.to - item.shape.from) + " bytes)");
    for (const std::string& why : plan.refused) {
        report.failed("would refuse: " + why);
        problem = true;
    }
    report.done("would wipe " + std::to_string(plan.windowBytes) + " bytes in " + std::to_string(plan.items.size()) + " " + what +
                " (" + Passes(o) + ", raw, in the drive's write lock), leaving " + std::to_string(plan.skipped) + " alone");
    report.summary("Dry run: nothing was written.");
    return problem ? cli::kExitFailed : cli::kExitOk;
}

// ---- --wipe-files and --wipe-slack ----------------------------------------------------------------

bool IsFileWipe(Mode mode) { return mode == Mode::WipeFiles || mode == Mode::WipeSlack; }

// --dry-run of the file wipes: the files, what would be written and how, from the same records.
int DryRunFileWipe(NtfsVolume& volume, const MftModel& model, const std::vector<std::int32_t>& chosen,
                   const std::string& mountPoint, const cli::CommandLine& cl, ops::Report& report) {
    const cli::WriteOptions& o = cl.write;
    const std::int64_t bpc = volume.geometry().BytesPerCluster;
    // True for --wipe-files (the data is overwritten and the file deleted); false for
    // --wipe-slack.
    const bool data = cl.mode == Mode::WipeFiles;
    bool problem = false;
    // A file-data wipe needs a mount point, so without one the whole dry run fails at once and no
    // per-file lines are printed.
    if (data && mountPoint.empty()) {
        report.failed(FilesNotMountedText(volume.DriveLetter()) + " " + MountHowText(volume.DriveLetter(), false));
        report.summary("Dry run: nothing was written.");
        return cli::kExitFailed;
    }
    const std::string how = mountPoint.empty() ? "raw, in the drive's write lock" : "through " + mountPoint;
    const NtfsClaims claims(model);
    for (std::int32_t i : chosen) {
        const tfileinfo& e = model.FileInfoList()[std::size_t(i)];
        const tmftrec& r = model.RecordOf(e);
        const std::string full = FullName(model, e);
        const bool resident = ResidentData(model, e.Record);
        // The checks run in this order. Directories, files with the 0x0004 attribute bit and
        // entries with no namespace are refused first. Next comes the 0x0001 bit, which is always
        // refused for slack and refused for data unless wipeReadOnly is set. A negative size is
        // refused last.
        if (r.Directory || (r.DosAttributes & 0x0004) || e.Namespace == kNoNamespace) {
            report.failed("cannot wipe: " + full + ": directories, system files and empty records are not wiped");
            problem = true;
        } else if ((r.DosAttributes & 0x0001) && (!data || !o.wipeReadOnly)) {
            report.failed("cannot wipe: " + full + ": read-only");
            problem = true;
        } else if (r.Size < 0) {
            report.failed("cannot wipe: " + full + ": the data size in its file record is damaged");
            problem = true;
        } else if (data) {
            // Whole clusters, counted unsigned: a size near the top of the range still rounds up.
            const auto size = static_cast<std::uint64_t>(r.Size);
            // Non-resident sizes round up to whole clusters: a size of 5000 with 4096-byte
            // clusters gives 5000/4096 = 1, plus 1 for the remainder, so 2 clusters = 8192 bytes.
            // Resident data, or an unknown cluster size, keeps the exact size.
            const std::uint64_t bytes = resident || bpc <= 0 ? size : (size / bpc + (size % bpc != 0)) * std::uint64_t(bpc);
            // Named streams are overwritten with the file's data.
            std::vector<std::string> streams;
            // Collects the distinct non-empty $DATA names in the order first seen; a name repeated
            // over several attribute pieces is listed once.
            for (std::uint32_t ref : model.Attrs(e.Record)) {
                const tdataattr& a = model.DataAttrList()[ref];
                const std::string name = a.Type == 0x80 ? model.AttrName(a) : std::string();
                if (!name.empty() && std::find(streams.begin(), streams.end(), name) == streams.end()) streams.push_back(name);
            }
            std::string named;
            for (const std::string& name : streams) named += (named.empty() ? ", its named streams " : ", ") + name;
            report.done("would wipe: " + full + " (" + std::to_string(bytes) + " bytes" + (resident ? " in its file record" : "") +
                        named + ", " + Passes(o) + ", " + how + "), then delete it");
        } else if (resident) {
            report.skipped("resident, skipped: " + full);
        } else if (bpc <= 0 || r.Size % bpc == 0) {
            report.done("no slack: " + full);
        } else if (const SlackTarget t = mountPoint.empty() ? FindSlack(volume, model, claims, e.Record) : SlackTarget{};
                   !t.problem.empty()) {
            report.failed("cannot wipe slack: " + full + ": " + t.problem);
            problem = true;
        } else {
            // The slack is the tail of the last cluster: a size of 5000 with 4096-byte clusters
            // leaves 4096 - 904 = 3192 bytes.
            report.done("would wipe slack: " + full + " (" + std::to_string(bpc - r.Size % bpc) + " bytes, " + Passes(o) + ", " +
                        how + ")");
        }
    }
    // A purge asked for together with a mounted file wipe is reported as a note. Only the text
    // before the first "\r\r" is shown, and the dry run fails.
    if (data && o.purge && !mountPoint.empty()) {
        const std::string text = NtfsMountedPurgeText(volume.DriveLetter());
        report.note(text.substr(0, text.find("\r\r")));
        problem = true;
    }
    report.summary("Dry run: nothing was written.");
    return problem ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace

// True only for the modes listed here plus the two file wipes.
bool WritingCommandAvailable(cli::CommandLine::Mode mode) {
    return mode == Mode::Purge || mode == Mode::WipeUnused || mode == Mode::WipeDeleted || mode == Mode::WipeFreeSpace ||
           mode == Mode::WipeMftSlack || mode == Mode::WipeIndexSlack || mode == Mode::WipeJournal || IsFileWipe(mode);
}

namespace {

// result is filled only on the real-write route; dry runs and early refusals leave it as the
// caller gave it.
int RunCommand(NtfsVolume& volume, MftModel& model, const std::string& mountPoint, const cli::CommandLine& cl,
               std::ostream& out, std::ostream& err, output::ErasureRecorder& recorder, WriteOutcome& result) {
    std::vector<std::int32_t> chosen;
    // Path resolution comes before anything else, so a single unknown name stops the command with
    // nothing written.
    if (!Resolve(model, cl, &chosen, err)) {
        err << "tarnwick-ntfs: nothing was written\n";
        return cli::kExitFailed;
    }
    std::vector<std::int64_t> folders;
    if (cl.mode == Mode::WipeIndexSlack && !ResolveFolders(model, cl, &folders, err)) {
        err << "tarnwick-ntfs: nothing was written\n";
        return cli::kExitFailed;
    }
    ops::Report& report = recorder.report();
    // From here every report line is also echoed to out, with control characters escaped.
    report.setEcho([&out](const std::string& line) { out << ops::EscapeControls(line) << "\n"; });
    const cli::WriteOptions& o = cl.write;
    const NtfsGeometry& g = volume.geometry();
    // --first must be below TotalClusters; otherwise this is a usage error.
    if (o.first && *o.first >= g.TotalClusters) {
        err << "tarnwick-ntfs: --first must lie within 0 to " << g.TotalClusters - 1 << "\n";
        return cli::kExitUsage;
    }
    const std::int64_t first = o.first.value_or(0);
    // The count is clamped to the clusters left after first. With 1000 clusters and first 900, a
    // count of 500 becomes 100, and no count at all also gives 100.
    const std::int64_t count = std::min<std::int64_t>(o.count.value_or(g.TotalClusters - first), g.TotalClusters - first);
    // --wipe-deleted: each path's deleted record with the positions of its named data.
    std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> attributes;
    // Each --wipe-deleted path is matched again against the chosen entries to pair it with its
    // stream's attribute positions. A record without that stream aborts the whole command before
    // any write, and a path matching several entries adds one pair per entry.
    if (cl.mode == Mode::WipeDeleted) {
        for (std::size_t k = 0; k < cl.paths.size(); ++k) {
            const std::string stream = SplitStream(cl.paths[k]).second;
            const std::string want = output::NormaliseVolumePath(SplitStream(cl.paths[k]).first);
            for (std::int32_t i : chosen) {
                const tfileinfo& e = model.FileInfoList()[std::size_t(i)];
                if (output::NormaliseVolumePath(FullName(model, e)) != want) continue;
                std::vector<std::int32_t> positions = DataPositions(model, e.Record, stream);
                if (positions.empty()) {
                    err << "tarnwick-ntfs: " << cl.paths[k] << ": the record has no such data attribute\n";
                    return cli::kExitFailed;
                }
                attributes.emplace_back(e.Record, std::move(positions));
            }
        }
    }
    // --wipe-free-space: through the mount point only; the raw wipe of every unused cluster that
    // the window offers in its place is a command of its own (--wipe-unused).
    if (cl.mode == Mode::WipeFreeSpace) {
        std::string problem;
        // Not mounted: the first paragraph of the not-mounted text is the problem. A mount point
        // holding a different volume gets the mismatch text instead.
        if (mountPoint.empty()) problem = NtfsNotMountedText(g.DriveLetter).substr(0, NtfsNotMountedText(g.DriveLetter).find("\r\r"));
        else if (!NtfsMountHoldsVolume(mountPoint, volume, model)) problem = wipe::MountMismatchText(mountPoint, std::string(1, g.DriveLetter) + ":");
        // A problem or a dry run ends --wipe-free-space here; otherwise it falls through to the
        // real write below.
        if (!problem.empty() || o.dryRun) {
            if (!problem.empty()) report.failed(problem);
            else
                report.done("would fill the free space through " + mountPoint + " with " + kFreeSpaceWipeFile + " (" +
                            Passes(o) + "), deleting it after each pass");
            if (o.dryRun) report.summary("Dry run: nothing was written.");
            out.flush();
            return out && problem.empty() ? cli::kExitOk : cli::kExitFailed;
        }
    }
    // File-wipe dry runs are handled entirely by DryRunFileWipe; its code is kept unless writing
    // to out failed.
    if (o.dryRun && IsFileWipe(cl.mode)) {
        const int rc = DryRunFileWipe(volume, model, chosen, mountPoint, cl, report);
        out.flush();
        return out ? rc : cli::kExitFailed;
    }
    if (o.dryRun) {
        int rc = cli::kExitOk;
        if (cl.mode == Mode::WipeMftSlack) {
            rc = DryRunStructureWipe(model, PlanMftSlackWipe(volume, model), "file records", o, report);
        } else if (cl.mode == Mode::WipeJournal) {
            const JournalState state = ReadJournalState(volume);
            // A non-empty refusal in the journal state makes this dry run fail; otherwise the
            // state's byte count is reported.
            if (!state.refusal.empty()) report.failed("would not reset the journal: " + state.refusal);
            else report.done("would reset the journal: " + std::to_string(state.bytes) + " bytes of $LogFile filled with 0xFF (raw, in the drive's write lock)");
            report.summary("Dry run: nothing was written.");
            rc = state.refusal.empty() ? cli::kExitOk : cli::kExitFailed;
        } else if (cl.mode == Mode::WipeIndexSlack) {
            rc = DryRunStructureWipe(model, PlanIndexSlackWipe(volume, model, folders), "index nodes", o, report);
        } else if (cl.mode == Mode::Purge) {
            rc = DryRunPurge(volume, model, chosen, report);
        } else if (cl.mode == Mode::WipeUnused) {
            // Without --max-bytes the plan is given 0.
            const ClusterWipePlan plan = PlanUnusedClusterWipe(volume, NtfsClaims(model, volume), first, count, o.maxBytes.value_or(0));
            report.done("would wipe " + std::to_string(plan.free.clusters) + " unused clusters from " + std::to_string(first) +
                        " (" + Passes(o) + ", raw, in the drive's write lock), skipping " + std::to_string(plan.free.allocated) +
                        " allocated clusters");
            if (ReportConflicts(model, plan, report)) rc = cli::kExitFailed;
            report.summary("Dry run: nothing was written.");
        } else {
            // This branch serves --wipe-deleted, the only mode for which attributes is filled.
            const NtfsClaims claims(model, volume);
            for (const auto& [record, positions] : attributes)
                for (std::int32_t pos : positions) {
                    const tdataattr* a = model.Attr(record, pos);
                    // As the wipe itself: data kept inside the file record is the purge's to clear.
                    if (a->ValueOffset > 0) {
                        report.failed("cannot wipe: record " + std::to_string(record) + " " + model.Title(*a) +
                                      ": resident in its file record (--purge clears file records)");
                        rc = cli::kExitFailed;
                        continue;
                    }
                    const ClusterWipePlan plan = PlanAttributeWipe(volume, model, claims, *a);
                    report.done("would wipe: record " + std::to_string(record) + " " + model.Title(*a) + ": " +
                                std::to_string(plan.free.clusters) + " clusters (" + Passes(o) + ", raw, in the drive's write lock), " +
                                std::to_string(plan.free.allocated) + " allocated and " + std::to_string(plan.sparse) + " sparse skipped");
                    if (ReportConflicts(model, plan, report)) rc = cli::kExitFailed;
                }
            report.summary("Dry run: nothing was written.");
        }
        out.flush();
        return out ? rc : cli::kExitFailed;
    }
    // Real write: the console port answers the wipe dialogs from the options, and the recorder is
    // attached to it.
    cli::WriteConsolePort port;
    cli::AnswerWipeDialogs(port, o);
    recorder.attach(port);
    // The cluster-range dialog is answered with the clamped first and count, and with --max-bytes
    // only when it is above zero.
    port.setDialogHandler(kClusterRangeDialog, [&](ui::DialogData& d) {
        auto& r = static_cast<ClusterRangeData&>(d);
        r.setFirst(first);
        r.setCount(count);
        if (o.maxBytes.value_or(0) > 0) r.maxBytes = std::to_string(*o.maxBytes);
        return true;
    });
    shared::NtfsSettings settings;  // no tips on the command line
    settings.NTFSClusterWipeTip = settings.NTFSAttrWipeTip = settings.NTFSFreeWipeTip = false;
    NtfsContext base{volume, model, recorder, settings, {}};
    NtfsWriteContext ctx{base, wipe::ProgramWipeStream(), mountPoint, report, {}, {}, {}};
    // The handlers are installed only around the write, so Ctrl+C during the dry run or resolution
    // is not turned into a cancel.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    if (cl.mode == Mode::WipeFiles) {
        result = NtfsWipeFiles(ctx, chosen);
    } else if (cl.mode == Mode::WipeSlack) {
        result = NtfsWipeSlack(ctx, chosen);
    } else if (cl.mode == Mode::Purge) {
        result = NtfsFilePurge(ctx, chosen);
    } else if (cl.mode == Mode::WipeUnused) {
        result = NtfsClusterWipe(ctx, first);
    } else if (cl.mode == Mode::WipeFreeSpace) {
        result = NtfsWipeFreeSpace(ctx);
    } else if (cl.mode == Mode::WipeMftSlack) {
        result = NtfsWipeMftSlack(ctx);
    } else if (cl.mode == Mode::WipeIndexSlack) {
        result = NtfsWipeIndexSlack(ctx, folders);
    } else if (cl.mode == Mode::WipeJournal) {
        result = NtfsWipeJournal(ctx);
    } else {
        // One NtfsAttrWipe per selected attribute, with the outcomes merged: items are summed, ran
        // is ANDed and the other flags are ORed. The loop stops at the first attribute that
        // failed, was cancelled or refused the lock, or did not run.
        result.ran = true;
        for (const auto& [record, positions] : attributes)
            for (std::int32_t pos : positions) {
                const WriteOutcome one = NtfsAttrWipe(ctx, record, pos);
                result.items += one.items;
                result.ran = result.ran && one.ran;
                result.failed = result.failed || one.failed;
                result.cancelled = result.cancelled || one.cancelled;
                result.lockRefused = result.lockRefused || one.lockRefused;
                // The break leaves only the inner loop; the remaining records are still wiped.
                if (one.failed || one.cancelled || one.lockRefused || !one.ran) break;
            }
    }
    // The default handlers are restored, not any that were installed before.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    out.flush();
    if (!out) return cli::kExitFailed;
    // Any refusal, failure, cancel, declined dialog, command that did not run, or failed report
    // line makes the exit code kExitFailed.
    if (result.lockRefused || result.failed || result.cancelled || port.declined || !result.ran || report.anyFailed())
        return cli::kExitFailed;
    return cli::kExitOk;
}

}  // namespace

// The recorder's header is built from the command line, and the wipe method is chosen from the
// options before the command runs.
int RunNtfsWritingCommand(NtfsVolume& volume, MftModel& model, const std::string& mountPoint,
                          const cli::CommandLine& cl, std::ostream& out, std::ostream& err, output::ErasureVolume where) {
    output::ErasureRecorder recorder(cli::ErasureHeader(cl, "tarnwick-ntfs", std::move(where)));
    cli::ChooseMethodFromOptions(cl, recorder);
    WriteOutcome outcome;
    const int rc = RunCommand(volume, model, mountPoint, cl, out, err, recorder, outcome);
    out.flush();
    // KeepErasureRecord is given the exit code and outcome; its messages go to err, and its return
    // value becomes the process exit code.
    return cli::KeepErasureRecord(cl, recorder, rc, outcome, [&err](const std::string& line) { err << line << "\n"; });
}

}  // namespace tw::ntfs
