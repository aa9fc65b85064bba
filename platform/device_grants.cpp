/*
 * Keeps read-only descriptors opened elsewhere for paths this process may not open itself, keyed
 * by the node a path names rather than by its text. GrantDevice checks a descriptor and takes it
 * over; OpenGrantedDevice and OpenForReading hand out duplicates; ForgetGrantedDevices closes the
 * kept ones. One mutex guards the list for all of them.
 */
#include "platform/device_grants.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tw::platform {
namespace {

// What a path names: a device by its number, a file by its file system and inode.
struct Identity {
    // The flag keeps a block device from matching a file with equal numbers. Matching by node
    // means any path or link naming the same device finds its grant.
    bool device = false;
    dev_t a = 0;
    ino_t b = 0;
    bool operator==(const Identity&) const = default;
};

bool IdentityOf(const struct stat& st, Identity* id) {
    if (S_ISBLK(st.st_mode)) *id = {true, st.st_rdev, 0};
    else if (S_ISREG(st.st_mode)) *id = {false, st.st_dev, st.st_ino};
    else return false;
    return true;
}

struct Grant {
    Identity id;
    int fd;
    WriteOpener openForWriting;
};

std::mutex gMutex;
std::vector<Grant> gGrants;

// The grant of what `path` names, or null; gMutex held.
const Grant* Find(const std::string& path) {
    struct stat st {};
    Identity id;
    if (::stat(path.c_str(), &st) != 0 || !IdentityOf(st, &id)) return nullptr;
    for (const Grant& g : gGrants)
        if (g.id == id) return &g;
    return nullptr;
}

}  // namespace

bool GrantDevice(const std::string& path, int fd, WriteOpener openForWriting, std::string* why) {
    // Every refusal closes fd, since the caller hands it over whatever the outcome.
    auto refuse = [&](const std::string& text) {
        if (fd >= 0) ::close(fd);
        if (why) *why = text;
        return false;
    };
    struct stat byFd {}, byPath {};
    Identity id, named;
    if (fd < 0 || ::fstat(fd, &byFd) != 0 || !IdentityOf(byFd, &id)) return refuse(path + ": not a device or an image file.");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return refuse(path + ": not open for reading.");
    // The path must name the same node as the descriptor now, so a descriptor is never filed under
    // another device's path.
    if (::stat(path.c_str(), &byPath) != 0 || !IdentityOf(byPath, &named) || !(named == id))
        return refuse(path + ": the descriptor handed over is of another device.");
    std::lock_guard<std::mutex> lock(gMutex);
    // A node granted before keeps its entry: its old descriptor is closed, and the new descriptor
    // and opener take its place.
    for (Grant& g : gGrants)
        if (g.id == id) {
            ::close(g.fd);
            g.fd = fd;
            g.openForWriting = std::move(openForWriting);
            return true;
        }
    gGrants.push_back({id, fd, std::move(openForWriting)});
    return true;
}

int OpenGrantedDevice(const std::string& path, WriteOpener* openForWriting) {
    std::lock_guard<std::mutex> lock(gMutex);
    const Grant* g = Find(path);
    if (!g) return -1;
    // A close-on-exec duplicate, so the kept descriptor stays open whatever the caller does with
    // this one.
    const int fd = ::fcntl(g->fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && openForWriting) *openForWriting = g->openForWriting;
    return fd;
}

bool IsGrantedDevice(const std::string& path) {
    std::lock_guard<std::mutex> lock(gMutex);
    return Find(path) != nullptr;
}

int OpenForReading(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd >= 0) return fd;
    const int error = errno;
    // Only a refusal of permission falls back on a grant; a missing path or any other error gives
    // -1 at once.
    if (error != EACCES && error != EPERM) return -1;
    const int granted = OpenGrantedDevice(path);
    // The grant lookup may change errno, so the path's own error is put back.
    errno = error;
    return granted;
}

void ForgetGrantedDevices() {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const Grant& g : gGrants) ::close(g.fd);
    gGrants.clear();
}

}  // namespace tw::platform
