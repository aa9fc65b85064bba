// Expert Witness images made by ewfacquire, split into segments: read like the raw image they
// came from, their stored digests checked, and every kind of damage reported in plain words.
#include "platform/digests.h"
#include "platform/ewf_source.h"
#include "platform/tests/disk_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace tw::platform;
using namespace tw::platform::test;

namespace {

// 5 MiB, which ewfacquire splits into 1 MiB segments; every read and digest check below is sized
// from this.
constexpr std::size_t kMediaSize = 5 << 20;

// 5 MiB of incompressible bytes acquired into 1 MiB segments (.E01 to .E06), with MD5 and SHA-1.
class ExpertWitness : public ::testing::Test {
protected:
    // SetUp runs before every test, including each damage case, so each test gets a fresh random
    // image and fresh segment files.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RequireTool("ewfacquire"));
        raw = dir.path("media.raw");
        // The raw image is random data, kept beside the segments so that reads and digests can be
        // compared with it.
        ASSERT_EQ(RunCommand("head -c " + std::to_string(kMediaSize) + " /dev/urandom > " + raw).status, 0);
        const RunResult r =
            RunCommand("ewfacquire -u -q -c none -S 1MiB -d sha1 -t " + dir.path("media") + " " + raw);
        ASSERT_EQ(r.status, 0) << r.out;
        // At least five segment files must exist, so that reads and damage cases really cross
        // segment boundaries.
        ASSERT_TRUE(fs::exists(dir.path("media.E05"))) << "expected several segments";
        e01 = dir.path("media.E01");
    }
    // Runs a digest tool on the raw image and keeps the first 40 characters of its output, the
    // length of a SHA-1 hex digest.
    std::string digestOfRaw(const char* tool) { return RunCommand(std::string(tool) + " " + raw).out.substr(0, 40); }

    TempDir dir;
    std::string raw, e01;
};

TEST_F(ExpertWitness, ReadsAsTheRawImageFromAnySegmentName) {
    const auto expect = ReadBytes(raw, 0, kMediaSize);
    for (const char* name : {"media.E01", "media.E03"}) {
        std::string error;
        auto src = openVolumeSource(dir.path(name), &error);
        ASSERT_TRUE(src) << error;
        EXPECT_EQ(src->kind(), SourceKind::ExpertWitness);
        EXPECT_EQ(src->size(), kMediaSize);
        std::vector<std::uint8_t> all(kMediaSize);
        // Unaligned pieces that cross chunk and segment boundaries.
        for (std::size_t at = 0; at < kMediaSize;) {
            // Pieces of 77777 bytes: 67 full pieces reach byte 5211059, and the last piece is the
            // remaining 25821 bytes.
            const std::size_t n = std::min<std::size_t>(77777, kMediaSize - at);
            ASSERT_TRUE(src->read(at, all.data() + at, n)) << at;
            at += n;
        }
        EXPECT_TRUE(all == expect) << name;
        std::uint8_t b[2];
        // A 2-byte read at the last byte runs one byte past the end, so it must fail instead of
        // returning a short read.
        EXPECT_FALSE(src->read(kMediaSize - 1, b, 2));
    }
}

TEST_F(ExpertWitness, VerificationReportsStoredAndComputedDigestsWithProgress) {
    std::vector<std::uint64_t> steps;
    // The callback returns true to go on, and every call must report the whole media size as the
    // total.
    const ImageVerification v = VerifyExpertWitnessImage(e01, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, kMediaSize);
        steps.push_back(done);
        return true;
    });
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.storedMd5, RunCommand("md5sum " + raw).out.substr(0, 32));
    EXPECT_EQ(v.computedMd5, v.storedMd5);
    EXPECT_EQ(v.storedSha1, digestOfRaw("sha1sum"));
    EXPECT_EQ(v.computedSha1, v.storedSha1);
    EXPECT_TRUE(v.matches());
    ASSERT_GE(steps.size(), 5u);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), kMediaSize);

    int calls = 0;
    // The first call returns true (calls becomes 1) and the second false (calls becomes 2), so
    // verification stops after exactly two calls and reports itself cancelled.
    const ImageVerification stopped = VerifyExpertWitnessImage(e01, [&](std::uint64_t, std::uint64_t) { return ++calls < 2; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(stopped.matches());
}

struct Damage {
    const char* name;
    std::function<void(const std::string& dir)> apply;
    const char* openError;  // part of the open failure; null when the image still opens
};
// A case prints as its name (in test listings), not as a dump of its bytes.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedExpertWitness : public ExpertWitness, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedExpertWitness, GivesAClearError) {
    const Damage& d = GetParam();
    // The damage is applied to the fresh segments before the image is opened or verified.
    d.apply(dir.root());
    std::string error;
    auto src = openVolumeSource(e01, &error);
    // A null progress callback is passed, and verification must still fail on every kind of
    // damage.
    const ImageVerification v = VerifyExpertWitnessImage(e01, nullptr);
    EXPECT_FALSE(v.matches());
    if (d.openError) {
        EXPECT_FALSE(src);
        EXPECT_NE(error.find(e01 + ": the Expert Witness image cannot be opened: "), std::string::npos) << error;
        EXPECT_NE(error.find(d.openError), std::string::npos) << error;
        // When the image cannot be opened, verification reports exactly the same text as the open
        // failure.
        EXPECT_EQ(v.error, error);
        return;
    }
    // The damaged chunk's reads fail and say why; the rest of the media still reads.
    ASSERT_TRUE(src) << error;
    // Drains problems gathered while opening and verifying, so only the two reads below are
    // counted.
    TakeSourceProblems();
    std::vector<std::uint8_t> buf(kMediaSize);
    EXPECT_FALSE(src->read(0, buf.data(), buf.size()));
    EXPECT_FALSE(src->read(0, buf.data(), buf.size()));
    const auto problems = TakeSourceProblems();
    ASSERT_EQ(problems.size(), 1u) << "the same damage is told once";
    EXPECT_EQ(problems[0].rfind(e01 + ": bytes ", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find(" of the media fail their checksum: a segment file of the image is damaged."),
              std::string::npos)
        << problems[0];
    // The patch lies in the third segment, far past the first 4096 bytes, so this read still
    // succeeds.
    EXPECT_TRUE(src->read(0, buf.data(), 4096)) << "the first chunk is sound";
    EXPECT_EQ(v.error, "");
    EXPECT_GT(v.damagedBytes, 0u);
    EXPECT_NE(v.firstDamage.find("bytes "), std::string::npos);
    EXPECT_EQ(v.storedMd5, RunCommand("md5sum " + raw).out.substr(0, 32));
    // The stored MD5 still matches the raw image, while the computed one differs because of the
    // changed bytes.
    EXPECT_NE(v.computedMd5, v.storedMd5);
}

std::vector<Damage> Damages() {
    // Each case damages one segment file. Only the changed chunk leaves the image openable
    // (openError null). A removed middle segment, a last segment cut to 1000 bytes and an
    // overwritten segment start must each fail at open with a text containing openError.
    return {
        {"ChangedChunkInASegment",
         [](const std::string& d) { PatchBytes(d + "/media.E03", 600000, {0xDE, 0xAD, 0xBE, 0xEF}); }, nullptr},
        {"MissingSegment", [](const std::string& d) { fs::remove(d + "/media.E03"); },
         "a segment file is missing or cut short"},
        {"LastSegmentCutShort", [](const std::string& d) { fs::resize_file(d + "/media.E06", 1000); },
         "cut short"},
        {"SegmentHeaderDamaged", [](const std::string& d) { PatchBytes(d + "/media.E02", 0, {'X', 'X', 'X'}); },
         "segment file signature"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedExpertWitness, ::testing::ValuesIn(Damages()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ExpertWitnessOpen, NotAnImageSaysSo) {
    TempDir dir;
    const std::string path = dir.path("fake.E01");
    // A short run of bytes from printf followed by 4096 zero bytes is not an image, and opening it
    // must fail with the usual prefix.
    RunCommand("printf 'EVF\\011\\015\\012\\377\\000' > " + path + " && head -c 4096 /dev/zero >> " + path);
    std::string error;
    EXPECT_FALSE(openVolumeSource(path, &error));
    EXPECT_NE(error.find(path + ": the Expert Witness image cannot be opened: "), std::string::npos) << error;
}

}  // namespace
