#include "fat/engine/raw_volume.h"
#include "platform/drive_table.h"
#include "platform/ewf_source.h"
#include "platform/tests/disk_tools.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw::fat {
namespace {

struct Counting {
    int opens = 0;
    platform::MemoryVolumeSource* last = nullptr;
    bool refuseLock = false;
    std::string refusal = platform::kVolumeInUse;
    RawVolume::Opener opener() {
        return [this](char letter) -> std::unique_ptr<platform::VolumeSource> {
            ++opens;
            if (letter != 'C' && letter != 'D') return nullptr;
            auto m = std::make_unique<platform::MemoryVolumeSource>(std::vector<std::uint8_t>(4096, 0x5A));
            m->setRefuseLock(refuseLock, refusal);
            last = m.get();
            return m;
        };
    }
};

TEST(RawVolume, OpensOncePerLetterAndAgainAfterClose) {
    Counting c;
    RawVolume raw(c.opener());
    std::vector<std::uint8_t> buf(1024);
    EXPECT_TRUE(raw.ReadSectors('c', 1, 2, buf.data()));  // lower case is accepted
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_TRUE(raw.ReadSectors('C', 0, 1, buf.data()));
    EXPECT_EQ(c.opens, 1);
    raw.CloseVolumes();
    EXPECT_TRUE(raw.ReadSectors('C', 0, 1, buf.data()));
    EXPECT_EQ(c.opens, 2);
}

TEST(RawVolume, RefusesWhatItCannotDoWithoutOpening) {
    Counting c;
    RawVolume raw(c.opener());
    std::vector<std::uint8_t> buf(512);
    EXPECT_FALSE(raw.ReadSectors('1', 0, 1, buf.data()));
    EXPECT_FALSE(raw.WriteSectors('[', 0, 1, buf.data()));
    EXPECT_FALSE(raw.LockVolume('@'));
    EXPECT_EQ(c.opens, 0);
    EXPECT_FALSE(raw.UnlockVolume('C'));  // never opened: not opened for this
    EXPECT_FALSE(raw.FlushVolume('C'));
    EXPECT_EQ(c.opens, 0);
    EXPECT_TRUE(raw.ReadSectors('C', 0, 0, buf.data()));   // count 0 moves nothing
    EXPECT_FALSE(raw.ReadSectors('C', 8, 1, buf.data()));  // past the end
    EXPECT_FALSE(raw.ReadSectors('C', -1, 1, buf.data()));
    EXPECT_FALSE(raw.ReadSectors('E', 0, 1, buf.data()));  // opener has no such drive
}

TEST(RawVolume, WriteLockGrantedOrRefusedWithItsMessage) {
    for (bool refuse : {false, true}) {
        Counting c;
        c.refuseLock = refuse;
        RawVolume raw(c.opener());
        std::string message;
        EXPECT_EQ(raw.LockDriveForWriting('D', &message), !refuse);
        if (refuse) {
            EXPECT_EQ(message, "Unable to lock volume. The drive is mounted or in use.");
            // A source refused for what it is (an Expert Witness image) says so.
            Counting evidence;
            evidence.refuseLock = true;
            evidence.refusal = platform::kEvidenceImageReadOnly;
            RawVolume image(evidence.opener());
            EXPECT_FALSE(image.LockDriveForWriting('D', &message));
            EXPECT_EQ(message, "Unable to lock volume. The drive is an Expert Witness (E01) image: evidence is only "
                               "read, never written.");
        } else {
            EXPECT_TRUE(c.last->inWriteSession());
            raw.UnlockDriveAfterWriting('D');
            EXPECT_FALSE(c.last->inWriteSession());
        }
    }
}

// Sectors reach the volume only between LockVolume and UnlockVolume; the unlock flushes them.
TEST(RawVolume, WritesOnlyUnderTheLock) {
    Counting c;
    RawVolume raw(c.opener());
    std::vector<std::uint8_t> buf(512, 0xA5);
    EXPECT_FALSE(raw.WriteSectors('C', 1, 1, buf.data())) << "a write without the lock must be refused";
    platform::MemoryVolumeSource* volume = c.last;
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->bytes()[512], 0x5A);
    EXPECT_EQ(volume->writeCount(), 0u);
    ASSERT_TRUE(raw.LockVolume('C'));
    EXPECT_TRUE(raw.WriteSectors('C', 1, 1, buf.data()));
    EXPECT_FALSE(raw.WriteSectors('C', 8, 1, buf.data())) << "past the end";
    EXPECT_FALSE(raw.WriteSectors('D', 1, 1, buf.data())) << "the lock of C is not the lock of D";
    EXPECT_TRUE(raw.FlushVolume('C'));
    const auto flushes = volume->flushCount();
    EXPECT_TRUE(raw.UnlockVolume('C'));
    EXPECT_GT(volume->flushCount(), flushes) << "unlock flushes what was written";
    EXPECT_FALSE(raw.WriteSectors('C', 2, 1, buf.data()));
    EXPECT_EQ(volume->bytes()[512], 0xA5);
    EXPECT_EQ(volume->bytes()[1024], 0x5A);
}

// A partition drive of a whole-disk image: raw writes land inside the partition and nowhere else,
// and the other partition's volume stays sound for fsck.fat.
TEST(RawVolume, WritesToAPartitionDriveStayInsideThePartition) {
    using namespace platform::test;
    ASSERT_NO_FATAL_FAILURE(RequireTool("fsck.fat"));
    TempDir dir;
    const std::string disk = dir.path("disk.img");
    ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 8, "label: dos\\nstart=2048, size=4096, type=1\\nstart=6144, size=4096, type=1\\n"));
    for (const char* p : {"p1", "p2"}) ASSERT_NO_FATAL_FAILURE(MakeVolume(dir.path(p), "12", 2048));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, dir.path("p1"), 2048 * 512));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, dir.path("p2"), 6144 * 512));
    const auto before = ReadBytes(disk, 0, 8 << 20);

    platform::DriveTableInput in;
    in.commandLineSources = {disk};
    in.scanBlockDevices = false;
    const platform::DriveTable table = platform::DriveTable::build(in);
    ASSERT_EQ(table.drives().size(), 2u);
    RawVolume raw([&table](char l) { return table.open(l); });
    std::string message;
    ASSERT_TRUE(raw.LockDriveForWriting('C', &message)) << message;
    std::string why;
    EXPECT_FALSE(raw.LockVolume('D', &why)) << "partition 2 shares the disk's lock";
    const std::vector<std::uint8_t> ones(2 * 512, 0x11);
    EXPECT_TRUE(raw.WriteSectors('C', 4095, 1, ones.data())) << "the partition's last sector";
    EXPECT_FALSE(raw.WriteSectors('C', 4095, 2, ones.data())) << "one sector into partition 2";
    EXPECT_FALSE(raw.WriteSectors('C', 4096, 1, ones.data()));
    EXPECT_FALSE(raw.WriteSectors('C', std::int64_t(1) << 40, 1, ones.data()));
    raw.UnlockDriveAfterWriting('C');

    auto expect = before;
    std::fill_n(expect.begin() + (2048 + 4095) * 512, 512, 0x11);
    EXPECT_TRUE(ReadBytes(disk, 0, 8 << 20) == expect) << "a byte outside the one written sector changed";
    ASSERT_EQ(RunCommand("dd if=" + disk + " of=" + dir.path("p2-after") + " bs=512 skip=6144 count=4096 status=none").status, 0);
    const RunResult fsck = RunCommand("fsck.fat -n " + dir.path("p2-after"));
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

}  // namespace
}  // namespace tw::fat
