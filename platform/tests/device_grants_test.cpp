// Devices that the user may not open by path, used through a descriptor that another party
// opened and handed over: every reader of a path falls back on it, and each write session asks
// for its own read-write descriptor, which must be of the same volume.
#include "platform/device_grants.h"
#include "platform/drive_table.h"
#include "platform/volume_problem.h"
#include "platform/volume_source.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tw::platform;
using tw::platform::test::AsNobody;
using tw::platform::test::RequireTool;
using tw::platform::test::RunCommand;
using tw::platform::test::TempDir;

namespace {

std::vector<char> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A real FAT volume behind a loop device, and a device node of it (mode 0600, root's) in a
// folder that everyone may enter.
class GrantedLoopDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RequireTool("mkfs.fat"));
        ASSERT_NO_FATAL_FAILURE(RequireTool("losetup"));
        ASSERT_EQ(RunCommand("mkfs.fat -C " + dir.path("fat.img") + " 1024").status, 0);
        loop = RunCommand("losetup -f --show " + dir.path("fat.img")).firstLine();
        ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << "losetup could not attach a loop device: " << loop;
        struct stat st {};
        ASSERT_EQ(::stat(loop.c_str(), &st), 0);
        node = dir.path("sdz1");
        ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
        ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev), 0) << std::strerror(errno);
    }
    void TearDown() override {
        ForgetGrantedDevices();
        if (!loop.empty()) RunCommand("losetup -d " + loop);
    }
    TempDir dir;
    std::string loop, node;
};

TEST_F(GrantedLoopDevice, APathRefusedToTheUserWorksThroughItsGrant) {
    {
        AsNobody nobody;
        std::string error;
        EXPECT_FALSE(openVolumeSource(node, &error));
        EXPECT_EQ(error, node + ": Permission denied");
        EXPECT_EQ(probeFileSystem(node), FsHint::Unknown);
        EXPECT_NE(VolumeSourceProblem(node).find("Permission denied"), std::string::npos);
    }
    const int rw = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(rw, 0);
    int asked = 0;
    std::string why;
    ASSERT_TRUE(GrantDevice(node, ::open(node.c_str(), O_RDONLY | O_CLOEXEC),
                            [&](std::string*) {
                                ++asked;
                                return ::fcntl(rw, F_DUPFD_CLOEXEC, 0);
                            },
                            &why))
        << why;
    {
        AsNobody nobody;
        EXPECT_TRUE(IsGrantedDevice(node));
        std::string error;
        auto src = openVolumeSource(node, &error);
        ASSERT_TRUE(src) << error;
        EXPECT_EQ(src->kind(), SourceKind::BlockDevice);
        EXPECT_EQ(src->size(), 1024u * 1024u);
        EXPECT_EQ(probeFileSystem(node), FsHint::Fat);
        EXPECT_EQ(VolumeSourceProblem(node), "");
        DriveTableInput in;
        in.commandLineSources = {node};
        in.scanBlockDevices = false;
        const DriveTable table = DriveTable::build(in);
        ASSERT_EQ(table.drives().size(), 1u);
        EXPECT_EQ(table.drives()[0].fs, FsHint::Fat);

        // Each session asks for its own read-write descriptor: the write lands on the volume.
        const char mark[] = "HANDED";
        for (int i = 0; i < 2; ++i) {
            auto session = src->beginWriteSession(&why);
            ASSERT_TRUE(session) << why;
            EXPECT_TRUE(session->write(0x10000 + i * 512, mark, 6));
            EXPECT_TRUE(session->end());
        }
        EXPECT_EQ(asked, 2);
    }
    ::close(rw);
    const auto bytes = Bytes(dir.path("fat.img"));
    ASSERT_GT(bytes.size(), 0x10300u);
    EXPECT_EQ(std::string(bytes.data() + 0x10000, 6), "HANDED");
    EXPECT_EQ(std::string(bytes.data() + 0x10200, 6), "HANDED");

    ForgetGrantedDevices();
    AsNobody nobody;
    EXPECT_FALSE(openVolumeSource(node)) << "a forgotten grant still opened the device";
}

// A grant is refused unless its descriptor is what the path names, open for reading.
TEST_F(GrantedLoopDevice, AGrantMustBeOfTheDeviceThePathNames) {
    std::ofstream(dir.path("other.img")) << std::string(4096, 'x');
    struct Case {
        const char* name;
        std::function<int()> fd;
        const char* why;
    } cases[] = {
        {"another file", [&] { return ::open(dir.path("other.img").c_str(), O_RDONLY | O_CLOEXEC); },
         ": the descriptor handed over is of another device."},
        {"write only", [&] { return ::open(node.c_str(), O_WRONLY | O_CLOEXEC); }, ": not open for reading."},
        {"no descriptor", [] { return -1; }, ": not a device or an image file."},
        {"a pipe", [] {
             int p[2];
             if (::pipe(p) != 0) return -1;
             ::close(p[1]);
             return p[0];
         }, ": not a device or an image file."},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(GrantDevice(node, c.fd(), nullptr, &why)) << c.name;
        EXPECT_EQ(why, node + c.why) << c.name;
        EXPECT_FALSE(IsGrantedDevice(node)) << c.name;
    }
}

// The read-write descriptor handed to a session must be the volume's, open for reading and
// writing; a refusal of the party that hands it over reaches the user as it said it.
TEST(DescriptorSource, ASessionTakesOnlyAReadWriteDescriptorOfItsOwnVolume) {
    TempDir dir;
    const std::string path = dir.path("volume.img"), other = dir.path("other.img");
    std::ofstream(path) << std::string(64 * 1024, 'v');
    std::ofstream(other) << std::string(64 * 1024, 'o');
    struct Case {
        const char* name;
        std::function<int(std::string*)> hand;
        const char* why;  // null: the session is granted
    } cases[] = {
        {"read only", [&](std::string*) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); },
         "The drive cannot be opened for writing."},
        {"another file", [&](std::string*) { return ::open(other.c_str(), O_RDWR | O_CLOEXEC); },
         "The drive cannot be opened for writing."},
        {"refused",
         [](std::string* why) {
             *why = "Not authorized to open the drive.";
             return -1;
         },
         "Not authorized to open the drive."},
        {"read-write", [&](std::string*) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        auto src = openVolumeSourceOnDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path, c.hand, &error);
        ASSERT_TRUE(src) << error;
        std::string why;
        auto session = src->beginWriteSession(&why);
        EXPECT_EQ(session != nullptr, c.why == nullptr) << c.name << ": " << why;
        if (c.why) {
            EXPECT_EQ(why, c.why) << c.name;
        }
        if (session) {
            EXPECT_TRUE(session->write(100, "W", 1));
            EXPECT_TRUE(session->end());
        }
    }
    EXPECT_EQ(Bytes(path)[100], 'W');
    EXPECT_EQ(Bytes(other), std::vector<char>(64 * 1024, 'o')) << "a session wrote through a descriptor of another file";
}

TEST(DescriptorSource, OpensOnlyVolumesAndTakesTheDescriptorEvenOnFailure) {
    TempDir dir;
    const std::string path = dir.path("volume.img");
    std::ofstream(path) << std::string(4096, 'v');
    struct Case {
        const char* name;
        int fd;
        const char* error;  // null: opens
    } cases[] = {
        {"image", ::open(path.c_str(), O_RDONLY | O_CLOEXEC), nullptr},
        {"write only", ::open(path.c_str(), O_WRONLY | O_CLOEXEC), "Bad file descriptor"},
        {"character device", ::open("/dev/null", O_RDONLY | O_CLOEXEC), "not an image file or a block device"},
        {"no descriptor", -1, "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto src = openVolumeSourceOnDescriptor(c.fd, path, nullptr, &error);
        EXPECT_EQ(src != nullptr, c.error == nullptr) << c.name;
        if (c.error) {
            EXPECT_EQ(error, path + ": " + c.error) << c.name;
        }
        if (c.fd >= 0 && !src) {
            EXPECT_EQ(::fcntl(c.fd, F_GETFD), -1) << c.name << ": the descriptor was left open";
        }
    }
}

}  // namespace
