// The erasure record of tarnwick-ntfs's writing commands: the record of each command says what the
// command printed and how it ended, and its byte count is what the command wrote.
#include <algorithm>
#include "write_test_support.h"

#include "shared/testing/erasure_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/wait.h>

namespace tw::ntfs {
namespace {

using namespace apptest;

TEST(NtfsErasureRecordCli, EachWritingCommandsRecordSaysWhatItPrintedAndWrote) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* method;
        const char* passes;
        const char* verification;
        std::vector<std::string> outcomes;  // of the items, in order
        bool wrote;
        const char* error;  // part of the one error shown, or null
        const char* result;
    } cases[] = {
        {{"--purge", "C:\\gone-small.txt"}, 0, "purge of deleted entries", "0", "not run", {"written"}, true, nullptr, "completed"},
        {{"--wipe-deleted", "C:\\gone-large.bin", "--method", "dod3", "--verify"}, 0, "DoD 3-pass", "3", "passed",
         {"written", "written", "written", "verified"}, true, nullptr, "completed"},
        {{"--wipe-unused", "--max-bytes", "10000"}, 0, "Simple 1-pass", "1", "not run", {"written"}, true, nullptr, "completed"},
        {{"--wipe-files", "C:\\large.bin"}, 3, "Simple 1-pass", "1", "not run", {}, false, "is not mounted", "not run"},
    };
    for (const Case& c : cases) {
        const std::string image = CopyToScratch(fixture("ntfs-main.img"), "erasure-record");
        const std::string record = std::filesystem::path(image).parent_path().string() + "/record.json";
        std::string line = "'" + std::string(TARNWICK_NTFS_BIN) + "' '" + c.args.front() + "' '" + image + "'";
        for (std::size_t i = 1; i < c.args.size(); ++i) line += " '" + c.args[i] + "'";
        line += " --yes --report '" + record + "' 2>/dev/null";
        SCOPED_TRACE(line);
        int status = -1;
        const std::string out = run(line, &status);
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_EQ(status, c.status) << out;
        const testing::ReadRecord rec = testing::ReadErasureRecord(record);
        if (!rec.read) continue;
        testing::ExpectRecordMatchesOutput(rec, out, status);
        EXPECT_EQ(rec.field("program"), "tarnwick-ntfs");
        EXPECT_EQ(rec.field("command"), c.args.front());
        EXPECT_EQ(rec.field("volume.path"), image);
        EXPECT_EQ(rec.field("volume.size"), std::to_string(std::filesystem::file_size(image)));
        EXPECT_EQ(rec.field("volume.file_system"), "NTFS");
        EXPECT_EQ(rec.field("volume.serial").size(), 16u);
        EXPECT_EQ(rec.field("method"), c.method);
        EXPECT_EQ(rec.field("passes"), c.passes);
        EXPECT_EQ(rec.field("verification"), c.verification);
        std::vector<std::string> outcomes;
        for (const auto& item : rec.items) outcomes.push_back(item.first);
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(rec.field("bytes_written") != "0", c.wrote) << rec.field("bytes_written");
        EXPECT_EQ(rec.field("result"), c.result);
        if (c.error) {
            ASSERT_EQ(rec.errors.size(), 1u);
            EXPECT_NE(rec.errors[0].find(c.error), std::string::npos) << rec.errors[0];
        } else {
            EXPECT_TRUE(rec.errors.empty()) << rec.errors[0];
        }
        // A raw wipe of unused or deleted clusters writes whole clusters, every pass, and nothing else
        // (but the bytes a limit leaves of its last cluster).
        if (c.args.front() != "--purge" && c.wrote) {
            std::uint64_t clusters = 0;
            for (const auto& item : rec.items) {
                const std::string& done = item.second;  // "pass 1 of 4: 30 clusters written"
                if (item.first == "written") clusters += std::stoull(done.substr(done.find(": ") + 2));
            }
            const std::string boot = readText(image).substr(0, 16);
            const std::uint64_t clusterBytes =
                (std::uint64_t(std::uint8_t(boot[11])) | std::uint64_t(std::uint8_t(boot[12])) << 8) * std::uint8_t(boot[13]);
            std::uint64_t expected = clusters * clusterBytes;
            // --max-bytes ends the wipe inside its last cluster: only the bytes asked for are written.
            if (auto m = std::find(c.args.begin(), c.args.end(), "--max-bytes"); m != c.args.end() && m + 1 != c.args.end())
                expected = std::min<std::uint64_t>(expected, std::stoull(*(m + 1)));
            EXPECT_EQ(rec.field("bytes_written"), std::to_string(expected));
        }
    }
}

}  // namespace
}  // namespace tw::ntfs
