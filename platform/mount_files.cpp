#include "platform/mount_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {

bool VolumePathComponents(const std::string& volumePath, std::vector<std::string>* components) {
    std::string p = volumePath;
    if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
    components->clear();
    std::size_t start = 0;
    if (!p.empty() && p[0] == '\\') start = 1;
    while (start <= p.size()) {
        const std::size_t end = std::min(p.find('\\', start), p.size());
        std::string part = p.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
            part.find('\0') != std::string::npos)
            return false;
        components->push_back(std::move(part));
        start = end + 1;
    }
    return !components->empty();
}

std::string PathBelowMountPoint(const std::string& mountPoint, const std::string& volumePath) {
    std::vector<std::string> parts;
    if (mountPoint.empty() || !VolumePathComponents(volumePath, &parts)) return {};
    std::string out = mountPoint;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    for (const std::string& part : parts) {
        if (out != "/") out += '/';
        out += part;
    }
    return out;
}

int OpenBelowMountPoint(const std::string& mountPoint, const std::string& volumePath, std::string* error) {
    std::vector<std::string> parts;
    if (mountPoint.empty() || !VolumePathComponents(volumePath, &parts)) {
        if (error) *error = std::strerror(ENOENT);
        return -1;
    }
    int dir = ::open(mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(dir);
        dir = next;
        errno = e;
    }
    if (dir < 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    const int fd = ::openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int e = errno;
    ::close(dir);
    if (fd < 0) {
        if (error) *error = std::strerror(e);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = std::strerror(EISDIR);
        return -1;
    }
    // Reads block again like any other file from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace tw::platform
