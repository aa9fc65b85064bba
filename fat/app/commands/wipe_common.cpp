#include "fat/app/commands/wipe_common.h"

#include <algorithm>

namespace tw::fat {

DriveWriteLock::DriveWriteLock(FatVolume& volume, ui::UiPort& port) : volume_(volume) {
    port.processEvents();
    // Another file system on the volume may own what this one calls free: nothing is written.
    if (!volume_.OtherFileSystem().empty()) {
        port.error("Unable to lock volume. " + volume_.OtherFileSystemWarning());
        return;
    }
    std::string message;
    held_ = volume_.LockDriveForWriting(&message);
    if (!held_) port.error(message);
}

bool DriveWriteLock::flush() { return held_ && volume_.Raw().FlushVolume(volume_.Geometry().DriveLetter); }

bool DriveWriteLock::release() {
    if (!held_) return true;
    const bool flushed = flush();
    volume_.UnlockDriveAfterWriting();
    held_ = false;
    return flushed;
}

bool RawTransfer(FatVolume& volume, bool write, std::uint64_t offset, std::uint8_t* data, std::size_t bytes) {
    const FatGeometry& g = volume.Geometry();
    const std::uint64_t bps = g.BytesPerSector;
    if (bps == 0 || offset % bps || bytes % bps) return false;
    std::uint64_t sector = offset / bps;
    std::uint64_t left = bytes / bps;
    while (left > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, RawVolume::kMaxSectorsPerCall));
        const bool ok = write ? volume.Raw().WriteSectors(g.DriveLetter, static_cast<std::int64_t>(sector), n, data)
                              : volume.Raw().ReadSectors(g.DriveLetter, static_cast<std::int64_t>(sector), n, data);
        if (!ok) return false;
        sector += n;
        left -= n;
        data += std::uint64_t{n} * bps;
    }
    return true;
}

void FinishCommand(WipeContext& ctx, WriteOutcome& out, const std::string& error, const std::vector<std::string>& lines,
                   bool cancelled, const std::string& tail) {
    ops::FinishWriteCommand(ctx.port, ctx.report, out, error, lines, cancelled, tail);
}

std::string FlushFailedText(const FatVolume& volume) { return "Error writing to drive " + volume.Geometry().DriveText(); }

std::vector<TFileInfo*> SelectedRecords(FatVolume& volume, const std::vector<std::int32_t>& selection) {
    std::vector<TFileInfo*> out;
    std::vector<bool> seen(volume.Files().size(), false);
    for (std::int32_t i : selection) {
        if (i < 0 || static_cast<std::size_t>(i) >= volume.Files().size() || seen[static_cast<std::size_t>(i)]) continue;
        seen[static_cast<std::size_t>(i)] = true;
        out.push_back(&volume.Files()[static_cast<std::size_t>(i)]);
    }
    return out;
}

bool MountHoldsVolume(const std::string& mountPoint, const FatVolume& volume) {
    // A FAT driver reports the data area as the file system's size (whole clusters).
    return wipe::MountHoldsVolume(mountPoint, volume.Geometry().TotalBytes, [&volume] {
        std::vector<wipe::RootEntry> root;
        for (const TFileInfo& r : volume.Files()) {
            if (r.ParentIndex != 0 || r.IsRoot() || r.Deleted || (r.attributes & 0x08)) continue;
            root.push_back({r.Name, r.IsDir(), r.Size});
        }
        return root;
    });
}

std::string MountMismatchText(const std::string& mountPoint, const FatGeometry& g) {
    return wipe::MountMismatchText(mountPoint, g.DriveText());
}

bool MountedFile::openParent(const std::string& mountPoint, const FileList& files, const TFileInfo& record) {
    // The folders from the root down, by the records' own names (never by splitting a path text,
    // which a name holding a backslash would cut in the wrong places).
    std::vector<std::string> parts;
    std::int32_t at = record.ParentIndex;
    for (std::size_t depth = 0; at > 0; ++depth) {
        if (static_cast<std::size_t>(at) >= files.size() || depth > files.size()) return openFolder(mountPoint, {}, {});
        const TFileInfo& dir = files[static_cast<std::size_t>(at)];
        if (dir.Deleted || !dir.IsDir()) return openFolder(mountPoint, {}, {});
        parts.push_back(dir.Name);
        at = dir.ParentIndex;
    }
    if (at != 0 || record.IsRoot()) return openFolder(mountPoint, {}, {});
    std::reverse(parts.begin(), parts.end());
    return openFolder(mountPoint, parts, record.Name);
}

}  // namespace tw::fat
