// The identity of a block device read from a tree shaped like the kernel's /sys: a disk's own
// attributes, a partition's taken from its disk, padding and hostile contents.
#include "platform/device_identity.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace tw::platform;
using tw::platform::test::TempDir;
namespace fs = std::filesystem;

namespace {

void Put(const std::string& file, const std::string& text) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << text;
}

// /sys/devices/.../block/NAME with its attributes (empty `model`: no "device" folder, as a loop
// device has none).
std::string MakeDisk(const TempDir& sys, const std::string& name, const std::string& model, const std::string& serial,
                     const std::string& vendor, const std::string& size) {
    const std::string disk = sys.path("devices/pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block/" + name);
    fs::create_directories(disk);
    if (!model.empty()) Put(disk + "/device/model", model);
    if (!serial.empty()) Put(disk + "/device/serial", serial);
    if (!vendor.empty()) Put(disk + "/device/vendor", vendor);
    if (!size.empty()) Put(disk + "/size", size);
    return disk;
}

TEST(DeviceIdentity, ReadFromTheDisksFolder) {
    TempDir sys;
    const std::string longModel(300, 'M');
    struct Case {
        const char* name;
        std::string model, serial, vendor, size;
        const char* folder;  // below the disk's folder, "" for the disk itself
        DeviceIdentity want;
    } cases[] = {
        {"sda", "Samsung SSD 870   \n", "S5Y1NX0R123456\n", "ATA     \n", "1953525168\n", "",
         {"sda", "Samsung SSD 870", "S5Y1NX0R123456", "ATA", 1953525168ull * 512, false}},
        {"sdb", "Cruzer Blade\n", "4C530001\n", "SanDisk \n", "61341696\n", "sdb1",
         {"sdb", "Cruzer Blade", "4C530001", "SanDisk", 61341696ull * 512, true}},
        {"loop7", "", "", "", "2048\n", "", {"loop7", "", "", "", 1024 * 1024, false}},
        {"sdc", "\t \n", "", "", "not a number\n", "", {"sdc", "", "", "", 0, false}},
        {"sdd", longModel, "", "", "12x\n", "", {"sdd", std::string(256, 'M'), "", "", 0, false}},
        // More 512-byte units than 64 bits of bytes can carry: no size rather than a wrapped one.
        {"sde", "X", "", "", "36028797018963968\n", "", {"sde", "X", "", "", 0, false}},
        {"sdf", "X", "", "", "36028797018963967\n", "", {"sdf", "X", "", "", 36028797018963967ull * 512, false}},
        {"sdg", "X", "", "", "", "", {"sdg", "X", "", "", 0, false}},
    };
    for (const Case& c : cases) {
        std::string folder = MakeDisk(sys, c.name, c.model, c.serial, c.vendor, c.size);
        if (*c.folder) {
            folder += std::string("/") + c.folder;
            Put(folder + "/partition", "1\n");
            Put(folder + "/size", "2048\n");
        }
        const DeviceIdentity id = DescribeSysfsBlock(folder + "/");
        EXPECT_EQ(id.disk, c.want.disk) << c.name;
        EXPECT_EQ(id.model, c.want.model) << c.name;
        EXPECT_EQ(id.serial, c.want.serial) << c.name;
        EXPECT_EQ(id.vendor, c.want.vendor) << c.name;
        EXPECT_EQ(id.diskSize, c.want.diskSize) << c.name;
        EXPECT_EQ(id.partition, c.want.partition) << c.name;
    }
}

// A device node leads through dev/block/MAJ:MIN (a link, as the kernel makes it) to its folder.
TEST(DeviceIdentity, ADeviceNodeIsFoundByItsNumber) {
    TempDir sys, dev;
    const std::string disk = MakeDisk(sys, "sdq", "Fake Disk\n", "FD-0001\n", "Tarn\n", "4096\n");
    Put(disk + "/sdq2/partition", "2\n");
    fs::create_directories(sys.path("dev/block"));
    fs::create_symlink("../../devices/pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block/sdq/sdq2",
                       sys.path("dev/block/65:34"));
    const std::string node = dev.path("sdq2");
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, ::makedev(65, 34)), 0);
    const auto id = DescribeBlockDevice(node, sys.root());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->disk, "sdq");
    EXPECT_EQ(id->model, "Fake Disk");
    EXPECT_EQ(id->serial, "FD-0001");
    EXPECT_EQ(id->vendor, "Tarn");
    EXPECT_EQ(id->diskSize, 4096u * 512);
    EXPECT_TRUE(id->partition);

    // A device the tree does not know: an identity without fields. No block device: none.
    const std::string unknown = dev.path("sdr");
    ASSERT_EQ(::mknod(unknown.c_str(), S_IFBLK | 0600, ::makedev(65, 99)), 0);
    const auto none = DescribeBlockDevice(unknown, sys.root());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->disk, "");
    EXPECT_EQ(none->diskSize, 0u);
    Put(dev.path("file.img"), "x");
    EXPECT_FALSE(DescribeBlockDevice(dev.path("file.img"), sys.root()));
}

}  // namespace
