/*
 * Checks the selection for View, asks the view dialog, and hands the chosen program to the shared
 * viewer launcher. The launcher also gets a lambda that makes a private temporary copy of the
 * file's data through RecoverFileTo.
 */
#include "ntfs/app/commands/view_command.h"
#include "ntfs/app/commands/undelete.h"

#include "platform/private_temp.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"

#include <unistd.h>

namespace tw::ntfs {

namespace {

// A private copy of the live file's data for a viewer, when the drive has no mount point.
std::optional<std::string> PrivateCopy(NtfsContext& ctx, const tfileinfo& e, const std::string& full) {
    const std::string name(ctx.model.Name(e));
    std::string path, why;
    const int fd = platform::CreatePrivateTempFile(output::SafeFileName(name), &path, &why);
    if (fd < 0) {
        ctx.port.error("Error creating " + why);
        return std::nullopt;
    }
    RecoverResult r;
    {
        ops::ProgressScope progress(ctx.port, {"View", name});
        ctx.port.setProgressPosition(0);
        r = RecoverFileTo(ctx, e, fd, path);
    }
    // Only a complete copy is handed out. Partial, unreadable, failed or cancelled copies are
    // unlinked, and only a cancel stays silent.
    if (r.end != RecoverEnd::Recovered) {
        ::unlink(path.c_str());  // a cut copy would show the viewer another file
        if (r.end != RecoverEnd::Cancelled) ctx.port.error("Unable to open " + full);
        return std::nullopt;
    }
    return path;
}

}  // namespace

NtfsViewOutcome ViewFile(NtfsViewContext& ctx, const std::vector<std::int32_t>& selected) {
    NtfsContext& base = ctx.base;
    ui::UiPort& port = base.port;
    // A true result from RequireDrive refuses the view before the selection is looked at.
    if (RequireDrive(base)) return NtfsViewOutcome::Refused;
    const auto& infos = base.model.FileInfoList();
    // Only the first selected entry is used; an index outside FileInfoList counts as no selection.
    if (selected.empty() || selected.front() < 0 || std::size_t(selected.front()) >= infos.size()) {
        port.error("No file selected");
        return NtfsViewOutcome::Refused;
    }
    if (selected.size() > 1) {
        port.error("More than one file selected");
        return NtfsViewOutcome::Refused;
    }
    const tfileinfo& e = infos[std::size_t(selected.front())];
    const tmftrec& r = base.model.RecordOf(e);
    if (r.Directory) {
        port.error("Cannot loaded directories into external viewer");
        return NtfsViewOutcome::Refused;
    }
    // Only live files reach the dialog; directories and deleted entries are refused above.
    if (r.Deleted) {
        port.error("Cannot load deleted files into external viewer");
        return NtfsViewOutcome::Refused;
    }
    const std::string name(base.model.Name(e));
    const std::string full = base.model.Path(e) + name;
    viewers::ViewDialogData dialog;
    dialog.fileName = name;
    dialog.filePath = full;
    dialog.choice = &ctx.choice;
    // Dismissing the dialog cancels the view without reading the volume.
    if (!port.runDialog(viewers::kViewDialog, dialog)) return NtfsViewOutcome::Cancelled;

    const std::string program = ctx.choice.viewerPath(name);
    // PrivateCopy runs only when the launcher calls the lambda, and the path it returns is then
    // what the program is given.
    return viewers::ViewThroughMountOrCopy(ctx.choice, program, name, ctx.mountPoint, full,
                                           [&] { return PrivateCopy(base, e, full); }, ctx.defaultApplication, port)
               ? NtfsViewOutcome::Started
               : NtfsViewOutcome::Failed;
}

}  // namespace tw::ntfs
