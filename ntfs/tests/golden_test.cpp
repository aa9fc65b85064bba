// The whole output of every command of tarnwick-ntfs on the volume kept in ntfs/tests/golden,
// against the text kept beside it (see shared/testing/golden_text.h for what is replaced and how
// to rewrite the files).
#include "shared/testing/golden_text.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace tw::ntfs::test {
namespace {

using tw::testing::GoldenCase;

tw::testing::GoldenProgram Program() {
    return {TARNWICK_NTFS_BIN, "tarnwick-ntfs", std::string(NTFS_FIXTURE_DIR) + "/ntfs-golden.img",
            ::testing::TempDir() + "ntfs-golden-" + std::to_string(::getpid()), NTFS_GOLDEN_DIR,
            "2a6e21e93d096304e8faf340ab645f957a07f48d4883c779c83df70e1766c7c7"};
}

// The volume holds no folder with an index allocation and is not mounted: the index slack wipe
// and the wipes through the file system show what they say in that case.
const GoldenCase kCases[] = {
    {"ntfs.usage.txt", {{{"--help"}}, {{"--wipe-journal", "{volume}", "--method", "dod3", "--yes"}}}},
    {"ntfs-golden.stats.txt", {{{"--stats", "{volume}"}}}},
    {"ntfs-golden.search-files.txt",
     {{{"--search", "{volume}", "--text", "read", "--files"}},
      {{"--search", "{volume}", "--text", "HIDDEN", "--files", "--all-attributes", "--slack", "--all-matches"}},
      {{"--search", "{volume}", "--hex", "74 77 6F", "--files", "C:\\docs", "\\no such.txt", "--case-sensitive"}}}},
    {"ntfs-golden.search-clusters.txt",
     {{{"--search", "{volume}", "--hex", "78 78 78", "--clusters", "--first", "10", "--count", "2000"}},
      {{"--search", "{volume}", "--text", "xx", "--clusters", "--all-matches", "--first", "1199", "--count", "2", "--no-across"}}}},
    {"ntfs-golden.purge.txt",
     {{{"--purge", "{copy}", "C:\\gone.txt", "\\old", "\\old\\inside.txt", "--dry-run"}},
      {{"--purge", "{copy}", "C:\\gone.txt", "\\old", "\\old\\inside.txt", "--yes"}, true},
      {{"--purge", "{copy}", "C:\\README.txt", "--dry-run"}},
      // Paths are compared without regard to case.
      {{"--purge", "{copy}", "c:\\GONE.TXT", "/OLD/Inside.txt", "--yes"}, true}}},
    {"ntfs-golden.wipe-unused.txt",
     {{{"--wipe-unused", "{copy}", "--dry-run"}},
      {{"--wipe-unused", "{copy}", "--first", "100", "--count", "500", "--max-bytes", "65536", "--method", "dod7", "--dry-run"}},
      {{"--wipe-unused", "{copy}", "--first", "100", "--count", "500", "--verify", "--yes"}, true}}},
    {"ntfs-golden.wipe-deleted.txt",
     {{{"--wipe-deleted", "{copy}", "C:\\gone.txt", "C:\\old\\inside.txt:extra", "--dry-run"}},
      {{"--wipe-deleted", "{copy}", "C:\\gone.txt", "--dry-run"}},
      {{"--wipe-deleted", "{copy}", "C:\\gone.txt", "--yes"}, true}}},
    {"ntfs-golden.wipe-free-space.txt",
     {{{"--wipe-free-space", "{copy}", "--dry-run"}}, {{"--wipe-free-space", "{copy}", "--yes"}, true}}},
    {"ntfs-golden.wipe-files.txt",
     {{{"--wipe-files", "{copy}", "\\README.txt", "--dry-run"}}, {{"--wipe-files", "{copy}", "\\README.txt", "--yes"}, true}}},
    {"ntfs-golden.wipe-slack.txt",
     {{{"--wipe-slack", "{copy}", "\\README.txt", "\\non-resident.bin", "--method", "gutmann", "--dry-run"}},
      {{"--wipe-slack", "{copy}", "\\README.txt", "\\non-resident.bin", "--verify", "--yes"}, true}}},
    {"ntfs-golden.wipe-mft-slack.txt",
     {{{"--wipe-mft-slack", "{copy}", "--dry-run"}}, {{"--wipe-mft-slack", "{copy}", "--verify", "--yes"}, true}}},
    {"ntfs-golden.wipe-index-slack.txt",
     {{{"--wipe-index-slack", "{copy}", "--dry-run"}},
      {{"--wipe-index-slack", "{copy}", "C:\\docs", "C:\\nothing", "--dry-run"}},
      {{"--wipe-index-slack", "{copy}", "C:\\docs", "--yes"}, true}}},
    {"ntfs-golden.wipe-journal.txt",
     {{{"--wipe-journal", "{copy}", "--dry-run"}}, {{"--wipe-journal", "{copy}", "--yes"}, true}}},
};

class NtfsGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(NtfsGolden, WholeOutputOfTheFixedVolume) { tw::testing::CheckGoldenCase(Program(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Commands, NtfsGolden, ::testing::ValuesIn(kCases), tw::testing::GoldenCaseName);

}  // namespace
}  // namespace tw::ntfs::test
