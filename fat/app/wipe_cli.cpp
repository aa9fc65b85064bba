/*
 * Runs the command line's writing commands on a loaded FAT volume through the same command
 * functions the window uses. RunWritingCommand builds an erasure recorder and calls RunCommand,
 * which checks the cluster range and turns path arguments into record indexes with Resolve. With
 * --dry-run, DryRun reports what each command would write and writes nothing. Otherwise RunCommand
 * answers the wipe dialogs from the options, makes SIGINT and SIGTERM request a cancel, and
 * dispatches to the command for the mode. Every report line is echoed to `out`, and a failed print
 * or flush turns the exit code into a failure.
 */
#include "fat/app/wipe_cli.h"

#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/dir_slack.h"
#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/fat_volume.h"
#include "fat/engine/write_check.h"
#include "platform/drive_table.h"
#include "shared/cli/erasure_cli.h"
#include "shared/cli/wipe_answers.h"
#include "shared/output/volume_path.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <csignal>
#include <optional>
#include <string>
#include <sys/statvfs.h>
#include <vector>

namespace tw::fat {
namespace {

using Mode = cli::CommandLine::Mode;
using Options = cli::WriteOptions;

// Installed for SIGINT and SIGTERM only while a real command runs; it does nothing inside the
// handler but call requestCancel.
void OnInterrupt(int) { ui::ConsoleUiPort::requestCancel(); }

// The records the paths name: live ones for the wipes, deleted ones for the purge, live
// directories (the root too) for the directory slack wipe.
bool Resolve(const FatVolume& volume, const cli::CommandLine& cl, std::vector<std::int32_t>* out, std::FILE* err) {
    bool all = true;
    const bool wantDeleted = cl.mode == Mode::Purge;
    const bool directories = cl.mode == Mode::WipeDirSlack;
    for (const std::string& p : cl.paths) {
        // Both the argument and every record's full name go through NormaliseVolumePath and then
        // NameKey, so they are compared in the volume's own key form.
        const std::string want = volume.NameKey(output::NormaliseVolumePath(p));
        bool found = false;
        // Every record is scanned for each path, so one path can add several indexes (say two
        // deleted entries of the same name), and two paths naming the same record add its index
        // twice.
        for (const TFileInfo& r : volume.Files()) {
            // For the directory slack wipe the root or any live directory fits; for the other
            // modes the root never fits and Deleted must match the mode (deleted for a purge, live
            // for the wipes).
            const bool fits = directories ? r.IsRoot() || (r.IsDir() && !r.Deleted) : !r.IsRoot() && r.Deleted == wantDeleted;
            if (!fits || volume.NameKey(output::NormaliseVolumePath(FullName(r))) != want) continue;
            out->push_back(r.Index);
            found = true;
        }
        // An unmatched path is reported and the loop goes on, so every bad path gets its own line
        // before false is returned.
        if (!found) {
            std::fprintf(err, "tarnwick-fat: %s: no %s of that name\n", p.c_str(),
                         directories ? "live directory" : wantDeleted ? "deleted entry" : "live entry");
            all = false;
        }
    }
    return all;
}

// For example a one-pass method without verify gives "1 pass of NAME"; with verify ", verified" is
// appended.
std::string Passes(const Options& o) {
    const int n = wipe::WipePassCount(o.method);
    return std::to_string(n) + (n == 1 ? " pass" : " passes") + " of " + wipe::WipeMethodName(o.method) +
           (o.verify ? ", verified" : "");
}

// --dry-run: what each command would write, from the same file list and checks, without the lock.
int DryRun(FatVolume& volume, Mode command, const Options& o, const std::vector<std::int32_t>& chosen,
           const std::string& mount, ops::Report& report) {
    const FatGeometry& g = volume.Geometry();
    const FileList& files = volume.Files();
    bool problem = false;
    switch (command) {
    case Mode::Purge: {
        // The same plan as the purge's own: refused entries first, then the passes of the rest,
        // counted in a copy of the child counts.
        std::vector<TFileInfo*> records;
        // Pointers into the live list, in the order of `chosen`, so planned.refusals[k] lines up
        // with chosen[k].
        for (std::int32_t i : chosen) records.push_back(&volume.Files()[static_cast<std::size_t>(i)]);
        const PurgePlan planned = PlanPurges(volume, records);
        // A refusal for the whole volume ends the plan before any entry is reported.
        if (!planned.volumeRefusal.empty()) {
            report.failed("would not purge: " + planned.volumeRefusal);
            problem = true;
            break;
        }
        // The child counts are copied so the simulated purges below never change the volume's own
        // records.
        std::vector<std::int32_t> children(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) children[i] = files[i].ChildCount;
        std::vector<std::int32_t> left;
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            if (planned.refusals[k].empty()) {
                left.push_back(chosen[k]);
                continue;
            }
            report.failed("would not purge: " + FullName(*records[k]) + ": " + planned.refusals[k]);
            problem = true;
        }
        // Each round reports the entries whose copied child count is zero and lowers their
        // parent's count. Example: a chosen directory D with one chosen child F: round one reports
        // F and drops D's count from 1 to 0, round two reports D, round three finds nothing and
        // ends.
        for (bool any = true; any;) {
            any = false;
            std::vector<std::int32_t> still;
            for (std::int32_t i : left) {
                const TFileInfo& r = files[static_cast<std::size_t>(i)];
                if (children[static_cast<std::size_t>(i)] > 0) {
                    still.push_back(i);
                    continue;
                }
                // The slots run from FRec to FRec + NRec - 1; FRec 4 with NRec 3 prints "slots 4
                // to 6".
                report.done("would purge: " + FullName(r) + " (slots " + std::to_string(r.FRec) + " to " +
                            std::to_string(r.FRec + r.NRec - 1) + " of the directory at cluster " + std::to_string(r.DirCluster) + ")");
                // The > 0 test keeps a count from going below zero.
                if (r.ParentIndex >= 0 && children[static_cast<std::size_t>(r.ParentIndex)] > 0) --children[static_cast<std::size_t>(r.ParentIndex)];
                any = true;
            }
            left = std::move(still);
        }
        // Whatever is left still has children that are not being purged, chosen or not, so it is
        // reported as skipped.
        for (std::int32_t i : left) report.skipped("would skip: " + FullName(files[static_cast<std::size_t>(i)]) + ": entries below it are not purged");
        break;
    }
    case Mode::WipeFiles:
    case Mode::WipeSlack: {
        // Raw work is planned and proven as the command itself does it.
        std::optional<WriteChecker> checker;
        // The checker is built only for raw work; through a mount point PlanRawFile is not called
        // and `why` stays empty.
        if (mount.empty()) {
            checker.emplace(volume);
            // A volume conflict is reported ahead of the checker's own error.
            const std::string whole = !checker->volumeConflict().empty() ? checker->volumeConflict() : checker->error();
            if (!whole.empty()) {
                report.failed("would not wipe: " + whole);
                problem = true;
                break;
            }
        }
        for (std::int32_t i : chosen) {
            const TFileInfo& r = files[static_cast<std::size_t>(i)];
            const std::vector<std::int64_t> chain = FileChainOf(volume, r);
            platform::WritePlan plan;
            const std::string how = mount.empty() ? "raw, in the drive's write lock" : "through " + mount;
            // 0x08 is the volume-label attribute bit, 0x01 the read-only bit.
            if (r.IsDir() || (r.attributes & 0x08)) {
                report.failed("cannot wipe: " + FullName(r) + ": directories and volume labels are not wiped");
                problem = true;
            } else if ((r.attributes & 0x01) && (command == Mode::WipeSlack || !o.wipeReadOnly)) {
                report.failed("cannot wipe: " + FullName(r) + ": read-only");
                problem = true;
            } else if (std::string why = checker ? PlanRawFile(volume, *checker, r, chain,
                                                                 {command == Mode::WipeSlack, o.wipeReadOnly, o.purge}, plan)
                                                     : std::string();
                       !why.empty()) {
                report.failed("would not wipe: " + FullName(r) + ": " + why);
                problem = true;
            } else if (command == Mode::WipeFiles) {
                report.done("would wipe: " + FullName(r) + " (" + std::to_string(chain.size()) + " clusters, " + Passes(o) +
                            ", " + how + "), then delete it" + (o.purge && mount.empty() ? " and purge its entry" : ""));
            } else if (r.Size % g.BytesPerCluster == 0) {
                report.done("no slack: " + FullName(r));
            } else {
                report.done("would wipe slack: " + FullName(r) + " (" + std::to_string(g.BytesPerCluster - r.Size % g.BytesPerCluster) +
                            " bytes, " + Passes(o) + ", " + how + ")");
            }
        }
        // Purging needs raw access, so with a mount point the first paragraph of MountedPurgeText
        // (up to its first "\r\r", the whole text if there is none) is noted and the run counts as
        // a problem.
        if (o.purge && !mount.empty()) {
            report.note(MountedPurgeText(volume).substr(0, MountedPurgeText(volume).find("\r\r")));
            problem = true;
        }
        break;
    }
    case Mode::WipeUnused: {
        // An absent end of the range means the whole volume, 0 to ClusterLimit - 1; RunCommand has
        // already checked the given ends against ClusterLimit.
        const std::int64_t first = o.first.value_or(0), last = o.last.value_or(g.ClusterLimit - 1);
        const UnusedWipePlan planned = PlanUnusedWipe(volume, first, last);
        if (!planned.volumeRefusal.empty()) {
            report.failed("would not wipe: " + planned.volumeRefusal);
            problem = true;
            break;
        }
        report.done("would wipe " + std::to_string(planned.clusters) + " unused clusters from " + std::to_string(first) + " to " +
                    std::to_string(last) + " (" + Passes(o) + ", raw, in the drive's write lock)");
        for (const std::string& r : planned.refused) report.failed("would not wipe: " + r);
        // Refused clusters mark the run as a problem, while the planned cluster count is still
        // reported above.
        problem = problem || !planned.refused.empty();
        break;
    }
    case Mode::WipeDirSlack: {
        const DirSlackPlan planned = PlanDirectorySlack(volume, chosen);
        if (!planned.volumeRefusal.empty()) {
            report.failed("would not wipe: " + planned.volumeRefusal);
            problem = true;
            break;
        }
        // Directories with no slack are counted and noted once rather than given a line each.
        std::size_t clean = 0;
        for (const DirSlackDirectory& d : planned.dirs) {
            if (!d.refusal.empty()) {
                report.failed("would not wipe directory slack: " + d.name + ": " + d.refusal);
                problem = true;
            } else if (d.slots == 0) {
                ++clean;
            } else {
                report.done("would wipe directory slack: " + d.name + " (" + std::to_string(d.slots) + " slots, " + Passes(o) +
                            (o.method == wipe::kSimple ? "" : ", then cleared") + ", raw, in the drive's write lock)");
            }
        }
        if (clean > 0) report.note("directories without slack: " + std::to_string(clean));
        break;
    }
    case Mode::WipeFreeSpace:
        // The free-space wipe fills files through a mount point, so without one it is reported as
        // failed.
        if (mount.empty()) {
            report.failed(NotMountedText(volume).substr(0, NotMountedText(volume).find("\r\r")));
            problem = true;
        } else {
            struct statvfs v {};
            // f_bavail * f_frsize is the space an unprivileged writer can fill; if statvfs fails
            // the figure is 0.
            const std::uint64_t free = ::statvfs(mount.c_str(), &v) == 0 ? std::uint64_t{v.f_bavail} * v.f_frsize : 0;
            report.done("would fill " + std::to_string(free) + " bytes of free space through " + mount + " with " +
                        WipeFileName(0) + ", " + WipeFileName(1) + ", ... (" + Passes(o) + "), deleting them after each pass");
        }
        break;
    default: break;
    }
    // The summary line is added on every path, refusals included.
    report.summary("Dry run: nothing was written.");
    return problem ? cli::kExitFailed : cli::kExitOk;
}

int RunCommand(FatVolume& volume, const std::string& mount, const cli::CommandLine& cl, std::FILE* out, std::FILE* err,
               output::ErasureRecorder& recorder, WriteOutcome& result) {
    const Options& o = cl.write;
    // --wipe-unused and --wipe-free-space take no paths and leave `chosen` empty.
    const bool takesPaths =
        cl.mode == Mode::Purge || cl.mode == Mode::WipeFiles || cl.mode == Mode::WipeSlack || cl.mode == Mode::WipeDirSlack;
    const std::int64_t limit = volume.Geometry().ClusterLimit;
    // Only the upper bound is checked, before anything is resolved or written; an end at or past
    // ClusterLimit is a usage error.
    if ((o.first && *o.first >= limit) || (o.last && *o.last >= limit)) {
        std::fprintf(err, "tarnwick-fat: the cluster range must lie within 0 to %lld\n", static_cast<long long>(limit - 1));
        return cli::kExitUsage;
    }

    std::vector<std::int32_t> chosen;
    if (takesPaths && !Resolve(volume, cl, &chosen, err)) {
        std::fputs("tarnwick-fat: nothing was written\n", err);
        return cli::kExitFailed;
    }
    ops::Report& report = recorder.report();
    bool printed = true;
    // PrintLine is called first so every line is still printed after a failure, and `printed`
    // stays false once any print has failed.
    report.setEcho([&](const std::string& line) { printed = ops::PrintLine(out, line) && printed; });
    if (o.dryRun) {
        const int rc = DryRun(volume, cl.mode, o, chosen, mount, report);
        // A dry run that could not print or flush its report fails even when its plan was clean.
        return std::fflush(out) == 0 && printed ? rc : cli::kExitFailed;
    }

    cli::WriteConsolePort port;
    cli::AnswerWipeDialogs(port, o);
    recorder.attach(port);
    // The cluster wipe dialog is answered from --first and --last (the whole volume by default),
    // and the unused count is 0 when no countUnused is supplied.
    port.setDialogHandler(kClusterWipeDialog, [&o](ui::DialogData& d) {
        auto& c = static_cast<ClusterWipeData&>(d);
        c.first = o.first.value_or(0);
        c.last = o.last.value_or(c.clusterLimit - 1);
        c.unused = c.countUnused ? c.countUnused(c.first, c.last) : 0;
        c.method = o.method;
        c.verify = o.verify;
        return true;
    });
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // Both tips are turned off so no tip dialog interrupts a command-line run.
    shared::FatSettings settings;  // no tips on the command line
    settings.DisableClusterWipeTip = settings.DisableFreeSpaceWipeTip = true;
    WipeContext ctx{volume, recorder, settings, wipe::ProgramWipeStream(), mount, report, {}, {}, {}};
    switch (cl.mode) {
    case Mode::Purge: result = FilePurge(ctx, chosen); break;
    case Mode::WipeFiles: result = WipeFileData(ctx, chosen); break;
    case Mode::WipeSlack: result = WipeFileSlack(ctx, chosen); break;
    case Mode::WipeUnused: result = ClusterWipe(ctx); break;
    case Mode::WipeFreeSpace: result = WipeFreeSpace(ctx); break;
    case Mode::WipeDirSlack: result = WipeDirectorySlack(ctx, chosen); break;
    default: break;
    }
    // The default signal handling comes back once the command has returned.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (std::fflush(out) != 0 || !printed) return cli::kExitFailed;
    // !result.ran also covers a mode with no command here; any failed report line fails the exit
    // code too.
    if (result.lockRefused || result.failed || result.cancelled || port.declined || !result.ran || report.anyFailed()) return cli::kExitFailed;
    return cli::kExitOk;
}

}  // namespace

int RunWritingCommand(FatVolume& volume, const std::string& mount, const cli::CommandLine& cl, std::FILE* out,
                      std::FILE* err, output::ErasureVolume where) {
    // The record's header comes from the command line and the volume's source, and the method is
    // chosen from the options before the command runs.
    output::ErasureRecorder recorder(cli::ErasureHeader(cl, "tarnwick-fat", std::move(where)));
    cli::ChooseMethodFromOptions(cl, recorder);
    WriteOutcome outcome;
    const int rc = RunCommand(volume, mount, cl, out, err, recorder, outcome);
    // Lines that KeepErasureRecord produces go to `err`, and its result is the exit code.
    return cli::KeepErasureRecord(cl, recorder, rc, outcome, [err](const std::string& line) {
        std::fprintf(err, "%s\n", line.c_str());
    });
}

}  // namespace tw::fat
