/*
 * Plans and runs the directory slack wipe. PlanDirectorySlack checks the volume with a
 * WriteChecker and picks the live directories. It reads each one's slots, marks the slots that
 * listed deleted entries still hold, and turns the slack that FindDirectorySlack finds into runs
 * cut at cluster ends, each added to one write plan. WipeDirectorySlack plans first and takes the
 * drive write lock over that plan. It runs the method's passes through the raw pass engine with a
 * hook that rereads each run before writing it, and adds a closing simple pass for any other
 * method. It then reports each directory as wiped, refused, clean or failed from which runs every
 * pass finished.
 */
#include "fat/app/commands/dir_slack.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/dir_slack.h"
#include "fat/engine/dir_slot_layout.h"
#include "fat/engine/write_check.h"
#include "platform/volume_source.h"
#include "shared/ops/runner.h"
#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/wipe_dialogs.h"

#include <algorithm>
#include <unordered_map>

namespace tw::fat {
namespace {

// No FAT directory holds more slots than this; a chain that makes one longer is damage.
constexpr std::uint64_t kMaxDirectoryBytes = 65536 * slot::kSize;

// The root counts as live whatever its flags say; any other record must be a directory that is not
// deleted.
bool IsLiveDirectory(const TFileInfo& r) { return r.IsRoot() || (r.IsDir() && !r.Deleted); }

// The directory's bytes on the volume as pieces of at most one cluster, in slot order: its
// clusters, or the FAT12/16 root area cut at cluster-sized steps. Empty with `why` set when they
// may not be had.
std::vector<std::pair<std::uint64_t, std::uint64_t>> DirectoryPieces(FatVolume& volume, const WriteChecker& checker,
                                                                     const TFileInfo& d, std::string* why) {
    const FatGeometry& g = volume.Geometry();
    const std::uint64_t bps = g.BytesPerSector, bpc = g.BytesPerCluster;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    // The FAT12/16 root lies in a fixed area outside the clusters: RootEntries slots from
    // RootStart, cut into cluster-sized pieces, the last one possibly shorter. Example: 512
    // entries of 32 bytes are 16384 bytes, which give four pieces at 4096 bytes per cluster.
    if (d.IsRoot() && !g.IsFat32) {
        const std::uint64_t at = std::uint64_t(g.RootStart) * bps, bytes = std::uint64_t{g.RootEntries} * slot::kSize;
        for (std::uint64_t p = 0; p < bytes; p += bpc) pieces.emplace_back(at + p, std::min(bpc, bytes - p));
        return pieces;
    }
    if (d.FirstCluster < 2) {
        *why = "it has no cluster of its own";
        return {};
    }
    // The limit is one cluster past what kMaxDirectoryBytes allows, so an overlong chain is caught
    // by the size check below instead of stopping right at the bound.
    const std::vector<std::int64_t> chain = volume.WalkChain(d.FirstCluster, kMaxDirectoryBytes / bpc + 1);
    if (chain.size() * bpc > kMaxDirectoryBytes) {
        *why = "its cluster chain is longer than a directory can be";
        return {};
    }
    // A non-empty text from the checker is a conflict over this directory's clusters, and it
    // becomes the refusal as it is.
    if (std::string conflict = checker.FileChain(d, chain); !conflict.empty()) {
        *why = conflict;
        return {};
    }
    // Each cluster is one whole piece, and chain order gives slot order.
    for (std::int64_t c : chain) pieces.emplace_back(static_cast<std::uint64_t>(volume.ClusterToSector(c)) * bps, bpc);
    return pieces;
}

// Plans one directory: its runs into `out`, or its refusal.
void PlanDirectory(FatVolume& volume, const WriteChecker& checker, const std::vector<std::pair<std::int32_t, std::int32_t>>& held,
                   DirSlackPlan& out) {
    // The caller pushes the directory onto out.dirs before the call; its refusal, slot count and
    // runs are filled in here through back().
    DirSlackDirectory& dir = out.dirs.back();
    const TFileInfo& d = volume.Files()[static_cast<std::size_t>(dir.record)];
    const auto pieces = DirectoryPieces(volume, checker, d, &dir.refusal);
    if (!dir.refusal.empty()) return;
    // All pieces go into one buffer, so slot k lies at byte k*32 whatever piece holds it; a
    // missing source or one failed read refuses the whole directory.
    std::vector<std::uint8_t> bytes;
    platform::VolumeSource* src = volume.Raw().Source(volume.Geometry().DriveLetter);
    for (const auto& [at, length] : pieces) {
        const std::size_t from = bytes.size();
        bytes.resize(from + length);
        if (!src || !src->read(at, bytes.data() + from, length)) {
            dir.refusal = "its directory entries cannot be read";
            return;
        }
    }
    // kept marks the slots that listed deleted entries still hold, so that FindDirectorySlack
    // leaves them alone. Record numbers are taken as one-based: the pair (5, 3) marks slots 4, 5
    // and 6, and indexes past the buffer are ignored.
    std::vector<bool> kept(bytes.size() / slot::kSize, false);
    for (const auto& [first, count] : held)
        for (std::int64_t k = std::int64_t{first} - 1; k >= 0 && k < std::int64_t{first} - 1 + count && std::size_t(k) < kept.size(); ++k)
            kept[std::size_t(k)] = true;
    // A problem reported by the slack finder refuses the directory, and none of its slack is
    // planned.
    const DirectorySlack slack = FindDirectorySlack(bytes, kept);
    if (!slack.problem.empty()) {
        dir.refusal = slack.problem;
        return;
    }
    const std::uint64_t bpc = volume.Geometry().BytesPerCluster;
    // Slots per piece. Every piece except the last of a FAT12/16 root holds this many, so i /
    // perPiece finds the piece that holds slot i.
    const std::size_t perPiece = bpc / slot::kSize;
    std::vector<DirSlackRun> runs;
    for (const SlackSlots& s : slack.stretches) {
        // Cut where a piece (a cluster) ends: the next one may lie anywhere on the volume.
        for (std::size_t i = s.first; i < s.first + s.count;) {
            // Example: with 16 slots per piece, a stretch of 20 slots from slot 10 gives a run of
            // 6 slots at byte 10*32 of the first piece and a run of 14 slots at the start of the
            // second.
            const std::size_t piece = i / perPiece, end = std::min(s.first + s.count, (piece + 1) * perPiece);
            DirSlackRun r;
            r.dir = out.dirs.size() - 1;
            r.offset = pieces[piece].first + (i - piece * perPiece) * slot::kSize;
            r.slots = end - i;
            r.mark = s.mark;
            // These are the planned first bytes that the check hook compares with the volume under
            // the lock.
            for (std::size_t k = i; k < end; ++k) r.firstBytes.push_back(bytes[k * slot::kSize]);
            runs.push_back(std::move(r));
            i = end;
        }
    }
    // Runs are counted, added to the write plan the lock will cover and moved into the plan only
    // here, so an earlier refusal leaves no run behind.
    for (DirSlackRun& r : runs) {
        dir.slots += r.slots;
        out.plan->add(r.offset, r.slots * slot::kSize, "slack of directory " + dir.name);
        out.runs.push_back(std::move(r));
    }
}

// Which runs took every pass of a pass engine's job (and, when it read them back, were found as
// written). Each run is one unit; runs reach a pass in order, and refused ones are left out.
std::vector<char> RunsDone(const wipe::RawPassResult& r, std::size_t runs) {
    std::vector<char> done(runs, 0);
    // A result with no passes, or whose per-pass unit list does not match the pass count, counts
    // no run as done.
    if (r.passes <= 0 || r.unitsPerPass.size() != static_cast<std::size_t>(r.passes)) return done;
    std::vector<char> refused(runs, 0);
    for (const auto& [i, why] : r.refused)
        if (i < runs) refused[i] = 1;
    // The runs done are those the last pass reached, or fewer when the read-back verified fewer
    // units. Example: with five runs, run 1 refused and 3 units in the last pass, runs 0, 2 and 3
    // are marked done.
    std::uint64_t left = r.readBack ? std::min(r.unitsPerPass.back(), r.unitsVerified) : r.unitsPerPass.back();
    for (std::size_t i = 0; i < runs && left > 0; ++i)
        if (!refused[i]) done[i] = 1, --left;
    return done;
}

}  // namespace

DirSlackPlan PlanDirectorySlack(FatVolume& volume, const std::vector<std::int32_t>& records) {
    DirSlackPlan out;
    // exFAT keeps its entries in sets of another form: its dry run refuses as its real run does.
    if (volume.Geometry().IsExFat) {
        out.volumeRefusal = FatVolume::ExFatWriteRefusal(volume.Geometry().DriveText());
        return out;
    }
    const WriteChecker checker(volume);
    // A conflict over the volume as a whole takes precedence over the checker's own error; either
    // one refuses every directory.
    out.volumeRefusal = !checker.volumeConflict().empty() ? checker.volumeConflict() : checker.error();
    if (!out.volumeRefusal.empty()) return out;
    const FileList& files = volume.Files();
    std::vector<std::int32_t> chosen;
    // Out-of-range and non-live records are dropped. Only an empty list means every live
    // directory, so a non-empty list with no live directory plans nothing.
    for (std::int32_t i : records)
        if (i >= 0 && std::size_t(i) < files.size() && IsLiveDirectory(files[std::size_t(i)])) chosen.push_back(i);
    if (records.empty())
        for (const TFileInfo& r : files)
            if (IsLiveDirectory(r)) chosen.push_back(r.Index);
    // Sorting and removing duplicates plans each directory once, in record order.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    // The slots each directory's listed deleted entries hold, with their long-name runs.
    std::unordered_map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>> held;
    // Purged entries no longer hold their slots, so they are left out of held and their slots can
    // count as slack.
    for (const TFileInfo& r : files)
        if (!r.IsRoot() && r.Deleted && !r.Purged) held[r.ParentIndex].emplace_back(r.FRec, r.NRec);
    for (std::int32_t i : chosen) {
        // The entry is pushed before PlanDirectory, which fills it through out.dirs.back();
        // held[i] yields an empty list for a directory with no deleted entries.
        out.dirs.push_back({i, FullName(files[std::size_t(i)]), 0, {}});
        PlanDirectory(volume, checker, held[i], out);
    }
    return out;
}

std::vector<std::int32_t> SelectedDirectories(const FatVolume& volume, const std::vector<std::int32_t>& selection) {
    std::vector<std::int32_t> out;
    // The selection's order is kept, and repeats are dropped by a linear search of the output so
    // far.
    for (std::int32_t i : selection)
        if (i >= 0 && std::size_t(i) < volume.Files().size() && IsLiveDirectory(volume.Files()[std::size_t(i)]) &&
            std::find(out.begin(), out.end(), i) == out.end())
            out.push_back(i);
    return out;
}

std::vector<std::int32_t> DirectoriesHolding(const FatVolume& volume, const std::vector<std::int32_t>& records) {
    std::vector<std::int32_t> parents;
    // The root has no parent and is skipped; parents that are not live directories, and repeated
    // parents, are dropped by SelectedDirectories.
    for (std::int32_t i : records)
        if (i >= 0 && std::size_t(i) < volume.Files().size() && !volume.Files()[std::size_t(i)].IsRoot())
            parents.push_back(volume.Files()[std::size_t(i)].ParentIndex);
    return SelectedDirectories(volume, parents);
}

WriteOutcome WipeDirectorySlack(WipeContext& ctx, const std::vector<std::int32_t>& records) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    // When RequireDrive reports true, the command ends with an empty outcome.
    if (RequireDrive(volume, port)) return out;
    const FatGeometry& g = volume.Geometry();
    // exFAT keeps its entries in sets of another form: refused as every raw write there is.
    if (g.IsExFat) {
        port.error(FatVolume::ExFatWriteRefusal(g.DriveText()));
        out.lockRefused = true;
        return out;
    }
    // Every record is checked before the dialog opens. One that is out of range or not a live
    // directory stops the command with an error naming it, or giving its number when it is out of
    // range.
    for (std::int32_t i : records) {
        const TFileInfo* r = i >= 0 && std::size_t(i) < volume.Files().size() ? &volume.Files()[std::size_t(i)] : nullptr;
        if (!r || !IsLiveDirectory(*r)) {
            port.error("Error selecting: " + (r ? FullName(*r) : std::to_string(i)) + "\r\rOnly live directories have directory slack.");
            return out;
        }
    }
    wipe::SlackWipeData data;
    data.panel = records.empty() ? "Every directory of drive " + g.DriveText()
                 : records.size() == 1 ? FullName(volume.Files()[std::size_t(records.front())])
                                       : "Directories selected: " + std::to_string(records.size());
    // When the dialog returns false, nothing is planned or written.
    if (!port.runDialog(wipe::kSlackWipeDialog, data)) return out;

    // Every slot is proven to be slack of a directory that alone claims its clusters before the lock.
    const DirSlackPlan planned = PlanDirectorySlack(volume, records);
    // A volume refusal is reported once and finished as a run that wiped nothing.
    if (!planned.volumeRefusal.empty()) {
        ctx.report.refused("directory slack not wiped: " + planned.volumeRefusal);
        FinishCommand(ctx, out, planned.volumeRefusal, {"Directory slack wiped in 0 directories"}, false);
        return out;
    }
    std::vector<std::string> refused;
    // Directories refused at planning have no runs; their messages are joined into one error box
    // after the wipe.
    for (const DirSlackDirectory& d : planned.dirs) {
        if (d.refusal.empty()) continue;
        refused.push_back("Error wiping the slack of " + d.name + "\r\r" + d.refusal);
        ctx.report.refused("directory slack not wiped: " + d.name + ": " + d.refusal);
    }

    // done and stopped are indexed like planned.runs. When no run was planned, no lock is taken,
    // and the summary counts only clean and refused directories.
    std::vector<char> done(planned.runs.size(), 0);
    std::vector<std::string> stopped(planned.runs.size());  // why a run was left out under the lock
    std::string error;
    bool cancelled = false;
    int cancelledPass = 0, passesShown = wipe::WipePassCount(data.method);
    if (!planned.runs.empty()) {
        // The lock covers the write plan built while planning, which holds the planned slack
        // ranges.
        DriveWriteLock lock(volume, port, planned.plan);
        if (!lock.held()) {
            out.lockRefused = true;
            return out;
        }
        ops::ProgressScope progress(port, {"Directory Slack Wipe", ""});
        platform::VolumeSource* source = volume.Raw().Source(g.DriveLetter);
        wipe::RawVolumeAccess access;
        // Without a volume source or raw pass access, nothing is written and the flush failure
        // text becomes the error.
        if (!source || !RawPassAccess(volume, &access)) {
            error = FlushFailedText(volume);
        } else {
            std::vector<wipe::RawRun> runs;
            for (const DirSlackRun& r : planned.runs) {
                wipe::RawRun run;
                run.offset = r.offset;
                run.bytes = r.slots * slot::kSize;
                // firstUnit is the run's sector number on the volume.
                run.firstUnit = static_cast<std::int64_t>(r.offset / g.BytesPerSector);
                run.reason = "slack of directory " + planned.dirs[r.dir].name;
                // The run's buffer is handed to ShapeSlackSlots with the run's mark as its
                // first-byte value.
                run.shape = [mark = r.mark](std::span<std::uint8_t> b) { ShapeSlackSlots(b, mark); };
                runs.push_back(std::move(run));
            }
            wipe::RawPassHooks hooks;
            std::vector<std::uint8_t> now;
            // Under the lock, right before each run in every pass: each slot still begins as
            // planned, or with the byte an earlier pass left there (nothing made an entry of it).
            hooks.check = [&](std::size_t i, const wipe::RawRun& run) -> std::string {
                const DirSlackRun& r = planned.runs[i];
                now.resize(run.bytes);
                if (!source->read(run.offset, now.data(), now.size())) return "its directory entries cannot be read";
                // A slot passes when its first byte is the planned one or the run's mark. Any
                // other byte refuses the run with the text below.
                for (std::size_t k = 0; k < r.slots; ++k)
                    if (now[k * slot::kSize] != r.firstBytes[k] && now[k * slot::kSize] != r.mark)
                        return "its directory changed since it was read. Reload drive to refresh the file tree.";
                return {};
            };
            int passesBefore = 0;  // of the method, while the closing pass runs
            std::uint64_t total = 0;
            hooks.progress = [&](const wipe::RawPassProgress& at) {
                // The pass number runs across both jobs: during the closing job passesBefore is
                // the method's pass count, so the closing pass shows as the next number.
                const int pass = passesBefore + at.pass;
                if (at.unitsDone == 0) progress.value("Pass:", std::to_string(pass) + " of " + std::to_string(passesShown));
                // Progress is measured in runs: (pass - 1) full passes of runs plus this pass's
                // units, out of passesShown passes of runs.
                return progress.step(std::uint64_t(pass - 1) * planned.runs.size() + at.unitsDone, total, 16);
            };
            // The method's passes, then (unless they already end in zeros) the pass that leaves
            // every slot cleared; the read-back checks the slots as they stay.
            const bool closing = data.method != wipe::kSimple;
            wipe::RawPassJob job;
            job.runs = std::move(runs);
            job.unitBytes = g.BytesPerCluster;
            job.method = data.method;
            // When there is a closing pass, the read-back is left to it, so the bytes checked are
            // the ones that stay.
            job.verify = data.verify && !closing;
            job.writeFailedText = "Error writing to sector ";
            job.verifyFailedText = "Error verifying sector ";
            job.flushFailedText = FlushFailedText(volume);
            // The shown count treats the closing pass and the read-back as passes of their own;
            // for example, a three-pass method with verify shows 5.
            passesShown = wipe::WipePassCount(data.method) + (closing ? 1 : 0) + (data.verify ? 1 : 0);
            total = std::uint64_t(passesShown) * job.runs.size();
            const wipe::RawPassResult first = wipe::RunRawPasses(job, access, ctx.stream, hooks);
            done = RunsDone(first, job.runs.size());
            for (const auto& [i, why] : first.refused) stopped[i] = why;
            if (first.status == wipe::RawPassResult::Failed) error = first.error;
            cancelled = first.status == wipe::RawPassResult::Cancelled;
            // cancelledPass is the number of passes the first job reached.
            if (cancelled) cancelledPass = static_cast<int>(first.unitsPerPass.size());
            if (closing && error.empty()) {
                // After Cancel the slots already overwritten are still cleared, so that no pass's
                // data is left where a reader would take it for entries; that pass is not cancelled.
                if (cancelled) hooks.progress = nullptr;
                passesBefore = wipe::WipePassCount(data.method);
                job.method = wipe::kSimple;
                job.verify = data.verify;
                const wipe::RawPassResult last = wipe::RunRawPasses(job, access, ctx.stream, hooks);
                const std::vector<char> cleared = RunsDone(last, job.runs.size());
                // After a Cancel in the first job no run counts as done. After a Cancel in the
                // closing job, only the runs it cleared stay done, because cancelled is set only
                // below.
                for (std::size_t i = 0; i < done.size(); ++i) done[i] = done[i] && cleared[i] && !cancelled;
                for (const auto& [i, why] : last.refused)
                    if (stopped[i].empty()) stopped[i] = why;
                if (last.status == wipe::RawPassResult::Failed) error = last.error;
                if (!cancelled && last.status == wipe::RawPassResult::Cancelled) {
                    cancelled = true;
                    cancelledPass = passesBefore + 1;
                }
            }
        }
        // A failed release is reported as a flush failure unless an earlier error is already set.
        if (!lock.release() && error.empty()) error = FlushFailedText(volume);
        progress.close();
    }
    out.ran = true;
    // The callback is called, when the context has one, after the lock section, whether or not
    // anything was written.
    if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();

    std::size_t slots = 0;
    int wiped = 0, clean = 0;
    for (std::size_t d = 0; d < planned.dirs.size(); ++d) {
        const DirSlackDirectory& dir = planned.dirs[d];
        if (!dir.refusal.empty()) continue;
        std::size_t dirSlots = 0;
        std::string why;
        bool whole = true;
        // Each directory's runs are found by scanning all runs. dirSlots adds the slots of runs
        // that are done, and why takes the first non-empty stop reason among them.
        for (std::size_t i = 0; i < planned.runs.size(); ++i) {
            if (planned.runs[i].dir != d) continue;
            if (done[i]) dirSlots += planned.runs[i].slots;
            else whole = false;
            if (why.empty()) why = stopped[i];
        }
        slots += dirSlots;
        // The order of these cases decides the report. No planned slack counts as clean; a stop
        // reason refuses the directory even if some runs finished; all runs done counts as wiped;
        // a partial wipe with no reason is reported failed only when no error or Cancel explains
        // it.
        if (dir.slots == 0) {
            ++clean;
        } else if (!why.empty()) {
            refused.push_back("Error wiping the slack of " + dir.name + "\r\r" + why);
            ctx.report.refused("directory slack not wiped: " + dir.name + ": " + why);
        } else if (whole) {
            ++wiped;
            ctx.report.done("directory slack wiped: " + dir.name + " (" + std::to_string(dirSlots) + " slots)");
        } else if (error.empty() && !cancelled) {
            ctx.report.failed("directory slack not wiped: " + dir.name);
        }
    }
    std::string box;
    // Refusals from planning and from the wipe share one error box, separated by blank lines.
    for (const std::string& t : refused) box += (box.empty() ? "" : "\r\r") + t;
    if (!box.empty()) port.error(box);
    std::vector<std::string> lines;
    if (cancelled) lines = {"Directory slack wipe cancelled.", ops::CancelledPassText(cancelledPass, passesShown), ""};
    lines.push_back("Directory slack wiped in " + std::to_string(wiped) + (wiped == 1 ? " directory" : " directories"));
    lines.push_back("Directory slots wiped: " + std::to_string(slots));
    if (clean > 0) lines.push_back("Directories without slack: " + std::to_string(clean));
    if (!refused.empty()) lines.push_back("Directories refused: " + std::to_string(refused.size()));
    // items counts only fully wiped directories; any refusal marks the outcome failed after
    // FinishCommand.
    out.items = wiped;
    FinishCommand(ctx, out, error, lines, cancelled);
    if (!refused.empty()) out.failed = true;
    return out;
}

WriteOutcome OfferDirectorySlackAfterPurge(WipeContext& ctx, const std::vector<std::int32_t>& dirs, const WriteOutcome& purge) {
    // Nothing is offered when the purge purged nothing or no directory held its entries; declining
    // also returns an empty outcome.
    if (purge.items <= 0 || dirs.empty()) return {};
    if (!ctx.port.confirm("Names of deleted entries can remain in the unused slots of the directories that held the "
                          "purged entries. Wipe the directory slack of those directories now?"))
        return {};
    return WipeDirectorySlack(ctx, dirs);
}

}  // namespace tw::fat
