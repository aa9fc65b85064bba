// The whole output of every command of tarnwick-fat on the fixed volume of
// scripts/make-golden-fat.sh, against the text kept in fat/tests/golden (see
// shared/testing/golden_text.h for what is replaced and how to rewrite the files).
#include "cli_runner.h"

#include "shared/testing/golden_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tw::fat::test {
namespace {

using tw::testing::GoldenCase;

tw::testing::GoldenProgram Program() {
    return {TW_FAT_CLI, "tarnwick-fat", std::string(TW_FAT_FIXTURES) + "/fat-golden.img",
            std::filesystem::path(ScratchPath("golden")).parent_path().string() + "/golden-" + std::to_string(::getpid()),
            TW_FAT_GOLDEN, "7a1c29468ca4cd555580e540431036b1cd8e2c66f9a16f6b95c0b9b02da1413f"};
}

// Deleted entries as listed: the first letter of a short name is gone ("?").
const GoldenCase kCases[] = {
    {"fat.usage.txt",
     {{{"--help"}}, {{"--wipe-unused", "{volume}"}}}},
    {"fat-golden.stats.txt", {{{"--stats", "{volume}"}}}},
    {"fat-golden.search-files.txt",
     {{{"--search", "{volume}", "--text", "read", "--files"}},
      {{"--search", "{volume}", "--hex", "6E 6F 74 65 73", "--files", "\\DOCS", "C:\\NO SUCH.TXT", "--all-matches"}},
      {{"--search", "{volume}", "--text", "TWO", "--files", "--case-sensitive"}}}},
    {"fat-golden.search-clusters.txt",
     {{{"--search", "{volume}", "--text", "name", "--clusters", "--all-matches"}},
      {{"--search", "{volume}", "--text", "deleted", "--clusters", "--first", "5", "--count", "4", "--advance", "chain", "--no-across"}},
      {{"--search", "{volume}", "--text", "in a deleted", "--clusters", "--advance", "unused"}}}},
    {"fat-golden.purge.txt",
     {{{"--purge", "{copy}", "C:\\?ONE.TXT", "\\Deleted long name.txt", "\\?LD", "C:\\?LD\\?NSIDE.TXT", "--dry-run"}},
      {{"--purge", "{copy}", "C:\\?ONE.TXT", "\\Deleted long name.txt", "\\?LD", "C:\\?LD\\?NSIDE.TXT", "--yes"}, true},
      {{"--purge", "{copy}", "C:\\README.TXT", "--dry-run"}},
      // Paths are compared without regard to case.
      {{"--purge", "{copy}", "c:\\deleted LONG name.TXT", "--dry-run"}}}},
    {"fat-golden.wipe-files.txt",
     {{{"--wipe-files", "{copy}", "C:\\DOCS\\NOTES.TXT", "C:\\README.TXT", "--dry-run"}},
      {{"--wipe-files", "{copy}", "C:\\DOCS\\NOTES.TXT", "C:\\README.TXT", "C:\\DOCS", "--purge", "--wipe-read-only", "--method",
        "dod3", "--verify", "--dry-run"}},
      {{"--wipe-files", "{copy}", "C:\\DOCS\\NOTES.TXT", "C:\\README.TXT", "--purge", "--wipe-read-only", "--method", "dod3",
        "--verify", "--yes"},
       true}}},
    {"fat-golden.wipe-slack.txt",
     {{{"--wipe-slack", "{copy}", "\\DOCS\\NOTES.TXT", "\\EMPTY.DAT", "\\README.TXT", "--method", "dod7", "--dry-run"}},
      {{"--wipe-slack", "{copy}", "\\DOCS\\NOTES.TXT", "\\EMPTY.DAT", "--method", "dod7", "--verify", "--yes"}, true}}},
    {"fat-golden.wipe-unused.txt",
     {{{"--wipe-unused", "{copy}", "--dry-run"}},
      {{"--wipe-unused", "{copy}", "--first", "2", "--last", "40", "--method", "gutmann", "--dry-run"}},
      {{"--wipe-unused", "{copy}", "--first", "2", "--last", "40", "--verify", "--yes"}, true},
      {{"--wipe-unused", "{copy}", "--first", "2", "--last", "999", "--dry-run"}}}},
    {"fat-golden.wipe-free-space.txt",
     {{{"--wipe-free-space", "{copy}", "--dry-run"}}, {{"--wipe-free-space", "{copy}", "--yes"}, true}}},
    {"fat-golden.wipe-dir-slack.txt",
     {{{"--wipe-dir-slack", "{copy}", "--dry-run"}},
      {{"--wipe-dir-slack", "{copy}", "C:\\", "\\DOCS", "--method", "dod3", "--verify", "--yes"}, true},
      {{"--wipe-dir-slack", "{copy}", "\\NO SUCH", "--dry-run"}}}},
};

class FatGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(FatGolden, WholeOutputOfTheFixedVolume) { tw::testing::CheckGoldenCase(Program(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Commands, FatGolden, ::testing::ValuesIn(kCases), tw::testing::GoldenCaseName);

}  // namespace
}  // namespace tw::fat::test
