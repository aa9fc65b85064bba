#include "platform/drive_table.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tw::platform {

namespace {

std::string realPath(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

std::string readSmallFile(const std::string& p) {
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    return s;
}

std::string baseName(const std::string& p) {
    auto pos = p.find_last_of('/');
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && s.size() - i > 3 && std::isdigit(static_cast<unsigned char>(s[i + 1])) && std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool isPowerOfTwo(unsigned v) { return v && !(v & (v - 1)); }

// Loop devices backed by `image`, as "major:minor".
std::vector<std::string> loopDevicesOf(const std::string& image) {
    std::vector<std::string> out;
    std::string target = realPath(image);
    DIR* d = ::opendir("/sys/block");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "loop", 4) != 0) continue;
        std::string base = std::string("/sys/block/") + e->d_name;
        std::string backing = readSmallFile(base + "/loop/backing_file");
        if (!backing.empty() && backing == target) out.push_back(readSmallFile(base + "/dev"));
    }
    ::closedir(d);
    return out;
}

}  // namespace

bool parseLetterAssignment(const std::string& text, char* letter, std::string* path) {
    if (text.size() < 3) return false;
    std::size_t eq = text.find('=');
    std::string l = text.substr(0, eq);
    if (eq == std::string::npos || l.empty()) return false;
    if (l.size() == 2 && l[1] == ':') l.pop_back();
    if (l.size() != 1) return false;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(l[0])));
    if (c < 'A' || c > 'Z') return false;
    std::string p = text.substr(eq + 1);
    if (p.empty()) return false;
    *letter = c;
    *path = p;
    return true;
}

FsHint probeFileSystem(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FsHint::Unknown;
    std::uint8_t b[512];
    ssize_t n = ::pread(fd, b, sizeof b, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof b)) return FsHint::Unknown;
    if (std::memcmp(b + 3, "NTFS    ", 8) == 0) return FsHint::Ntfs;
    unsigned bps = b[11] | (b[12] << 8);
    unsigned spc = b[13];
    unsigned reserved = b[14] | (b[15] << 8);
    unsigned fats = b[16];
    bool jump = b[0] == 0xEB || b[0] == 0xE9;
    if (jump && isPowerOfTwo(bps) && bps >= 512 && bps <= 4096 && isPowerOfTwo(spc) && reserved >= 1 &&
        fats >= 1 && fats <= 4)
        return FsHint::Fat;
    return FsHint::Unknown;
}

std::string findMountPoint(const std::string& sourcePath, const std::string& mountinfo) {
    struct stat st {};
    std::vector<std::string> devs;
    std::string real = realPath(sourcePath);
    if (::stat(sourcePath.c_str(), &st) == 0) {
        if (S_ISBLK(st.st_mode))
            devs.push_back(std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        else if (S_ISREG(st.st_mode))
            devs = loopDevicesOf(sourcePath);
    }
    std::ifstream f(mountinfo);
    std::string line;
    while (std::getline(f, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream ls(line);
        std::string id, parent, devno, root, mp;
        if (!(ls >> id >> parent >> devno >> root >> mp)) continue;
        std::string tok, source;
        while (ls >> tok && tok != "-") {}
        std::string fstype;
        ls >> fstype >> source;
        bool match = std::find(devs.begin(), devs.end(), devno) != devs.end();
        // FUSE file systems (ntfs-3g, fusefat) mounted straight from an image name it as their source.
        if (!match && !source.empty() && source[0] == '/' && realPath(unescapeMountField(source)) == real)
            match = true;
        if (match) return unescapeMountField(mp);
    }
    return {};
}

DriveTable DriveTable::build(const DriveTableInput& in) {
    DriveTable t;
    bool taken[26] = {};
    std::vector<std::string> known;  // real paths already given a letter

    auto add = [&](char letter, const std::string& path, DriveType type) {
        std::string real = realPath(path);
        if (std::find(known.begin(), known.end(), real) != known.end()) return;
        DriveEntry e;
        e.letter = letter;
        e.path = path;
        e.type = type;
        e.fs = probeFileSystem(path);
        e.label = baseName(path);
        taken[letter - 'A'] = true;
        known.push_back(real);
        t.drives_.push_back(std::move(e));
    };
    auto nextFree = [&]() -> char {
        for (int i = 2; i < 26; ++i)
            if (!taken[i]) return static_cast<char>('A' + i);
        return 0;
    };

    for (const auto& [letter, path] : in.explicitDrives)
        if (!taken[letter - 'A']) add(letter, path, DriveType::Fixed);
    for (const auto& path : in.commandLineSources)
        if (char l = nextFree()) add(l, path, DriveType::Fixed);
    for (const auto& [letter, path] : in.configuredDrives)
        if (letter >= 'A' && letter <= 'Z' && !taken[letter - 'A']) add(letter, path, DriveType::Fixed);

    if (in.scanBlockDevices) {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(in.sysClassBlock.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == ".." || n.rfind("ram", 0) == 0 || n.rfind("zram", 0) == 0) continue;
                names.push_back(n);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            std::string sys = in.sysClassBlock + "/" + n;
            // An unattached loop device has size 0.
            if (readSmallFile(sys + "/size") == "0") continue;
            std::string dev = in.devDir + "/" + n;
            if (probeFileSystem(dev) == FsHint::Unknown) continue;
            // A partition has no "removable" file of its own: its disk (the parent folder) has.
            std::string rem = readSmallFile(sys + "/removable");
            if (rem.empty()) rem = readSmallFile(sys + "/../removable");
            char l = nextFree();
            if (!l) break;
            add(l, dev, rem == "1" ? DriveType::Removable : DriveType::Fixed);
        }
    }
    std::sort(t.drives_.begin(), t.drives_.end(),
              [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    for (const auto& [letter, mp] : in.explicitMounts)
        for (auto& e : t.drives_)
            if (e.letter == letter) e.mountPoint = mp;
    return t;
}

const DriveEntry* DriveTable::find(char letter) const {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& e : drives_)
        if (e.letter == c) return &e;
    return nullptr;
}

char DriveTable::letterOf(const std::string& path) const {
    std::string real = realPath(path);
    for (const auto& e : drives_)
        if (realPath(e.path) == real) return e.letter;
    return 0;
}

std::unique_ptr<VolumeSource> DriveTable::open(char letter, std::string* error) const {
    const DriveEntry* e = find(letter);
    if (!e) {
        if (error) *error = std::string("no drive ") + letter + ":";
        return nullptr;
    }
    return openVolumeSource(e->path, error);
}

std::string DriveTable::mountPointOf(char letter) const {
    const DriveEntry* e = find(letter);
    if (!e) return {};
    if (!e->mountPoint.empty()) return e->mountPoint;
    return findMountPoint(e->path);
}

}  // namespace tw::platform
