#include "fat/engine/raw_volume.h"
#include "platform/ewf_source.h"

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

}  // namespace
}  // namespace tw::fat
