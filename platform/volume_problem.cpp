/*
 * Turns a path or source that fails to load as a volume into sentences for a person.
 * VolumeSourceProblem checks the path with stat, opens it, finds its size (with BLKGETSIZE64 for a
 * block device) and reads its first sector. Open failures go through OpenProblem, which puts
 * DeviceAccessAdvice's group-or-root sentence ahead of a plain error text. OtherFileSystemCause
 * combines probeFileSystem with a direct read of the boot sector's name field to tell NTFS, FAT
 * and exFAT apart. The other helpers only join or shape text.
 */
#include "platform/volume_problem.h"

#include "platform/device_grants.h"
#include "platform/partition_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string OpenProblem(const std::string& path, int error) {
    // Advice is non-empty only for a block device refused with EACCES or EPERM, so an image file
    // refused the same way gets the plainer sentence on the next line.
    if (const std::string advice = DeviceAccessAdvice(path, error); !advice.empty())
        return "Permission denied opening " + Quoted(path) + ". " + advice;
    if (error == EACCES || error == EPERM) return "You are not allowed to open " + Quoted(path) + " (permission denied).";
    return Quoted(path) + " cannot be opened: " + std::strerror(error) + ".";
}

// Whether the source's first sector names itself exFAT (which the FAT module reads).
bool holdsExFat(const std::string& path) {
    const int fd = OpenForReading(path, O_NONBLOCK);
    if (fd < 0) return false;
    char b[11] = {};
    // A read shorter than 11 bytes counts as not exFAT; bytes 3 to 10 hold the eight-character
    // name that is compared.
    const bool read = ::pread(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
    ::close(fd);
    return read && std::memcmp(b + 3, "EXFAT   ", 8) == 0;
}

}  // namespace

std::string VolumeSourceProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // errno is read straight after stat, before any other call can change it; ENOTDIR covers a
        // path that runs through a regular file.
        if (errno == ENOENT || errno == ENOTDIR) return Quoted(path) + " does not exist.";
        return OpenProblem(path, errno);
    }
    if (S_ISDIR(st.st_mode)) return Quoted(path) + " is a folder, not a volume image or a block device.";
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return Quoted(path) + " is neither a volume image nor a block device.";
    const int fd = OpenForReading(path, O_NONBLOCK);
    if (fd < 0) return OpenProblem(path, errno);
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // For a block device st_size is not used as the size; the ioctl's answer replaces it, and if
    // the ioctl fails the size becomes 0 and the device is reported as empty.
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
    std::string problem;
    if (size == 0) {
        problem = Quoted(path) + " is empty.";
    } else if (size < kBootSectorBytes) {
        problem = Quoted(path) + " holds " + std::to_string(size) + " bytes, too few for a boot sector (" +
                  std::to_string(kBootSectorBytes) + " bytes).";
    } else {
        unsigned char sector[kBootSectorBytes];
        const ssize_t n = ::pread(fd, sector, sizeof sector, 0);
        // A failed read (n < 0) reports errno's text, and a read that returns fewer than 512 bytes
        // gets a sentence of its own.
        if (n < 0) problem = Quoted(path) + " cannot be read: " + std::strerror(errno) + ".";
        else if (n != static_cast<ssize_t>(sizeof sector)) problem = Quoted(path) + " cannot be read: its first sector is short.";
    }
    ::close(fd);
    // An empty result means the path opened, read and held a full boot sector.
    return problem;
}

std::string DeviceAccessAdvice(const std::string& path, int error, bool forWriting) {
    if (error != EACCES && error != EPERM) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    // Through the group that owns the device where that group has the rights wanted and is not
    // root's own (joining root's group is no advice to give); otherwise only as root.
    const mode_t wanted = forWriting ? (S_IRGRP | S_IWGRP) : S_IRGRP;
    // A device with mode 0660 and a non-root group passes for writing, while 0640 passes only for
    // reading and otherwise falls through to the root sentence.
    if ((st.st_mode & wanted) == wanted && st.st_gid != 0) {
        struct group entry {};
        struct group* g = nullptr;
        char buf[4096];
        // If the lookup fails (for example, its 4096-byte buffer is too small) or the group has no
        // name, the root sentence follows.
        if (::getgrgid_r(st.st_gid, &entry, buf, sizeof buf, &g) == 0 && g && g->gr_name && *g->gr_name) {
            const std::string name = g->gr_name;
            return "Add your user to the '" + name + "' group (sudo usermod -aG " + name +
                   " $USER, then log in again) or run the program as root.";
        }
    }
    return forWriting ? "Run the program as root to write to it." : "Run the program as root to read it.";
}

std::string OtherFileSystemCause(const std::string& path, FsHint wanted) {
    const FsHint found = probeFileSystem(path);
    if (found == FsHint::Ntfs && wanted != FsHint::Ntfs) return Quoted(path) + " holds an NTFS volume.";
    if (found == FsHint::Fat && wanted != FsHint::Fat)
        return Quoted(path) + (holdsExFat(path) ? " holds an exFAT volume: the Tarnwick FAT module reads it." : " holds a FAT volume.");
    // This is also reached when the probe finds the wanted file system itself, or neither NTFS nor
    // FAT.
    return "The first sector of " + Quoted(path) + " is not the boot sector of " +
           (wanted == FsHint::Ntfs ? "an NTFS volume." : "a FAT volume.");
}

std::string WholeVolumePath(const VolumeSource* source) {
    // A null source and a partition source both give an empty path, matching the DriveEntry
    // overload.
    if (!source || dynamic_cast<const PartitionVolumeSource*>(source)) return {};
    return source->path();
}

std::string WithCause(const std::string& message, const std::string& cause) {
    // "\r\r" leaves a blank line between the subject and its explanation.
    return cause.empty() ? message : message + "\r\r" + cause;
}

std::string ShortVolumeWarning(const std::string& driveText, const std::string& path, std::uint64_t bootBytes,
                               std::uint64_t sourceBytes) {
    // Only a source strictly shorter than the boot sector's size is warned about; equal sizes give
    // no warning.
    if (sourceBytes >= bootBytes) return {};
    return "Drive " + driveText + " is shorter than its boot sector says.\r\rThe boot sector gives the volume " +
           std::to_string(bootBytes) + " bytes, but " + (path.empty() ? std::string("the partition") : Quoted(path)) + " holds " + std::to_string(sourceBytes) +
           " bytes (a cut image?). Files and folders stored past its end cannot be read.";
}

}  // namespace tw::platform
