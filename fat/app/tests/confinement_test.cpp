// Raw writes on volumes that disagree with themselves, as damaged sticks and disks do: each volume
// is made by mkfs.fat and mtools and then has a few bytes changed, and every command must refuse
// what the volume is not sure of - naming the conflict, writing nothing there - instead of
// overwriting a live file's data.
#include "fat/app/commands/dir_slack.h"
#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/tests/wipe_test_support.h"
#include "fat/engine/volume_edits.h"
#include "shared/testing/kill_points.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace tw::fat {
namespace {

using namespace test;

// Fixed bytes of a file: numbered lines naming it.
std::string Content(const std::string& name, std::size_t size) {
    std::string out;
    for (int i = 1; out.size() < size; ++i) out += name + " line " + std::to_string(i) + "\n";
    return out.substr(0, size);
}

// A volume of `kib` KiB made by mkfs.fat with `mkfs` options, then filled by mtools: "DIR/" makes
// a directory, "-PATH" deletes a file, anything else is a file of `size` bytes.
std::string MakeVolume(const TempDir& dir, const std::string& name, std::uint64_t kib, const std::string& mkfs,
                       const std::vector<std::pair<std::string, std::size_t>>& steps) {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) return {};
    const std::string image = dir.path() + "/" + name;
    int status = -1;
    RunCommand("truncate -s " + std::to_string(kib) + "K " + Quote(image) + " && mkfs.fat " + mkfs + " " + Quote(image) +
                   " >/dev/null 2>&1",
               &status);
    EXPECT_EQ(status, 0) << "mkfs.fat " << mkfs;
    for (const auto& [path, size] : steps) {
        const std::string env = "MTOOLS_SKIP_CHECK=1 ";
        if (path.back() == '/') {
            RunCommand(env + "mmd -i " + Quote(image) + " " + Quote("::/" + path.substr(0, path.size() - 1)), &status);
        } else if (path[0] == '-') {
            RunCommand(env + "mdel -i " + Quote(image) + " " + Quote("::/" + path.substr(1)), &status);
        } else {
            const std::string src = dir.path() + "/src";
            std::ofstream(src, std::ios::binary) << Content(path, size);
            RunCommand(env + "mcopy -i " + Quote(image) + " " + Quote(src) + " " + Quote("::/" + path), &status);
        }
        EXPECT_EQ(status, 0) << path;
    }
    return image;
}

void WriteAt(const std::string& image, std::uint64_t offset, const std::string& bytes) {
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << image;
}

std::string Le(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// The FAT16/32 entry of a cluster in FAT copy `copy` (1-based).
void SetEntry(const std::string& image, const FatGeometry& g, int copy, std::int64_t cluster, std::uint32_t value) {
    const std::uint64_t at = (std::uint64_t{g.ReservedSectors} + std::uint64_t(copy - 1) * g.SectorsPerFat) * g.BytesPerSector +
                             FatEntryOffset(g.Kind(), cluster);
    WriteAt(image, at, Le(value, g.IsFat32 ? 4 : 2));
}

std::uint64_t ClusterOffset(const FatVolume& v, std::int64_t c) {
    return static_cast<std::uint64_t>(v.ClusterToSector(c)) * v.Geometry().BytesPerSector;
}

bool ReportHas(const ops::Report& report, const std::string& text) {
    return report.text("\n").find(text) != std::string::npos;
}

constexpr const char* kFat32 = "-F 32 -s 1 -S 512 -i 32323232";  // 40 MiB: just above FAT32's least cluster count
constexpr const char* kFat16 = "-F 16 -s 4 -i 16161616";

// One small volume of each FAT kind, by mkfs.fat options.
struct FatKindCase {
    const char* name;
    std::uint64_t kib;
    const char* mkfs;
};
constexpr FatKindCase kFatKinds[] = {{"fat12", 1440, "-F 12 -i 12121212"}, {"fat16", 16 * 1024, kFat16}, {"fat32", 40 * 1024, kFat32}};

TEST(RawWriteConflicts, FileWhoseChainRunsIntoTheFat32RootIsNotWiped) {
    TempDir dir;
    const std::string image = MakeVolume(dir, "root.img", 40 * 1024, kFat32,
                                         {{"A.BIN", 1500}, {"KEEP.TXT", 700}, {"DIR/", 0}, {"DIR/INNER.TXT", 300}});
    ASSERT_FALSE(image.empty());
    std::int64_t root = 0;
    {
        WipeRig probe(image);
        const FatGeometry& g = probe.volume->Geometry();
        root = g.RootDirectoryCluster;
        const auto chain = probe.volume->WalkChain(probe.record(probe.rec("C:\\A.BIN")).FirstCluster);
        ASSERT_EQ(chain.size(), 3u);
        for (int copy = 1; copy <= g.NumberOfFats; ++copy) SetEntry(image, g, copy, chain.back(), static_cast<std::uint32_t>(root));
    }
    const std::string before = ReadFile(image);
    WipeRig rig(image);
    AnswerFileWipe(rig.port, wipe::kSimple, false, true);
    WipeContext ctx = rig.context();
    const WriteOutcome out = WipeFileData(ctx, {rig.rec("C:\\A.BIN")});
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items, 0);
    EXPECT_TRUE(ReportHas(rig.report, "not wiped: C:\\A.BIN: cluster " + std::to_string(root) + " belongs to C:\\"))
        << rig.report.text("\n");
    EXPECT_TRUE(ReadFile(image) == before) << "nothing of a refused file may be written";
    EXPECT_NE(RunCommand("fls -r " + Quote(image)).find("INNER.TXT"), std::string::npos) << "the root is intact";
}

TEST(RawWriteConflicts, Fat16VolumeWithAFat12TypeTextIsNotWritten) {
    TempDir dir;
    const std::string image = MakeVolume(dir, "fat16.img", 16 * 1024, kFat16,
                                         {{"ONE.TXT", 3000}, {"TWO.TXT", 5000}, {"THREE.TXT", 900}, {"GONE.TXT", 700},
                                          {"FOUR.TXT", 7000}, {"-GONE.TXT", 0}});
    ASSERT_FALSE(image.empty());
    WriteAt(image, 54, "FAT     ");
    const std::string before = ReadFile(image);
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"--wipe-unused", image, "--last", "40", "--yes"}},
        {{"--wipe-files", image, "\\TWO.TXT", "--yes"}},
        {{"--wipe-slack", image, "\\THREE.TXT", "--yes"}},
        {{"--purge", image, "\\?ONE.TXT", "--yes"}},
        {{"--wipe-unused", image, "--last", "40", "--dry-run"}},
        {{"--wipe-files", image, "\\TWO.TXT", "--dry-run"}},
    };
    for (const Case& c : cases) {
        std::string cmd = Quote(TW_FAT_CLI);
        for (const auto& a : c.args) cmd += " " + Quote(a);
        SCOPED_TRACE(cmd);
        int status = -1;
        const std::string out = RunCommand(cmd + " 2>&1", &status);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find("Drive C: disagrees with itself: its type text \"FAT     \" is read as FAT12 but its "), std::string::npos)
            << out;
    }
    EXPECT_TRUE(ReadFile(image) == before);
}

TEST(RawWriteConflicts, UnusedWipeWithFat32MirroringOffTrustsTheActiveCopy) {
    TempDir dir;
    const std::string image = MakeVolume(dir, "mirror.img", 40 * 1024, kFat32,
                                         {{"FIRST.TXT", 600}, {"LIVE.BIN", 2000}, {"LAST.TXT", 100}});
    ASSERT_FALSE(image.empty());
    std::vector<std::int64_t> chain;
    {
        WipeRig probe(image);
        const FatGeometry& g = probe.volume->Geometry();
        chain = probe.volume->WalkChain(probe.record(probe.rec("C:\\LIVE.BIN")).FirstCluster);
        ASSERT_EQ(chain.size(), 4u);
        // Copy 2 is the active one; copy 1 is stale and has the file's clusters free.
        WriteAt(image, 40, Le(0x0081, 2));
        for (std::int64_t c : chain) SetEntry(image, g, 1, c, 0);
    }
    const Snapshot kept(image);
    WipeRig rig(image);
    const std::uint64_t live = ClusterOffset(*rig.volume, chain.front());
    const std::string liveBytes = ReadFile(image).substr(live, 4 * 512);
    AnswerClusterWipe(rig.port, wipe::kSimple, false, 2, chain.back() + 40);
    WipeContext ctx = rig.context();
    const WriteOutcome out = ClusterWipe(ctx);
    EXPECT_TRUE(out.failed) << "the refused clusters make the command fail";
    EXPECT_GT(out.items, 30);
    EXPECT_TRUE(ReadFile(image).substr(live, 4 * 512) == liveBytes) << "the live file was overwritten";
    EXPECT_TRUE(ReportHas(rig.report, "not wiped: clusters " + std::to_string(chain.front()) + " to " +
                                          std::to_string(chain.back()) + ": cluster " + std::to_string(chain.front()) +
                                          " belongs to C:\\LIVE.BIN"))
        << rig.report.text("\n");
    EXPECT_NE(rig.lastMessage().find("Number of clusters refused: 4"), std::string::npos) << rig.lastMessage();
    for (const auto& [path, bytes] : kept.files) EXPECT_TRUE(LiveFiles(image)[path] == bytes) << path;
}

TEST(RawWriteConflicts, DeletedSlotInALiveFilesClusterIsNotPurged) {
    TempDir dir;
    const std::string image = MakeVolume(dir, "cross.img", 16 * 1024, kFat16,
                                         {{"DIR/", 0}, {"DIR/GONE.TXT", 300}, {"DIR/STAY.TXT", 300}, {"-DIR/GONE.TXT", 0},
                                          {"LIVE.BIN", 1500}});
    ASSERT_FALSE(image.empty());
    std::int64_t dirCluster = 0;
    {
        // The live file's entry is made to start in the directory's cluster: a cross-link.
        WipeRig probe(image);
        const TFileInfo& live = probe.record(probe.rec("C:\\LIVE.BIN"));
        dirCluster = probe.record(probe.rec("C:\\DIR")).FirstCluster;
        std::vector<SlotPlace> places;
        std::string error;
        ASSERT_TRUE(LocateSlots(*probe.volume, live.DirCluster, live.FRec, live.NRec, &places, &error)) << error;
        WriteAt(image, static_cast<std::uint64_t>(places.back().sector) * 512 + places.back().sectorOffset + 26,
                Le(static_cast<std::uint32_t>(dirCluster), 2));
    }
    const std::string before = ReadFile(image);
    WipeRig rig(image);
    rig.port.answer(ui::MessageResult::Ok, "Erased items selected: 1");
    WipeContext ctx = rig.context();
    const WriteOutcome out = FilePurge(ctx, {rig.rec("C:\\DIR\\?ONE.TXT")});
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items, 0);
    EXPECT_TRUE(ReportHas(rig.report, "not purged: C:\\DIR\\?ONE.TXT: cluster " + std::to_string(dirCluster) +
                                          " belongs to C:\\LIVE.BIN"))
        << rig.report.text("\n");
    EXPECT_TRUE(ReadFile(image) == before);
}

TEST(RawWriteConflicts, RefusedReadOnlyFileKeepsItsAttributes) {
    TempDir dir;
    const std::string image = MakeVolume(dir, "ro.img", 16 * 1024, kFat16, {{"RO.BIN", 5000}, {"OTHER.BIN", 3000}});
    ASSERT_FALSE(image.empty());
    RunCommand("MTOOLS_SKIP_CHECK=1 mattrib -i " + Quote(image) + " +r ::/RO.BIN");
    std::int64_t other = 0;
    {
        // The read-only file's chain runs on into another file's.
        WipeRig probe(image);
        const FatGeometry& g = probe.volume->Geometry();
        const auto chain = probe.volume->WalkChain(probe.record(probe.rec("C:\\RO.BIN")).FirstCluster);
        other = probe.record(probe.rec("C:\\OTHER.BIN")).FirstCluster;
        for (int copy = 1; copy <= g.NumberOfFats; ++copy) SetEntry(image, g, copy, chain.back(), static_cast<std::uint32_t>(other));
    }
    const std::string before = ReadFile(image);
    WipeRig rig(image);
    AnswerFileWipe(rig.port, wipe::kSimple, false, false, true);
    WipeContext ctx = rig.context();
    const WriteOutcome out = WipeFileData(ctx, {rig.rec("C:\\RO.BIN")});
    EXPECT_TRUE(out.failed);
    EXPECT_TRUE(ReportHas(rig.report, "not wiped: C:\\RO.BIN: cluster " + std::to_string(other) + " belongs to C:\\OTHER.BIN"))
        << rig.report.text("\n");
    EXPECT_TRUE(ReadFile(image) == before) << "the attribute byte (or anything else) changed";
}

TEST(RawWriteConflicts, FatCopiesThatDifferOnAClusterToBeWrittenRefuseIt) {
    TempDir dir;
    const std::string image = MakeVolume(dir, "copies.img", 16 * 1024, kFat16, {{"A.BIN", 5000}, {"B.BIN", 3000}});
    ASSERT_FALSE(image.empty());
    std::int64_t free = 0, second = 0;
    {
        // Copy 2 has a free cluster in use, and A.BIN's chain ending one cluster early.
        WipeRig probe(image);
        const FatGeometry& g = probe.volume->Geometry();
        for (std::int64_t c = 2; !free; ++c)
            if (probe.volume->NextCluster(c) == kClusterFree) free = c + 5;
        const auto chain = probe.volume->WalkChain(probe.record(probe.rec("C:\\A.BIN")).FirstCluster);
        ASSERT_EQ(chain.size(), 3u);
        second = chain[1];
        SetEntry(image, g, 2, free, 0xFFFF);
        SetEntry(image, g, 2, chain[1], 0xFFFF);
    }
    const std::string before = ReadFile(image);
    {
        WipeRig rig(image);
        AnswerFileWipe(rig.port, wipe::kSimple, false, false);
        WipeContext ctx = rig.context();
        EXPECT_TRUE(WipeFileData(ctx, {rig.rec("C:\\A.BIN")}).failed);
        EXPECT_TRUE(ReportHas(rig.report, "not wiped: C:\\A.BIN: the FAT copies differ on cluster " + std::to_string(second)))
            << rig.report.text("\n");
        EXPECT_TRUE(ReadFile(image) == before);
    }
    WipeRig rig(image);
    AnswerClusterWipe(rig.port, wipe::kSimple, false, free - 2, free + 2);
    WipeContext ctx = rig.context();
    const WriteOutcome out = ClusterWipe(ctx);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items, 4);
    EXPECT_TRUE(ReportHas(rig.report, "not wiped: cluster " + std::to_string(free) + ": the FAT copies differ on cluster " +
                                          std::to_string(free) + " (in use in copy 2)"))
        << rig.report.text("\n");
    const std::uint64_t at = ClusterOffset(*rig.volume, free);
    EXPECT_TRUE(ReadFile(image).substr(at, 2048) == before.substr(at, 2048));
}

TEST(RawWriteConflicts, MountOfAnotherVolumeMadeAlikeIsRefused) {
    // The same files, sizes and bytes on a volume of the same size: only its serial number differs.
    TempDir dir;
    const std::vector<std::pair<std::string, std::size_t>> tree{{"ONE.TXT", 3000}, {"DIR/", 0}, {"DIR/TWO.TXT", 500}};
    const std::string image = MakeVolume(dir, "a.img", 16 * 1024, "-F 16 -s 4 -i 11111111", tree);
    const std::string other = MakeVolume(dir, "b.img", 16 * 1024, "-F 16 -s 4 -i 22222222", tree);
    ASSERT_FALSE(image.empty() || other.empty());
    WipeRig rig(image);
    FusefatMount mount(other, dir.path());
    ASSERT_TRUE(mount.ok());
    ExpectWipeRefusedThrough(rig, mount, "C:\\ONE.TXT", "ONE.TXT");
}

// ---- The confinement oracle -------------------------------------------------------------------------

// The sectors The Sleuth Kit gives an inode ("Sectors:" of istat).
std::set<std::uint64_t> IstatSectors(const std::string& image, const std::string& inode) {
    std::istringstream out(RunCommand("istat " + Quote(image) + " " + inode));
    std::set<std::uint64_t> sectors;
    bool listing = false;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("Sectors:", 0) == 0) {
            listing = true;
            continue;
        }
        if (!listing) continue;
        std::istringstream words(line);
        for (std::uint64_t s; words >> s;) sectors.insert(s);
    }
    return sectors;
}

// The whole clusters that hold `sectors` (istat lists a file's sectors up to its size only, and
// its slack is the rest of its last cluster), by fsstat's cluster area and cluster size.
std::set<std::uint64_t> WholeClusters(const std::string& image, const std::set<std::uint64_t>& sectors) {
    const std::string info = RunCommand("fsstat " + Quote(image));
    const auto area = info.find("Cluster Area: ");
    const auto size = info.find("Cluster Size: ");
    unsigned long long first = 0, bytes = 0;
    if (area == std::string::npos || size == std::string::npos || std::sscanf(info.c_str() + area, "Cluster Area: %llu", &first) != 1 ||
        std::sscanf(info.c_str() + size, "Cluster Size: %llu", &bytes) != 1 || bytes < 512) {
        ADD_FAILURE() << "fsstat gives no cluster area";
        return sectors;
    }
    const std::uint64_t per = bytes / 512;
    std::set<std::uint64_t> out;
    for (std::uint64_t s : sectors) {
        if (s < first) {
            out.insert(s);
            continue;
        }
        const std::uint64_t start = first + (s - first) / per * per;
        for (std::uint64_t k = 0; k < per; ++k) out.insert(start + k);
    }
    return out;
}

// The inode of a live path as fls lists it ("DIR/KEEP.TXT").
std::string FlsInode(const std::string& image, const std::string& path) {
    std::istringstream out(RunCommand("fls -r -p " + Quote(image)));
    for (std::string line; std::getline(out, line);) {
        const auto tab = line.find(":\t");
        if (tab == std::string::npos || line.find(" * ") != std::string::npos || line.substr(tab + 2) != path) continue;
        return line.substr(4, tab - 4);
    }
    ADD_FAILURE() << path << " is not listed by fls";
    return "0";
}

// The sectors of an fsstat layout line ("* FAT 0: 4 - 35", "** FS Info Sector: 1"); none when absent.
std::set<std::uint64_t> FsstatSectors(const std::string& image, const std::string& label) {
    std::istringstream out(RunCommand("fsstat " + Quote(image)));
    std::set<std::uint64_t> sectors;
    for (std::string line; std::getline(out, line);) {
        const auto at = line.find(label + ": ");
        if (at == std::string::npos || line.find_first_not_of("* ") != at) continue;
        std::uint64_t a = 0, b = 0;
        const std::string range = line.substr(at + label.size() + 2);
        if (std::sscanf(range.c_str(), "%llu - %llu", reinterpret_cast<unsigned long long*>(&a), reinterpret_cast<unsigned long long*>(&b)) == 2) {
            for (std::uint64_t s = a; s <= b; ++s) sectors.insert(s);
        } else if (std::sscanf(range.c_str(), "%llu", reinterpret_cast<unsigned long long*>(&a)) == 1) {
            sectors.insert(a);
        }
    }
    return sectors;
}

// The unallocated sectors blkls lists.
std::set<std::uint64_t> UnallocatedSectors(const std::string& image) {
    std::istringstream out(RunCommand("blkls -l " + Quote(image)));
    std::set<std::uint64_t> sectors;
    for (std::string line; std::getline(out, line);) {
        unsigned long long s = 0;
        char flag = 0;
        if (std::sscanf(line.c_str(), "%llu|%c", &s, &flag) == 2 && flag == 'f') sectors.insert(s);
    }
    return sectors;
}

// Every byte that differs between the two images lies inside the plan and inside the sectors The
// Sleuth Kit allows the command.
void ExpectConfined(const std::string& before, const std::string& after, const platform::WritePlan& plan,
                    const std::set<std::uint64_t>& allowed, const std::string& what) {
    ASSERT_EQ(before.size(), after.size());
    std::size_t changed = 0, outsidePlan = 0, outsideAllowed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        ++changed;
        if (!plan.covers(i, 1) && outsidePlan++ < 3) ADD_FAILURE() << what << ": byte " << i << " changed outside the plan";
        if (!allowed.count(i / 512) && outsideAllowed++ < 3)
            ADD_FAILURE() << what << ": byte " << i << " changed in sector " << i / 512 << ", which The Sleuth Kit does not give it";
    }
    EXPECT_GT(changed, 0u) << what << " changed nothing";
}

// The plan of one file's raw work, as the command makes it.
std::shared_ptr<platform::WritePlan> RawFilePlan(WipeRig& rig, const std::string& full, const RawFileWork& work) {
    const TFileInfo& r = rig.record(rig.rec(full));
    auto plan = std::make_shared<platform::WritePlan>();
    const WriteChecker checker(*rig.volume);
    EXPECT_EQ(PlanRawFile(*rig.volume, checker, r, rig.volume->WalkChain(r.FirstCluster), work, *plan), "") << full;
    return plan;
}

void Merge(std::set<std::uint64_t>& into, const std::set<std::uint64_t>& more) { into.insert(more.begin(), more.end()); }

TEST(ConfinementOracle, EveryWritingCommandStaysInsideItsPlanOnEveryFatKind) {
    if (!HaveTool("istat") || !HaveTool("blkls") || !HaveTool("fsstat")) return;
    for (const FatKindCase& k : kFatKinds) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const std::string image = MakeVolume(dir, std::string(k.name) + ".img", k.kib, k.mkfs,
                                             {{"DIR/", 0}, {"DIR/OLD.TXT", 900}, {"DIR/KEEP.TXT", 1300}, {"-DIR/OLD.TXT", 0},
                                              {"WIPE.BIN", 5000}, {"SLACK.TXT", 1000}, {"STAY.BIN", 4000}, {"GONE.TXT", 500},
                                              {"-GONE.TXT", 0}});
        ASSERT_FALSE(image.empty());
        const Snapshot kept(image);
        // Runs one command line after its plan and the sectors The Sleuth Kit allows it were taken.
        auto run = [&](const std::vector<std::string>& args, const std::function<std::shared_ptr<platform::WritePlan>(WipeRig&)>& planOf,
                       const std::set<std::uint64_t>& allowed) {
            std::shared_ptr<platform::WritePlan> plan;
            {
                WipeRig rig(image);
                plan = planOf(rig);
            }
            ASSERT_TRUE(plan && !plan->empty()) << args[0];
            const std::string before = ReadFile(image);
            std::string cmd = Quote(TW_FAT_CLI);
            for (const auto& a : args) cmd += " " + Quote(a);
            int status = -1;
            const std::string out = RunCommand(cmd + " --yes 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
            ExpectConfined(before, ReadFile(image), *plan, allowed, args[0]);
        };
        std::set<std::uint64_t> fats = FsstatSectors(image, "FAT 0");
        Merge(fats, FsstatSectors(image, "FAT 1"));
        // The root's slots: the FAT12/16 root area, or the FAT32 root's clusters.
        std::set<std::uint64_t> root = FsstatSectors(image, "Root Directory");
        if (std::string(k.name) == "fat32") root = WholeClusters(image, IstatSectors(image, "2"));

        std::set<std::uint64_t> purgeAllowed = WholeClusters(image, IstatSectors(image, FlsInode(image, "DIR")));
        Merge(purgeAllowed, root);
        run({"--purge", image, "\\DIR\\?LD.TXT", "\\?ONE.TXT"},
            [](WipeRig& rig) {
                std::vector<TFileInfo*> records{&rig.volume->Files()[static_cast<std::size_t>(rig.rec("C:\\DIR\\?LD.TXT"))],
                                                &rig.volume->Files()[static_cast<std::size_t>(rig.rec("C:\\?ONE.TXT"))]};
                return PlanPurges(*rig.volume, records).plan;
            },
            purgeAllowed);

        std::set<std::uint64_t> wipeAllowed = WholeClusters(image, IstatSectors(image, FlsInode(image, "WIPE.BIN")));
        Merge(wipeAllowed, root);
        Merge(wipeAllowed, fats);
        Merge(wipeAllowed, FsstatSectors(image, "FS Info Sector"));
        run({"--wipe-files", image, "\\WIPE.BIN", "--purge"},
            [](WipeRig& rig) { return RawFilePlan(rig, "C:\\WIPE.BIN", {false, false, true}); }, wipeAllowed);

        run({"--wipe-slack", image, "\\SLACK.TXT", "--method", "dod3"},
            [](WipeRig& rig) { return RawFilePlan(rig, "C:\\SLACK.TXT", {true, false, false}); },
            WholeClusters(image, IstatSectors(image, FlsInode(image, "SLACK.TXT"))));

        run({"--wipe-unused", image, "--last", "600", "--method", "dod3"},
            [](WipeRig& rig) { return PlanUnusedWipe(*rig.volume, 0, 600).plan; }, UnallocatedSectors(image));

        kept.expectKeptExcept({"WIPE.BIN"});
    }
}

// ---- Directory slack -------------------------------------------------------------------------------

// Where byte 0 of a record's short-name slot lies in the image.
std::uint64_t ShortSlotOffset(const FatVolume& v, const TFileInfo& r) {
    std::vector<SlotPlace> places;
    std::string error;
    EXPECT_TRUE(LocateSlots(v, r.DirCluster, r.FRec + r.NRec - 1, 1, &places, &error)) << error;
    return places.empty() ? 0 : static_cast<std::uint64_t>(places[0].sector) * v.Geometry().BytesPerSector + places[0].sectorOffset;
}

// The deleted names our own scan lists.
std::set<std::string> ListedDeleted(const std::string& image) {
    WipeRig rig(image);
    std::set<std::string> out;
    for (const TFileInfo& r : rig.volume->Files())
        if (r.Deleted && !r.IsRoot()) out.insert(FullName(r));
    return out;
}

// Names left in directory slots by deletions, a purge and another system that ended two
// directories early: after the purge and the directory slack wipe, no trace of a purged or
// unlisted name is left anywhere in the image (the long names' UTF-16 pieces, the short names),
// while the deleted entry the list still shows stays for undelete, fsck.fat and The Sleuth Kit
// find what they found before, every live file reads the same, and every byte written lies in
// the plan and in the directories' own sectors.
TEST(DirectorySlackWipe, LeavesNoNameOfAPurgedOrUnlistedEntryOnEveryFatKind) {
    if (!HaveTool("istat") || !HaveTool("fsstat") || !HaveTool("fls")) return;
    const char* kPurged[] = {"C:\\DIR\\Qwert purged.txt", "C:\\Yakut purged.txt"};
    const char* kTails[] = {"C:\\DIR\\Zorba tail.txt", "C:\\Xenon tail.txt"};
    const std::string kKept = "C:\\DIR\\Kestrel kept.txt";
    for (const FatKindCase& k : kFatKinds) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const std::string image = MakeVolume(
            dir, std::string(k.name) + ".img", k.kib, k.mkfs,
            {{"DIR/", 0}, {"DIR/Qwert purged.txt", 700}, {"DIR/Kestrel kept.txt", 900}, {"DIR/KEEP.TXT", 1300},
             {"DIR/Zorba tail.txt", 500}, {"Yakut purged.txt", 600}, {"ROOTKEEP.TXT", 800}, {"Xenon tail.txt", 400},
             {"-DIR/Qwert purged.txt", 0}, {"-DIR/Kestrel kept.txt", 0}, {"-DIR/Zorba tail.txt", 0}, {"-Yakut purged.txt", 0},
             {"-Xenon tail.txt", 0}});
        ASSERT_FALSE(image.empty());
        // Each name as its slots hold it: the long name's first five characters in UTF-16LE, the
        // short name behind its deleted mark.
        std::map<std::string, std::pair<std::string, std::string>> needles;
        {
            WipeRig rig(image);
            for (const std::string full : {kPurged[0], kPurged[1], kTails[0], kTails[1], kKept.c_str()}) {
                const TFileInfo& r = rig.record(rig.rec(full));
                std::string utf16;
                for (char c : r.Name.view().substr(0, 5)) utf16 += std::string{c, '\0'};
                needles[full] = {utf16, std::string(r.shortNameField.begin() + 1, r.shortNameField.end())};
            }
            // The other system's end-of-directory marker on each tail's short-name slot: its
            // long-name slots are left without an entry, its short name lies past the end.
            for (const char* tail : kTails) WriteAt(image, ShortSlotOffset(*rig.volume, rig.record(rig.rec(tail))), std::string(1, '\0'));
        }
        for (const auto& [full, n] : needles) ASSERT_GT(Occurrences(image, n.first) * Occurrences(image, n.second), 0u) << full;
        ASSERT_EQ(Cli({"--purge", image, kPurged[0], kPurged[1], "--yes"}, dir).status, 0);

        const Snapshot kept(image);
        const std::string deletedByFls = DeletedListing(image);
        const std::set<std::string> listed = ListedDeleted(image);
        EXPECT_EQ(listed, std::set<std::string>{kKept});
        std::shared_ptr<platform::WritePlan> plan;
        {
            WipeRig rig(image);
            const DirSlackPlan planned = PlanDirectorySlack(*rig.volume, {});
            for (const DirSlackDirectory& d : planned.dirs) EXPECT_EQ(d.refusal, "") << d.name;
            plan = planned.plan;
        }
        std::set<std::uint64_t> allowed = WholeClusters(image, IstatSectors(image, FlsInode(image, "DIR")));
        Merge(allowed, std::string(k.name) == "fat32" ? WholeClusters(image, IstatSectors(image, "2"))
                                                      : FsstatSectors(image, "Root Directory"));
        const std::string before = ReadFile(image);
        const CliRun run = Cli({"--wipe-dir-slack", image, "--method", "dod3", "--verify", "--yes"}, dir);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Directory slack wiped in 2 directories"), std::string::npos) << run.out;
        ExpectConfined(before, ReadFile(image), *plan, allowed, "--wipe-dir-slack");

        kept.expectKeptExcept({});
        EXPECT_EQ(DeletedListing(image), deletedByFls);
        EXPECT_EQ(ListedDeleted(image), listed);
        for (const auto& [full, n] : needles) {
            const std::size_t left = Occurrences(image, n.first) + Occurrences(image, n.second);
            if (full == kKept) EXPECT_EQ(left, 2u) << full << " is what an undelete needs";
            else EXPECT_EQ(left, 0u) << full;
        }
    }
}

// A directory the volume is not sure of is refused with the conflict named, and nothing is
// written - though it has slack that the wipe would otherwise take.
TEST(DirectorySlackWipe, RefusesADirectoryTheVolumeDisagreesAbout) {
    struct Case {
        const char* what;
        std::function<void(const std::string& image, WipeRig& rig)> damage;
        std::function<std::string(WipeRig& rig)> expected;
    } cases[] = {
        {"a file's chain runs into the directory's cluster",
         [](const std::string& image, WipeRig& rig) {
             const TFileInfo& keep = rig.record(rig.rec("C:\\ROOTKEEP.TXT"));
             const TFileInfo& d = rig.record(rig.rec("C:\\DIR"));
             const auto chain = rig.volume->WalkChain(keep.FirstCluster);
             for (int copy = 1; copy <= 2; ++copy) SetEntry(image, rig.volume->Geometry(), copy, chain.back(), d.FirstCluster);
         },
         [](WipeRig& rig) {
             return "directory slack not wiped: C:\\DIR: cluster " + std::to_string(rig.record(rig.rec("C:\\DIR")).FirstCluster) +
                    " belongs to C:\\ROOTKEEP.TXT";
         }},
        {"a live entry lies past an end-of-directory marker",
         [](const std::string& image, WipeRig& rig) {
             const TFileInfo& gone = rig.record(rig.rec("C:\\DIR\\Kestrel kept.txt"));
             WriteAt(image, ShortSlotOffset(*rig.volume, gone), std::string(1, '\0'));
         },
         [](WipeRig&) {
             return std::string("directory slack not wiped: C:\\DIR: slot 5 lies past the end-of-directory marker but still reads as an entry");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string image = MakeVolume(dir, "fat16.img", 16 * 1024, kFat16,
                                             {{"DIR/", 0}, {"DIR/Kestrel kept.txt", 900}, {"DIR/KEEP.TXT", 1300},
                                              {"DIR/Zorba tail.txt", 500}, {"ROOTKEEP.TXT", 3000},
                                              {"-DIR/Kestrel kept.txt", 0}, {"-DIR/Zorba tail.txt", 0}});
        ASSERT_FALSE(image.empty());
        std::string expected;
        {
            WipeRig rig(image);
            WriteAt(image, ShortSlotOffset(*rig.volume, rig.record(rig.rec("C:\\DIR\\Zorba tail.txt"))), std::string(1, '\0'));
            c.damage(image, rig);
            expected = c.expected(rig);
        }
        const std::string before = ReadFile(image);
        const CliRun run = Cli({"--wipe-dir-slack", image, "\\DIR", "--yes"}, dir);
        EXPECT_EQ(run.status, 3) << run.out;
        EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
        EXPECT_TRUE(ReadFile(image) == before) << "the volume was written";
    }
}

// ---- Crash consistency -----------------------------------------------------------------------------

// fsck.fat's findings without its banner, its closing count of files and clusters and the "Leaving
// filesystem unchanged." of a check that changes nothing.
std::vector<std::string> Findings(const std::string& image) {
    std::vector<std::string> out;
    for (const std::string& line : FsckProblems(image))
        if (line != "Leaving filesystem unchanged.") out.push_back(line);
    return out;
}

// What a deletion cut short may leave: the entry deleted but its clusters still allocated in some
// FAT copies (lost clusters, which fsck frees), copies that differ while each is intact (fsck takes
// the first, which the deletion writes first), and a FAT32 free count not yet updated. Never a live
// chain through a free cluster, shared clusters or a chain shorter than its file.
bool RepairedWithoutLoss(const std::string& finding) {
    for (const char* benign : {"FATs differ but appear to be intact.", "  Using first FAT.", "Reclaimed ", "Free cluster summary wrong",
                               "  Auto-correcting."})
        if (finding.rfind(benign, 0) == 0) return true;
    return false;
}

struct CrashKind {
    const char* name;
    std::uint64_t kib;
    const char* mkfs;
};

// Every raw writing command killed after each of its writes in turn: after every kill fsck.fat finds
// nothing new (for the deletion after a file wipe: only what it repairs without loss) and every live
// file but the command's target reads as before. Returns the number of kills.
int KillEveryWritingCommandAfterEachWrite(const CrashKind& k) {
    struct Command {
        std::vector<std::string> args;
        const char* target;  // the live file the command wipes and deletes, if any
    } commands[] = {
        // Its writes without --purge are the first ones of this run: the passes, the deletion.
        {{"--wipe-files", "\\WIPE.BIN", "--purge", "--method", "dod3", "--verify"}, "WIPE.BIN"},
        {{"--purge", "\\DIR\\?LD.TXT", "\\?ONE.TXT", "\\?OLE2.TMP"}, nullptr},
        {{"--wipe-slack", "\\SLACK.TXT", "\\STAY.BIN", "\\DIR\\KEEP.TXT", "--method", "dod7"}, nullptr},
        {{"--wipe-unused", "--last", "300", "--method", "dod3", "--verify"}, nullptr},
    };
    TempDir dir;
    // Deleted files between live ones leave the free space in several runs.
    const std::string base = MakeVolume(dir, "base.img", k.kib, k.mkfs,
                                        {{"DIR/", 0}, {"DIR/OLD.TXT", 900}, {"DIR/KEEP.TXT", 1300}, {"-DIR/OLD.TXT", 0},
                                         {"HOLE1.TMP", 1500}, {"WIPE.BIN", 9000}, {"HOLE2.TMP", 2500}, {"SLACK.TXT", 1000},
                                         {"STAY.BIN", 4000}, {"GONE.TXT", 500}, {"-GONE.TXT", 0}, {"-HOLE1.TMP", 0},
                                         {"-HOLE2.TMP", 0}});
    if (base.empty()) return 0;
    const auto files = LiveFiles(base);
    EXPECT_EQ(files.size(), 4u);
    const std::vector<std::string> before = Findings(base);
    EXPECT_TRUE(before.empty()) << before.front();
    int killPoints = 0;
    for (const Command& c : commands) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::string image = dir.path() + "/run.img";
        killPoints += tw::testing::KillAfterEachWrite(
            [&](int n) {
                CopyImage(base, dir, "run.img");
                std::string cmd = tw::testing::KillAfterWrite(n) + Quote(TW_FAT_CLI) + " " + c.args[0] + " " + Quote(image);
                for (std::size_t a = 1; a < c.args.size(); ++a) cmd += " " + Quote(c.args[a]);
                tw::testing::KilledRun r;
                r.output = RunCommand(cmd + " --yes 2>&1", &r.status);
                return r;
            },
            [&](int, bool) {
                for (const std::string& finding : Findings(image))
                    EXPECT_TRUE(c.target && RepairedWithoutLoss(finding)) << "fsck.fat: " << finding;
                const auto now = LiveFiles(image);
                for (const auto& [path, bytes] : files) {
                    if (c.target && path == c.target) continue;
                    auto it = now.find(path);
                    EXPECT_TRUE(it != now.end() && it->second == bytes) << path << " changed";
                }
            });
    }
    ::testing::Test::RecordProperty("kill_points", killPoints);
    return killPoints;
}

TEST(CrashConsistency, AKillAfterAnyRawWriteOnFat12LeavesWhatFsckRepairsWithoutLoss) {
    EXPECT_GE(KillEveryWritingCommandAfterEachWrite({"fat12", 1440, "-F 12 -i 12121212"}), 50);
}

TEST(CrashConsistency, AKillAfterAnyRawWriteOnFat16LeavesWhatFsckRepairsWithoutLoss) {
    EXPECT_GE(KillEveryWritingCommandAfterEachWrite({"fat16", 16 * 1024, kFat16}), 50);
}

TEST(CrashConsistency, AKillAfterAnyRawWriteOnFat32LeavesWhatFsckRepairsWithoutLoss) {
    EXPECT_GE(KillEveryWritingCommandAfterEachWrite({"fat32", 40 * 1024, kFat32}), 70);
}

}  // namespace
}  // namespace tw::fat
