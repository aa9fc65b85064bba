/*
 * Opens a live file of a FAT drive for viewing. ReadLiveFile reads a file's data through a
 * LiveFileReader up to a byte limit. FileView refuses directories, erased files and volume labels,
 * then asks which viewer to use. It either shows the text in the internal viewer or starts an
 * external program, either through the mount point or, when there is none, on a private temporary
 * copy made by PrivateCopy.
 */
#include "fat/app/commands/file_view.h"

#include "fat/app/commands/cluster_views.h"
#include "fat/app/commands/live_file.h"
#include "fat/app/commands/load_drive.h"
#include "platform/private_temp.h"
#include "shared/output/recovered_file.h"

#include <unistd.h>
#include <vector>

namespace tw::fat {

std::optional<std::string> ReadLiveFile(FatVolume& volume, const std::string& mountPoint, const TFileInfo& r,
                                        std::uint64_t limit) {
    LiveFileReader reader(volume, mountPoint);
    std::string why;
    if (!reader.open(r, &why)) return std::nullopt;
    const std::size_t bpc = std::max<std::size_t>(1, volume.Geometry().BytesPerCluster);
    // The buffer is a whole number of clusters close to 1 MiB, and never less than one cluster.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(1, (1u << 20) / bpc) * bpc);
    std::string out;
    // The loop stops at the limit or when read returns 0. The last piece is cut so the result
    // never exceeds limit bytes, and stopping at the limit does not count as a failure.
    while (out.size() < limit) {
        const std::size_t n = reader.read(buffer);
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), std::min<std::uint64_t>(n, limit - out.size()));
    }
    // A read failure at any point discards the text read so far.
    if (reader.failed()) return std::nullopt;
    return out;
}

namespace {

// A private copy of the file for a viewer, when the drive has no mount point.
std::optional<std::string> PrivateCopy(FatReadContext& ctx, const TFileInfo& r) {
    ui::UiPort& port = ctx.port;
    const std::string full = r.Path() + r.Name;
    // The copy reads the whole file with no byte limit and without a mount point.
    const auto bytes = ReadLiveFile(ctx.volume, {}, r, UINT64_MAX);
    if (!bytes) {
        port.error("Unable to open " + full);
        return std::nullopt;
    }
    std::string path, why;
    // The temporary file is named after the record's name, passed through SafeFileName.
    const int fd = platform::CreatePrivateTempFile(output::SafeFileName(r.Name), &path, &why);
    if (fd < 0) {
        port.error("Error creating " + why);
        return std::nullopt;
    }
    const bool written = output::WriteAll(fd, bytes->data(), bytes->size());
    // The descriptor is closed even when the write failed. Either failure reports an error and
    // returns no path.
    if (::close(fd) != 0 || !written) {
        port.error("Error writing to " + path);
        return std::nullopt;
    }
    return path;
}

}  // namespace

ViewOutcome FileView(FatViewContext& ctx, const TFileInfo* r) {
    FatReadContext& read = ctx.read;
    ui::UiPort& port = read.port;
    if (RequireDrive(read.volume, port)) return ViewOutcome::Refused;
    if (!r) {
        port.error("No file selected");
        return ViewOutcome::Refused;
    }
    if (r->IsDir() || r->IsRoot()) {
        port.error("Cannot view directory");
        return ViewOutcome::Refused;
    }
    if (r->Deleted) {
        port.error("Cannot view erased files");
        return ViewOutcome::Refused;
    }
    if (r->attributes & 0x08) {
        port.error("Cannot view volume label");
        return ViewOutcome::Refused;
    }
    const std::string full = r->Path() + r->Name;
    viewers::ViewDialogData dialog;
    dialog.fileName = r->Name;
    dialog.filePath = full;
    dialog.choice = &ctx.choice;
    // Cancel on the viewer dialog returns Cancelled before anything is read.
    if (!port.runDialog(viewers::kViewDialog, dialog)) return ViewOutcome::Cancelled;

    const std::string program = ctx.choice.viewerPath(r->Name);
    if (program == viewers::kInternalPath) {
        const auto text = ReadLiveFile(read.volume, read.mountPoint, *r, kInternalViewerLimit);
        if (!text) {
            port.error("Unable to open " + full);
            return ViewOutcome::Failed;
        }
        TextViewData view;
        view.caption = "Viewer - " + r->Name;
        // A longer file shows its start only, and the caption says so.
        if (static_cast<std::uint64_t>(r->Size) > kInternalViewerLimit)
            view.caption += " (first " + std::to_string(kInternalViewerLimit >> 10) + " KB of " + std::to_string(r->Size) + " bytes)";
        view.text = *text;
        port.runDialog(kTextViewDialog, view);
        return ViewOutcome::Internal;
    }
    // PrivateCopy is passed as a lambda, so the copy is made only if ViewThroughMountOrCopy calls
    // it. Its result decides between Started and Failed.
    return viewers::ViewThroughMountOrCopy(ctx.choice, program, r->Name, read.mountPoint, full,
                                           [&] { return PrivateCopy(read, *r); }, ctx.defaultApplication, port)
               ? ViewOutcome::Started
               : ViewOutcome::Failed;
}

}  // namespace tw::fat
