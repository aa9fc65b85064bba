// The erasure record and certificate of tarnwick-fat's writing commands: the record of each
// command says what the command printed and how it ended, the bytes it counts are the bytes the
// command wrote, and the certificate is one page printed from the record alone.
#include "fat/app/tests/wipe_test_support.h"
#include "shared/testing/erasure_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace tw::fat {
namespace {

using namespace test;

// Checks the erasure record that each tarnwick-fat writing command saves with --report, and the
// certificate printed from it. Each case runs a command on a fresh copy of the fat16 fixture with
// --yes and --report, then compares the record's fields with the exit status, the printed output
// and the image. ClusterBytes reads the cluster size from the copy's boot sector: the
// little-endian bytes per sector at offsets 11 and 12, times the sectors per cluster at offset 13.
// For example, 512 × 4 gives 2048, which lets the unused-cluster wipe's byte count be checked
// exactly. The other tests check that misplaced report or certificate options are refused before
// any file is made. They also check that --certificate-from prints the same one-page certificate
// again from the record alone, shortens long lists, and refuses input that is not a record.
std::uint64_t ClusterBytes(const std::string& image) {
    const std::string boot = ReadFile(image).substr(0, 16);
    return (std::uint64_t(std::uint8_t(boot[11])) | std::uint64_t(std::uint8_t(boot[12])) << 8) * std::uint8_t(boot[13]);
}

TEST(ErasureRecordCli, EachWritingCommandsRecordSaysWhatItPrintedAndWrote) {
    // status is the expected exit code; method, passes and verification are the record's expected
    // fields; wrote says whether bytes_written must be nonzero and at least one item listed.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* method;
        const char* passes;
        const char* verification;
        const char* outcome;  // of every item
        bool wrote;
        const char* error;    // part of the one error shown, or null
        const char* result;
        const char* question = nullptr;  // part of the one question asked, with its answer
    } cases[] = {
        {{"--purge", "\\DOCS\\?ELME.TXT"}, 0, "purge of deleted entries", "0", "not run", "written", true, nullptr, "completed"},
        {{"--wipe-files", "\\FRAGMENTED.BIN", "--method", "dod3", "--verify"}, 0, "DoD 3-pass", "3", "passed", "verified", true,
         nullptr, "completed"},
        {{"--wipe-slack", "\\DOCS\\README.TXT"}, 0, "Simple 1-pass", "1", "not run", "written", true, nullptr, "completed"},
        {{"--wipe-unused", "--first", "2", "--last", "60"}, 0, "Simple 1-pass", "1", "not run", "written", true, nullptr, "completed"},
        {{"--wipe-files", "\\HELLO.TXT"}, 3, "Simple 1-pass", "1", "not run", "refused", false, "No permission to wipe readonly file",
         "completed with errors"},
        {{"--wipe-free-space"}, 3, "Simple 1-pass", "1", "not run", "none", false, nullptr, "not run", "Cancel: Drive C: is not mounted"},
    };
    // Each case gets its own folder and image copy, so no command sees another's writes or record.
    for (const Case& c : cases) {
        TempDir dir;
        const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
        std::vector<std::string> args = c.args;
        // The image goes right after the command's flag, so {"--purge", pattern} becomes
        // {"--purge", image, pattern}.
        args.insert(args.begin() + 1, image);
        args.insert(args.end(), {"--yes", "--report", dir.path() + "/record.json"});
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const CliRun r = Cli(args, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        const testing::ReadRecord rec = testing::ReadErasureRecord(dir.path() + "/record.json");
        // A case whose record cannot be read skips the field checks below.
        if (!rec.read) continue;
        testing::ExpectRecordMatchesOutput(rec, r.out, r.status);
        EXPECT_EQ(rec.field("program"), "tarnwick-fat");
        // The record names the command by its flag, the first of the case's own arguments.
        EXPECT_EQ(rec.field("command"), c.args.front());
        EXPECT_EQ(rec.field("volume.path"), image);
        EXPECT_EQ(rec.field("volume.kind"), "image file");
        // The size is taken after the run; a writing command does not change the image's length.
        EXPECT_EQ(rec.field("volume.size"), std::to_string(ReadFile(image).size()));
        EXPECT_EQ(rec.field("volume.file_system"), "FAT16");
        EXPECT_EQ(rec.field("volume.drive"), "C:");
        EXPECT_EQ(rec.field("method"), c.method);
        EXPECT_EQ(rec.field("passes"), c.passes);
        EXPECT_EQ(rec.field("verification"), c.verification);
        // A case that wrote must list items; one that wrote nothing may list none.
        EXPECT_FALSE(rec.items.empty() && c.wrote);
        for (const auto& item : rec.items) EXPECT_EQ(item.first, c.outcome) << item.second;
        // bytes_written is "0" exactly when the case writes nothing, as in the refused read-only
        // file and the run cancelled on an unmounted drive.
        EXPECT_EQ(rec.field("bytes_written") != "0", c.wrote) << rec.field("bytes_written");
        EXPECT_EQ(rec.field("result"), c.result);
        // The confirmations the command line answers with --yes, and the question that ended a run.
        for (const std::string& q : rec.questions)
            EXPECT_TRUE(q.rfind("OK: ", 0) == 0 || q.rfind("Yes: ", 0) == 0 || (c.question && q.rfind(c.question, 0) == 0)) << q;
        if (c.question) {
            // That ending question must also be present, not merely allowed.
            EXPECT_TRUE(std::any_of(rec.questions.begin(), rec.questions.end(),
                                    [&](const std::string& q) { return q.rfind(c.question, 0) == 0; }));
        }
        // Compared as strings, which orders them in time because both stamps have the same fixed
        // width.
        EXPECT_LE(rec.field("started"), rec.field("ended"));
        EXPECT_EQ(rec.field("started").size(), 20u) << rec.field("started");  // 2026-12-15T21:00:00Z
        if (c.error) {
            ASSERT_EQ(rec.errors.size(), 1u);
            EXPECT_NE(rec.errors[0].find(c.error), std::string::npos) << rec.errors[0];
        } else {
            // The streamed message is built only when the check fails, when errors is non-empty,
            // so errors[0] exists then.
            EXPECT_TRUE(rec.errors.empty()) << rec.errors[0];
        }
        // The unused cluster wipe writes whole clusters and nothing else: its count is exact.
        if (c.args.front() == "--wipe-unused") {
            ASSERT_EQ(rec.items.size(), 1u);
            const std::string& done = rec.items[0].second;  // "pass 1 of 1: 40 clusters written"
            // stoull reads the count after ": " and stops at the following space: "pass 1 of 1: 40
            // clusters written" gives 40.
            const std::uint64_t clusters = std::stoull(done.substr(done.find(": ") + 2));
            // With 2048-byte clusters, 40 clusters must count as 81920 bytes written.
            EXPECT_EQ(rec.field("bytes_written"), std::to_string(clusters * ClusterBytes(image))) << done;
        }
    }
}

// Every case must fail with status 1 and its reason on stderr, before anything is written.
TEST(ErasureRecordCli, ReportAndCertificateNeedARealRun) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--wipe-unused", image, "--dry-run", "--report", dir.path() + "/r.json"}, "a dry run erases nothing"},
        {{"--wipe-unused", image, "--dry-run", "--certificate", dir.path() + "/c.pdf"}, "a dry run erases nothing"},
        {{"--list", image, "--certificate", dir.path() + "/c.pdf"}, "--certificate belongs to a writing command"},
        {{"--certificate-from", dir.path() + "/r.json"}, "--certificate-from needs --out FILE.pdf"},
        {{"--certificate-from", dir.path() + "/r.json", "--out", "c.pdf", image}, "--certificate-from is a command of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const CliRun r = Cli(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Checked after all cases: no refused run left a record or a certificate behind.
    struct stat st {};
    EXPECT_NE(::stat((dir.path() + "/r.json").c_str(), &st), 0);
    EXPECT_NE(::stat((dir.path() + "/c.pdf").c_str(), &st), 0);
}

TEST(ErasureRecordCli, TheCertificateIsOnePagePrintedAgainFromTheRecordAlone) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const std::string record = dir.path() + "/record.json", first = dir.path() + "/first.pdf";
    // A real verified DoD 3-pass wipe writes both the record and the first certificate.
    CliRun r = Cli({"--wipe-files", image, "\\FRAGMENTED.BIN", "--method", "dod3", "--verify", "--yes", "--report", record,
                    "--certificate", first},
                   dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const testing::ReadRecord rec = testing::ReadErasureRecord(record);
    // Returns the certificate's text after checking that it fits one page and holds each of these
    // strings.
    const std::string text = testing::ExpectOnePageCertificate(
        first, {"Certificate of Erasure", "tarnwick-fat", image, "FAT16", "DoD 3-pass", "Passes: 3",
                "final pass read back: passed", "Bytes written: " + rec.field("bytes_written"), rec.field("started"),
                "Result: completed (exit status 0)", "1 verified", "C:\\FRAGMENTED.BIN", "Name:", "Signature:", "Date:"});

    // The record alone prints the same certificate; the volume need not exist any more.
    ASSERT_EQ(std::remove(image.c_str()), 0);
    const std::string again = dir.path() + "/again.pdf";
    // Only the record and the output path are given; the removed image is not needed.
    r = Cli({"--certificate-from", record, "--out", again}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The reprinted certificate's text must equal the first one's.
    EXPECT_EQ(testing::ExpectOnePageCertificate(again, {"Certificate of Erasure"}), text);

    // A record of many items still prints on one page: the items that fit, and how many more.
    int status = -1;
    // Repeats the record's items 500 times and adds nine errors, writing the result to many.json.
    RunCommand("python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); r[\"items\"]=r[\"items\"]*500; "
               "r[\"errors\"]=[\"Error wiping C:\\\\X%d\" % i for i in range(9)]; json.dump(r, open(sys.argv[2], \"w\"))' " +
                   Quote(record) + " " + Quote(dir.path() + "/many.json"),
               &status);
    ASSERT_EQ(status, 0);
    r = Cli({"--certificate-from", dir.path() + "/many.json", "--out", dir.path() + "/many.pdf"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The single item × 500 gives "Items: 500"; with nine errors and "and 6 more", three errors
    // are listed by name.
    const std::string many = testing::ExpectOnePageCertificate(dir.path() + "/many.pdf", {"Items: 500", "more", "Errors", "and 6 more", "Date:"});
    // Every word on the page must lie inside the margin; the path is quoted for the shell.
    testing::ExpectWordsInsideMargins("'" + dir.path() + "/many.pdf'", 0.5);
    EXPECT_NE(many.find("Date:"), std::string::npos);

    // What is not a record is refused, and nothing is printed.
    std::ofstream(dir.path() + "/not.json") << "{\"record\": \"recovery\"}";
    r = Cli({"--certificate-from", dir.path() + "/not.json", "--out", dir.path() + "/not.pdf"}, dir);
    // Valid JSON that is not an erasure record ends with status 3, while a file that cannot be
    // read ends with status 1.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not an erasure record"), std::string::npos) << r.err;
    r = Cli({"--certificate-from", dir.path() + "/missing.json", "--out", dir.path() + "/not.pdf"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
    struct stat st {};
    // Neither refusal created the output PDF.
    EXPECT_NE(::stat((dir.path() + "/not.pdf").c_str(), &st), 0);
}

}  // namespace
}  // namespace tw::fat
