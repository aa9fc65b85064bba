/*
 * Shared pieces of the commands that write to a loaded FAT volume: the drive's write lock,
 * sector-aligned raw transfers, the access a wipe pass writes through, and the checks that a mount
 * point really shows this volume. A DriveWriteLock refuses when another file system is found on
 * the volume or the lock cannot be taken. Once locked, it confines the raw volume to a write plan,
 * and release flushes the drive before unlocking. MountHoldsVolume first compares the size and
 * root entries, then the serial number and one file's first block when the kernel driver answers
 * its ioctls. Otherwise it requires a process serving the mount point to hold this volume's source
 * open.
 */
#include "fat/app/commands/wipe_common.h"

#include "platform/volume_source.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::fat {

DriveWriteLock::DriveWriteLock(FatVolume& volume, ui::UiPort& port, std::shared_ptr<const platform::WritePlan> plan,
                               bool exFatProven)
    : volume_(volume) {
    // Pending events are handled before locking the drive.
    port.processEvents();
    // Another file system on the volume may own what this one calls free: nothing is written.
    if (!volume_.OtherFileSystem().empty()) {
        port.error("Unable to lock volume. " + volume_.OtherFileSystemWarning());
        return;
    }
    std::string message;
    // When the lock is not held, the object stays inert: flush answers false and release answers
    // true.
    held_ = volume_.LockDriveForWriting(&message, exFatProven);
    if (!held_) {
        port.error(message);
        return;
    }
    // Without a plan, an empty WritePlan is passed, so Confine always receives one.
    volume_.Raw().Confine(volume_.Geometry().DriveLetter, plan ? std::move(plan) : std::make_shared<platform::WritePlan>());
}

bool DriveWriteLock::flush() { return held_ && volume_.Raw().FlushVolume(volume_.Geometry().DriveLetter); }

// The drive is flushed before it is unlocked, and the flush result is returned. Clearing held_
// makes a second release do nothing.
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
    // The offset and the length must both be whole sectors, and a zero sector size is refused.
    // With 512-byte sectors, 3000 bytes is refused because 3000 % 512 is not 0.
    if (bps == 0 || offset % bps || bytes % bps) return false;
    std::uint64_t sector = offset / bps;
    std::uint64_t left = bytes / bps;
    while (left > 0) {
        // The transfer is split into calls of at most kMaxSectorsPerCall sectors. It stops at the
        // first failing call, after the earlier chunks have already been transferred.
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

bool RawPassAccess(FatVolume& volume, wipe::RawVolumeAccess* access) {
    const char letter = volume.Geometry().DriveLetter;
    platform::VolumeSource* source = volume.Raw().Source(letter);
    platform::WriteSession* session = volume.Raw().Session(letter);
    // Both the source and the write session must exist for the drive.
    if (!source || !session) return false;
    *access = wipe::AccessThrough(*source, *session);
    // Writes are replaced by the raw volume's WriteBytes for this drive. The lambda holds `volume`
    // by reference, so the access must not outlive it.
    access->write = [&volume, letter](std::uint64_t at, std::span<const std::uint8_t> bytes) {
        return volume.Raw().WriteBytes(letter, at, bytes.data(), bytes.size());
    };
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
        // Indexes out of range and repeated indexes are dropped; the rest keep their first-seen
        // order.
        if (i < 0 || static_cast<std::size_t>(i) >= volume.Files().size() || seen[static_cast<std::size_t>(i)]) continue;
        seen[static_cast<std::size_t>(i)] = true;
        out.push_back(&volume.Files()[static_cast<std::size_t>(i)]);
    }
    return out;
}

namespace {

// The path a command line argument names, resolved; empty when it names nothing.
std::string Resolved(const std::string& path) {
    // realpath allocates the result, which is freed once it has been copied into the string.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    // Device nodes are compared by the device they name (st_rdev), since two nodes can name one
    // device; other files by device and inode.
    if (S_ISBLK(a.st_mode) || S_ISBLK(b.st_mode)) return S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a process that names the mount point on its command line (a FUSE driver serving it)
// holds the volume's own source open.
bool DaemonServes(const struct stat& source, const std::string& mountPoint) {
    const std::string point = Resolved(mountPoint);
    if (point.empty()) return false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (const dirent* e = ::readdir(proc)) {
        if (found) break;
        const std::string pid = e->d_name;
        // Only numeric entries of /proc are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
        std::string arg;
        bool names = false;
        // The arguments in cmdline are NUL-separated; only absolute ones are resolved and compared
        // with the mount point.
        while (!names && std::getline(cmdline, arg, '\0'))
            names = !arg.empty() && arg[0] == '/' && Resolved(arg) == point;
        if (!names) continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* d = ::opendir(fds.c_str());
        if (!d) continue;
        while (const dirent* f = ::readdir(d)) {
            struct stat st {};
            // stat follows each fd link to the file that is open, so its identity can be compared
            // with the source's.
            if (f->d_name[0] != '.' && ::stat((fds + "/" + f->d_name).c_str(), &st) == 0 && SameFile(st, source)) {
                found = true;
                break;
            }
        }
        ::closedir(d);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

bool MountHoldsVolume(const std::string& mountPoint, FatVolume& volume) {
    const FatGeometry& g = volume.Geometry();
    // The size (where the driver reports one) and the root's live entries must be the volume's.
    const auto root = [&volume] {
        std::vector<wipe::RootEntry> entries;
        for (const TFileInfo& r : volume.Files()) {
            // Only live root entries count; attribute bit 0x08 marks FAT's volume label entry,
            // which is not a file.
            if (r.ParentIndex != 0 || r.IsRoot() || r.Deleted || (r.attributes & 0x08)) continue;
            entries.push_back({r.Name, r.IsDir(), r.Size});
        }
        return entries;
    };
    if (!wipe::MountHoldsVolume(mountPoint, g.TotalBytes, root, wipe::MountCheck::SizeAndEntries)) return false;
    // A copy of the volume, or another one made alike, passes both: its identity decides. The
    // kernel's driver tells the serial number and where a file's first cluster lies.
    const int dir = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    std::uint32_t serial = 0;
    const bool told = ::ioctl(dir, FAT_IOCTL_GET_VOLUME_ID, &serial) == 0;
    // When the driver does not tell a serial, `same` starts true and the FUSE check below decides
    // instead.
    bool same = !told || serial == g.VolumeSerialNumber;
    if (told && same) {
        for (const TFileInfo& r : volume.Files()) {
            // Only the first non-empty live file in the root is checked; if it cannot be opened or
            // the ioctls fail, `same` stays true.
            if (r.ParentIndex != 0 || r.IsRoot() || r.Deleted || r.IsDir() || (r.attributes & 0x08) || r.Size == 0) continue;
            const int fd = ::openat(dir, r.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            int block = 0, blockBytes = 0;
            // `block` starts at 0, so FIBMAP maps the file's first block. Its byte position must
            // equal the byte position of the record's first cluster.
            if (fd >= 0 && ::ioctl(fd, FIGETBSZ, &blockBytes) == 0 && ::ioctl(fd, FIBMAP, &block) == 0 && block > 0 && blockBytes > 0)
                same = std::uint64_t(block) * std::uint64_t(blockBytes) ==
                       static_cast<std::uint64_t>(volume.ClusterToSector(r.FirstCluster)) * g.BytesPerSector;
            if (fd >= 0) ::close(fd);
            break;
        }
    }
    ::close(dir);
    if (told) return same;
    // A FUSE driver tells neither: the process serving the mount point must hold this very source.
    platform::VolumeSource* src = volume.Raw().Source(g.DriveLetter);
    struct stat st {};
    return src && ::stat(src->path().c_str(), &st) == 0 && DaemonServes(st, mountPoint);
}

std::string MountMismatchText(const std::string& mountPoint, const FatGeometry& g) {
    return wipe::MountMismatchText(mountPoint, g.DriveText());
}

// The parents are walked up to the root (index 0). The depth bound stops a cycle of parent
// indexes. A bad index, a deleted or non-directory parent, or a root record falls back to
// openFolder with no folders and no name.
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
    // The names were collected leaf-first and are reversed to run from the root down.
    std::reverse(parts.begin(), parts.end());
    return openFolder(mountPoint, parts, record.Name);
}

}  // namespace tw::fat
