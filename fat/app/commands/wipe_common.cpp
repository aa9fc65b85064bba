#include "fat/app/commands/wipe_common.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tw::fat {

DriveWriteLock::DriveWriteLock(FatVolume& volume, ui::UiPort& port) : volume_(volume) {
    port.processEvents();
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
    struct statvfs v {};
    if (mountPoint.empty() || ::statvfs(mountPoint.c_str(), &v) != 0) return false;
    // A FAT driver reports the data area as the file system's size (whole clusters).
    if (v.f_blocks != 0) return static_cast<std::uint64_t>(v.f_blocks) * v.f_frsize == volume.Geometry().TotalBytes;
    // Some FUSE drivers report no size (clusters smaller than their block): the root folder must
    // then show the volume's own entries, files with their sizes.
    const int root = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    int listed = 0, found = 0;
    bool differs = false;
    for (const TFileInfo& r : volume.Files()) {
        if (r.ParentIndex != 0 || r.IsRoot() || r.Deleted || (r.attributes & 0x08) || r.Name.find('/') != std::string::npos)
            continue;
        ++listed;
        struct stat st {};
        if (::fstatat(root, r.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++found;
        if (r.IsDir() != S_ISDIR(st.st_mode) || (!r.IsDir() && static_cast<std::uint64_t>(st.st_size) != r.Size)) differs = true;
    }
    ::close(root);
    return !differs && (listed == 0 || found * 2 > listed);
}

std::string MountMismatchText(const std::string& mountPoint, const FatGeometry& g) {
    return "The file system mounted at " + mountPoint + " is not drive " + g.DriveText() + ".";
}

// --- MountedFile ---

MountedFile::~MountedFile() {
    if (dir_ >= 0) ::close(dir_);
}

namespace {

// One component of a path taken from the volume: never empty, ".", "..", or with "/", "\" or NUL
// (none of which a FAT name can hold).
bool SafeComponent(const std::string& c) {
    return !c.empty() && c != "." && c != ".." && c.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

bool MountedFile::openParent(const std::string& mountPoint, const FileList& files, const TFileInfo& record) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    leaf_.clear();
    // The folders from the root down, by the records' own names (never by splitting a path text,
    // which a name holding a backslash would cut in the wrong places).
    std::vector<std::string> parts;
    std::int32_t at = record.ParentIndex;
    for (std::size_t depth = 0; at > 0; ++depth) {
        if (static_cast<std::size_t>(at) >= files.size() || depth > files.size()) return false;
        const TFileInfo& dir = files[static_cast<std::size_t>(at)];
        if (dir.Deleted || !dir.IsDir()) return false;
        parts.push_back(dir.Name);
        at = dir.ParentIndex;
    }
    if (at != 0 || record.IsRoot()) return false;
    std::reverse(parts.begin(), parts.end());
    for (const std::string& p : parts)
        if (!SafeComponent(p)) return false;
    if (!SafeComponent(record.Name)) return false;
    int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat root {};
    if (::fstat(fd, &root) != 0) {
        ::close(fd);
        return false;
    }
    for (const std::string& p : parts) {
        const int next = ::openat(fd, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return false;
        // Every folder must be on the mounted file system, not on something mounted below it.
        struct stat st {};
        if (::fstat(next, &st) != 0 || st.st_dev != root.st_dev) {
            ::close(next);
            return false;
        }
        fd = next;
    }
    dir_ = fd;
    leaf_ = record.Name;
    return true;
}

int MountedFile::open(int flags) const {
    if (dir_ < 0) return -1;
    const int fd = ::openat(dir_, leaf_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {}, dir {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fstat(dir_, &dir) != 0 || st.st_dev != dir.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool MountedFile::unlink() const { return dir_ >= 0 && ::unlinkat(dir_, leaf_.c_str(), 0) == 0; }

}  // namespace tw::fat
