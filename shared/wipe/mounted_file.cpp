/*
 * Opens files of a loaded volume through its mount point, one path component at a time, and checks
 * that the file system mounted there is that volume. MountedFile::openFolder keeps a descriptor of
 * the last folder and the leaf's name; open and unlink then work relative to that descriptor
 * without walking the folders again. MountHoldsVolume compares the statvfs size and, where needed,
 * the root's entries with the loaded list.
 */
#include "shared/wipe/mounted_file.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tw::wipe {

bool SafeComponent(const std::string& c) {
    // The length 3 keeps the NUL as a third character to search for; a plain literal would end at
    // it.
    return !c.empty() && c != "." && c != ".." && c.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

MountedFile::~MountedFile() {
    if (dir_ >= 0) ::close(dir_);
}

bool MountedFile::openFolder(const std::string& mountPoint, const std::vector<std::string>& folders, const std::string& leaf) {
    // The earlier folder is closed first, so after a failed call nothing is open and open and
    // unlink fail.
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    leaf_.clear();
    for (const std::string& p : folders)
        if (!SafeComponent(p)) return false;
    if (!SafeComponent(leaf)) return false;
    int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat root {};
    if (::fstat(fd, &root) != 0) {
        ::close(fd);
        return false;
    }
    for (const std::string& p : folders) {
        // Each step refuses a link; the parent is closed whether or not the child opened.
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
    leaf_ = leaf;
    return true;
}

int MountedFile::open(int flags) const {
    if (dir_ < 0) return -1;
    const int fd = ::openat(dir_, leaf_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {}, dir {};
    // Only a regular file on the folder's device is returned: a device node, a folder or a file of
    // another file system is closed and refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fstat(dir_, &dir) != 0 || st.st_dev != dir.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool MountedFile::unlink() const { return dir_ >= 0 && ::unlinkat(dir_, leaf_.c_str(), 0) == 0; }

bool MountHoldsVolume(const std::string& mountPoint, std::uint64_t volumeBytes,
                      const std::function<std::vector<RootEntry>()>& rootEntries, MountCheck check) {
    struct statvfs v {};
    if (mountPoint.empty() || ::statvfs(mountPoint.c_str(), &v) != 0) return false;
    const bool sized = v.f_blocks != 0;
    // A reported size must equal volumeBytes exactly; under SizeOrEntries a match ends the check
    // here.
    if (sized && static_cast<std::uint64_t>(v.f_blocks) * v.f_frsize != volumeBytes) return false;
    // Some FUSE drivers report no size (clusters smaller than their block): the root folder must
    // then show the volume's own entries, files with their sizes.
    if (sized && check == MountCheck::SizeOrEntries) return true;
    const int root = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    int listed = 0, found = 0;
    bool differs = false;
    // Names holding "/" are skipped and not counted; a listed entry missing from the folder is
    // counted but is no mismatch.
    for (const RootEntry& r : rootEntries ? rootEntries() : std::vector<RootEntry>{}) {
        if (r.name.find('/') != std::string::npos) continue;
        ++listed;
        struct stat st {};
        if (::fstatat(root, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++found;
        if (r.directory != S_ISDIR(st.st_mode) || (!r.directory && static_cast<std::uint64_t>(st.st_size) != r.size) ||
            (r.inode != 0 && static_cast<std::uint64_t>(st.st_ino) != r.inode))
            differs = true;
    }
    ::close(root);
    // More than half must be found and none may differ: 3 of 5 passes, 2 of 4 does not; an empty
    // list passes.
    return !differs && (listed == 0 || found * 2 > listed);
}

std::string MountMismatchText(const std::string& mountPoint, const std::string& driveText) {
    return "The file system mounted at " + mountPoint + " is not drive " + driveText + ".";
}

std::string MountedPurgeText(const std::string& driveText, const std::string& what, const std::string& their) {
    return what + " cannot be purged while drive " + driveText + " is mounted.\r\rClick OK to wipe the files without purging their " +
           their + ", or Cancel to stop.";
}

}  // namespace tw::wipe
