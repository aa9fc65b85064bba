/*
 * Carries out the file data wipe and the file slack wipe on a FAT or exFAT volume, through the
 * mount point when one is given and raw otherwise. Each command checks the selection, runs its
 * dialog and checks that the mount point holds this volume. Without a mount point it then plans
 * every file's raw writes through PlanSelection and PlanRawFile, so the write lock is taken with
 * the whole plan already proven. Inside the lock, one loop per command handles each file: mounted
 * files go through OpenListedFile and the shared wipe workers, and raw files are re-checked on
 * disk and then written by extent. `chosen`, `chains` and the plan's refusals are parallel vectors
 * indexed by the same position.
 */
#include "fat/app/commands/file_wipe.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/dir_slot_layout.h"
#include "fat/engine/exfat_edits.h"
#include "fat/engine/volume_edits.h"
#include "fat/engine/write_check.h"
#include "shared/ops/block_copy.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tw::fat {
namespace {

bool IsReadOnly(const TFileInfo& r) { return (r.attributes & slot::kAttrReadOnly) != 0; }

// The byte extents of a chain: runs of neighbouring clusters.
std::vector<ops::VolumeExtent> ChainExtents(const FatVolume& volume, const std::vector<std::int64_t>& chain) {
    const FatGeometry& g = volume.Geometry();
    std::vector<ops::VolumeExtent> out;
    for (std::int64_t c : chain) {
        // Widens to 64 bits before multiplying, so the byte offset of a sector far into a large
        // volume does not overflow.
        const std::uint64_t at = static_cast<std::uint64_t>(volume.ClusterToSector(c)) * g.BytesPerSector;
        // Only a cluster that starts exactly where the last extent ends is merged. Example:
        // 4096-byte clusters at byte offsets 8192 and 12288 make one extent of 8192 bytes; a next
        // cluster at 40960 starts a new extent.
        if (!out.empty() && out.back().offset + out.back().length == at) out.back().length += g.BytesPerCluster;
        else out.push_back({at, g.BytesPerCluster});
    }
    return out;
}

// The record's file under the mount point and what the loaded list says of it.
FileWipeResult OpenListedFile(const WipeContext& ctx, const TFileInfo& r, MountedFile& place, wipe::ListedFile& listed) {
    // A folder that cannot be opened ends this file's work with a failure naming the mount point.
    if (!place.openParent(ctx.mountPoint, ctx.volume.Files(), r)) return FileWipeResult::fail(wipe::FolderNotOpenedText(ctx.mountPoint));
    // The size and cluster size come from the loaded record, not from the file on disk.
    listed = {r.Size, ctx.volume.Geometry().BytesPerCluster, false};
    return FileWipeResult::ok();
}

// The "\r\r" leaves a blank line between the file's name and the reason in the error box.
std::string ErrorSelecting(const TFileInfo& r, const char* what) {
    return "Error selecting: " + FullName(r) + "\r\r" + what;
}

// The records of a wipe's selection, after the drive guard; an error box and nothing when one
// of them may not be wiped.
bool WipeSelection(WipeContext& ctx, const std::vector<std::int32_t>& selection, const char* what,
                   std::vector<TFileInfo*>* chosen) {
    // A true result from RequireDrive ends the command before any record is looked at.
    if (RequireDrive(ctx.volume, ctx.port)) return false;
    *chosen = SelectedRecords(ctx.volume, selection);
    for (const TFileInfo* r : *chosen) {
        // The first directory, root, deleted record or volume label refuses the whole selection,
        // so nothing is wiped.
        if (r->IsRoot() || r->IsDir() || r->Deleted || (r->attributes & slot::kAttrVolume)) {
            ctx.port.error(ErrorSelecting(*r, what));
            return false;
        }
    }
    // The empty check comes after the loop, so an empty selection shows "No items selected" rather
    // than a per-record error.
    if (chosen->empty()) {
        ctx.port.error("No items selected");
        return false;
    }
    return true;
}

// The cluster chains of the selected files, as the loaded FAT gives them.
std::vector<std::vector<std::int64_t>> ChainsOf(const FatVolume& volume, const std::vector<TFileInfo*>& chosen) {
    std::vector<std::vector<std::int64_t>> out;
    // One chain per chosen record, in the same order, so position i pairs a record with its chain.
    for (const TFileInfo* r : chosen) out.push_back(FileChainOf(volume, *r));
    return out;
}

// Inside the lock: the file on the medium is still the one listed, its chain its own.
std::string CheckFileOnDisk(FatVolume& volume, const TFileInfo& r, const std::vector<std::int64_t>& chain) {
    // Returns empty when the file on the medium still matches the record and the chain; otherwise
    // returns the reason text.
    return volume.Geometry().IsExFat ? CheckExFatFileOnDisk(volume, r, chain) : CheckLiveFileOnDisk(volume, r, chain);
}

// The raw plan of a selection: each file planned or refused with its conflict; the volume's own
// refusal in `volumeRefusal`.
struct SelectionPlan {
    // Held by shared pointer so the same plan can be handed to DriveWriteLock. A default
    // SelectionPlan, as used on a mounted drive, carries an empty plan.
    std::shared_ptr<platform::WritePlan> plan = std::make_shared<platform::WritePlan>();
    std::vector<std::string> refusals;
    std::string volumeRefusal;
};
SelectionPlan PlanSelection(FatVolume& volume, const std::vector<TFileInfo*>& chosen,
                            const std::vector<std::vector<std::int64_t>>& chains, const RawFileWork& work) {
    SelectionPlan out;
    const WriteChecker checker(volume);
    // A volume conflict takes precedence over the checker's own error. Either one stops planning
    // with `refusals` left empty.
    out.volumeRefusal = !checker.volumeConflict().empty() ? checker.volumeConflict() : checker.error();
    if (!out.volumeRefusal.empty()) return out;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        out.refusals.push_back(PlanRawFile(volume, checker, *chosen[i], chains[i], work, *out.plan));
    return out;
}

// The end of a command some of whose files were refused: their conflicts in one box.
void ShowRefusals(ui::UiPort& port, const std::vector<std::string>& texts) {
    std::string box;
    // Joins the texts with a blank line between them. An empty list shows no box.
    for (const std::string& t : texts) box += (box.empty() ? "" : "\r\r") + t;
    if (!box.empty()) port.error(box);
}

}  // namespace

std::vector<std::int64_t> FileChainOf(const FatVolume& volume, const TFileInfo& r) {
    // Cluster numbers below 2 are not data clusters in FAT, so such a record has nothing to wipe.
    if (r.FirstCluster < 2) return {};
    if (!volume.Geometry().IsExFat) return volume.WalkChain(r.FirstCluster);
    const std::uint64_t bpc = volume.Geometry().BytesPerCluster;
    if (bpc == 0 || r.Size == 0) return {};
    // Rounds up to whole clusters: a size of 10000 with 4096-byte clusters gives 2 + 1 = 3, and a
    // size of 8192 gives 2. The min clamps the count for a 32-bit size_t.
    const std::uint64_t clusters = r.Size / bpc + (r.Size % bpc != 0);
    return volume.WalkChain(r.FirstCluster, static_cast<std::size_t>(std::min<std::uint64_t>(clusters, SIZE_MAX)));
}

std::string MountedPurgeText(const FatVolume& volume) {
    return wipe::MountedPurgeText(volume.Geometry().DriveText(), "Directory entries", "entries");
}

std::string PlanRawFile(FatVolume& volume, const WriteChecker& checker, const TFileInfo& r,
                        const std::vector<std::int64_t>& chain, const RawFileWork& work, platform::WritePlan& plan) {
    const FatGeometry& g = volume.Geometry();
    const std::string full = FullName(r);
    // Nothing is planned when the size is a whole number of clusters (zero included), since the
    // last cluster then has no slack.
    if (work.slack) {
        const std::uint32_t bpc = g.BytesPerCluster;
        if (bpc == 0 || r.Size % bpc == 0) return {};
        // The index of the cluster that holds the last byte: a size of 10000 with 4096-byte
        // clusters gives index 2, the third cluster.
        const std::size_t index = r.Size / bpc;
        if (index >= chain.size()) return "Its cluster chain is shorter than its size.";
        // The chain's ownership is proven before anything is added, so a refused file adds no
        // writes to the plan.
        if (std::string why = checker.FileChain(r, chain); !why.empty()) return why;
        // The slack is written from the start of the sector that holds the file's last byte
        // (that sector's data bytes are written back as they are) to the end of the cluster.
        const std::uint64_t cluster = static_cast<std::uint64_t>(volume.ClusterToSector(chain[index])) * g.BytesPerSector;
        // Example: with 4096-byte clusters and 512-byte sectors, a size of 10000 leaves 1808 bytes
        // in the last cluster. 1808 / 512 * 512 = 1536, so 4096 - 1536 = 2560 bytes are written
        // from offset 1536.
        const std::uint64_t from = (r.Size % bpc) / g.BytesPerSector * g.BytesPerSector;
        plan.add(cluster + from, bpc - from, "slack of " + full);
        return {};
    }
    if (std::string why = checker.FileChain(r, chain); !why.empty()) return why;
    std::vector<SlotPlace> places;
    std::string error;
    // exFAT locates the file's entry set; FAT locates the slots from the record's directory
    // cluster, FRec and NRec.
    const bool located = g.IsExFat ? LocateExFatSet(volume, r, &places, &error)
                                   : LocateSlots(volume, r.DirCluster, r.FRec, r.NRec, &places, &error);
    if (!located) return error;
    if (std::string why = checker.Slots(r, places); !why.empty()) return why;
    // The writes are planned in the order the loop performs them: data clusters, attribute byte
    // (FAT only), deletion, then purge.
    PlanClusters(volume, chain, "data of " + full, plan);
    // An exFAT file's attributes are left as they are: the set's checksum covers them, and the
    // file is deleted right after its data is overwritten.
    if (g.IsExFat) {
        PlanExFatDeletion(volume, r, places, chain, full, plan);
    } else {
        // The attribute write is planned only for a read-only file the user allowed. The loop's
        // ClearAttributesOnDisk writes there.
        if (work.clearAttributes && IsReadOnly(r)) PlanAttributes(volume, places, full, plan);
        PlanDeletion(volume, places, chain, full, plan);
    }
    if (work.purge) PlanSlots(volume, places, full, plan);
    return {};
}

// ---- One file -------------------------------------------------------------------------------------

FileWipeResult WipeFileContents(WipeContext& ctx, TFileInfo& r, WipeMethodChoice how, ops::ProgressScope* progress) {
    MountedFile place;
    wipe::ListedFile listed;
    // A failure to open the file under the mount point is returned unchanged, and no pass runs.
    if (FileWipeResult found = OpenListedFile(ctx, r, place, listed); found.status != FileWipeResult::Done) return found;
    return wipe::WipeFileContents(place, listed, ctx.stream, how, progress);
}

FileWipeResult WipeFileContentsRaw(WipeContext& ctx, TFileInfo& r, const std::vector<std::int64_t>& chain,
                                   WipeMethodChoice how, ops::ProgressScope* progress) {
    FatVolume& volume = ctx.volume;
    // Re-checked inside the lock before any byte is written. Only the FAT text gets the reload
    // hint.
    if (std::string changed = CheckFileOnDisk(volume, r, chain); !changed.empty())
        return FileWipeResult::fail(volume.Geometry().IsExFat ? changed : changed + " Reload drive to refresh the file tree.");
    // A file with no clusters skips the passes and goes straight to the on-disk deletion.
    if (!chain.empty()) {
        const std::vector<ops::VolumeExtent> extents = ChainExtents(volume, chain);
        // Counts whole clusters, so the passes also overwrite the slack after the last byte. Three
        // 4096-byte clusters give 12288 bytes even for a 10000-byte file.
        const std::uint64_t total = std::uint64_t{volume.Geometry().BytesPerCluster} * chain.size();
        const char letter = volume.Geometry().DriveLetter;
        // The first factory builds the sink each pass writes through, over the chain's extents,
        // flushing the volume at its end. The second builds the reader used to verify.
        FileWipeResult passes = wipe::RunWipePasses(
            ctx.stream, how, total, volume.Geometry().BytesPerCluster,
            [&] {
                return std::make_unique<ops::VolumeSink>(
                    [&volume](std::uint64_t at, std::span<const std::uint8_t> data) {
                        // RawTransfer takes one mutable pointer for both directions, while the
                        // write sink hands out const data, hence the cast.
                        return RawTransfer(volume, true, at, const_cast<std::uint8_t*>(data.data()), data.size());
                    },
                    extents, [&volume, letter] { return volume.Raw().FlushVolume(letter); });
            },
            [&] {
                // The written sectors are on the medium (the pass's flush); read them from there.
                if (platform::VolumeSource* src = volume.Raw().Source(letter)) src->dropCache();
                // Reads back through the same extents the pass wrote.
                return std::make_unique<ops::VerifySink>(
                    [&volume](std::uint64_t at, std::span<std::uint8_t> into) {
                        return RawTransfer(volume, false, at, into.data(), into.size());
                    },
                    extents);
            },
            progress);
        // A failed or cancelled pass returns before the deletion, so the entry stays on disk with
        // its data partly overwritten.
        if (passes.status != FileWipeResult::Done) return passes;
    }
    const std::string error = volume.Geometry().IsExFat ? DeleteExFatFileOnDisk(volume, r, chain) : DeleteEntryOnDisk(volume, r, chain);
    if (!error.empty()) return FileWipeResult::fail(error);
    return FileWipeResult::ok();
}

FileWipeResult WipeFileSlackArea(WipeContext& ctx, const TFileInfo& r, WipeMethodChoice how) {
    MountedFile place;
    wipe::ListedFile listed;
    if (FileWipeResult found = OpenListedFile(ctx, r, place, listed); found.status != FileWipeResult::Done) return found;
    return wipe::WipeFileSlackArea(place, listed, ctx.stream, how);
}

FileWipeResult WipeFileSlackAreaRaw(WipeContext& ctx, const TFileInfo& r, const std::vector<std::int64_t>& chain,
                                    WipeMethodChoice how) {
    FatVolume& volume = ctx.volume;
    const FatGeometry& g = volume.Geometry();
    const std::uint32_t bpc = g.BytesPerCluster;
    // Returns success before any on-disk check when there is no slack to write.
    if (bpc == 0 || r.Size % bpc == 0) return FileWipeResult::ok();
    if (std::string changed = CheckFileOnDisk(volume, r, chain); !changed.empty())
        return FileWipeResult::fail(g.IsExFat ? changed : changed + " Reload drive to refresh the file tree.");
    const std::size_t index = r.Size / bpc;
    // A chain shorter than the size needs has no cluster at `index` to hold the slack.
    if (index >= chain.size()) return FileWipeResult::fail("Its cluster chain is shorter than its size.");
    wipe::RawSlackPlace place;
    // The callbacks capture `volume` and `g` by reference, so they are valid only while
    // WipeSlackRaw runs.
    place.read = [&volume](std::uint64_t at, std::uint8_t* data, std::size_t bytes) { return RawTransfer(volume, false, at, data, bytes); };
    place.write = [&volume](std::uint64_t at, std::uint8_t* data, std::size_t bytes) { return RawTransfer(volume, true, at, data, bytes); };
    place.flush = [&volume, &g] { return volume.Raw().FlushVolume(g.DriveLetter); };
    place.dropCache = [&volume, &g] {
        if (platform::VolumeSource* src = volume.Raw().Source(g.DriveLetter)) src->dropCache();
    };
    // The byte offset of the cluster that holds the file's last byte.
    place.clusterOffset = static_cast<std::uint64_t>(volume.ClusterToSector(chain[index])) * g.BytesPerSector;
    place.cluster = chain[index];
    place.clusterBytes = bpc;
    place.sectorBytes = g.BytesPerSector;
    // The bytes of file data in that cluster, always below bpc; for 10000 bytes in 4096-byte
    // clusters this is 1808.
    place.dataBytes = static_cast<std::uint32_t>(r.Size % bpc);
    return wipe::WipeSlackRaw(place, ctx.stream, how);
}

// ---- The commands ----------------------------------------------------------------------------------

WriteOutcome WipeFileData(WipeContext& ctx, const std::vector<std::int32_t>& selection) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    std::vector<TFileInfo*> chosen;
    // A refused selection returns the default outcome, with `ran` unset.
    if (!WipeSelection(ctx, selection, "Cannot wipe directories, volume labels, or erased files.", &chosen)) return out;

    wipe::FileWipeData data;
    data.panel = chosen.size() == 1 ? "Wipe " + chosen.front()->Name + "?"
                                    : "Wipe the " + std::to_string(chosen.size()) + " selected files?";
    // Closing the dialog without confirming leaves the outcome untouched.
    if (!port.runDialog(wipe::kFileWipeDialog, data)) return out;
    const WipeMethodChoice how{data.method, data.verify};
    bool purge = data.purge;
    const bool mounted = !ctx.mountPoint.empty();
    // A mount point that holds another volume stops the command before anything is planned or
    // written.
    if (mounted && !MountHoldsVolume(ctx.mountPoint, volume)) {
        port.error(MountMismatchText(ctx.mountPoint, volume.Geometry()));
        out.failed = true;
        return out;
    }
    // The purge writes raw, which the lock refuses while the drive is mounted: say so first.
    if (purge && mounted) {
        // Declining stops the command. Accepting goes on with the wipe but without the purge.
        if (!port.wipeWithoutPurge(MountedPurgeText(volume))) return out;
        purge = false;
    }

    // Without a mount point every file's raw writes are planned and proven before the lock.
    const std::vector<std::vector<std::int64_t>> chains = ChainsOf(volume, chosen);
    SelectionPlan planned;
    if (!mounted) {
        // The work is data and deletion, with the attribute cleared when read-only files are
        // allowed and a purge when chosen.
        planned = PlanSelection(volume, chosen, chains, {false, data.wipeReadOnly, purge});
        if (!planned.volumeRefusal.empty()) {
            // A volume-wide refusal stops the command before the lock, with a summary of zero
            // files.
            ctx.report.refused("not wiped: " + planned.volumeRefusal);
            FinishCommand(ctx, out, planned.volumeRefusal, {"Files wiped: 0"}, false);
            return out;
        }
    }

    std::string error;
    std::vector<std::string> refused;
    int wiped = 0;
    bool cancelled = false;
    std::string stoppedInside;  // the file whose wipe Cancel stopped part way
    {
        ops::ProgressScope progress(port, {"File Wipe", ""});
        std::unique_ptr<DriveWriteLock> lock;
        // The lock is taken whenever the writes go raw. The plan is empty when the drive is
        // mounted.
        if (!mounted || purge) {
            lock = std::make_unique<DriveWriteLock>(volume, port, planned.plan, true);
            // A refused lock returns with `lockRefused` and with `ran` unset.
            if (!lock->held()) {
                out.lockRefused = true;
                return out;
            }
        }
        out.ran = true;
        // Cleared once the lock is held and before any file is checked on disk.
        volume.ResetDiskFatCache();
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            TFileInfo& r = *chosen[i];
            // Cancel is checked between files; a cancel during a file's passes comes back through
            // its result.
            if (!progress.keepGoing()) {
                cancelled = true;
                break;
            }
            const std::string full = FullName(r);
            progress.text(full);
            // A read-only file without permission stops the whole loop, unlike a planning refusal,
            // which skips only that file.
            if (IsReadOnly(r) && !data.wipeReadOnly) {
                error = "No permission to wipe readonly file: " + full;
                ctx.report.refused("not wiped: " + full + ": read-only");
                break;
            }
            // A file refused at planning is skipped, and the files after it are still wiped.
            if (!mounted && !planned.refusals[i].empty()) {
                refused.push_back(wipe::WithReason("Error wiping " + full, planned.refusals[i]));
                ctx.report.refused("not wiped: " + full + ": " + planned.refusals[i]);
                continue;
            }
            // On exFAT without a mount point nothing is written here, matching the plan, which
            // leaves exFAT attributes as they are.
            if (IsReadOnly(r)) {
                std::string why;
                if (mounted) {
                    // The read-only attribute is the write permission on this system.
                    MountedFile place;
                    struct stat st {};
                    // Adds the owner's write bit and keeps the other permission bits.
                    // AT_SYMLINK_NOFOLLOW makes the stat look at the entry itself.
                    if (place.openParent(ctx.mountPoint, ctx.volume.Files(), r) && ::fstatat(place.dirFd(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                        ::fchmodat(place.dirFd(), place.leaf().c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
                } else if (!volume.Geometry().IsExFat) {
                    // No attribute changes before the file is proven to be still the one listed.
                    why = CheckLiveFileOnDisk(volume, r, chains[i]);
                    // The on-disk check runs before ClearAttributesOnDisk, so attributes are only
                    // changed on the file that is still the one listed.
                    if (!why.empty()) why += " Reload drive to refresh the file tree.";
                    else why = ClearAttributesOnDisk(volume, r);
                }
                if (!why.empty()) {
                    error = wipe::WithReason("Error wiping " + full, why);
                    ctx.report.failed("not wiped: " + full + ": " + why);
                    break;
                }
                // Clears every attribute bit of the loaded record, not only the read-only one.
                r.attributes = 0;
            }
            const FileWipeResult result = mounted ? WipeFileContents(ctx, r, how, &progress)
                                                  : WipeFileContentsRaw(ctx, r, chains[i], how, &progress);
            // DataWipeGoesOn fills `error` or `cancelled`. A cancel inside a file names that file
            // for the summary.
            if (!wipe::DataWipeGoesOn(result, full, ctx.report, error, cancelled)) {
                if (result.status == FileWipeResult::Cancelled) stoppedInside = full;
                break;
            }
            // The loaded model is updated only after a successful wipe: its clusters are freed and
            // the record is marked deleted.
            volume.MarkClustersFree(chains[i]);
            MarkRecordDeleted(r);
            ++wiped;
            ctx.report.done("wiped: " + full);
            if (purge) {
                // The purge runs file by file right after each wipe; a purge failure stops the
                // loop.
                error = PurgeRecord(volume, r);
                if (!error.empty()) {
                    ctx.report.failed("not purged: " + full + ": " + error);
                    break;
                }
                ctx.report.done("purged: " + full);
            }
        }
        // The lock is released even after an error. A failed flush is reported only when no
        // earlier error was set.
        if (lock && !lock->release() && error.empty()) error = FlushFailedText(volume);
        progress.close();
    }
    // The refusals box is shown before the stopping error.
    ShowRefusals(port, refused);
    if (!error.empty()) port.error(error);
    // The callback runs only when at least one record changed.
    if (wiped > 0 && ctx.recordsChanged) ctx.recordsChanged();
    out.items = wiped;
    std::vector<std::string> lines;
    if (cancelled) {
        lines.push_back("File wipe cancelled.");
        // A file stopped part way has lost part of its data but still has its entry.
        if (!stoppedInside.empty()) lines.push_back(stoppedInside + " was partly overwritten and is not deleted.");
        lines.push_back("");
    }
    lines.push_back("Files wiped: " + std::to_string(wiped));
    if (!refused.empty()) lines.push_back("Files refused: " + std::to_string(refused.size()));
    FinishCommand(ctx, out, {}, lines, cancelled);
    // Set after FinishCommand: any error or refusal marks the command as failed.
    out.failed = !error.empty() || !refused.empty();
    return out;
}

WriteOutcome WipeFileSlack(WipeContext& ctx, const std::vector<std::int32_t>& selection) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    std::vector<TFileInfo*> chosen;
    if (!WipeSelection(ctx, selection, "Cannot wipe slack in directories, volume labels, or erased files.", &chosen)) return out;

    wipe::SlackWipeData data;
    data.panel = "Files selected: " + std::to_string(chosen.size());
    if (!port.runDialog(wipe::kSlackWipeDialog, data)) return out;
    const WipeMethodChoice how{data.method, data.verify};
    const bool mounted = !ctx.mountPoint.empty();
    if (mounted && !MountHoldsVolume(ctx.mountPoint, volume)) {
        port.error(MountMismatchText(ctx.mountPoint, volume.Geometry()));
        out.failed = true;
        return out;
    }

    const std::vector<std::vector<std::int64_t>> chains = ChainsOf(volume, chosen);
    SelectionPlan planned;
    if (!mounted) {
        // Plans only the slack writes: no attribute change and no purge.
        planned = PlanSelection(volume, chosen, chains, {true, false, false});
        if (!planned.volumeRefusal.empty()) {
            ctx.report.refused("slack not wiped: " + planned.volumeRefusal);
            FinishCommand(ctx, out, planned.volumeRefusal, {"Slack wiped in 0 files"}, false);
            return out;
        }
    }

    std::string error;
    std::vector<std::string> refused;
    int done = 0;
    bool cancelled = false;
    {
        ops::ProgressScope progress(port, {"Slack Wipe", ""});
        std::unique_ptr<DriveWriteLock> lock;
        // Only the raw path takes the lock and clears the disk FAT cache.
        if (!mounted) {
            lock = std::make_unique<DriveWriteLock>(volume, port, planned.plan, true);
            if (!lock->held()) {
                out.lockRefused = true;
                return out;
            }
            volume.ResetDiskFatCache();
        }
        out.ran = true;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const TFileInfo* r = chosen[i];
            if (!progress.keepGoing()) {
                cancelled = true;
                break;
            }
            const std::string full = FullName(*r);
            progress.text(full);
            // Read-only files bypass the planning refusal so that they fail below instead of being
            // skipped.
            if (!IsReadOnly(*r) && !mounted && !planned.refusals[i].empty()) {
                refused.push_back(wipe::WithReason("Error wiping slack in " + full, planned.refusals[i]));
                ctx.report.refused("slack not wiped: " + full + ": " + planned.refusals[i]);
                continue;
            }
            // A read-only file cannot be opened for writing: its slack is not wiped.
            FileWipeResult result = IsReadOnly(*r) ? FileWipeResult::fail("It is read-only.")
                                    : mounted      ? WipeFileSlackArea(ctx, *r, how)
                                                   : WipeFileSlackAreaRaw(ctx, *r, chains[i], how);
            // Any status other than Done, cancellation included, ends the loop with an error text.
            if (result.status != FileWipeResult::Done) {
                error = wipe::WithReason("Error wiping slack in " + full, result.reason);
                ctx.report.failed("slack not wiped: " + full + (result.reason.empty() ? "" : ": " + result.reason));
                break;
            }
            ++done;
            ctx.report.done("slack wiped: " + full);
        }
        if (lock && !lock->release() && error.empty()) error = FlushFailedText(volume);
        progress.close();
    }
    // Called whether or not any slack was wiped.
    if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    ShowRefusals(port, refused);
    out.items = done;
    std::vector<std::string> lines{"Slack wiped in " + std::to_string(done) + " file" + (done == 1 ? "" : "s")};
    // A cancel puts the notice and a blank line before the count.
    if (cancelled) lines.insert(lines.begin(), {"Slack wipe cancelled.", ""});
    if (!refused.empty()) lines.push_back("Files refused: " + std::to_string(refused.size()));
    // Unlike the data wipe, the error is handed to FinishCommand instead of being shown in its own
    // box.
    FinishCommand(ctx, out, error, lines, cancelled);
    if (!refused.empty()) out.failed = true;
    return out;
}

}  // namespace tw::fat
