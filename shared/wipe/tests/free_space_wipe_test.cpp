// The free space fill on a real file system (ext2 on a loop device), where the medium under it
// either takes every byte or runs out of room behind the file system's back: the fill succeeds only
// when the medium holds what was written.
#include "shared/wipe/free_space_wipe.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace tw;
using tw::platform::test::RequireTool;
using tw::platform::test::RunCommand;
using tw::platform::test::TempDir;

namespace {

// ext2 of 16 MiB on a loop device whose backing file lies on a tmpfs of `roomMiB`: with less room
// than the volume's size, writes the file system accepted fail later, on their way to the medium.
class Ext2OnLoop {
public:
    explicit Ext2OnLoop(int roomMiB) {
        room_ = dir_.path("room");
        mnt_ = dir_.path("mnt");
        std::filesystem::create_directory(room_);
        std::filesystem::create_directory(mnt_);
        if (RunCommand("mount -t tmpfs -o size=" + std::to_string(roomMiB) + "m tmpfs " + room_).status != 0) return;
        roomMounted_ = true;
        const std::string image = room_ + "/back.img";
        if (RunCommand("truncate -s 16M " + image + " && mkfs.ext2 -q -F " + image).status != 0) return;
        loop_ = RunCommand("losetup -f --show " + image).firstLine();
        if (loop_.rfind("/dev/loop", 0) != 0) return;
        ready_ = RunCommand("mount -t ext2 " + loop_ + " " + mnt_).status == 0;
    }
    ~Ext2OnLoop() {
        if (ready_) RunCommand("umount " + mnt_);
        if (loop_.rfind("/dev/loop", 0) == 0) RunCommand("losetup -d " + loop_);
        if (roomMounted_) RunCommand("umount " + room_);
    }
    bool ready() const { return ready_; }
    const std::string& mountPoint() const { return mnt_; }

private:
    TempDir dir_;
    std::string room_, mnt_, loop_;
    bool roomMounted_ = false, ready_ = false;
};

wipe::FreeSpaceWipeSpec Spec(const std::string& mountPoint) {
    wipe::FreeSpaceWipeSpec spec;
    spec.mountPoint = mountPoint;
    spec.driveText = "X:";
    spec.caption = "Free Space Wipe";
    spec.fileName = [](std::uint64_t i) { return "~wipe" + std::to_string(i) + ".tmp"; };
    spec.unitBytes = 4096;
    spec.method = wipe::kSimple;
    return spec;
}

bool OnlyLostAndFound(const std::string& mountPoint) {
    for (const auto& e : std::filesystem::directory_iterator(mountPoint))
        if (e.path().filename() != "lost+found") return false;
    return true;
}

}  // namespace

// With room for the whole volume under it the fill succeeds; with too little, the file system
// takes the bytes into its cache and only fsync (or close) tells that the medium could not store
// them: the fill is then an error, not a filled drive.
TEST(FreeSpaceFill, SucceedsOnlyWhenTheMediumHoldsEveryByte) {
    for (const char* tool : {"mkfs.ext2", "losetup", "mount"}) ASSERT_NO_FATAL_FAILURE(RequireTool(tool));
    struct Case {
        int roomMiB;
        bool stored;
    } cases[] = {{32, true}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("room under the volume: " + std::to_string(c.roomMiB) + " MiB");
        Ext2OnLoop fs(c.roomMiB);
        ASSERT_TRUE(fs.ready()) << "ext2 on a loop device could not be mounted (these tests run as root)";
        ui::ScriptedUiPort port;
        wipe::WipeStream stream;
        const wipe::FreeSpaceWipeResult r = wipe::FillFreeSpace(port, stream, Spec(fs.mountPoint()), ops::Report::Null());
        EXPECT_TRUE(r.ran);
        EXPECT_TRUE(OnlyLostAndFound(fs.mountPoint())) << "a wipe file was left behind";
        const ops::WriteOutcome out = wipe::FinishFreeSpaceWipe(port, ops::Report::Null(), r, "done");
        if (c.stored) {
            EXPECT_EQ(r.error, "");
            EXPECT_GT(r.lastPassBytes, 8u << 20);
            EXPECT_EQ(out.items, 1);
            continue;
        }
        EXPECT_EQ(r.error.rfind("Error writing wipe file: X:\\~wipe0.tmp\r\r", 0), 0u) << r.error;
        EXPECT_EQ(out.items, 0);
        bool shown = false;
        for (const auto& t : port.texts()) shown = shown || t.find("Error writing wipe file") != std::string::npos;
        EXPECT_TRUE(shown) << "the error was not shown";
    }
}
