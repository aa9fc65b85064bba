#include "platform/volume_users.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace tw::platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISBLK(a.st_mode)) return S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev;
    return S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool StatPath(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && s.size() - i > 3 && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool MountedSource(const struct stat& st, std::string* detail) {
    std::ifstream f("/proc/self/mountinfo");
    const std::string devno = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::string line;
    while (std::getline(f, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream ls(line);
        std::string id, parent, dev, root, mp, tok, fstype, source;
        if (!(ls >> id >> parent >> dev >> root >> mp)) continue;
        while (ls >> tok && tok != "-") {}
        ls >> fstype >> source;
        bool match = S_ISBLK(st.st_mode) && dev == devno;
        struct stat s {};
        if (!match && !source.empty() && source[0] == '/' && StatPath(Unescape(source), &s)) match = SameFile(st, s);
        if (match) {
            if (detail) *detail = Unescape(mp);
            return true;
        }
    }
    return false;
}

bool BackedLoopDevice(const struct stat& st, std::string* detail) {
    DIR* d = ::opendir("/sys/block");
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "loop", 4) != 0) continue;
        std::ifstream f(std::string("/sys/block/") + e->d_name + "/loop/backing_file");
        std::string backing;
        if (!std::getline(f, backing) || backing.empty()) continue;
        struct stat s {};
        if (StatPath(backing, &s) && SameFile(st, s)) {
            if (detail) *detail = std::string("/dev/") + e->d_name;
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Mount id -> "major:minor" of this mount namespace, from mountinfo.
std::map<std::string, std::string> MountDevices() {
    std::map<std::string, std::string> out;
    std::ifstream f("/proc/self/mountinfo");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        std::string id, parent, dev;
        if (ls >> id >> parent >> dev) out[id] = dev;
    }
    return out;
}

std::string ReadLink(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The "mnt_id" and "ino" fields of an fdinfo file (empty when the kernel gives no inode).
void FdInfo(const std::string& path, std::string* mountId, std::string* ino) {
    std::ifstream f(path);
    std::string key, value;
    while (f >> key >> value) {
        if (key == "mnt_id:") *mountId = value;
        else if (key == "ino:") *ino = value;
    }
}

// Whether descriptor `fd` of process `pid` refers to the volume. Nothing here touches a file on
// another file system: a stat through a FUSE mount whose daemon hangs would hang this check, so
// image descriptors are compared by the inode and mount the kernel reports in fdinfo.
bool DescriptorIsVolume(const struct stat& st, const std::string& pid, const std::string& fd,
                        const std::map<std::string, std::string>& mounts, const std::string& realVolume) {
    const std::string link = "/proc/" + pid + "/fd/" + fd;
    const std::string target = ReadLink(link);
    if (target.empty() || target[0] != '/') return false;  // sockets, pipes, anonymous inodes
    struct stat s {};
    if (S_ISBLK(st.st_mode)) return target.rfind("/dev/", 0) == 0 && StatPath(target, &s) && SameFile(st, s);
    std::string mountId, ino;
    FdInfo("/proc/" + pid + "/fdinfo/" + fd, &mountId, &ino);
    if (ino.empty()) return StatPath(link, &s) && SameFile(st, s);  // kernels before 5.14
    if (ino != std::to_string(st.st_ino)) return false;
    const auto m = mounts.find(mountId);
    const std::string devno = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // Some file systems (btrfs subvolumes) report another device in mountinfo than in stat.
    return (m != mounts.end() && m->second == devno) || target == realVolume;
}

bool OpenInOtherProcess(const struct stat& st, const std::string& realVolume, std::string* detail) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    const std::string self = std::to_string(::getpid());
    const auto mounts = MountDevices();
    bool found = false;
    while (!found) {
        dirent* p = ::readdir(proc);
        if (!p) break;
        if (!std::isdigit(static_cast<unsigned char>(p->d_name[0])) || self == p->d_name) continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;  // gone, or another user's process we may not look into
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            if (DescriptorIsVolume(st, p->d_name, f->d_name, mounts, realVolume)) {
                if (detail) *detail = std::string("process ") + p->d_name;
                found = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

// The kernel's partitions of a whole-disk block device, each as the stat of its device node.
std::vector<struct stat> KernelPartitions(const struct stat& disk) {
    std::vector<struct stat> out;
    const std::string sys = "/sys/dev/block/" + std::to_string(major(disk.st_rdev)) + ":" + std::to_string(minor(disk.st_rdev));
    DIR* d = ::opendir(sys.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string sub = sys + "/" + e->d_name;
        if (::access((sub + "/partition").c_str(), F_OK) != 0) continue;
        std::ifstream f(sub + "/dev");
        unsigned maj = 0, min = 0;
        char colon = 0;
        if (!(f >> maj >> colon >> min) || colon != ':') continue;
        struct stat p {};
        p.st_mode = S_IFBLK;
        p.st_rdev = makedev(maj, min);
        out.push_back(p);
    }
    ::closedir(d);
    return out;
}

}  // namespace

VolumeUse FindVolumeUser(const struct stat& st, const std::string& path, std::string* detail) {
    char real[PATH_MAX];
    const std::string realVolume = ::realpath(path.c_str(), real) ? std::string(real) : path;
    if (MountedSource(st, detail)) return VolumeUse::Mounted;
    if (BackedLoopDevice(st, detail)) return VolumeUse::LoopDevice;
    if (OpenInOtherProcess(st, realVolume, detail)) return VolumeUse::OpenElsewhere;
    // A whole disk is in use while one of its partitions is: a FUSE mount of a partition, or a
    // process that holds one open, is no claim that the kernel's exclusive open refuses.
    if (S_ISBLK(st.st_mode)) {
        for (const struct stat& part : KernelPartitions(st)) {
            if (MountedSource(part, detail)) return VolumeUse::Mounted;
            if (OpenInOtherProcess(part, realVolume, detail)) return VolumeUse::OpenElsewhere;
        }
    }
    return VolumeUse::None;
}

}  // namespace tw::platform
