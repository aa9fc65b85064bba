#include "platform/volume_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tw::platform;

namespace {

std::string makeImage(const std::string& name, std::size_t size) {
    auto p = fs::temp_directory_path() / ("tw-vs-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < size; ++i) f.put(static_cast<char>(i & 0xFF));
    return p.string();
}

TEST(VolumeSource, ImageReadsWritesAndBounds) {
    std::string path = makeImage("rw.img", 8192);
    std::string err;
    auto src = openVolumeSource(path, &err);
    ASSERT_TRUE(src) << err;
    EXPECT_EQ(src->kind(), SourceKind::Image);
    EXPECT_EQ(src->size(), 8192u);
    std::uint8_t buf[512];
    ASSERT_TRUE(src->read(512, buf, sizeof buf));
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[511], 255);
    struct Case { std::uint64_t off; std::size_t len; bool ok; } cases[] = {
        {0, 0, true}, {8192, 0, true}, {7680, 512, true}, {7681, 512, false}, {8192, 1, false},
        {UINT64_MAX - 10, 512, false},
    };
    for (const auto& c : cases) EXPECT_EQ(src->read(c.off, buf, c.len), c.ok) << c.off << "+" << c.len;
    std::uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_TRUE(src->write(4096, data, 4));
    EXPECT_FALSE(src->write(8190, data, 4)) << "a write past the end must not grow the image";
    ASSERT_TRUE(src->flush());
    src.reset();
    EXPECT_EQ(fs::file_size(path), 8192u);
    auto again = openVolumeSource(path);
    ASSERT_TRUE(again->read(4096, buf, 4));
    EXPECT_EQ(0, std::memcmp(buf, data, 4));
    fs::remove(path);
}

TEST(VolumeSource, ImageLockIsExclusiveBetweenOpenings) {
    std::string path = makeImage("lock.img", 4096);
    auto a = openVolumeSource(path);
    auto b = openVolumeSource(path);
    ASSERT_TRUE(a && b);
    std::string why;
    ASSERT_TRUE(a->lock(&why)) << why;
    EXPECT_TRUE(a->isLocked());
    EXPECT_FALSE(b->lock(&why));
    EXPECT_EQ(why, "The drive is mounted or in use.");
    EXPECT_TRUE(a->unlock());
    EXPECT_FALSE(a->unlock()) << "unlocking twice reports that no lock was held";
    EXPECT_TRUE(b->lock(&why));
    fs::remove(path);
}

TEST(VolumeSource, OpenFailuresSayWhy) {
    std::string err;
    EXPECT_FALSE(openVolumeSource("/nonexistent/volume.img", &err));
    EXPECT_NE(err.find("/nonexistent/volume.img"), std::string::npos);
    EXPECT_FALSE(openVolumeSource(fs::temp_directory_path().string(), &err)) << "a folder is no volume";
    EXPECT_FALSE(openVolumeSource("/dev/null", &err)) << "a character device is no volume";
    EXPECT_NE(err.find("not an image file or a block device"), std::string::npos);
}

TEST(MemoryVolumeSource, BoundsAndTestHooks) {
    MemoryVolumeSource m(std::vector<std::uint8_t>(1024, 7));
    std::uint8_t buf[16];
    EXPECT_TRUE(m.read(1008, buf, 16));
    EXPECT_FALSE(m.read(1009, buf, 16));
    EXPECT_EQ(m.readCount(), 2u);
    m.setFailReads(true);
    EXPECT_FALSE(m.read(0, buf, 1));
    m.setRefuseLock(true);
    std::string why;
    EXPECT_FALSE(m.lock(&why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
