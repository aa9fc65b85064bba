// exFAT volumes made by mkfs.exfat and the exfat-fuse driver: the bytes The Sleuth Kit's icat
// reads equal ours, deleted files come back as they were, a contiguous file's clusters are in
// use although its FAT entries are 0, crafted damage loads without hanging, and every writing
// command is refused.
#include "cli_runner.h"
#include "fat/engine/exfat_boot.h"
#include "fat/engine/fat_volume.h"
#include "platform/partition_table.h"
#include "platform/volume_problem.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

namespace tw::fat::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kImages = {"exfat-512", "exfat-4k", "exfat-1m"};

std::string imagePath(const std::string& name) { return std::string(TW_FAT_FIXTURES) + "/" + name + ".img"; }

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shellOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::string text;
    if (!p) return text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) text.append(buf, n);
    return text;
}

void requireTool(const char* tool) {
    ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
        << tool << " (sleuthkit) is required for this test";
}

// The loaded engine of an image file, its tree scanned.
std::unique_ptr<FatVolume> loadScanned(const std::vector<std::uint8_t>& bytes) {
    auto v = Load(bytes, false);
    if (!v || !v->LoadFat(v->Geometry().ActiveFatCopy()) || !v->LoadDirectoryTree("C:")) return nullptr;
    return v;
}

const TFileInfo* findRecord(const FatVolume& v, const std::string& fullName) {
    for (const TFileInfo& r : v.Files())
        if (r.Path() + r.Name == fullName) return &r;
    return nullptr;
}

// Our digests by full name ("C:\docs\a.txt") from --list --format json --hash md5.
std::map<std::string, std::string> ourDigests(const std::string& image) {
    CliResult r = RunCli({"--list", image, "--format", "json", "--hash", "md5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> out;
    static const std::regex line(R"re(\{"path": "((?:[^"\\]|\\.)*)", .*"md5": "([0-9a-f]{32})")re");
    std::istringstream in(r.out);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        std::string path = std::regex_replace(m[1].str(), std::regex(R"(\\\\)"), "\\");
        out[path] = m[2];
    }
    return out;
}

class ExFatImage : public ::testing::TestWithParam<std::string> {};

// icat is the independent reader: every live file, and every deleted file whose data is one
// contiguous range still free, must read as the same bytes.
TEST_P(ExFatImage, FileBytesEqualIcat) {
    requireTool("fls");
    requireTool("icat");
    const std::string image = imagePath(GetParam());
    ASSERT_TRUE(fs::exists(image)) << image << " is missing (fixture setup did not run?)";
    auto volume = loadScanned(readBytes(image));
    ASSERT_TRUE(volume);
    const auto digests = ourDigests(image);
    std::istringstream fls(shellOutput("fls -r -p '" + image + "'"));
    static const std::regex entry(R"(^r/r (\* )?(\d+):\t(.*)$)");
    std::string line;
    int live = 0, deleted = 0;
    while (std::getline(fls, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, entry) || m[3].str().rfind("$", 0) == 0 ||
            m[3].str().find("(Volume Label Entry)") != std::string::npos)
            continue;
        std::string name = "C:\\" + m[3].str();
        std::replace(name.begin(), name.end(), '/', '\\');
        const TFileInfo* r = findRecord(*volume, name);
        ASSERT_NE(r, nullptr) << name << " listed by fls is not in the list";
        if (r->Deleted && !(r->Contiguous && !r->ClusterReused)) continue;
        const std::string icat = shellOutput("icat '" + image + "' " + m[2].str() + " | md5sum | cut -c1-32");
        ASSERT_TRUE(digests.count(name)) << name << " has no digest";
        EXPECT_EQ(digests.at(name), icat.substr(0, 32)) << name;
        ++(r->Deleted ? deleted : live);
    }
    EXPECT_GT(live, 40);
    EXPECT_GE(deleted, 1) << "no deleted contiguous file was compared";
}

// Every deleted file comes back byte for byte, contiguous ones from their range, fragmented
// ones along their old chain, and the one whose clusters were taken again is refused.
TEST_P(ExFatImage, UndeleteRecoversTheDeletedFiles) {
    const std::string image = imagePath(GetParam());
    const std::string out = ScratchPath("exfat-undelete-" + GetParam());
    fs::remove_all(out);
    CliResult r = RunCli({"--undelete", image, "--out", out});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;  // frag_b.bin's clusters hold fragmented.bin now
    EXPECT_NE(r.out.find("failed: C:\\fragsrc\\frag_b.bin: The starting cluster"), std::string::npos) << r.out;
    const fs::path originals = fs::path(TW_FAT_FIXTURES) / "originals" / GetParam();
    int compared = 0;
    for (const char* name : {"gone_contiguous.bin", "gone_fragmented.bin", "olddir/inner1.txt", "olddir/inner2.bin"}) {
        const fs::path original = originals / name;
        ASSERT_TRUE(fs::exists(original)) << original;
        EXPECT_EQ(readBytes((fs::path(out) / original.filename()).string()), readBytes(original.string())) << name;
        ++compared;
    }
    EXPECT_EQ(compared, 4);
}

// The free test: a cluster is free only when the bitmap says so and no live file claims it.
TEST_P(ExFatImage, ClustersOfLiveFilesAreNeverFree) {
    auto volume = loadScanned(readBytes(imagePath(GetParam())));
    ASSERT_TRUE(volume);
    const FatVolume& v = *volume;
    const std::uint64_t bpc = v.Geometry().BytesPerCluster;
    int contiguous = 0;
    for (const TFileInfo& r : v.Files()) {
        if (r.Deleted || r.IsRoot() || r.Size == 0 || (r.attributes & 0x08)) continue;
        const std::uint64_t clusters = (r.Size + bpc - 1) / bpc;
        const std::vector<std::int64_t> chain = v.WalkChain(r.FirstCluster, clusters);
        ASSERT_EQ(chain.size(), clusters) << r.Name;
        for (std::int64_t c : chain) EXPECT_FALSE(v.IsClusterFree(c)) << r.Name << " cluster " << c;
        if (r.Contiguous) {
            ++contiguous;
            // On disk the FAT has nothing for it; the walk follows its range.
            for (std::size_t k = 0; k < chain.size(); ++k) {
                EXPECT_EQ(chain[k], r.FirstCluster + static_cast<std::int64_t>(k)) << r.Name;
                EXPECT_EQ(v.FatEntry(chain[k]), 0u) << r.Name;
            }
        }
    }
    EXPECT_GT(contiguous, 0) << "the driver wrote no contiguous file";
    const TFileInfo* gone = findRecord(v, "C:\\gone_contiguous.bin");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(v.IsClusterFree(gone->FirstCluster));
    EXPECT_FALSE(gone->ClusterReused);
    EXPECT_TRUE(v.ExFat().bitmapLoaded);
    EXPECT_TRUE(v.ExFat().upcaseSound);
    EXPECT_EQ(v.Damage().damagedSets.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ExFatImage, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string n = p.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(ExFatCli, StatsShowTheBootFieldsAndSystemFiles) {
    CliResult r = RunCli({"--stats", imagePath("exfat-4k")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"exFAT Boot Sector", "Bytes per sector:          4096", "Sectors per cluster:       8",
                             "Volume label:              SECT4K", "Boot region:               main",
                             "Allocation bitmap:", "Up-case table:", "Unused (alignment)"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_EQ(r.out.find("Damaged entry sets"), std::string::npos) << r.out;
}

TEST(ExFatCli, WritingCommandsAreRefusedAndWriteNothing) {
    const std::string image = ScratchPath("exfat-refuse.img");
    const std::vector<std::uint8_t> before = readBytes(imagePath("exfat-512"));
    WriteFile(image, before);
    const std::vector<std::vector<std::string>> commands = {
        {"--purge", image, "C:\\gone_contiguous.bin", "--yes"},
        {"--purge", image, "C:\\gone_contiguous.bin", "--dry-run"},
        {"--wipe-files", image, "C:\\hello.txt", "--yes"},
        {"--wipe-slack", image, "C:\\hello.txt", "--yes"},
        {"--wipe-unused", image, "--yes"},
        {"--wipe-dir-slack", image, "--yes"},
        {"--wipe-dir-slack", image, "--dry-run"},
    };
    for (const auto& args : commands) {
        CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 3) << args[0] << r.out << r.err;
        EXPECT_NE(r.err.find("Writing to drive C: is not supported on exFAT volumes yet."), std::string::npos)
            << args[0] << r.err;
    }
    EXPECT_TRUE(readBytes(image) == before) << "a refused command changed the image";
}

// Searches go through the same reads: a contiguous file's range is its chain, and its clusters
// are not unused although their FAT entries are 0.
TEST(ExFatCli, SearchesFollowRangesAndTheFreeTest) {
    struct Case {
        std::vector<std::string> how;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"--files"}, "/contiguous.bin line 0000500", "in C:\\contiguous.bin\nFiles searched"},
        {{"--clusters"}, "/contiguous.bin line 0000500", "Matches found: 1"},
        {{"--clusters", "--advance", "unused"}, "/contiguous.bin line 0000500", "Matches found: 0"},
        {{"--clusters", "--advance", "unused"}, "gone_contiguous.bin line 0000300", "Matches found: 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--search", imagePath("exfat-512"), "--text", c.text};
        args.insert(args.end(), c.how.begin(), c.how.end());
        CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.how.back() << " " << c.text << "\n" << r.out;
    }
}

// The lock refuses exFAT as well, for the window's commands that take it.
TEST(ExFatEngine, WriteLockIsRefused) {
    auto volume = loadScanned(readBytes(imagePath("exfat-512")));
    ASSERT_TRUE(volume);
    std::string why;
    EXPECT_FALSE(volume->LockDriveForWriting(&why));
    EXPECT_EQ(why, "Writing to drive C: is not supported on exFAT volumes yet.");
}

TEST(ExFatEngine, OtherModulesNameTheFatModuleForExFat) {
    const std::string image = imagePath("exfat-512");
    EXPECT_EQ(platform::OtherFileSystemCause(image, platform::FsHint::Ntfs),
              "\"" + image + "\" holds an exFAT volume: the Tarnwick FAT module reads it.");
    const auto bytes = readBytes(image);
    EXPECT_EQ(platform::ProbeBootSector(bytes.data()), platform::FsHint::Fat);
}

// Crafted damage on a copy of the 512-byte-sector volume: each loads (or is refused) with its
// message, and nothing hangs.
struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&, const FatVolume&)> apply;
    int listExit;
    const char* listErr;   // in the list's error output ("" for none expected)
    const char* statsOut;  // in --stats ("" to skip)
};

std::uint64_t entryOffset(const FatVolume& v, const TFileInfo& r, int entry) {
    const FatGeometry& g = v.Geometry();
    return static_cast<std::uint64_t>(v.ClusterToSector(r.DirCluster)) * g.BytesPerSector +
           static_cast<std::uint64_t>(r.FRec - 1 + entry) * 32;
}

void setFat(std::vector<std::uint8_t>& b, const FatVolume& v, std::int64_t cluster, std::uint32_t value) {
    const FatGeometry& g = v.Geometry();
    const std::uint64_t at = std::uint64_t{g.ReservedSectors} * g.BytesPerSector + static_cast<std::uint64_t>(cluster) * 4;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void resum(std::vector<std::uint8_t>& b, const FatVolume& v, const TFileInfo& r) {
    const std::uint64_t at = entryOffset(v, r, 0);
    const std::uint16_t sum = ExFatSetChecksum(std::span<const std::uint8_t>(b.data() + at, static_cast<std::size_t>(r.NRec) * 32));
    b[at + 2] = static_cast<std::uint8_t>(sum);
    b[at + 3] = static_cast<std::uint8_t>(sum >> 8);
}

TEST(ExFatDamage, CraftedDamageLoadsWithItsMessage) {
    const std::vector<std::uint8_t> pristine = readBytes(imagePath("exfat-512"));
    auto volume = loadScanned(pristine);
    ASSERT_TRUE(volume);
    const FatVolume& v = *volume;
    const TFileInfo* hello = findRecord(v, "C:\\hello.txt");
    const TFileInfo* frag = findRecord(v, "C:\\fragmented.bin");
    ASSERT_TRUE(hello && frag);
    const std::vector<Damage> cases = {
        {"main boot checksum", [](auto& b, auto&) { b[300] ^= 0x5A; }, 0, "its backup was used", "Boot region:               backup"},
        {"both boot checksums", [](auto& b, auto&) { b[300] ^= 0x5A; b[12 * 512 + 300] ^= 0x5A; }, 2,
         "The boot region of exFAT drive C: and its backup are both damaged", ""},
        {"set checksum", [&](auto& b, auto& vol) { b[entryOffset(vol, *hello, 0) + 6] ^= 0x01; }, 0, "1 exFAT entry set(s) are damaged",
         "Damaged entry sets: 1"},
        {"stream past the heap",
         [&](auto& b, auto& vol) {
             const std::uint64_t at = entryOffset(vol, *hello, 1) + 20;
             for (int i = 0; i < 4; ++i) b[at + i] = 0xF0;
             resum(b, vol, *hello);
         },
         0, "1 exFAT entry set(s) are damaged", "Damaged entry sets: 1"},
        {"cyclic chain", [&](auto& b, auto& vol) { setFat(b, vol, frag->FirstCluster + 1, frag->FirstCluster); }, 0,
         "file chain(s) end before their size", "Chains ending early: 1"},
        {"cyclic root", [&](auto& b, auto& vol) { setFat(b, vol, vol.Geometry().RootDirectoryCluster, vol.Geometry().RootDirectoryCluster); },
         0, "", ""},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<std::uint8_t> bytes = pristine;
        d.apply(bytes, v);
        const std::string image = ScratchPath("exfat-damage.img");
        WriteFile(image, bytes);
        CliResult list = RunCli({"--list", image, "--hash", "md5"});
        EXPECT_EQ(list.exitCode, d.listExit) << list.err;
        EXPECT_NE(list.err.find(d.listErr), std::string::npos) << list.err;
        if (d.listExit == 0) {
            EXPECT_NE(list.out.find("hello.txt"), std::string::npos);
        }
        if (*d.statsOut) {
            CliResult stats = RunCli({"--stats", image});
            EXPECT_NE(stats.out.find(d.statsOut), std::string::npos) << stats.out;
        }
        const std::string out = ScratchPath("exfat-damage-out");
        fs::remove_all(out);
        RunCli({"--undelete", image, "--out", out});  // must end, whatever it recovers
    }
}

// A file whose valid length is below its size reads as zeros past it, as exFAT gives it.
TEST(ExFatEngine, BytesPastTheValidLengthReadAsZeros) {
    std::vector<std::uint8_t> bytes = readBytes(imagePath("exfat-512"));
    auto volume = loadScanned(bytes);
    ASSERT_TRUE(volume);
    const TFileInfo* hello = findRecord(*volume, "C:\\hello.txt");
    ASSERT_NE(hello, nullptr);
    ASSERT_EQ(hello->Size, 300u);
    const std::uint64_t at = entryOffset(*volume, *hello, 1) + 8;
    for (int i = 0; i < 8; ++i) bytes[at + i] = i == 0 ? 100 : 0;
    resum(bytes, *volume, *hello);
    const std::string image = ScratchPath("exfat-valid.img");
    WriteFile(image, bytes);
    const std::string expected = shellOutput("(icat '" + imagePath("exfat-512") + "' $(fls '" + imagePath("exfat-512") +
                                             "' | awk -F'\\t' '$2 == \"hello.txt\" { split($1, a, \" \"); print a[2] }' | tr -d :) | head -c 100;"
                                             " head -c 200 /dev/zero) | md5sum | cut -c1-32");
    EXPECT_EQ(ourDigests(image).at("C:\\hello.txt"), expected.substr(0, 32));
}

}  // namespace
}  // namespace tw::fat::test
