// The oracles of the writing commands' tests, all independent of this program's own reading:
// fsck.fat's findings, every live file's bytes through The Sleuth Kit (fls, icat), the deleted
// entries fls lists, and byte searches of the whole image. Plus a loaded copy of a volume with the
// context the commands run in, a fixed wipe stream, and an optional fault-injecting source.
#pragma once

#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/wipe_common.h"
#include "fat/app/tests/test_support.h"
#include "platform/volume_source.h"
#include "platform/volume_users.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tw::fat::test {

inline std::string RealImage(const std::string& name) { return std::string(TW_FAT_REAL_IMAGES) + "/" + name; }

// A sparse copy of an image in `dir`.
inline std::string CopyImage(const std::string& from, const TempDir& dir, const std::string& name) {
    const std::string to = dir.path() + "/" + name;
    int status = -1;
    RunCommand("cp --sparse=always " + Quote(from) + " " + Quote(to), &status);
    EXPECT_EQ(status, 0) << from;
    return to;
}

inline bool HaveTool(const std::string& tool) {
    int status = -1;
    RunCommand("command -v " + tool + " >/dev/null 2>&1", &status);
    if (status != 0) ADD_FAILURE() << tool << " is missing: install it (scripts/setup.sh lists the packages the tests need)";
    return status == 0;
}

#ifdef TW_FAT_CLI
// tarnwick-fat run as a script runs it: its exit status, standard output and standard error.
struct CliRun {
    int status = -1;
    std::string out, err;
};

inline CliRun Cli(const std::vector<std::string>& args, const TempDir& dir) {
    std::string cmd = Quote(TW_FAT_CLI);
    for (const auto& a : args) cmd += " " + Quote(a);
    const std::string errFile = dir.path() + "/stderr.txt";
    CliRun r;
    r.out = RunCommand(cmd + " 2>" + Quote(errFile), &r.status);
    r.err = ReadFile(errFile);
    return r;
}
#endif

// What fsck.fat -n finds wrong, line by line (its version line and closing count left out).
inline std::vector<std::string> FsckProblems(const std::string& image) {
    if (!HaveTool("fsck.fat")) return {"fsck.fat missing"};
    std::istringstream lines(RunCommand("fsck.fat -n " + Quote(image) + " 2>&1"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("fsck.fat ", 0) == 0 || line.find(image + ": ") == 0 || line.empty()) continue;
        out.push_back(line);
    }
    return out;
}

// Every live regular file, by path, with its bytes as The Sleuth Kit reads them.
inline std::map<std::string, std::string> LiveFiles(const std::string& image) {
    std::map<std::string, std::string> out;
    if (!HaveTool("fls")) return out;
    const std::string icat = Icat();
    std::istringstream lines(RunCommand("fls -r -p -u -F " + Quote(image)));
    for (std::string line; std::getline(lines, line);) {
        // "r/r 1234:\tpath"
        const auto colon = line.find(":\t");
        if (line.rfind("r/r ", 0) != 0 || colon == std::string::npos) continue;
        const std::string inode = line.substr(4, colon - 4);
        out[line.substr(colon + 2)] = RunCommand(icat + " " + Quote(image) + " " + inode);
    }
    return out;
}

// The paths fls lists as deleted.
inline std::string DeletedListing(const std::string& image) { return RunCommand("fls -r -p -d " + Quote(image)); }

// How often `needle` occurs anywhere in the image.
inline std::size_t Occurrences(const std::string& image, const std::string& needle) {
    std::ifstream f(image, std::ios::binary);
    std::vector<char> buf(8 << 20);
    std::size_t count = 0;
    std::string carry;
    while (f) {
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const std::size_t n = static_cast<std::size_t>(f.gcount());
        if (n == 0) break;
        std::string chunk = carry + std::string(buf.data(), n);
        for (std::size_t at = chunk.find(needle); at != std::string::npos; at = chunk.find(needle, at + 1)) ++count;
        // The tail carried into the next chunk is shorter than the needle: no hit is counted twice.
        carry = chunk.size() >= needle.size() ? chunk.substr(chunk.size() - needle.size() + 1) : chunk;
    }
    return count;
}

// Byte ranges of an image: (offset, length), sorted, not overlapping.
using Extents = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Reads two images side by side: outside `extents` they must be equal; inside, `after` must hold
// `fill` when given. Returns how many differences it found (and reports the first few).
inline std::size_t CompareOutsideExtents(const std::string& before, const std::string& after, const Extents& extents,
                                         std::optional<char> fill) {
    std::ifstream a(before, std::ios::binary), b(after, std::ios::binary);
    std::vector<char> x(4 << 20), y(4 << 20);
    std::uint64_t at = 0;
    std::size_t e = 0, differences = 0;
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        const std::size_t n = static_cast<std::size_t>(a.gcount());
        if (n != static_cast<std::size_t>(b.gcount())) {
            ADD_FAILURE() << "the images differ in size";
            return differences + 1;
        }
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t o = at + i;
            while (e < extents.size() && o >= extents[e].first + extents[e].second) ++e;
            const bool inside = e < extents.size() && o >= extents[e].first;
            const bool ok = inside ? (!fill || y[i] == *fill) : x[i] == y[i];
            if (!ok && differences++ < 5) ADD_FAILURE() << "unexpected byte at offset " << o << (inside ? " (in a wiped range)" : "");
        }
        at += n;
    }
    return differences;
}

inline std::string Utf16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The snapshot of everything a wipe must not change, and its comparison afterwards.
struct Snapshot {
    explicit Snapshot(const std::string& img) : image(img), problems(FsckProblems(img)), files(LiveFiles(img)) {}
    // No new finding of fsck, and every live file but the targets as it was.
    void expectKeptExcept(const std::vector<std::string>& targets) const {
        EXPECT_EQ(FsckProblems(image), problems);
        const auto now = LiveFiles(image);
        for (const auto& [path, bytes] : files) {
            if (std::find(targets.begin(), targets.end(), path) != targets.end()) {
                EXPECT_EQ(now.count(path), 0u) << path << " is still there";
                continue;
            }
            auto it = now.find(path);
            if (it == now.end()) {
                ADD_FAILURE() << path << " is gone";
                continue;
            }
            EXPECT_TRUE(it->second == bytes) << path << " changed";
        }
    }
    std::string image;
    std::vector<std::string> problems;
    std::map<std::string, std::string> files;
};

// A copy of a volume loaded as drive C: with the context of the writing commands. `faults` wraps
// the volume source when asked for.
struct WipeRig {
    WipeRig(const std::string& imagePath, bool injectFaults = false) : image(imagePath) {
        platform::DriveTableInput in;
        in.commandLineSources.push_back(image);
        in.scanBlockDevices = false;
        table = platform::DriveTable::build(in);
        volume = std::make_unique<FatVolume>([this, injectFaults](char l) -> std::unique_ptr<platform::VolumeSource> {
            auto src = table.open(l);
            if (!src || !injectFaults) return src;
            auto f = std::make_unique<platform::FaultInjectingSource>(std::move(src));
            faults = f.get();
            return f;
        });
        const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        stream.Key(key);
        ui::ScriptedUiPort loader;
        EXPECT_EQ(LoadDriveCommand(*volume, loader, {}, "C:").outcome, LoadOutcome::Loaded) << image;
        settings.DisableClusterWipeTip = settings.DisableFreeSpaceWipeTip = true;
    }
    WipeContext context() {
        WipeContext c{*volume, port, settings, stream, mountPoint, report, {}, {}, {}};
        c.unselect = [this](std::int32_t r) { unselected.push_back(r); };
        c.recordsChanged = [this] { ++repaints; };
        return c;
    }
    std::int32_t rec(const std::string& full) {
        const TFileInfo* r = FindRecord(volume->Files(), full);
        EXPECT_NE(r, nullptr) << full;
        return r ? r->Index : -1;
    }
    const TFileInfo& record(std::int32_t i) { return volume->Files()[static_cast<std::size_t>(i)]; }
    std::string lastMessage() const { return port.texts().empty() ? std::string() : port.texts().back(); }
    bool shownText(const std::string& text) const {
        for (const auto& t : port.texts())
            if (t == text) return true;
        return false;
    }

    std::string image;
    platform::DriveTable table;
    std::unique_ptr<FatVolume> volume;
    platform::FaultInjectingSource* faults = nullptr;
    ui::ScriptedUiPort port;
    shared::FatSettings settings;
    wipe::WipeStream stream;
    std::string mountPoint;
    ops::Report report;
    std::vector<std::int32_t> unselected;
    int repaints = 0;
};

// Answers the "File Wipe" dialog; `panel` receives its panel text.
inline void AnswerFileWipe(ui::ScriptedUiPort& port, int method, bool verify, bool purge, bool readOnly = false,
                           std::string* panel = nullptr) {
    port.answerDialog(wipe::kFileWipeDialog, [=](ui::DialogData& d) {
        auto& f = static_cast<wipe::FileWipeData&>(d);
        if (panel) *panel = f.panel;
        f.method = method;
        f.verify = verify;
        f.purge = purge;
        f.wipeReadOnly = readOnly;
        return true;
    });
}

// Answers the "Unused Cluster Wipe" dialog: the range (-1: the drive's first or last cluster),
// the method and the verify pass; `unused` receives the dialog's count.
inline void AnswerClusterWipe(ui::ScriptedUiPort& port, int method, bool verify, std::int64_t first = -1, std::int64_t last = -1,
                       std::int64_t* unused = nullptr) {
    port.answerDialog(kClusterWipeDialog, [=](ui::DialogData& d) {
        auto& c = static_cast<ClusterWipeData&>(d);
        c.first = first < 0 ? 0 : first;
        c.last = last < 0 ? c.clusterLimit - 1 : last;
        c.unused = c.countUnused(c.first, c.last);
        if (unused) *unused = c.unused;
        c.method = method;
        c.verify = verify;
        return true;
    });
}

// Where the slack of a record's last cluster lies in the image, and how long it is.
inline std::pair<std::uint64_t, std::size_t> SlackPlace(const FatVolume& v, const TFileInfo& r) {
    const FatGeometry& g = v.Geometry();
    const auto chain = v.WalkChain(r.FirstCluster);
    const std::uint64_t at = static_cast<std::uint64_t>(v.ClusterToSector(chain.at(r.Size / g.BytesPerCluster))) * g.BytesPerSector +
                             r.Size % g.BytesPerCluster;
    return {at, g.BytesPerCluster - r.Size % g.BytesPerCluster};
}

// `length` bytes of a file from `offset`.
inline std::string ReadAt(const std::string& path, std::uint64_t offset, std::size_t length) {
    std::ifstream f(path, std::ios::binary);
    std::string out(length, '\0');
    f.seekg(static_cast<std::streamoff>(offset));
    f.read(out.data(), static_cast<std::streamsize>(length));
    return out;
}

// An image mounted with fusefat for the life of the object (unmounted first when it ends).
class FusefatMount {
public:
    FusefatMount(const std::string& image, const std::string& dir) : image_(image), point_(dir + "/mnt") {
        if (::getuid() != 0) {
            ADD_FAILURE() << "mounting with fusefat needs root";
            return;
        }
        if (!HaveTool("fusefat")) return;
        std::filesystem::create_directories(point_);
        int status = -1;
        RunCommand("fusefat -o rw+ " + Quote(image) + " " + Quote(point_) + " >/dev/null 2>&1", &status);
        for (int i = 0; i < 50 && !mounted(); ++i) ::usleep(100000);
        ok_ = mounted();
        EXPECT_TRUE(ok_) << "fusefat did not mount " << image;
    }
    ~FusefatMount() { unmount(); }
    bool ok() const { return ok_; }
    const std::string& point() const { return point_; }
    bool mounted() const {
        int status = -1;
        RunCommand("mountpoint -q " + Quote(point_), &status);
        return status == 0;
    }
    void unmount() {
        if (!ok_) return;
        for (int i = 0; i < 50 && mounted(); ++i) {
            RunCommand("fusermount -u " + Quote(point_) + " >/dev/null 2>&1 || umount " + Quote(point_) + " >/dev/null 2>&1");
            if (mounted()) ::usleep(100000);
        }
        // The daemon writes its last bytes as it exits: wait until no other process holds the image.
        struct stat st {};
        for (int i = 0; i < 100 && ::stat(image_.c_str(), &st) == 0 &&
                        platform::FindVolumeUser(st, image_) != platform::VolumeUse::None;
             ++i)
            ::usleep(100000);
        ok_ = false;
    }

private:
    std::string image_;
    std::string point_;
    bool ok_ = false;
};

// A file wipe of `full` given the mount point of another volume: refused before anything is
// written, and the mounted volume's file `leaf` is still there.
inline void ExpectWipeRefusedThrough(WipeRig& rig, const FusefatMount& mount, const std::string& full, const std::string& leaf) {
    rig.mountPoint = mount.point();
    AnswerFileWipe(rig.port, wipe::kSimple, false, false);
    WipeContext ctx = rig.context();
    EXPECT_FALSE(WipeFileData(ctx, {rig.rec(full)}).ran);
    EXPECT_EQ(rig.lastMessage(), "The file system mounted at " + mount.point() + " is not drive C:.");
    EXPECT_TRUE(std::filesystem::exists(mount.point() + "/" + leaf));
}

}  // namespace tw::fat::test
