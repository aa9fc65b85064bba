// Every name that The Sleuth Kit's fls lists on a volume must appear in `tarnwick-fat --list`
// with the same directory, deleted state and size; and every live record of the list but the root
// record (the drive itself, which fls does not list) must be a live name that fls lists. Where
// the two readers follow different rules by design, the comparison normalises exactly that
// difference:
//  - fls writes "_" for the lost first character of a deleted short name, the list writes "?";
//  - fls applies the lower-case flags that Windows NT keeps in a short-name slot (byte 12), the
//    list shows short names as stored, so names are compared without regard to ASCII case;
//  - fls shows a volume label entry as its 11 raw characters plus " (Volume Label Entry)", the
//    list as a short name (blanks dropped, a dot before the last three characters);
//  - fls gives a directory the size of its clusters, the list the slot's size field (0), so
//    sizes are compared for files and labels only.
#include "cli_runner.h"
#include "shared/testing/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace tw::fat::test {
namespace {

struct Entry {
    bool deleted = false;
    bool isDir = false;
    std::string size;
};

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string withoutChars(std::string s, const std::string& drop) {
    std::string out;
    for (char c : s)
        if (drop.find(c) == std::string::npos) out += c;
    return out;
}

// Our key of a record: its path below the root with "/" separators, "?" at the start of a
// component as "_", lower case; labels without blanks and dots.
std::string ourKey(const std::vector<std::string>& f) {
    std::string path = f[0].size() > 3 ? f[0].substr(3) : std::string();  // drop "C:\"
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string name = f[1];
    const bool label = f[9].find('v') != std::string::npos && f[9].find('d') == std::string::npos;
    if (label) name = withoutChars(name, ". ");
    std::string full = path + name;
    for (std::size_t i = 0; i < full.size(); ++i)
        if (full[i] == '?' && (i == 0 || full[i - 1] == '/')) full[i] = '_';
    return lowerAscii(full);
}

std::map<std::string, std::vector<Entry>> runFls(const std::string& image) {
    std::map<std::string, std::vector<Entry>> out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("fls -r -p -l '" + image + "' 2>&1").c_str(), "r"), pclose);
    if (!p) return out;
    char buf[8192];
    std::string text;
    while (std::fgets(buf, sizeof buf, p.get())) text += buf;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ls(line);
        std::string col;
        while (std::getline(ls, col, '\t')) cols.push_back(col);
        if (cols.size() < 7) continue;
        std::string name = cols[1];
        if (name.rfind("$", 0) == 0) continue;  // fls's virtual entries and orphan folder
        static const std::string kLabel = " (Volume Label Entry)";
        if (name.size() > kLabel.size() && name.compare(name.size() - kLabel.size(), kLabel.size(), kLabel) == 0) {
            name.resize(name.size() - kLabel.size());
            std::size_t slash = name.rfind('/');
            name = name.substr(0, slash + 1) + withoutChars(name.substr(slash + 1), " ");
        }
        Entry e;
        e.deleted = cols[0].find(" * ") != std::string::npos;
        e.isDir = cols[0].rfind("d/d", 0) == 0;
        e.size = cols[6];
        out[lowerAscii(name)].push_back(e);
    }
    return out;
}

void compareWithFls(const std::string& image) {
    ASSERT_TRUE(std::filesystem::exists(image)) << image << " is missing (fixture setup did not run?)";
    ASSERT_EQ(std::system("command -v fls >/dev/null"), 0) << "fls (sleuthkit) is required for this test";
    CliResult r = RunCli({"--list", image});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = ParseExport(r.out);
    ASSERT_GE(rows.size(), 2u);
    // The root record: no path, the drive as its name; fls has no entry for it.
    EXPECT_EQ(rows[1][0], "");
    EXPECT_EQ(rows[1][1], "C:\\");
    std::multimap<std::string, Entry> ours;
    for (std::size_t i = 2; i < rows.size(); ++i) {  // captions and root record first
        const auto& f = rows[i];
        ASSERT_EQ(f.size(), 12u);
        ours.emplace(ourKey(f), Entry{f[2] == "x", f[9].find('d') != std::string::npos, f[3]});
    }
    auto fls = runFls(image);
    ASSERT_FALSE(fls.empty()) << "fls listed nothing on " << image;
    for (const auto& [key, entries] : fls) {
        for (const Entry& e : entries) {
            auto [lo, hi] = ours.equal_range(key);
            bool found = false;
            for (auto it = lo; it != hi && !found; ++it)
                found = it->second.deleted == e.deleted && it->second.isDir == e.isDir &&
                        (e.isDir || it->second.size == e.size);
            EXPECT_TRUE(found) << image << ": fls lists " << key << (e.deleted ? " (deleted)" : "") << " size "
                               << e.size << ", the list has " << std::distance(lo, hi) << " record(s) of that name";
        }
    }
    // And the other way: every live record of the list is a live name that fls lists. The root
    // record (the drive itself, skipped above) is the one record fls has no name for.
    for (const auto& [key, e] : ours) {
        if (e.deleted) continue;
        const auto it = fls.find(key);
        bool found = false;
        if (it != fls.end())
            for (const Entry& f : it->second) found = found || (!f.deleted && f.isDir == e.isDir);
        EXPECT_TRUE(found) << image << ": the list has the live " << (e.isDir ? "directory " : "file ") << key
                           << ", fls does not";
    }
}

class FlsOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(FlsOracle, EveryNameFlsListsIsInTheList) {
    TW_REQUIRE_SHARED_DATA_FOR(GetParam());
    compareWithFls(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Images, FlsOracle,
    ::testing::Values(std::string(TW_FAT_FIXTURES) + "/fat12.img", std::string(TW_FAT_FIXTURES) + "/fat16.img",
                      std::string(TW_FAT_FIXTURES) + "/fat32.img", std::string(TW_FAT_FIXTURES) + "/fat-golden.img",
                      std::string(TW_FAT_FIXTURES) + "/exfat-512.img", std::string(TW_FAT_FIXTURES) + "/exfat-4k.img",
                      std::string(TW_FAT_FIXTURES) + "/exfat-1m.img", std::string(TW_FAT_FIXTURES) + "/tree-3000.img",
                      std::string(TW_FAT_REAL_IMAGES) + "/5-fat-daylight/daylight.dd",
                      std::string(TW_FAT_REAL_IMAGES) + "/9-fat-label/9-fat-label.dd"),
    [](const ::testing::TestParamInfo<std::string>& p) {
        std::string n = std::filesystem::path(p.param).stem().string();
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return tw::testing::IsSharedSample(p.param) ? tw::testing::kSharedDataMarker + ("_" + n) : n;
    });

// The fixtures hold what they were made to hold, seen through the list.
TEST(FixtureContents, Fat32FilesAboveCluster65535AndTheDeletedDirectory) {
    const std::string image = std::string(TW_FAT_FIXTURES) + "/fat32.img";
    CliResult r = RunCli({"--list", image});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = ParseExport(r.out);
    int high = 0, insideDeletedDir = 0;
    for (const auto& f : rows) {
        if (f[0] == "C:\\High Clusters\\") {
            std::string c = f[10];
            if (c.front() == '(') c = c.substr(1, c.size() - 2);
            high += std::stoll(c) > 65535;
        }
        insideDeletedDir += f[0].rfind("C:\\Old Project\\", 0) == 0 && f[2] == "x";
    }
    EXPECT_EQ(high, 3);
    EXPECT_EQ(insideDeletedDir, 4);
}

// The generated scale volume is one that fsck.fat finds nothing wrong with, and holds what it was
// made to hold: 3000 entries below the root, a tenth of them and more deleted, long names.
TEST(FixtureContents, GeneratedTreeVolumeIsSound) {
    const std::string image = std::string(TW_FAT_FIXTURES) + "/tree-3000.img";
    ASSERT_TRUE(std::filesystem::exists(image)) << image << " is missing (fixture setup did not run?)";
    ASSERT_EQ(std::system("command -v fsck.fat >/dev/null"), 0) << "fsck.fat (dosfstools) is required for this test";
    EXPECT_EQ(std::system(("fsck.fat -n '" + image + "' >/dev/null 2>&1").c_str()), 0) << "fsck.fat -n " << image;
    CliResult r = RunCli({"--list", image});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = ParseExport(r.out);
    ASSERT_EQ(rows.size(), 3000u + 3);  // captions, root record, volume label
    int deleted = 0, longNames = 0, deepest = 0;
    for (const auto& f : rows) {
        deleted += f[2] == "x";
        longNames += f[1] != f[11] && f[1].find(' ') != std::string::npos;
        deepest = std::max(deepest, static_cast<int>(std::count(f[0].begin(), f[0].end(), '\\')));
    }
    EXPECT_GE(deleted, 300);
    EXPECT_LE(deleted, 450);
    EXPECT_GE(longNames, 2000);
    EXPECT_GE(deepest, 5);
}

}  // namespace
}  // namespace tw::fat::test
