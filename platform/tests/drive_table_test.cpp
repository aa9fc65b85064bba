#include "platform/drive_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tw::platform;

namespace {

class DriveTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tw-dt-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "sys");
        fs::create_directories(root_ / "dev");
    }
    void TearDown() override { fs::remove_all(root_); }

    enum class Boot { Fat, Ntfs, Junk };
    std::string image(const std::string& name, Boot kind) {
        std::vector<char> b(512, 0);
        if (kind == Boot::Ntfs) {
            std::memcpy(&b[3], "NTFS    ", 8);
        } else if (kind == Boot::Fat) {
            b[0] = static_cast<char>(0xEB);
            b[11] = 0; b[12] = 2;  // 512 bytes per sector
            b[13] = 4;             // sectors per cluster
            b[14] = 1;             // reserved sectors
            b[16] = 2;             // FATs
        }
        b[510] = 0x55; b[511] = static_cast<char>(0xAA);
        auto p = root_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
        return p.string();
    }
    void sysEntry(const std::string& name, const std::string& removable, const std::string& size = "2048") {
        fs::create_directories(root_ / "sys" / name);
        std::ofstream(root_ / "sys" / name / "size") << size << "\n";
        if (!removable.empty()) std::ofstream(root_ / "sys" / name / "removable") << removable << "\n";
    }
    fs::path root_;
};

TEST_F(DriveTableTest, ProbeTellsFatNtfsAndJunkApart) {
    EXPECT_EQ(probeFileSystem(image("a", Boot::Fat)), FsHint::Fat);
    EXPECT_EQ(probeFileSystem(image("b", Boot::Ntfs)), FsHint::Ntfs);
    EXPECT_EQ(probeFileSystem(image("c", Boot::Junk)), FsHint::Unknown);
    EXPECT_EQ(probeFileSystem((root_ / "missing").string()), FsHint::Unknown);
}

TEST_F(DriveTableTest, LettersComeFromCUpwardInTheDesignOrder) {
    DriveTableInput in;
    std::string one = image("one.img", Boot::Fat), two = image("two.img", Boot::Ntfs);
    std::string dev = image("dev/sdz1", Boot::Fat), conf = image("conf.img", Boot::Fat);
    in.commandLineSources = {one, two, one /* same source twice gets one letter */};
    in.explicitDrives = {{'D', image("explicit.img", Boot::Fat)}};
    in.configuredDrives = {{'H', conf}, {'D', one /* letter taken */}};
    in.explicitMounts = {{'H', "/mnt/h"}};
    in.sysClassBlock = (root_ / "sys").string();
    in.devDir = (root_ / "dev").string();
    sysEntry("sdz1", "1");
    sysEntry("loop7", "0", "0");  // unattached loop device: skipped
    image("dev/loop7", Boot::Fat);
    sysEntry("sdy", "");          // not FAT or NTFS: skipped
    image("dev/sdy", Boot::Junk);

    DriveTable t = DriveTable::build(in);
    std::vector<std::pair<char, std::string>> got;
    for (const auto& d : t.drives()) got.emplace_back(d.letter, d.path);
    std::vector<std::pair<char, std::string>> want = {
        {'C', one}, {'D', (root_ / "explicit.img").string()}, {'E', two}, {'F', dev}, {'H', conf}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.find('f')->type, DriveType::Removable);
    EXPECT_EQ(t.find('C')->type, DriveType::Fixed);
    EXPECT_EQ(t.find('E')->fs, FsHint::Ntfs);
    EXPECT_EQ(t.find('C')->label, "one.img");
    EXPECT_EQ(t.mountPointOf('H'), "/mnt/h");
    EXPECT_EQ(t.letterOf(two), 'E');
    EXPECT_EQ(t.find('Z'), nullptr);
    std::string err;
    EXPECT_TRUE(t.open('c', &err)) << err;
    EXPECT_FALSE(t.open('Q', &err));
}

// Images opened while the program runs take free letters; nothing moves, an image already in
// the table keeps its letter, and a mount point given later sticks to its drive.
TEST_F(DriveTableTest, OpenedSourcesTakeFreeLettersAndMoveNothing) {
    DriveTableInput in;
    const std::string one = image("one.img", Boot::Fat), explicitD = image("explicit.img", Boot::Fat);
    in.commandLineSources = {one};
    in.explicitDrives = {{'E', explicitD}};
    in.scanBlockDevices = false;
    DriveTable t = DriveTable::build(in);
    const std::string two = image("more/two.img", Boot::Ntfs), three = image("three.img", Boot::Fat);
    struct Case { std::string path; char letter; std::size_t drives; };
    const Case cases[] = {{two, 'D', 3}, {three, 'F', 4}, {one, 'C', 4}, {two, 'D', 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.addOpenedSource(c.path, FsHint::Unknown), c.letter) << c.path;
        EXPECT_EQ(t.drives().size(), c.drives) << c.path;
    }
    std::vector<std::pair<char, std::string>> got;
    for (const auto& d : t.drives()) got.emplace_back(d.letter, d.path);
    const std::vector<std::pair<char, std::string>> want = {{'C', one}, {'D', two}, {'E', explicitD}, {'F', three}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.find('D')->label, "two.img");
    t.setMountPoint('d', "/mnt/two");
    EXPECT_EQ(t.mountPointOf('D'), "/mnt/two");
    EXPECT_EQ(SourceText(*t.find('D')), two);
}

TEST_F(DriveTableTest, MountPointOfAnImageMountedByFuse) {
    std::string img = image("fuse.img", Boot::Ntfs);
    auto mi = root_ / "mountinfo";
    std::ofstream(mi) << "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                      << "90 30 0:55 / /mnt/with\\040blank rw,relatime - fuseblk " << img
                      << " rw,user_id=0\n";
    EXPECT_EQ(findMountPoint(img, mi.string()), "/mnt/with blank");
    EXPECT_EQ(findMountPoint(image("other.img", Boot::Fat), mi.string()), "");
}

TEST(LetterAssignment, Parses) {
    struct Case { const char* text; bool ok; char letter; const char* path; } cases[] = {
        {"F=/dev/sdb1", true, 'F', "/dev/sdb1"}, {"f:=/a b.img", true, 'F', "/a b.img"},
        {"F=", false, 0, ""}, {"=/x", false, 0, ""}, {"FF=/x", false, 0, ""}, {"1=/x", false, 0, ""},
        {"F/x", false, 0, ""},
    };
    for (const auto& c : cases) {
        char l = 0;
        std::string p;
        EXPECT_EQ(parseLetterAssignment(c.text, &l, &p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(l, c.letter);
            EXPECT_EQ(p, c.path);
        }
    }
}

}  // namespace
