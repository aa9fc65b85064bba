#include "ntfs/app/commands/ntfs_commands.h"
#include "shared/output/recovered_file.h"
#include "shared/ui/user_tips.h"

#include <algorithm>
#include <unistd.h>

namespace tw::ntfs {

using tw::ui::MessageButtons;
using tw::ui::MessageIcon;
using tw::ui::MessageResult;

namespace {

constexpr std::size_t kMaxReportChars = 60000;

std::string FullName(const MftModel& model, const tfileinfo& e) { return model.Path(e) + std::string(model.Name(e)); }

// `UndeletePrecheck` (step U2): empty when the entry may go on to `CheckRecoverable`.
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

std::string FolderOf(const std::string& path) {
    std::string folder, name;
    tw::output::SplitTargetPath(path, &folder, &name);
    return folder;
}

bool CopyUnnamedData(NtfsContext& ctx, const tfileinfo& e, int fd, CopyResult* last) {
    for (const std::uint32_t ref : ctx.model.Attrs(e.Record)) {
        const tdataattr& a = ctx.model.DataAttrList()[ref];
        if (!ctx.model.IsUnnamedData(a)) continue;
        *last = CopyAttributeToFile(ctx, a, e.Record, fd);
        if (last->status != CopyStatus::Done) return false;
    }
    return true;
}

}  // namespace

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
            if (it != map.begin()) {
                const auto& prev = *std::prev(it);
                if (c - prev.StartLcn < prev.RunLength) return "Error recovering " + name + ": File has clusters now owned by other files.";
            }
            if (it != map.end() && it->StartLcn < end)
                return "Error recovering " + name + ": File has clusters now owned by other files.";
        }
    }
    if (!any) return "Error recovering " + name + ": No unnamed data attributes found.";
    return {};
}

CopyResult CopyAttributeToFile(NtfsContext& ctx, const tdataattr& a, std::int32_t record, int fd) {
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
        if (!tw::output::WriteAll(fd, value.data(), value.size())) {
            res.status = CopyStatus::WriteError;
            return res;
        }
        res.written = static_cast<std::int64_t>(value.size());
        port.setProgressPosition(100);
        return res;
    }
    const std::int64_t bpc = ctx.volume.geometry().BytesPerCluster;
    if (bpc <= 0) {
        res.status = CopyStatus::ReadError;
        return res;
    }
    std::int64_t remaining = size;
    tbytearray buffer(std::size_t(bpc), 0);
    int lastPercent = 0;
    std::int64_t sinceEvents = 0;
    for (const DataRun& run : ctx.model.Runs(a)) {
        if (run.Lcn < 0) std::fill(buffer.begin(), buffer.end(), 0);
        // Clusters past the recorded size add nothing to the target: the copy ends there.
        for (std::int64_t i = 0; i < run.Length && remaining > 0; ++i) {
            if (run.Lcn >= 0 && !ctx.volume.ReadCluster(run.Lcn + i, buffer)) {
                res.status = CopyStatus::ReadError;
                res.cluster = run.Lcn + i;
                return res;
            }
            const std::int64_t block = std::min(bpc, remaining);
            if (!tw::output::WriteAll(fd, buffer.data(), std::size_t(block))) {
                res.status = CopyStatus::WriteError;
                return res;
            }
            remaining -= block;
            res.written += block;
            const int percent = static_cast<int>((size - remaining) * 100 / size);
            if (percent != lastPercent || ++sinceEvents >= 64) {
                if (percent != lastPercent) port.setProgressPosition(percent);
                lastPercent = percent;
                sinceEvents = 0;
                port.processEvents();
            }
            if (port.cancelled()) {
                res.status = CopyStatus::Cancelled;
                return res;
            }
        }
        if (remaining == 0) break;
    }
    return res;
}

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
        choice.fileName = tw::output::SafeFileName(name).value_or("");
        choice.overwritePrompt = true;
        const auto path = ctx.port.chooseSaveFile(choice);
        if (!path) return;
        ctx.settings.NTFSUnDeleteDir = FolderOf(*path);
        std::string folder, file;
        tw::output::SplitTargetPath(*path, &folder, &file);
        const int fd = tw::output::CreateRecoveredFile(folder, file, true);
        if (fd < 0) {
            ctx.port.error("Error creating " + *path);
            return;
        }
        ctx.port.processEvents();
        ctx.port.beginProgress("Undelete", name);
        ctx.port.setProgressPosition(0);
        CopyResult last;
        bool ok = CopyUnnamedData(ctx, e, fd, &last);
        ok = (::close(fd) == 0) && ok;
        ctx.port.pause(500);
        ctx.port.endProgress();
        if (ok) {
            std::string text = name + " recovered to " + *path;
            if (ctx.onLoadedDrive && ctx.onLoadedDrive(*path)) text += "\rReload drive to see changes";
            ctx.port.information(text);
        } else if (last.status == CopyStatus::ReadError) {
            ctx.port.error(last.cluster >= 0 ? "Error reading cluster " + std::to_string(last.cluster)
                                             : "Error reading MFT record " + std::to_string(e.Record));
        } else {
            ctx.port.error("Error writing to " + name);
        }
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
    ctx.port.beginProgress("Undelete " + std::to_string(n) + " files", "");
    ctx.port.setProgressPosition(0);
    std::string report;
    std::size_t k = 0, recovered = 0;
    bool onDrive = false;
    for (const std::int32_t i : entries) {
        if (ctx.port.cancelled()) break;
        ctx.port.processEvents();
        const tfileinfo& e = infos[std::size_t(i)];
        const std::string name(model.Name(e));
        const std::string num = std::to_string(++k) + ". ";
        ctx.port.setProgressText(num + name);
        if (const std::string problem = CheckRecoverable(model, e); !problem.empty()) {
            report += num + "** " + problem + "\r\n";
            continue;
        }
        const auto safe = tw::output::SafeFileName(name);
        const std::string target = ctx.settings.NTFSUnDeleteDir + (safe ? *safe : name);
        if (safe && tw::output::EntryExists(dir, *safe)) {
            const MessageResult answer = ctx.port.message("Confirm", target + " already exists. Overwrite it?",
                                                          MessageIcon::Question, MessageButtons::YesNoCancel);
            if (answer == MessageResult::No) {
                report += num + "Skipped " + name + "\r\n";
                continue;
            }
            if (answer == MessageResult::Cancel) {
                report += "Undelete aborted\r\n";
                break;
            }
        }
        const int fd = safe ? tw::output::CreateRecoveredFile(dir, *safe, true) : -1;
        if (fd < 0) {
            report += num + "** Error creating " + target + "\r\nUndelete aborted\r\n";
            break;
        }
        CopyResult last;
        bool ok = CopyUnnamedData(ctx, e, fd, &last);
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            if (last.status == CopyStatus::ReadError)
                report += num + "** Error reading cluster " + std::to_string(last.cluster) + " of " + name + "\r\n";
            else if (!ctx.port.cancelled())
                report += num + "** Error writing to " + target + "\r\n";
            report += "Undelete aborted\r\n";
            break;
        }
        report += num + name + " saved to " + target + "\r\n";
        ++recovered;
        if (ctx.onLoadedDrive && ctx.onLoadedDrive(target)) onDrive = true;
    }
    ctx.port.pause(500);
    ctx.port.endProgress();
    if (report.size() > kMaxReportChars) report.resize(kMaxReportChars);
    ReportData data;
    data.caption = "Undelete Results";
    data.text = report + "\r\nFiles recovered: " + std::to_string(recovered) + " of " + std::to_string(n);
    if (onDrive || (ctx.onLoadedDrive && ctx.onLoadedDrive(ctx.settings.NTFSUnDeleteDir)))
        data.text += "\r\nReload drive to see changes";
    ctx.port.runDialog(kReportDialog, data);
}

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
    ctx.settings.NTFSTargetFile = target.path;
    const std::string& path = target.path;
    std::string folder, file;
    tw::output::SplitTargetPath(path, &folder, &file);
    const bool append = target.append && tw::output::EntryExists(folder, file);
    int fd = -1;
    if (!append) {
        fd = tw::output::CreateRecoveredFile(folder, file, true);
        if (fd < 0) {
            ctx.port.error("Error creating " + path);
            return;
        }
    } else {
        fd = tw::output::OpenForAppend(path);
        if (fd < 0) {
            ctx.port.error("Error opening/appending " + path);
            return;
        }
    }
    ctx.port.beginProgress("Attribute Copy", ctx.model.Title(*a));
    ctx.port.setProgressPosition(0);
    ctx.port.processEvents();
    ctx.port.setMainWindowEnabled(false);
    CopyResult res = CopyAttributeToFile(ctx, *a, record, fd);
    bool aborted = res.status != CopyStatus::Done;
    if (res.status == CopyStatus::WriteError) ctx.port.error("Error writing to " + path);
    if (res.status == CopyStatus::ReadError)
        ctx.port.error(res.cluster >= 0 ? "Error reading cluster " + std::to_string(res.cluster)
                                        : "Error reading MFT record " + std::to_string(record));
    if (::close(fd) != 0 && !aborted) {
        ctx.port.error("Error writing to " + path);
        aborted = true;
    }
    ctx.port.setMainWindowEnabled(true);
    ctx.port.pause(500);
    ctx.port.endProgress();
    std::string text = aborted ? "Attribute copy aborted.\r\r" : "";
    text += std::to_string(res.written) + " bytes " + (append ? "appended" : "saved") + " to " + path;
    ctx.port.information(text);
}

}  // namespace tw::ntfs
