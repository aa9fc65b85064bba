#include "fat/app/commands/purge.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/volume_edits.h"
#include "shared/ops/runner.h"

namespace tw::fat {

std::string PurgeRecord(FatVolume& volume, TFileInfo& r) {
    std::string error = PurgeSlotSet(volume, r.DirCluster, r.FRec, r.NRec, &r);
    if (!error.empty()) return error;
    FileList& files = volume.Files();
    if (r.ParentIndex >= 0 && static_cast<std::size_t>(r.ParentIndex) < files.size() && r.ParentIndex != r.Index) {
        TFileInfo& parent = files[static_cast<std::size_t>(r.ParentIndex)];
        if (parent.ChildCount > 0) --parent.ChildCount;
    }
    MarkRecordPurged(r);
    return {};
}

WriteOutcome FilePurge(WipeContext& ctx, const std::vector<std::int32_t>& selection) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    if (RequireDrive(volume, port)) return out;
    std::vector<TFileInfo*> chosen = SelectedRecords(volume, selection);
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

    DriveWriteLock lock(volume, port);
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
        std::vector<TFileInfo*> left = chosen;
        // Passes until one purges nothing: each purge lowers its parent's count, so a deleted
        // directory follows the entries listed below it.
        for (bool any = true; any && error.empty() && !cancelled;) {
            any = false;
            std::vector<TFileInfo*> still;
            for (std::size_t i = 0; i < left.size(); ++i) {
                TFileInfo* r = left[i];
                if (!progress.keepGoing()) {
                    cancelled = true;
                    still.insert(still.end(), left.begin() + static_cast<std::ptrdiff_t>(i), left.end());
                    break;
                }
                if (r->ChildCount > 0) {
                    still.push_back(r);
                    continue;
                }
                const std::string full = FullName(*r);
                error = PurgeRecord(volume, *r);
                if (!error.empty()) {
                    if (ctx.report) ctx.report->failed("not purged: " + full + ": " + error);
                    break;
                }
                ++purged;
                any = true;
                if (ctx.report) ctx.report->done("purged: " + full);
                if (purged % 10 == 0) progress.text("Items purged: " + std::to_string(purged));
                if (ctx.unselect) ctx.unselect(r->Index);
            }
            left = std::move(still);
        }
        if (ctx.report && error.empty() && !cancelled)
            for (const TFileInfo* r : left) ctx.report->skipped("skipped: " + FullName(*r) + ": entries below it are not purged");
        progress.close();
        if (!lock.release() && error.empty()) error = FlushFailedText(volume);
    }
    if (ctx.recordsChanged) ctx.recordsChanged();
    std::vector<std::string> lines{"Erased items purged: " + std::to_string(purged)};
    // An error stops the run: the entries it did not reach were not skipped as parents.
    if (cancelled) lines.push_back("Purge cancelled");
    else if (s - purged > 0 && error.empty()) lines.push_back("Non-empty parent nodes skipped: " + std::to_string(s - purged));
    out.items = purged;
    FinishCommand(ctx, out, error, lines, cancelled);
    return out;
}

}  // namespace tw::fat
