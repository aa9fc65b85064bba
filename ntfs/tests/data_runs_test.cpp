/*
 * Table-driven checks of DecodeDataRuns: each case pairs mapping-pair bytes with the (length, LCN)
 * runs expected, covering sparse runs (LCN -1), input that stops short, fields wider than 8 bytes
 * and the zero terminator; a last test checks that AppendRuns adds after what the destination
 * already holds.
 */
#include "ntfs/engine/data_runs.h"

#include <gtest/gtest.h>

namespace tw::ntfs {
namespace {

struct RunsCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    tclusterruns expected;
};

class DecodeDataRunsTest : public ::testing::TestWithParam<RunsCase> {};

TEST_P(DecodeDataRunsTest, Decodes) {
    const RunsCase& c = GetParam();
    // The output starts with a dummy run, so a decoder that appends instead of replacing fails
    // every case.
    tclusterruns out = {{99, 99}};  // must be emptied first
    DecodeDataRuns(c.bytes, out);
    EXPECT_EQ(out, c.expected) << c.what;
}

// In "one run", header 0x31 means a 1-byte length and a 3-byte offset: length 0x10 = 16, offset
// bytes 00 00 04 read little-endian give 0x40000; in "negative delta" the second offset byte 0xF0
// is -16, so the second LCN is 262144 - 16 = 262128.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeDataRunsTest,
    ::testing::Values(
        RunsCase{"one run", {0x31, 0x10, 0x00, 0x00, 0x04, 0x00}, {{16, 0x40000}}},
        RunsCase{"negative delta", {0x31, 0x10, 0x00, 0x00, 0x04, 0x11, 0x08, 0xF0, 0x00}, {{16, 262144}, {8, 262128}}},
        RunsCase{"sparse run keeps the previous LCN",
                 {0x21, 0x04, 0x00, 0x10, 0x01, 0x08, 0x11, 0x02, 0x10, 0x00},
                 {{4, 0x1000}, {8, -1}, {2, 0x1010}}},
        RunsCase{"no terminating zero still decodes complete runs", {0x11, 0x05, 0x20}, {{5, 0x20}}},
        RunsCase{"no terminating zero after a complete run", {0x11, 0x05, 0x20, 0x11}, {{5, 0x20}}},
        RunsCase{"a run reaching past the input ends decoding", {0x11, 0x05, 0x20, 0x32, 0x01}, {{5, 0x20}}},
        RunsCase{"length field wider than 8 bytes ends decoding",
                 {0x11, 0x05, 0x20, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0}, {{5, 0x20}}},
        RunsCase{"offset field wider than 8 bytes ends decoding",
                 {0x91, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, {}},
        RunsCase{"8-byte fields are the widest accepted",
                 {0x88, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {{1, 2}}},
        RunsCase{"8-byte negative delta is not extended further",
                 {0x81, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, {{1, -1}}},
        RunsCase{"zero header ends", {0x00, 0x11, 0x01, 0x01}, {}},
        RunsCase{"empty input", {}, {}}));

// The destination's own run stays first and the sparse run's -1 is copied as it is.
TEST(AppendRunsTest, AppendsAfterTheDestination) {
    tclusterruns dest = {{1, 10}};
    AppendRuns({{2, 20}, {3, -1}}, dest);
    EXPECT_EQ(dest, (tclusterruns{{1, 10}, {2, 20}, {3, -1}}));
}

}  // namespace
}  // namespace tw::ntfs
