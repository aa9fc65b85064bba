// exFAT volumes made by mkfs.exfat and the exfat-fuse driver: the bytes The Sleuth Kit's icat
// reads equal ours, deleted files come back as they were, a contiguous file's clusters are in
// use although its FAT entries are 0, crafted damage loads without hanging, and the writing
// commands' dry runs write nothing.
#include "cli_runner.h"
#include "exfat_oracle.h"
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

const std::vector<std::string> kImages = {"exfat-512", "exfat-4k", "exfat-1m", "exfat-c512"};

std::string imagePath(const std::string& name) { return std::string(TW_FAT_FIXTURES) + "/" + name + ".img"; }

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

// Each writing command's dry run says what it would write and writes nothing.
TEST(ExFatCli, DryRunsOfTheWritingCommandsWriteNothing) {
    const std::string image = ScratchPath("exfat-dry.img");
    const std::vector<std::uint8_t> before = readBytes(imagePath("exfat-512"));
    WriteFile(image, before);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--purge", image, "C:\\gone_contiguous.bin"}, "would purge: C:\\gone_contiguous.bin"},
        {{"--wipe-files", image, "C:\\hello.txt"}, "would wipe: C:\\hello.txt (1 clusters"},
        {{"--wipe-slack", image, "C:\\hello.txt"}, "would wipe slack: C:\\hello.txt (3796 bytes"},
        {{"--wipe-unused", image}, "would wipe "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--dry-run");
        CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << args[0] << r.out;
        EXPECT_NE(r.out.find("Dry run: nothing was written."), std::string::npos) << args[0] << r.out;
    }
    EXPECT_TRUE(readBytes(image) == before) << "a dry run changed the image";
}

// The directory slack wipe does not know exFAT's entry sets yet: its real run and its dry run both
// refuse, and neither writes.
TEST(ExFatCli, DirectorySlackIsRefusedByItsRunAndItsDryRun) {
    const std::string image = ScratchPath("exfat-dirslack.img");
    const std::vector<std::uint8_t> before = readBytes(imagePath("exfat-512"));
    WriteFile(image, before);
    for (const char* how : {"--yes", "--dry-run"}) {
        CliResult r = RunCli({"--wipe-dir-slack", image, how});
        EXPECT_EQ(r.exitCode, 3) << how << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("Writing to drive C: is not supported on exFAT volumes yet."), std::string::npos)
            << how << r.out << r.err;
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

// The lock is given on exFAT only to a command whose writes are proven for exFAT.
TEST(ExFatEngine, WriteLockIsRefusedWithoutProof) {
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

// Times: the odd second of the 10 ms part shown, and a stamp with a UTC offset shown in the local
// zone (TZ=UTC here). istat shows the stored wall-clock time and leaves the offset aside, so the
// two agree where the offset is zero, as exfat-fuse writes it.
TEST(ExFatTimes, ListShowsTheOddSecondAndAppliesTheOffset) {
    requireTool("istat");
    const std::vector<std::uint8_t> pristine = readBytes(imagePath("exfat-512"));
    auto volume = loadScanned(pristine);
    ASSERT_TRUE(volume);
    const TFileInfo* hello = findRecord(*volume, "C:\\hello.txt");
    ASSERT_NE(hello, nullptr);
    const std::uint64_t at = entryOffset(*volume, *hello, 0);
    const auto put32 = [](std::vector<std::uint8_t>& b, std::uint64_t o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::uint32_t stamp0506 = (std::uint32_t{(41u << 9) | (3u << 5) | 4u} << 16) | ((5u << 11) | (6u << 5) | 4u);
    const std::uint32_t stamp2330 = (std::uint32_t{(41u << 9) | (3u << 5) | 4u} << 16) | (23u << 11) | (30u << 5);
    struct Case {
        const char* what;
        std::uint8_t modified10ms, modifiedOffset, created10ms, createdOffset, accessedOffset;
        const char *modified, *accessed, *created;
        bool sameAsIstat;
    };
    const Case cases[] = {
        {"UTC, odd second", 150, 0x80, 37, 0x80, 0x80, "2021-03-04  05:06:09", "2021-03-04", "2021-03-04  05:06:08.37", true},
        {"no offset recorded", 150, 0x00, 199, 0x00, 0x00, "2021-03-04  05:06:09", "2021-03-04", "2021-03-04  05:06:09.99", true},
        {"+2:00, -5:00, -1:00", 150, 0x88, 37, 0x80 | (0x80 - 20), 0x80 | (0x80 - 4), "2021-03-04  03:06:09", "2021-03-05",
         "2021-03-04  10:06:08.37", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = pristine;
        put32(bytes, at + 8, stamp0506);   // created
        put32(bytes, at + 12, stamp0506);  // modified
        put32(bytes, at + 16, stamp2330);  // accessed
        bytes[at + 20] = c.created10ms;
        bytes[at + 21] = c.modified10ms;
        bytes[at + 22] = c.createdOffset;
        bytes[at + 23] = c.modifiedOffset;
        bytes[at + 24] = c.accessedOffset;
        resum(bytes, *volume, *hello);
        const std::string image = ScratchPath("exfat-times.img");
        WriteFile(image, bytes);
        CliResult list = RunCli({"--list", image});
        ASSERT_EQ(list.exitCode, 0) << list.err;
        const std::string row = std::string("\"C:\\\",\"hello.txt\",\"\",\"300\",\"") + c.modified + "\",\"" + c.accessed +
                                 "\",\"" + c.created + "\"";
        EXPECT_NE(list.out.find(row), std::string::npos) << row << "\n" << list.out;
        const std::string inode = shellOutput("fls '" + image + "' | awk -F'\\t' '$2 == \"hello.txt\" { split($1, a, \" \"); print a[2] }' | tr -d ':\\n'");
        const std::string istat = shellOutput("istat '" + image + "' " + inode + " | grep '^Written:'");
        std::string written = c.modified;
        written.erase(10, 1);  // istat puts one space between date and time
        EXPECT_EQ(istat.find(written) != std::string::npos, c.sameAsIstat) << istat;
    }
}

// The volume's up-case table decides which typed names are the same, as it does for the driver:
// non-ASCII letters in either case name the file; a table that maps a letter to itself keeps its
// two cases apart; a damaged table gives way to simple case folding.
TEST(ExFatNames, PathsAreComparedThroughTheUpcaseTable) {
    const std::vector<std::uint8_t> pristine = readBytes(imagePath("exfat-512"));
    auto volume = loadScanned(pristine);
    ASSERT_TRUE(volume);
    const FatVolume& v = *volume;
    const FatGeometry& g = v.Geometry();
    const std::uint64_t table = static_cast<std::uint64_t>(v.ClusterToSector(v.ExFat().upcaseCluster)) * g.BytesPerSector;
    // The byte offset of the entry for one character (0xFFFF n: n characters that map to themselves).
    const auto entryOf = [&](const std::vector<std::uint8_t>& b, std::uint32_t ch) -> std::uint64_t {
        std::uint32_t at = 0;
        for (std::uint64_t i = 0; i + 1 < v.ExFat().upcaseBytes; i += 2) {
            const std::uint16_t unit = static_cast<std::uint16_t>(b[table + i] | b[table + i + 1] << 8);
            if (unit == 0xFFFF) {
                at += static_cast<std::uint16_t>(b[table + i + 2] | b[table + i + 3] << 8);
                i += 2;
                if (at > ch) return 0;
            } else if (at++ == ch) {
                return table + i;
            }
        }
        return 0;
    };
    // The up-case entry of the root holds the table's checksum.
    const std::uint64_t root = static_cast<std::uint64_t>(v.ClusterToSector(g.RootDirectoryCluster)) * g.BytesPerSector;
    std::uint64_t upcaseEntry = 0;
    for (std::uint64_t e = root; e < root + g.BytesPerCluster && !upcaseEntry; e += 32)
        if (pristine[e] == 0x82) upcaseEntry = e;
    ASSERT_NE(upcaseEntry, 0u);
    const auto resumTable = [&](std::vector<std::uint8_t>& b) {
        const std::uint32_t sum = ExFatTableChecksum(std::span<const std::uint8_t>(b.data() + table, v.ExFat().upcaseBytes));
        for (int i = 0; i < 4; ++i) b[upcaseEntry + 4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    };
    const std::uint64_t oUmlaut = entryOf(pristine, 0xF6);  // ö
    ASSERT_NE(oUmlaut, 0u) << "the table gives no entry of its own to U+00F6";
    ASSERT_EQ(pristine[oUmlaut] | pristine[oUmlaut + 1] << 8, 0xD6);

    struct Variant {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const std::vector<Variant> variants = {
        {"as made", [](auto&) {}},
        {"o-umlaut maps to itself", [&](auto& b) { b[oUmlaut] = 0xF6; b[oUmlaut + 1] = 0; resumTable(b); }},
        {"damaged table", [&](auto& b) { b[oUmlaut] = 0xF6; b[oUmlaut + 1] = 0; }},
    };
    struct Case {
        std::string path;
        bool found[3];  // per variant
    };
    const std::vector<Case> cases = {
        {"C:\\Ünïcödé naïve café.txt", {true, true, true}},
        {"c:/ünïcödé NAÏVE CAFÉ.TXT", {true, true, true}},
        {"C:\\üNÏCÖDÉ NAÏVE CAFÉ.TXT", {true, false, true}},
        {"C:\\Unicode naive cafe.txt", {false, false, false}},
        {"C:\\DOCS\\REPORT NUMBER 7.TXT", {true, true, true}},
        {"C:\\docs", {true, true, true}},
    };
    for (std::size_t k = 0; k < variants.size(); ++k) {
        SCOPED_TRACE(variants[k].what);
        std::vector<std::uint8_t> bytes = pristine;
        variants[k].change(bytes);
        const std::string image = ScratchPath("exfat-names.img");
        WriteFile(image, bytes);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            CliResult r = RunCli({"--search", image, "--text", "line 0000001", "--files", c.path});
            EXPECT_EQ(r.exitCode, c.found[k] ? 0 : 3) << r.out << r.err;
            EXPECT_EQ(r.err.find("no file or folder") == std::string::npos, c.found[k]) << r.err;
        }
    }
    // The deleted files too: undelete takes a name typed in another case.
    const std::string out = ScratchPath("exfat-names-undelete");
    fs::remove_all(out);
    CliResult r = RunCli({"--undelete", imagePath("exfat-512"), "--out", out, "C:\\OLDDIR\\Inner1.TXT", "c:\\GONE_contiguous.BIN"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readBytes(out + "/inner1.txt"), readBytes(std::string(TW_FAT_FIXTURES) + "/originals/exfat-512/olddir/inner1.txt"));
    EXPECT_EQ(readBytes(out + "/gone_contiguous.bin"),
              readBytes(std::string(TW_FAT_FIXTURES) + "/originals/exfat-512/gone_contiguous.bin"));
}

}  // namespace
}  // namespace tw::fat::test
