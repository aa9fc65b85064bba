#include "fat/app/commands/undelete.h"

#include "fat/app/commands/load_drive.h"
#include "shared/output/recovered_file.h"
#include "shared/ui/user_tips.h"

#include <algorithm>
#include <unistd.h>

namespace tw::fat {

std::string FullName(const TFileInfo& r) { return r.Path() + r.Name; }

std::string TargetNameFor(const TFileInfo& r) {
    std::string name = r.Name;
    std::replace(name.begin(), name.end(), '?', 'x');
    return name;
}

std::string StartClusterInUseText(const TFileInfo& r, std::int64_t cluster) {
    return FullName(r) + "\r\r" + "The starting cluster (" + std::to_string(cluster) +
           ") for this file is already being used by another file and thus recovery is no longer possible.";
}

bool NeedsStartClusterChoice(std::uint32_t recorded, bool startClusterRule, std::int64_t clusterLimit) {
    return startClusterRule && recorded < 65536 && clusterLimit >= 65536;
}

std::optional<UndeleteProblem> UndeletePrecheck(const TFileInfo& r, bool startClusterRule, std::int64_t clusterLimit) {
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

std::vector<std::int64_t> StartClusterCandidates(std::int64_t recorded, std::int64_t clusterLimit) {
    std::vector<std::int64_t> list;
    for (std::int64_t c = recorded; c < clusterLimit; c += 65536) list.push_back(c);
    return list;
}

CopyResult CopyDeletedClusters(FatVolume& volume, std::int64_t start, std::uint32_t size, int fd,
                               const std::function<bool()>& keepGoing) {
    const FatGeometry& g = volume.Geometry();
    const std::int64_t limit = g.ClusterLimit;
    const std::uint32_t bpc = g.BytesPerCluster;
    std::vector<std::uint8_t> buffer(bpc);
    std::int64_t c = start;
    std::uint64_t remaining = size;
    while (remaining > 0) {
        if (keepGoing && !keepGoing()) return {CopyStatus::Cancelled, c};
        if (c >= limit || !volume.Raw().ReadSectors(g.DriveLetter, volume.ClusterToSector(c), g.SectorsPerCluster,
                                                   buffer.data()))
            return {CopyStatus::ReadError, c};
        const std::uint64_t block = std::min<std::uint64_t>(remaining, bpc);
        if (!output::WriteAll(fd, buffer.data(), static_cast<std::size_t>(block))) return {CopyStatus::WriteError, c};
        // The next free cluster: allocated, bad, reserved and end-of-chain entries are passed over.
        ++c;
        while (c < limit && volume.NextCluster(c) != 0) ++c;
        remaining -= block;
        if (c >= limit) {
            if (remaining > 0) return {CopyStatus::EndOfFat, c};
            break;
        }
    }
    return {CopyStatus::Done, c};
}

namespace {

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// Whether `dir` lies on the loaded drive (below its mount point).
bool OnDrive(const std::string& dir, const std::string& mountPoint) {
    if (mountPoint.empty() || dir.empty()) return false;
    std::string m = EndsWithSlash(mountPoint) ? mountPoint : mountPoint + "/";
    std::string d = EndsWithSlash(dir) ? dir : dir + "/";
    return d.compare(0, m.size(), m) == 0;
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
    const bool rule = ctx.settings.NtFamilyStartCluster;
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
        lastDir = EndsWithSlash(folder) ? folder : folder + "/";
    } else {
        std::string start = lastDir;
        if (start.size() > 1 && EndsWithSlash(start)) start.pop_back();
        auto folder = port.chooseFolder("Select target directory for multi-file recovery", start);
        if (!folder) return out;
        lastDir = EndsWithSlash(*folder) ? *folder : *folder + "/";
    }

    port.processEvents();
    port.setMainWindowEnabled(false);
    port.beginProgress("File Undelete", "Files selected: " + std::to_string(out.selected));
    try {
        for (const TFileInfo* r : selection) {
            std::int64_t start = r->FirstCluster;
            if (NeedsStartClusterChoice(r->FirstCluster, rule, limit)) {
                ClusterStartData data;
                data.fileName = r->Name;
                data.candidates = StartClusterCandidates(r->FirstCluster, limit);
                data.showCluster = ctx.jumpToCluster;
                if (!port.runDialog(kClusterStartDialog, data) || data.chosen >= data.candidates.size()) break;
                start = data.candidates[data.chosen];
                if (ctx.restoreSelection) ctx.restoreSelection(r);
                if (volume.NextCluster(start) != 0) {
                    port.information(StartClusterInUseText(*r, start));
                    break;
                }
            }
            if (start < 2) {
                port.error(FullName(*r) + "\r\r" + std::to_string(start) + " is not a valid cluster number");
                break;
            }
            std::string folder, name;
            if (multi) {
                folder = lastDir;
                // "/" and NUL in a name from the volume become "_"; "." and ".." fail to create.
                name = output::SafeFileName(TargetNameFor(*r)).value_or(TargetNameFor(*r));
                const std::string target = folder + name;
                if (output::SafeFileName(name) && output::EntryExists(folder, name)) {
                    const auto answer = port.message("Confirm", target + " already exists. Overwrite it?",
                                                     ui::MessageIcon::Question, ui::MessageButtons::YesNoCancel);
                    if (answer == ui::MessageResult::Cancel) break;
                    if (answer == ui::MessageResult::No) {
                        ++out.skipped;
                        continue;
                    }
                }
            } else {
                output::SplitTargetPath(singleTarget, &folder, &name);
            }
            const std::string target = multi ? folder + name : singleTarget;
            const int fd = output::CreateRecoveredFile(folder, name, true);
            if (fd < 0) {
                port.error("Error creating " + target);
                break;
            }
            port.setProgressText(name);
            const CopyResult copy = CopyDeletedClusters(volume, start, r->Size, fd, [&port] {
                port.processEvents();
                return !port.cancelled();
            });
            ::close(fd);
            bool stop = true;
            switch (copy.status) {
            case CopyStatus::Done: stop = false; break;
            case CopyStatus::ReadError: port.error("Error reading cluster " + std::to_string(copy.cluster)); break;
            case CopyStatus::WriteError: port.error("Error writing to " + target); break;
            case CopyStatus::EndOfFat: port.error("End of FAT reached"); break;
            case CopyStatus::Cancelled: break;
            }
            if (stop) break;
            ++out.recovered;
        }
    } catch (const std::exception&) {
        // Whatever went wrong, the window comes back and the summary tells how far the run got.
    }
    port.setMainWindowEnabled(true);
    if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    port.pause(500);
    port.endProgress();

    std::string summary;
    if (out.recovered + out.skipped < out.selected) summary = "Undelete aborted\r\r";
    summary += "Files recovered: " + std::to_string(out.recovered);
    if (out.skipped > 0) summary += "\rFiles skipped: " + std::to_string(out.skipped);
    if (out.recovered > 0 && OnDrive(lastDir, ctx.mountPoint)) summary += "\r\rReload drive to see updated files";
    port.information(summary);
    out.summaryShown = true;
    return out;
}

}  // namespace tw::fat
