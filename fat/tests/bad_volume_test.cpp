// Hostile and damaged volumes: the drive check refuses what cannot be a FAT volume, and the
// load and scan of a damaged one end with what could be read.
#include "test_image.h"

#include "fat/engine/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace tw::fat::test {
namespace {

// The source factory answers only for drive letter C and gives nullptr for any other, so the
// volume sees no source there. The name lets a case pose as a device path such as /dev/sr0; the
// lambda holds bytes by reference, which is fine because v ends before this function returns.
int checkDrive(std::vector<std::uint8_t> bytes, const std::string& name = "bad.img") {
    FatVolume v([&](char l) -> std::unique_ptr<platform::VolumeSource> {
        if (l != 'C') return nullptr;
        return std::make_unique<platform::MemoryVolumeSource>(bytes, name);
    });
    return v.CheckDrive('C');
}

// Each case starts from a sound TinyFat of the given kind and spoils it through one edit, and each
// must be refused as not FAT (kDriveNotFat), not just reported as unreadable.
TEST(BadVolume, BootSectorsThatCannotDescribeAFatVolume) {
    using Edit = std::function<void(std::span<std::uint8_t>)>;
    struct Case { const char* what; FatKind kind; Edit edit; } cases[] = {
        {"0 sectors per cluster", FatKind::Fat16, [](auto b) { b[boot::kSectorsPerCluster] = 0; }},
        {"3 sectors per cluster", FatKind::Fat16, [](auto b) { b[boot::kSectorsPerCluster] = 3; }},
        {"0 FATs", FatKind::Fat12, [](auto b) { b[boot::kNumberOfFats] = 0; }},
        {"0 reserved sectors", FatKind::Fat16, [](auto b) { putLe16(b, boot::kReservedSectors, 0); }},
        {"300 bytes per sector", FatKind::Fat16, [](auto b) { putLe16(b, boot::kBytesPerSector, 300); }},
        {"8192 bytes per sector", FatKind::Fat16, [](auto b) { putLe16(b, boot::kBytesPerSector, 8192); }},
        {"256 bytes per sector", FatKind::Fat16, [](auto b) { putLe16(b, boot::kBytesPerSector, 256); }},
        {"0 total sectors", FatKind::Fat16, [](auto b) { putLe16(b, boot::kTotalSectors16, 0); }},
        {"FATs beyond the volume", FatKind::Fat16, [](auto b) { putLe16(b, boot::kSectorsPerFat16, 60000); }},
        {"root area beyond the volume", FatKind::Fat16, [](auto b) { putLe16(b, boot::kRootEntries, 65535); }},
        {"no root entries", FatKind::Fat16, [](auto b) { putLe16(b, boot::kRootEntries, 0); }},
        {"FAT32 root cluster 0", FatKind::Fat32, [](auto b) { putLe32(b, boot::kRootDirectoryCluster, 0); }},
        {"FAT32 without sectors per FAT", FatKind::Fat32, [](auto b) { putLe32(b, boot::kSectorsPerFat32, 0); }},
        {"FAT32 with 4 billion sectors per FAT", FatKind::Fat32,
         [](auto b) { putLe32(b, boot::kSectorsPerFat32, 0xFFFFFFFF); }},
        {"all zero", FatKind::Fat16, [](auto b) { std::fill(b.begin(), b.begin() + 512, 0); }},
        {"NTFS boot sector", FatKind::Fat16, [](auto b) {
             // The NTFS name alone is not the whole case: the FAT-only fields are zeroed too, as
             // NTFS keeps them, so the refusal is checked on a sector laid out like a real NTFS
             // one.
             std::memcpy(&b[3], "NTFS    ", 8);
             putLe16(b, boot::kReservedSectors, 0);
             b[boot::kNumberOfFats] = 0;
             putLe16(b, boot::kRootEntries, 0);
             putLe16(b, boot::kSectorsPerFat16, 0);
         }},
    };
    for (const auto& c : cases) {
        TinyFat t = TinyFat::Make(c.kind);
        c.edit(t.bytes);
        EXPECT_EQ(checkDrive(t.bytes), kDriveNotFat) << c.what;
    }
}

// The expected codes depend on how much of the source there is: an empty one or 300 bytes (less
// than one sector) is not ready, while 2048 bytes is enough to be opened but gives an unreadable
// boot sector. A factory that returns nullptr for every letter, even the non-letter '#', also
// means not ready.
TEST(BadVolume, SourcesThatCannotBeRead) {
    TinyFat t = TinyFat::Make(FatKind::Fat16);
    EXPECT_EQ(checkDrive({}), kDriveNotReady) << "empty source";
    EXPECT_EQ(checkDrive(std::vector<std::uint8_t>(t.bytes.begin(), t.bytes.begin() + 300)), kDriveNotReady);
    EXPECT_EQ(checkDrive(std::vector<std::uint8_t>(t.bytes.begin(), t.bytes.begin() + 2048)), kDriveBootUnreadable);
    EXPECT_EQ(checkDrive(t.bytes, "/dev/sr0"), kDriveNetworkOrCdrom);
    FatVolume none([](char) { return nullptr; });
    EXPECT_EQ(none.CheckDrive('C'), kDriveNotReady);
    EXPECT_EQ(none.CheckDrive('#'), kDriveNotReady);
    EXPECT_EQ(CheckDriveMessage(kDriveBootUnreadable, "C:"), "Cannot read boot sector for drive C:");
}

// Runs check, FAT load and tree scan in that order. When a step fails, the only name returned is
// "<check>" or "<fat>", so an expected list also shows where the load stopped. The optional
// fatLoaded gets LoadFat's result.
std::vector<std::string> listAll(const std::vector<std::uint8_t>& bytes, bool* fatLoaded = nullptr) {
    std::vector<std::string> names;
    FatVolume v([&](char) { return std::make_unique<platform::MemoryVolumeSource>(bytes, "bad.img"); });
    if (v.CheckDrive('C') != kDriveOk) return {"<check>"};
    bool loaded = v.LoadFat(1);
    if (fatLoaded) *fatLoaded = loaded;
    if (!loaded) return {"<fat>"};
    v.LoadDirectoryTree("C:");
    for (const auto& r : v.Files()) names.push_back(r.Path() + r.Name);
    return names;
}

// LOOPDIR's chain runs 5 to 6 and back to 5, and other root entries point past the volume, at
// cluster 0, or are deleted. The expected list names each root entry once, gives none of them
// children except LOOPDIR, and lists INLOOP.TXT (cluster 5) and SECOND.TXT (cluster 6) once each,
// so the scan ends despite the loop.
TEST(BadVolume, DamagedTreesEndWithWhatCouldBeRead) {
    TinyFat t = TinyFat::Make(FatKind::Fat16, 2048);
    t.putEntry(0, 0, "LOOPDIR    ", 0x10, 5, 0);
    t.putEntry(0, 1, "FARAWAY    ", 0x10, 0x7FFFFFF0, 0);  // first cluster beyond the volume
    t.putEntry(0, 2, "FARFILE TXT", 0x20, 0xFFFFFFFF, 0xFFFFFFFF);
    t.putEntry(0, 3, "\xE5" "ARDIR     ", 0x10, 0xFFFF, 0);
    t.putEntry(0, 4, "ZERODIR    ", 0x10, 0, 0);       // claims the root area
    t.setFat(5, 6);
    t.setFat(6, 5);  // a chain that runs in a circle
    t.putDots(5, 0);
    t.putEntry(5, 2, "INLOOP  TXT", 0x20, 0, 1);
    // Sixteen 32-byte slots fill this one-sector cluster, so cluster 5 holds no end marker and the
    // scan goes on into cluster 6, where SECOND.TXT lies.
    for (std::size_t i = 3; i < 16; ++i) t.slot(5, i)[0] = 0xE5;  // purged slots: the scan reads on
    t.putEntry(6, 0, "SECOND  TXT", 0x20, 0, 1);
    auto names = listAll(t.bytes);
    EXPECT_EQ(names, (std::vector<std::string>{"C:\\", "C:\\LOOPDIR", "C:\\FARAWAY", "C:\\FARFILE.TXT", "C:\\?ARDIR",
                                               "C:\\ZERODIR", "C:\\LOOPDIR\\INLOOP.TXT",
                                               "C:\\LOOPDIR\\SECOND.TXT"}));
}

// The image is cut at four sizes. Each cut loses more: first the directory's cluster 100, then
// part of the root area, then the FAT copies, which stops the load before any scan.
TEST(BadVolume, TruncatedImagesLoadWhatTheyHold) {
    TinyFat t = TinyFat::Make(FatKind::Fat16, 2048);
    t.putEntry(0, 0, "DIR        ", 0x10, 100, 0);
    t.putEntry(0, 1, "FILE    TXT", 0x20, 0, 1);
    t.chain({100});
    t.putDots(100, 0);
    t.putEntry(100, 2, "GONE    TXT", 0x20, 0, 1);
    // dataStart is a sector number, so this is the byte where cluster 2 begins, just past the root
    // area.
    const std::size_t rootEnd = static_cast<std::size_t>(t.dataStart()) * 512;
    struct Case { std::size_t size; std::vector<std::string> expected; } cases[] = {
        {t.bytes.size(), {"C:\\", "C:\\DIR", "C:\\FILE.TXT", "C:\\DIR\\GONE.TXT"}},
        {rootEnd + 512, {"C:\\", "C:\\DIR", "C:\\FILE.TXT"}},  // the directory's cluster is cut off
        {rootEnd - 512, {"C:\\"}},                             // so is part of the root area
        {4096, {"<fat>"}},                                     // and the FATs
    };
    for (const auto& c : cases) {
        // The copy is the whole source, so the volume really is shorter, while its boot sector
        // still states the full size.
        std::vector<std::uint8_t> cut(t.bytes.begin(), t.bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
        EXPECT_EQ(listAll(cut), c.expected) << c.size;
    }
}

// A boot sector whose sectors-per-FAT is forged far beyond what its clusters need (1 GiB per copy
// for 64 clusters, on a sparse image file that is indeed that large): only the entries of the
// clusters are read, and the volume loads as any other.
TEST(BadVolume, ForgedSectorsPerFatReadsOnlyWhatTheClustersNeed) {
    TinyFat t = TinyFat::Make(FatKind::Fat32);
    // 2^21 sectors of 512 bytes is 1 GiB for each FAT copy.
    constexpr std::uint32_t kForged = 1u << 21;  // sectors per FAT
    // Two FAT copies plus 64 one-sector clusters; with the two reserved entries this gives a
    // ClusterLimit of 66.
    const std::uint32_t total = t.reservedSectors + 2 * kForged + 64;
    putLe32(t.bytes, boot::kSectorsPerFat32, kForged);
    putLe16(t.bytes, boot::kTotalSectors16, 0);
    putLe32(t.bytes, boot::kTotalSectors32, total);
    // The process id in the name keeps concurrent test runs from sharing the image.
    const std::string path = ::testing::TempDir() + "forged-fat-" + std::to_string(::getpid()) + ".img";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Boot sector and the start of the first FAT copy; the rest of the file is a hole.
        std::fwrite(t.bytes.data(), 1, std::size_t(t.reservedSectors + 1) * 512, f);
        std::fclose(f);
        // truncate lengthens the file to the full size without writing it, so reads past the
        // written head return zeros.
        ASSERT_EQ(::truncate(path.c_str(), off_t(total) * 512), 0);
    }
    FatVolume v([&](char l) { return l == 'C' ? platform::openVolumeSource(path) : nullptr; });
    ASSERT_EQ(v.CheckDrive('C'), kDriveOk);
    ASSERT_TRUE(v.LoadFat(1));
    EXPECT_EQ(v.Geometry().ClusterLimit, 66);
    // 66 entries of 4 bytes each make 264 bytes, which is rounded up to one 512-byte sector rather
    // than the forged 1 GiB.
    EXPECT_EQ(v.FatTable().size(), 512u) << "66 FAT32 entries fit in one sector";
    EXPECT_EQ(v.PrevTable().size(), 512u);
    EXPECT_TRUE(v.LoadFat(2));
    EXPECT_EQ(v.FatTable().size(), 512u);
    v.LoadDirectoryTree("C:");
    // The root cluster lies in the zero-filled hole, so its first slot is an end marker and the
    // tree holds only the root record.
    EXPECT_EQ(v.Files().size(), 1u);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tw::fat::test
