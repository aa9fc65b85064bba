// Sizes and run lengths that no volume can have, written into a copy of the small fixture volume:
// every command that reads them ends at once, computes nothing negative or wrapped, and says when
// the boot record itself is damaged.
#include "ntfs/app/tests/app_test_support.h"
#include "ntfs/app/commands/reports.h"

#include <sys/wait.h>

#include <cinttypes>
#include <cstdio>

namespace tw::ntfs::apptest {
namespace {

// Every command runs under `timeout`: a walk over claimed clusters shows as status 124.
struct CliResult {
    std::string out, err;
    int status = -1;
};

CliResult RunCli(const std::string& args) {
    static int serial = 0;
    const std::string errFile = scratch("cli-err-" + std::to_string(++serial)) + "/err.txt";
    CliResult r;
    int rc = -1;
    r.out = run("timeout 60 " + std::string(TARNWICK_NTFS_BIN) + " " + args + " 2>'" + errFile + "'", &rc);
    r.err = readText(errFile);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::string CopyOfSmall(const std::string& name) {
    const std::string path = scratch(name) + "/small.img";
    std::filesystem::copy_file(fixture("ntfs-small.img"), path);
    return path;
}

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

void PatchBytes(const std::string& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good());
}

std::uint64_t Le(const std::vector<std::uint8_t>& rec, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= std::uint64_t(rec[at + std::size_t(i)]) << (8 * i);
    return v;
}

// Replaces the mapping pairs of the record's unnamed $DATA with `pairs` (the attribute grows into
// the record's free space when they need more room) and sets its data size.
void SetRuns(const std::string& image, std::int32_t record, const std::vector<std::uint8_t>& pairs, std::int64_t dataSize) {
    ASSERT_TRUE(PatchMftRecord(image, record, [&](std::vector<std::uint8_t>& rec) {
        const std::size_t a = FindAttribute(rec, 0x80);
        ASSERT_NE(a, 0u);
        ASSERT_EQ(rec[a + 8], 1) << "the data is resident";
        const std::size_t oldLength = std::size_t(Le(rec, a + 4, 4));
        const std::size_t pairsAt = std::size_t(Le(rec, a + 32, 2));
        const std::size_t used = std::size_t(Le(rec, 24, 4));
        const std::size_t length = (pairsAt + pairs.size() + 1 + 7) & ~std::size_t(7);
        ASSERT_EQ(a + oldLength + 8, used) << "$DATA is not the last attribute";
        ASSERT_LE(a + length + 8, rec.size());
        std::fill(rec.begin() + std::ptrdiff_t(a + pairsAt), rec.begin() + std::ptrdiff_t(a + length), 0);
        std::copy(pairs.begin(), pairs.end(), rec.begin() + std::ptrdiff_t(a + pairsAt));
        PutLe(rec, a + 4, length, 4);
        PutLe(rec, a + length, 0xFFFFFFFF, 4);
        PutLe(rec, a + length + 4, 0, 4);
        PutLe(rec, 24, a + length + 8, 4);
        PutLe(rec, a + 48, std::uint64_t(dataSize), 8);  // data size
        PutLe(rec, a + 56, std::uint64_t(dataSize), 8);  // initialised size
    }));
}

// The first run of the record's $DATA, kept in front of the damaged ones so that the file still
// has data where it had.
std::vector<std::uint8_t> FirstRun(const std::string& image, std::int32_t record) {
    std::vector<std::uint8_t> first;
    EXPECT_TRUE(PatchMftRecord(image, record, [&](std::vector<std::uint8_t>& rec) {
        const std::size_t a = FindAttribute(rec, 0x80);
        const std::size_t p = a + std::size_t(Le(rec, a + 32, 2));
        const std::size_t n = 1 + (rec[p] & 0x0F) + (rec[p] >> 4);
        first.assign(rec.begin() + std::ptrdiff_t(p), rec.begin() + std::ptrdiff_t(p + n));
    }));
    return first;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A sparse run of `clusters` (length field only) and a run at `lcnDelta` from the previous one.
std::vector<std::uint8_t> Hole(std::uint64_t clusters) {
    std::vector<std::uint8_t> out{0x08};
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(clusters >> (8 * i)));
    return out;
}

std::string ValueOf(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    if (at == std::string::npos) return "<no " + label + ">";
    const std::size_t from = report.find_first_not_of(' ', at + label.size());
    return report.substr(from, report.find('\n', from) - from);
}

}  // namespace

// A total of sectors in the boot record that cannot be the volume's: the load warns that the boot
// sector is damaged and takes the volume to end where the image ends; the statistics show the
// stored count as stored and sizes in whole bytes of the image, and the walks over the volume's
// clusters end at once.
TEST(DamagedBootTotal, TheVolumeEndsWhereTheImageEndsAndTheLoadSaysSo) {
    const std::uint64_t held = std::filesystem::file_size(fixture("ntfs-small.img"));
    struct Case {
        const char* name;
        std::uint64_t total;  // the 8-byte field at 0x28
        std::string why;
    };
    const Case cases[] = {
        {"top byte 7F", 0x7F00000000000000ull | 49151, "is more bytes than 64-bit arithmetic can carry."},
        {"2^63-1", 0x7FFFFFFFFFFFFFFFull, "is more bytes than 64-bit arithmetic can carry."},
        {"negative", 0xFFFFFFFFFFFFFFFFull, "is more bytes than 64-bit arithmetic can carry."},
        {"2^40 more", (1ull << 40) | 49151, "is far more than the " + std::to_string(held) + " bytes"},
        {"before $MFT", 16, "ends before the first record of $MFT"},
        {"zero", 0, "gives the volume no size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = CopyOfSmall("total");
        std::vector<std::uint8_t> field(8);
        PutLe(field, 0, c.total, 8);
        PatchBytes(image, 0x28, field);
        const std::string before = run("md5sum < '" + image + "'");

        const CliResult stats = RunCli("--stats '" + image + "'");
        EXPECT_EQ(stats.status, 0) << stats.err;
        EXPECT_EQ(ValueOf(stats.out, "Disk size:"), FormatThousands(std::int64_t(held)));
        EXPECT_EQ(ValueOf(stats.out, "Sectors in volume:"), std::to_string(c.total));
        EXPECT_EQ(stats.out.find(": -"), std::string::npos) << stats.out;
        EXPECT_EQ(stats.err.rfind("Warning: Drive C: has a damaged boot sector.\n\nIts total of " + std::to_string(c.total) +
                                      " sectors",
                                  0),
                  0u)
            << stats.err;
        EXPECT_NE(stats.err.find(c.why), std::string::npos) << stats.err;
        EXPECT_NE(stats.err.find("The volume is taken to end where \"" + image + "\" ends, after " + std::to_string(held) +
                                 " bytes.\n"),
                  std::string::npos)
            << stats.err;

        // The files are all there: the damage is the count, not the records.
        const CliResult list = RunCli("--list '" + image + "'");
        EXPECT_EQ(list.status, 0);
        EXPECT_NE(list.out.find("\"sized-5.bin\",\"\",\"15007\""), std::string::npos);

        const CliResult wipe = RunCli("--wipe-unused '" + image + "' --dry-run");
        EXPECT_EQ(wipe.status, 0) << wipe.err;
        const std::int64_t clusters = std::int64_t(held / 512);
        std::int64_t writable = -1, skipped = -1;
        ASSERT_EQ(std::sscanf(wipe.out.c_str(), "would wipe %ld unused clusters from 0 (%*[^)]), skipping %ld", &writable, &skipped), 2)
            << wipe.out;
        EXPECT_EQ(writable + skipped, clusters);

        const CliResult search = RunCli("--search '" + image + "' --text ZQXJ --clusters");
        EXPECT_EQ(search.status, 0) << search.err;
        EXPECT_NE(search.out.find("Clusters searched: " + std::to_string(clusters)), std::string::npos) << search.out;
        EXPECT_EQ(run("md5sum < '" + image + "'"), before);
    }
}

// Data sizes and runs of a live and a deleted file that no volume holds: the dry runs of the
// writing commands and the searches give sizes that are not negative or wrapped, and end at once
// however many clusters a run claims.
TEST(DamagedRuns, DryRunsAndSearchesFollowTheRunsNotTheirClaims) {
    const std::string mount = scratch("damaged-mount");
    {
        // sized-1.bin (record 65) claims 2^63-1 bytes: rounded up to whole clusters, unsigned.
        const std::string image = CopyOfSmall("max-size");
        SetRuns(image, 65, FirstRun(image, 65), INT64_MAX);
        const CliResult r = RunCli("--wipe-files '" + image + "' --mount C='" + mount + "' 'C:\\sized-1.bin' --dry-run");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("would wipe: C:\\sized-1.bin (9223372036854775808 bytes, "), std::string::npos) << r.out;
    }
    {
        // A negative data size is damage, not a slack of more than a cluster.
        const std::string image = CopyOfSmall("negative-size");
        SetRuns(image, 65, FirstRun(image, 65), -600);
        for (const char* command : {"--wipe-slack", "--wipe-files"}) {
            const CliResult r =
                RunCli(std::string(command) + " '" + image + "' --mount C='" + mount + "' 'C:\\sized-1.bin' --dry-run");
            EXPECT_EQ(r.status, 3) << command;
            EXPECT_NE(r.out.find("cannot wipe: C:\\sized-1.bin: the data size in its file record is damaged"), std::string::npos)
                << command << ": " << r.out;
        }
    }
    {
        // The deleted erased.bin (record 73): its own run, holes of 2^63-1 and 5 clusters, then a run
        // of 5 clusters far past the end of the volume.
        const std::string image = CopyOfSmall("deleted-holes");
        const std::vector<std::uint8_t> outside{0x31, 0x05, 0xFF, 0xFF, 0x7F};
        SetRuns(image, 73, Concat(Concat(Concat(FirstRun(image, 73), Hole(INT64_MAX)), Hole(5)), outside), 3000);
        const CliResult r = RunCli("--wipe-deleted '" + image + "' 'C:\\erased.bin' --dry-run");
        EXPECT_EQ(r.status, 0) << r.err;
        std::int64_t writable = -1, allocated = -1, sparse = -1;
        const std::size_t at = r.out.find("<none>: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "<none>: %ld clusters (%*[^)]), %ld allocated and %ld sparse", &writable,
                              &allocated, &sparse),
                  3)
            << r.out;
        EXPECT_EQ(allocated + writable, FirstRun(image, 73)[1] + 5) << r.out;  // its own clusters and the 5 outside
        EXPECT_EQ(sparse, INT64_MAX) << r.out;
    }
    {
        // sized-2.bin (record 66): its run, then a hole of 9x10^13 clusters, with a size to match.
        // The slack search, the file search and a pattern with a zero byte end at once; a pattern
        // that meets the data at the hole's start is still found there.
        const std::string image = CopyOfSmall("search-hole");
        const std::vector<std::uint8_t> first = FirstRun(image, 66);
        SetRuns(image, 66, Concat(first, Hole(90000000000000ull)), std::int64_t(90000000000000ll) * 512);
        const std::string file = "'C:\\sized-2.bin'";
        for (const std::string& args : {"--text ZQXJ --files --slack " + file, "--text ZQXJ --files " + file,
                                        "--hex '5A 00 51' --files " + file, "--hex '00 00' --files " + file}) {
            SCOPED_TRACE(args);
            const CliResult r = RunCli("--search '" + image + "' " + args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("Files searched: 1"), std::string::npos) << r.out;
        }
        // The last byte of the run's clusters, then the hole's first zeros.
        ASSERT_EQ(first[0] & 0x0F, 1);
        const std::uint64_t runClusters = first[1];
        std::uint64_t lcn = 0;
        for (int i = 0; i < (first[0] >> 4); ++i) lcn |= std::uint64_t(first[std::size_t(2 + i)]) << (8 * i);
        PatchBytes(image, (lcn + runClusters) * 512 - 1, {0x5A});
        const CliResult edge = RunCli("--search '" + image + "' --hex '5A 00 00' --files " + file);
        EXPECT_EQ(edge.status, 0) << edge.err;
        char line[64];
        std::snprintf(line, sizeof line, "Found at hex offset %010" PRIX64 " in C:\\sized-2.bin:", runClusters * 512 - 1);
        EXPECT_NE(edge.out.find(line), std::string::npos) << edge.out;
    }
}

}  // namespace tw::ntfs::apptest
