// The exFAT volume at the size limits (scripts/make-exfat-limit-fixtures.sh): 2200 GiB with
// 512-byte sectors, every file past sector 2^32, and a deleted file of 4 GiB + 64 KiB + 123 bytes.
// Sector, cluster and byte arithmetic that wraps at 32 bits would read the wrong place; icat is
// the independent reader. The 4 GiB file is read twice in all (our digest and icat's stream).
#include "cli_runner.h"
#include "exfat_oracle.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/fat_volume.h"
#include "platform/digests.h"
#include "platform/volume_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

namespace tw::fat::test {
namespace {

namespace fs = std::filesystem;

const std::string kImage = std::string(TW_EXFAT_LIMITS) + "/exfat-2t.img";
constexpr std::uint64_t kHugeSize = (4ull << 30) + 65536 + 123;
constexpr std::uint64_t kFourGiB = 4ull << 30;

struct Listed {
    std::string inode, name;
    bool deleted = false;
};

// One folder as fls lists it (fls -r would walk every sector of the volume for orphans).
std::vector<Listed> flsFolder(const std::string& inode) {
    std::vector<Listed> out;
    std::istringstream in(shellOutput("fls '" + kImage + "' " + inode));
    static const std::regex entry(R"(^(r/r|d/d) (\* )?(\d+):\t(.*)$)");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, entry)) out.push_back({m[3], m[4], m[2].matched});
    }
    return out;
}

std::unique_ptr<FatVolume> loadImage() {
    auto v = std::make_unique<FatVolume>([](char l) { return l == 'C' ? platform::openVolumeSource(kImage) : nullptr; });
    if (v->CheckDrive('C') != kDriveOk || !v->LoadFat(v->Geometry().ActiveFatCopy()) || !v->LoadDirectoryTree("C:"))
        return nullptr;
    return v;
}

const TFileInfo* findRecord(const FatVolume& v, const std::string& fullName) {
    for (const TFileInfo& r : v.Files())
        if (FullName(r) == fullName) return &r;
    return nullptr;
}

// Byte windows of a file that the test compares: its start, both sides of the 4 GiB line, its end.
const std::vector<std::pair<std::uint64_t, std::size_t>> kWindows = {
    {0, 64}, {kFourGiB - 65536 - 32, 64}, {kFourGiB - 40, 80}, {kHugeSize - 64, 64}};

struct Streamed {
    std::uint64_t bytes = 0;
    std::string md5;
    std::vector<std::string> windows;
};

// icat's bytes of an inode, read once: their count, digest and the windows.
Streamed icatStream(const std::string& inode) {
    Streamed s;
    s.windows.resize(kWindows.size());
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("icat '" + kImage + "' " + inode).c_str(), "r"), pclose);
    if (!p) return s;
    platform::Md5 md5;
    std::vector<std::uint8_t> buf(1 << 20);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p.get())) > 0) {
        md5.update(buf.data(), n);
        for (std::size_t w = 0; w < kWindows.size(); ++w) {
            const auto [at, len] = kWindows[w];
            const std::uint64_t from = std::max(at, s.bytes), to = std::min(at + len, s.bytes + n);
            if (from < to) s.windows[w].append(reinterpret_cast<const char*>(buf.data() + (from - s.bytes)), to - from);
        }
        s.bytes += n;
    }
    const auto digest = md5.finish();
    s.md5 = platform::HexText(digest.data(), digest.size());
    return s;
}

// The bytes at `at` of a deleted file as undelete takes them: through the runs it copies.
std::string recoveredWindow(FatVolume& v, const TFileInfo& r, std::uint64_t at, std::size_t len) {
    const DeletedFileRuns where = DeletedFileClusters(v, r.FirstCluster, r.Size, r.Contiguous);
    const std::uint64_t bpc = v.Geometry().BytesPerCluster;
    const ops::ClusterReader read = FatClusterReader(v);
    std::string out;
    std::uint64_t runStart = 0;
    std::vector<std::uint8_t> cluster(bpc);
    for (const ops::ClusterRun& run : where.runs) {
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.count) * bpc;
        while (out.size() < len && at + out.size() >= runStart && at + out.size() < runStart + runBytes) {
            const std::uint64_t off = at + out.size() - runStart;
            if (!read(run.first + static_cast<std::int64_t>(off / bpc), 1, cluster.data())) return out + "<unreadable>";
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bpc - off % bpc, len - out.size()));
            out.append(reinterpret_cast<const char*>(cluster.data() + off % bpc), take);
        }
        runStart += runBytes;
    }
    return out;
}

TEST(ExFatLimits, FilesPastTwoTebibytesAndAFileAboveFourGibibytesEqualIcat) {
    requireTool("fls");
    requireTool("icat");
    ASSERT_TRUE(fs::exists(kImage)) << kImage << " is missing (fixture setup did not run?)";
    auto volume = loadImage();
    ASSERT_TRUE(volume);
    const FatGeometry& g = volume->Geometry();
    EXPECT_GT(static_cast<std::uint64_t>(g.TotalSectors), 1ull << 32);

    const auto digests = ourDigests(kImage);
    std::vector<std::pair<std::string, Listed>> files;  // full name, fls entry
    std::string farInode;
    for (const Listed& e : flsFolder("")) {
        if (e.name == "far") farInode = e.inode;
        if (e.name.rfind('$', 0) != 0 && e.name.find("(Volume Label Entry)") == std::string::npos && e.name != "far")
            files.emplace_back("C:\\" + e.name, e);
    }
    ASSERT_FALSE(farInode.empty()) << "fls lists no folder far";
    for (const Listed& e : flsFolder(farInode)) files.emplace_back("C:\\far\\" + e.name, e);

    int small = 0;
    bool huge = false;
    for (const auto& [name, e] : files) {
        SCOPED_TRACE(name);
        const TFileInfo* r = findRecord(*volume, name);
        ASSERT_NE(r, nullptr) << "listed by fls, not by us";
        EXPECT_EQ(r->Deleted, e.deleted);
        // Every file lies past the 2 TiB line, where sector numbers need more than 32 bits.
        EXPECT_GT(static_cast<std::uint64_t>(volume->ClusterToSector(r->FirstCluster)), 1ull << 32);
        ASSERT_TRUE(digests.count(name)) << "no digest";
        if (name != "C:\\huge.bin") {
            EXPECT_EQ(digests.at(name), icatDigest(kImage, e.inode));
            ++small;
            continue;
        }
        huge = true;
        EXPECT_TRUE(r->Deleted && r->Contiguous && !r->ClusterReused);
        EXPECT_EQ(r->Size, kHugeSize);
        const Streamed icat = icatStream(e.inode);
        EXPECT_EQ(icat.bytes, kHugeSize);
        EXPECT_EQ(digests.at(name), icat.md5) << "the recovered bytes differ from icat's";
        for (std::size_t w = 0; w < kWindows.size(); ++w) {
            const auto [at, len] = kWindows[w];
            SCOPED_TRACE("bytes from " + std::to_string(at));
            EXPECT_EQ(icat.windows[w].size(), len);
            EXPECT_NE(icat.windows[w].find_first_not_of('\0'), std::string::npos) << "the fixture holds zeros there";
            EXPECT_EQ(recoveredWindow(*volume, *r, at, len), icat.windows[w]);
        }
    }
    EXPECT_EQ(small, 3);  // far.txt, second.txt and the deleted gone.txt
    EXPECT_TRUE(huge) << "fls lists no huge.bin";

    // The command line's undelete of the small deleted file, past the line too.
    const std::string out = ScratchPath("exfat-limits-undelete");
    fs::remove_all(out);
    CliResult r = RunCli({"--undelete", kImage, "--out", out, "C:\\far\\gone.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto gone = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first == "C:\\far\\gone.txt"; });
    ASSERT_NE(gone, files.end());
    EXPECT_EQ(shellOutput("md5sum < '" + out + "/gone.txt' | cut -c1-32").substr(0, 32), icatDigest(kImage, gone->second.inode));
    fs::remove_all(out);
}

// The statistics and a cluster search past the line: numbers above 32 bits printed whole.
TEST(ExFatLimits, StatsAndClusterSearchPastTwoTebibytes) {
    ASSERT_TRUE(fs::exists(kImage)) << kImage << " is missing (fixture setup did not run?)";
    CliResult stats = RunCli({"--stats", kImage});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    for (const char* text : {"Volume length:             4613734400", "Bytes per sector:          512",
                             "Sectors per cluster:       256", "Volume label:              LIMITS"})
        EXPECT_NE(stats.out.find(text), std::string::npos) << text << "\n" << stats.out;

    auto volume = loadImage();
    ASSERT_TRUE(volume);
    const TFileInfo* far = findRecord(*volume, "C:\\far\\far.txt");
    ASSERT_NE(far, nullptr);
    const std::string first = std::to_string(far->FirstCluster);
    CliResult search = RunCli({"--search", kImage, "--text", "/far/far.txt line 0000100", "--clusters", "--first",
                               first, "--count", "4"});
    EXPECT_EQ(search.exitCode, 0) << search.err;
    EXPECT_NE(search.out.find("Matches found: 1"), std::string::npos) << search.out;
    EXPECT_NE(search.out.find(first), std::string::npos) << search.out;
}

}  // namespace
}  // namespace tw::fat::test
