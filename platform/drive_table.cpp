#include "platform/drive_table.h"

#include "platform/device_grants.h"
#include "platform/partition_source.h"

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

// Whether the kernel lists partitions of the whole disk `name` (sysfs folders "<name>..." that
// hold a "partition" file).
bool hasKernelPartitions(const std::string& sys, const std::string& name) {
    if (!readSmallFile(sys + "/partition").empty()) return true;  // itself a partition
    bool found = false;
    if (DIR* d = ::opendir(sys.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, name.c_str(), name.size()) != 0 || name == e->d_name) continue;
            if (!readSmallFile(sys + "/" + e->d_name + "/partition").empty()) found = true;
        }
        ::closedir(d);
    }
    return found;
}

// The mount point of the first mount in `mountinfo` of one of the devices ("major:minor"), or of
// a FUSE file system that names one of `fuseSources` (real paths) as its source.
std::string mountPointOfDevices(const std::vector<std::string>& devs, const std::string& mountinfo,
                                const std::vector<std::string>& fuseSources) {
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
        if (!match && !source.empty() && source[0] == '/') {
            const std::string named = realPath(unescapeMountField(source));
            match = std::find(fuseSources.begin(), fuseSources.end(), named) != fuseSources.end();
        }
        if (match) return unescapeMountField(mp);
    }
    return {};
}

// Kernel block devices that are exactly the bytes [offset, offset + length) of `source`: the
// kernel's partitions of a whole-disk device, loop devices attached to an image at that offset,
// and partitions of loop devices attached to the whole image. Each as "major:minor", and its
// node in `nodes` ("/dev/loop3").
std::vector<std::string> devicesOfPartition(const std::string& source, std::uint64_t offset, std::uint64_t length,
                                            std::vector<std::string>* nodes) {
    std::vector<std::string> out;
    auto partitionsOf = [&](const std::string& sysDisk) {
        DIR* d = ::opendir(sysDisk.c_str());
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            const std::string sub = sysDisk + "/" + e->d_name;
            if (e->d_name[0] == '.' || readSmallFile(sub + "/partition").empty()) continue;
            // start and size are in 512-byte units whatever the sector size
            const std::string start = readSmallFile(sub + "/start"), size = readSmallFile(sub + "/size");
            if (start.empty() || size.empty()) continue;
            if (std::strtoull(start.c_str(), nullptr, 10) * 512 == offset &&
                std::strtoull(size.c_str(), nullptr, 10) * 512 == length) {
                out.push_back(readSmallFile(sub + "/dev"));
                nodes->push_back(std::string("/dev/") + e->d_name);
            }
        }
        ::closedir(d);
    };
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return out;
    if (S_ISBLK(st.st_mode)) {
        partitionsOf("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        return out;
    }
    const std::string target = realPath(source);
    DIR* d = ::opendir("/sys/block");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "loop", 4) != 0) continue;
        const std::string base = std::string("/sys/block/") + e->d_name;
        if (readSmallFile(base + "/loop/backing_file") != target) continue;
        const std::uint64_t loopOffset = std::strtoull(readSmallFile(base + "/loop/offset").c_str(), nullptr, 10);
        const std::uint64_t limit = std::strtoull(readSmallFile(base + "/loop/sizelimit").c_str(), nullptr, 10);
        if (loopOffset == offset && (limit == 0 || limit == length)) {
            out.push_back(readSmallFile(base + "/dev"));
            nodes->push_back(std::string("/dev/") + e->d_name);
        }
        if (loopOffset == 0) partitionsOf(base);
    }
    ::closedir(d);
    return out;
}

}  // namespace

std::string findPartitionMountPoint(const std::string& source, std::uint64_t offset, std::uint64_t length,
                                    const std::string& mountinfo) {
    std::vector<std::string> nodes;
    const auto devs = devicesOfPartition(source, offset, length, &nodes);
    return devs.empty() ? std::string() : mountPointOfDevices(devs, mountinfo, nodes);
}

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
    int fd = OpenForReading(path, O_NONBLOCK);
    if (fd < 0) return FsHint::Unknown;
    std::uint8_t b[512];
    ssize_t n = ::pread(fd, b, sizeof b, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof b)) return FsHint::Unknown;
    return ProbeBootSector(b);
}

SourceContents ExamineSource(const std::string& path) {
    SourceContents c;
    auto source = openVolumeSource(path, &c.error);
    if (!source) return c;
    c.fs = ProbeFileSystem(*source);
    c.table = ReadPartitionTable(*source, path);
    for (const auto& p : c.table.partitions) c.partitionFs.push_back(ProbeFileSystem(*source, p.offset));
    return c;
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
    return mountPointOfDevices(devs, mountinfo, {real});
}

namespace {

// Gives drive letters to sources. A table that grows later (an image opened from the window) is
// seeded with its drives, so that nothing it holds moves to another letter.
class TableBuilder {
public:
    TableBuilder(std::vector<DriveEntry>& drives, std::vector<std::string>& problems, FsHint partitionsFor,
                 const std::vector<std::pair<std::string, unsigned>>& chosenPartitions)
        : drives_(drives), problems_(problems), partitionsFor_(partitionsFor), chosenPartitions_(chosenPartitions) {
        for (const DriveEntry& e : drives_) {
            if (e.letter >= 'A' && e.letter <= 'Z') taken_[e.letter - 'A'] = true;
            known_.push_back(keyOf(e.path, e.partition));
        }
    }

    char nextFree() const {
        for (int i = 2; i < 26; ++i)
            if (!taken_[i]) return static_cast<char>('A' + i);
        return 0;
    }
    bool taken(char letter) const { return taken_[letter - 'A']; }

    // Gives `letter` (0: the next free one) to the source, or to one of its partitions. True when
    // the drive is in the table, now or already.
    bool add(char letter, const std::string& path, DriveType type, FsHint fs, const PartitionEntry* part) {
        const std::string key = keyOf(path, part ? part->number : 0);
        if (std::find(known_.begin(), known_.end(), key) != known_.end()) return true;
        if (!letter) letter = nextFree();
        if (!letter) return false;
        DriveEntry e;
        e.letter = letter;
        e.path = path;
        e.type = type;
        e.fs = fs;
        e.label = baseName(path);
        if (part) {
            e.label += ", partition " + std::to_string(part->number);
            e.partition = part->number;
            e.offset = part->offset;
            e.length = part->length;
            e.partitionType = part->type;
        }
        taken_[letter - 'A'] = true;
        known_.push_back(key);
        drives_.push_back(std::move(e));
        return true;
    }

    // A whole disk gives a drive to each partition that holds a volume of the module (the first
    // one takes `letter`); a disk without such a partition stays one drive when `keepDisk`, so
    // that loading it says what it holds.
    void addDisk(char letter, const std::string& path, DriveType type, const SourceContents& c, bool keepDisk) {
        problems_.insert(problems_.end(), c.table.problems.begin(), c.table.problems.end());
        const unsigned chosen = chosenPartition(path);
        bool any = false;
        for (std::size_t i = 0; i < c.table.partitions.size(); ++i) {
            const PartitionEntry& p = c.table.partitions[i];
            if (chosen ? p.number != chosen : !wanted(c.partitionFs[i])) continue;
            if (add(any ? 0 : letter, path, type, c.partitionFs[i], &p)) any = true;
        }
        if (!any && keepDisk && !chosen) add(letter, path, type, c.fs, nullptr);
    }

    void addSource(char letter, const std::string& path, DriveType type) {
        const SourceContents c = ExamineSource(path);
        if (c.isDisk())
            addDisk(letter, path, type, c, true);
        else
            add(letter, path, type, c.error.empty() ? c.fs : probeFileSystem(path), nullptr);
    }

private:
    static std::string keyOf(const std::string& path, unsigned partition) {
        std::string key = realPath(path);  // real paths already given a letter ("#N" for partition N)
        if (partition) key += "#" + std::to_string(partition);
        return key;
    }
    bool wanted(FsHint fs) const {
        return fs != FsHint::Unknown && (partitionsFor_ == FsHint::Unknown || fs == partitionsFor_);
    }
    unsigned chosenPartition(const std::string& path) const {
        for (const auto& [p, n] : chosenPartitions_)
            if (realPath(p) == realPath(path)) return n;
        return 0;
    }

    std::vector<DriveEntry>& drives_;
    std::vector<std::string>& problems_;
    FsHint partitionsFor_;
    const std::vector<std::pair<std::string, unsigned>>& chosenPartitions_;
    bool taken_[26] = {};
    std::vector<std::string> known_;
};

void SortByLetter(std::vector<DriveEntry>& drives) {
    std::sort(drives.begin(), drives.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
}

}  // namespace

char DriveTable::addOpenedSource(const std::string& path, FsHint partitionsFor) {
    if (char known = letterOf(path)) return known;
    const std::vector<std::pair<std::string, unsigned>> noChoice;
    TableBuilder b(drives_, problems_, partitionsFor, noChoice);
    if (!b.nextFree()) return 0;
    b.addSource(0, path, DriveType::Fixed);
    SortByLetter(drives_);
    return letterOf(path);
}

DriveTable DriveTable::build(const DriveTableInput& in) {
    DriveTable t;
    TableBuilder b(t.drives_, t.problems_, in.partitionsFor, in.chosenPartitions);
    for (const auto& [letter, path] : in.explicitDrives)
        if (!b.taken(letter)) b.addSource(letter, path, DriveType::Fixed);
    for (const auto& path : in.commandLineSources)
        if (char l = b.nextFree()) b.addSource(l, path, DriveType::Fixed);
    for (const auto& [letter, path] : in.configuredDrives)
        if (letter >= 'A' && letter <= 'Z' && !b.taken(letter)) b.addSource(letter, path, DriveType::Fixed);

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
            // A partition has no "removable" file of its own: its disk (the parent folder) has.
            std::string rem = readSmallFile(sys + "/removable");
            if (rem.empty()) rem = readSmallFile(sys + "/../removable");
            const DriveType type = rem == "1" ? DriveType::Removable : DriveType::Fixed;
            const FsHint fs = probeFileSystem(dev);
            if (fs != FsHint::Unknown) {
                if (!b.add(0, dev, type, fs, nullptr)) break;
            } else if (!hasKernelPartitions(sys, n)) {
                // A whole disk whose partitions the kernel did not read (a loop device attached
                // without partition scanning): its table is read here. Disks with kernel
                // partitions are left to those, which are listed themselves.
                const SourceContents c = ExamineSource(dev);
                if (c.isDisk()) b.addDisk(0, dev, type, c, false);
            }
        }
    }
    SortByLetter(t.drives_);
    for (const auto& [letter, mp] : in.explicitMounts)
        for (auto& e : t.drives_)
            if (e.letter == letter) e.mountPoint = mp;
    return t;
}

std::string SourceText(const DriveEntry& drive) {
    return drive.partition ? drive.path + ", partition " + std::to_string(drive.partition) : drive.path;
}

void DriveTable::setMountPoint(char letter, const std::string& folder) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (DriveEntry& e : drives_)
        if (e.letter == c) e.mountPoint = folder;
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
    if (e->partition) return OpenPartition(e->path, e->partition, e->offset, e->length, error);
    return openVolumeSource(e->path, error);
}

std::string DriveTable::mountPointOf(char letter) const {
    const DriveEntry* e = find(letter);
    if (!e) return {};
    if (!e->mountPoint.empty()) return e->mountPoint;
    if (e->partition) return findPartitionMountPoint(e->path, e->offset, e->length);
    return findMountPoint(e->path);
}

}  // namespace tw::platform
