/*
 * Purges the directory slots of deleted records in two phases. PlanPurges first has a WriteChecker
 * prove, per record, that its slots lie in its directory's clusters, and collects the slots in one
 * shared write plan. FilePurge then takes the drive write lock over that plan and calls
 * PurgeRecord in repeated passes, because a record that still has children waits until they are
 * purged. Refusals, failures, skips and purges go to the context's report, and FinishCommand
 * settles the outcome.
 */
#include "fat/app/commands/purge.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/exfat_edits.h"
#include "fat/engine/volume_edits.h"
#include "fat/engine/write_check.h"
#include "shared/ops/runner.h"

namespace tw::fat {

std::string PurgeRecord(FatVolume& volume, TFileInfo& r) {
    // On FAT the slots are the record's NRec entries from FRec in DirCluster; on exFAT the
    // record's entry set.
    std::string error = volume.Geometry().IsExFat ? PurgeExFatSet(volume, r) : PurgeSlotSet(volume, r.DirCluster, r.FRec, r.NRec, &r);
    if (!error.empty()) return error;
    FileList& files = volume.Files();
    // The parent's count drops only for a valid index other than the record itself, and never
    // below 0; this count is what lets the parent be purged in a later pass.
    if (r.ParentIndex >= 0 && static_cast<std::size_t>(r.ParentIndex) < files.size() && r.ParentIndex != r.Index) {
        TFileInfo& parent = files[static_cast<std::size_t>(r.ParentIndex)];
        if (parent.ChildCount > 0) --parent.ChildCount;
    }
    MarkRecordPurged(r);
    return {};
}

std::string PlanPurge(FatVolume& volume, const WriteChecker& checker, const TFileInfo& r, platform::WritePlan& plan) {
    std::vector<SlotPlace> places;
    std::string error;
    const bool located = volume.Geometry().IsExFat ? LocateExFatSet(volume, r, &places, &error)
                                                   : LocateSlots(volume, r.DirCluster, r.FRec, r.NRec, &places, &error);
    if (!located) return error;
    // A slot the checker rejects refuses the record, and nothing of it goes into the plan.
    if (std::string why = checker.Slots(r, places); !why.empty()) return why;
    PlanSlots(volume, places, FullName(r), plan);
    return {};
}

PurgePlan PlanPurges(FatVolume& volume, const std::vector<TFileInfo*>& chosen) {
    PurgePlan out;
    const WriteChecker checker(volume);
    // A volume conflict comes before the checker's own error; either refuses the whole purge with
    // no refusals per record.
    out.volumeRefusal = !checker.volumeConflict().empty() ? checker.volumeConflict() : checker.error();
    if (!out.volumeRefusal.empty()) return out;
    // One refusal per chosen record, in the same order, since FilePurge pairs them by index.
    for (const TFileInfo* r : chosen) out.refusals.push_back(PlanPurge(volume, checker, *r, *out.plan));
    return out;
}

WriteOutcome FilePurge(WipeContext& ctx, const std::vector<std::int32_t>& selection) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    if (RequireDrive(volume, port)) return out;
    std::vector<TFileInfo*> chosen = SelectedRecords(volume, selection);
    // A single live record in the selection stops the command before anything is asked.
    for (const TFileInfo* r : chosen) {
        if (!r->Deleted) {
            port.error(FullName(*r) + " is not an erased item");
            out.failed = true;
            return out;
        }
    }
    const int s = static_cast<int>(chosen.size());
    if (s == 0) {
        port.error("No items selected");
        return out;
    }
    if (!port.confirm("Erased items selected: " + std::to_string(s) + "\r\r" + "Purge the directory entries for these items?"))
        return out;

    // Every slot to be purged is proven to lie in its own directory before the lock is taken.
    const PurgePlan planned = PlanPurges(volume, chosen);
    if (!planned.volumeRefusal.empty()) {
        ctx.report.refused("not purged: " + planned.volumeRefusal);
        FinishCommand(ctx, out, planned.volumeRefusal, {"Erased items purged: 0"}, false);
        return out;
    }
    std::vector<std::string> refused;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (planned.refusals[i].empty()) continue;
        const std::string full = FullName(*chosen[i]);
        refused.push_back("Error purging " + full + "\r\r" + planned.refusals[i]);
        ctx.report.refused("not purged: " + full + ": " + planned.refusals[i]);
    }
    // A refused lock ends the command with ran left false.
    DriveWriteLock lock(volume, port, planned.plan, true);
    if (!lock.held()) {
        out.lockRefused = true;
        return out;
    }
    out.ran = true;
    int purged = 0;
    std::string error;
    bool cancelled = false;
    volume.ResetDiskFatCache();
    {
        ops::ProgressScope progress(port, {"Purge", ""});
        std::vector<TFileInfo*> left;
        for (std::size_t i = 0; i < chosen.size(); ++i)
            if (planned.refusals[i].empty()) left.push_back(chosen[i]);
        // Passes until one purges nothing: each purge lowers its parent's count, so a deleted
        // directory follows the entries listed below it.
        for (bool any = true; any && error.empty() && !cancelled;) {
            any = false;
            std::vector<TFileInfo*> still;
            for (std::size_t i = 0; i < left.size(); ++i) {
                TFileInfo* r = left[i];
                // On cancel, the current record and those after it stay in still, so left holds
                // every record not purged.
                if (!progress.keepGoing()) {
                    cancelled = true;
                    still.insert(still.end(), left.begin() + static_cast<std::ptrdiff_t>(i), left.end());
                    break;
                }
                // A record that still has children waits for a later pass.
                if (r->ChildCount > 0) {
                    still.push_back(r);
                    continue;
                }
                const std::string full = FullName(*r);
                error = PurgeRecord(volume, *r);
                // The first error stops the run; the pass loop checks error as well.
                if (!error.empty()) {
                    ctx.report.failed("not purged: " + full + ": " + error);
                    break;
                }
                ++purged;
                any = true;
                ctx.report.done("purged: " + full);
                if (purged % 10 == 0) progress.text("Items purged: " + std::to_string(purged));
                if (ctx.unselect) ctx.unselect(r->Index);
            }
            left = std::move(still);
        }
        // Records left after the last pass still have children; they are reported skipped only
        // when the run ended without error or cancel.
        if (error.empty() && !cancelled)
            for (const TFileInfo* r : left) ctx.report.skipped("skipped: " + FullName(*r) + ": entries below it are not purged");
        progress.close();
        // A failed release is reported only when no earlier error is kept.
        if (!lock.release() && error.empty()) error = FlushFailedText(volume);
    }
    if (ctx.recordsChanged) ctx.recordsChanged();
    std::string box;
    for (const std::string& t : refused) box += (box.empty() ? "" : "\r\r") + t;
    if (!box.empty()) port.error(box);
    const int refusedCount = static_cast<int>(refused.size());
    std::vector<std::string> lines{"Erased items purged: " + std::to_string(purged)};
    // An error stops the run: the entries it did not reach were not skipped as parents.
    if (cancelled) lines.push_back("Purge cancelled");
    else if (s - purged - refusedCount > 0 && error.empty())
        lines.push_back("Non-empty parent nodes skipped: " + std::to_string(s - purged - refusedCount));
    if (refusedCount > 0) lines.push_back("Erased items refused: " + std::to_string(refusedCount));
    out.items = purged;
    FinishCommand(ctx, out, error, lines, cancelled);
    // Any refusal marks the outcome failed, even after FinishCommand.
    if (refusedCount > 0) out.failed = true;
    return out;
}

}  // namespace tw::fat
