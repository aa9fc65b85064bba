// tarnwick-fat's writing commands as a script runs them: nothing is written without --yes, a dry
// run prints what would be written, the exit status tells success (0), usage errors (1), a volume
// that does not load (2) and a refused lock or failed item (3); a real run prints one line per
// item and the summary and leaves a volume that fsck.fat finds clean.
#include "fat/app/tests/wipe_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tw::fat {
namespace {

using namespace test;

// Every case runs the command line on the same copy of the FAT12 fixture and must stop before
// writing, so the image is compared against its first bytes only once, after all cases. The cases
// span the three refusal statuses: 1 for usage errors found in the arguments, 2 for an image path
// that does not load, and 3 for an item or drive that the command refuses.
TEST(WipeCli, NothingIsWrittenWithoutYesAndUsageErrorsSayWhy) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat12.img"), dir, "fat12.img");
    const std::string original = ReadFile(image);
    // One command line, the exit status it must end with, and a piece of text that must appear
    // somewhere in its standard error.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--purge", image, "\\DOCS\\?ELME.TXT"}, 1, "add --yes to write, or --dry-run"},
        {{"--wipe-unused", image}, 1, "add --yes to write"},
        {{"--wipe-unused", image, "--yes", "--dry-run"}, 1, "exclude each other"},
        {{"--wipe-files", image, "\\HELLO.TXT", "--method", "dod5", "--yes"}, 1, "unknown wipe method dod5"},
        {{"--wipe-files", image, "--yes"}, 1, "--wipe-files needs the paths of its files"},
        {{"--wipe-slack", image, "\\HELLO.TXT", "--first", "3", "--yes"}, 1, "--first and --last belong to --wipe-unused"},
        {{"--wipe-unused", image, "--first", "9", "--last", "4", "--yes"}, 1, "--first must not lie after --last"},
        {{"--wipe-unused", image, "--last", "999999", "--yes"}, 1, "the cluster range must lie within 0 to"},
        {{"--wipe-free-space", image, "--verify", "--yes"}, 1, "does not verify"},
        {{"--wipe-unused", image, "--purge", image, "--yes"}, 1, "only one command"},
        {{"--wipe-unused", image, "--bogus", "--yes"}, 1, "unknown option --bogus"},
        {{"--purge", dir.path() + "/missing.img", "\\A", "--yes"}, 2, "Drive not ready"},
        {{"--purge", image, "\\NOSUCH.TXT", "--yes"}, 3, "no deleted entry of that name"},
        {{"--wipe-files", image, "\\DOCS\\?ELME.TXT", "--yes"}, 3, "no live entry of that name"},
        {{"--wipe-free-space", image, "--yes"}, 3, "Drive C: is not mounted"},
        {{"--wipe-files", image, "\\HELLO.TXT", "--yes"}, 3, "No permission to wipe readonly file: C:\\HELLO.TXT"},
        {{"--wipe-files", image, "\\DOCS", "--yes"}, 3, "Cannot wipe directories, volume labels, or erased files."},
    };
    // The arguments are joined with a trailing space each, so a failing case names its whole
    // command line in the trace.
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const CliRun r = Cli(c.args, dir);
        // Standard error is printed on a mismatch, since it says which check of the command line
        // fired.
        EXPECT_EQ(r.status, c.status) << r.err;
        // Only a substring is required, so a message may carry more, such as the upper cluster
        // number that follows "0 to".
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // One comparison covers all cases: any case that wrote would leave the image different from
    // the copy taken before the loop.
    EXPECT_TRUE(ReadFile(image) == original);
}

// A dry run exits 0 and its whole standard output is compared exactly: one "would ..." or "skip"
// line per item in the order given, then the closing line.
TEST(WipeCli, DryRunPrintsWhatWouldBeWritten) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat12.img"), dir, "fat12.img");
    const std::string original = ReadFile(image);
    // The second target is a deleted directory; it is reported as skipped, yet the run still exits
    // 0.
    CliRun r = Cli({"--purge", image, "\\DOCS\\?ELME.TXT", "C:\\Old Project", "--dry-run"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "would purge: C:\\DOCS\\?ELME.TXT (slots 6 to 6 of the directory at cluster 25)\n"
              "would skip: C:\\Old Project: entries below it are not purged\n"
              "Dry run: nothing was written.\n");
    // Method, verification and purge combine into one line, with the cluster count and pass count
    // of the chosen method.
    r = Cli({"--wipe-files", image, "\\FRAGMENTED.BIN", "--method", "gutmann", "--verify", "--purge", "--dry-run"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "would wipe: C:\\FRAGMENTED.BIN (8 clusters, 35 passes of Gutmann 35-pass, verified, raw, in the drive's write "
              "lock), then delete it and purge its entry\n"
              "Dry run: nothing was written.\n");
    // EMPTY.DAT has no slack to wipe; it gets its own line and is not an error.
    r = Cli({"--wipe-slack", image, "\\DOCS\\README.TXT", "\\EMPTY.DAT", "--dry-run"}, dir);
    EXPECT_EQ(r.out,
              "would wipe slack: C:\\DOCS\\README.TXT (48 bytes, 1 pass of Simple 1-pass, raw, in the drive's write lock)\n"
              "no slack: C:\\EMPTY.DAT\n"
              "Dry run: nothing was written.\n");
    // Only the line for the range is looked for, with the method's pass count and name.
    r = Cli({"--wipe-unused", image, "--first", "100", "--last", "199", "--method", "dod3", "--dry-run"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("unused clusters from 100 to 199 (3 passes of DoD 3-pass, raw, in the drive's write lock)"), std::string::npos)
        << r.out;
    // Four dry runs later the image must still equal the copy read before them.
    EXPECT_TRUE(ReadFile(image) == original);
}

// Commands run one after another on the same FAT16 copy, so each sees what the ones before it
// wrote. The snapshot is taken first and checked at the end, with FRAGMENTED.BIN as the only file
// allowed to change.
TEST(WipeCli, RealRunsPrintTheirLinesAndLeaveACleanVolume) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const Snapshot before(image);
    CliRun r = Cli({"--purge", image, "\\DOCS\\?ELME.TXT", "\\MANYDIR\\member file number 33.txt", "--yes"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "purged: C:\\DOCS\\?ELME.TXT\n"
              "purged: C:\\MANYDIR\\member file number 33.txt\n"
              "Erased items purged: 2\n");
    // The path is given with a forward slash; the output shows it in the backslash form, so both
    // forms name the same file.
    r = Cli({"--wipe-files", image, "C:/FRAGMENTED.BIN", "--method", "dod7", "--verify", "--purge", "--yes"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wiped: C:\\FRAGMENTED.BIN\npurged: C:\\FRAGMENTED.BIN\nFiles wiped: 1\n");
    r = Cli({"--wipe-slack", image, "\\DOCS\\README.TXT", "--verify", "--yes"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "slack wiped: C:\\DOCS\\README.TXT\nSlack wiped in 1 file\n");
    // With verification on, the one-pass default method counts the read-back as a second pass,
    // hence "pass 2 of 2" in the output.
    r = Cli({"--wipe-unused", image, "--first", "2", "--last", "5000", "--verify", "--yes"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pass 2 of 2: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Number of clusters wiped: "), std::string::npos) << r.out;
    before.expectKeptExcept({"FRAGMENTED.BIN"});
    // The counted text is a line of FRAGMENTED.BIN's content; none of it may remain anywhere in
    // the image after the wipe.
    EXPECT_EQ(Occurrences(image, "/FRAGMENTED.BIN line"), 0u);
}

// Each writing command must exit 3 and leave the image untouched while another process holds it
// open.
TEST(WipeCli, ARefusedLockIsExitThreeAndWritesNothing) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const std::string original = ReadFile(image);
    // Another process holds the image open.
    RunCommand("sleep 30 < " + Quote(image) + " > /dev/null 2>&1 & echo $! > " + Quote(dir.path() + "/pid"));
    const std::string pid = ReadFile(dir.path() + "/pid");
    // All four raw writing commands are tried against the same held image.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--purge", image, "\\DOCS\\?ELME.TXT", "--yes"},
          std::vector<std::string>{"--wipe-unused", image, "--yes"},
          std::vector<std::string>{"--wipe-files", image, "\\FRAGMENTED.BIN", "--yes"},
          std::vector<std::string>{"--wipe-slack", image, "\\DOCS\\README.TXT", "--yes"}}) {
        const CliRun r = Cli(args, dir);
        EXPECT_EQ(r.status, 3) << args[0];
        EXPECT_NE(r.err.find("Unable to lock volume. The drive is mounted or in use."), std::string::npos) << r.err;
    }
    // The holder is killed before the final comparison so it does not outlive the test.
    RunCommand("kill " + pid);
    EXPECT_TRUE(ReadFile(image) == original);
}

// With the image mounted through fusefat, "--mount C=<point>" tells the command where drive C is
// mounted, and the commands work through that mount point instead of the raw image.
TEST(WipeCli, MountedDriveWorksThroughItsMountPoint) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const Snapshot before(image);
    {
        // The mount lasts until the end of this block; the image is checked only after it is gone.
        FusefatMount mount(image, dir.path());
        ASSERT_TRUE(mount.ok());
        const std::string m = "C=" + mount.point();
        CliRun r = Cli({"--wipe-files", image, "\\FRAGMENTED.BIN", "--purge", "--mount", m, "--yes"}, dir);
        // The file wipe refuses to run at all when a purge is asked for on a mounted drive, so the
        // file must still be visible through the mount.
        EXPECT_EQ(r.status, 3) << "the purge cannot be done on a mounted drive: " << r.err;
        EXPECT_NE(r.err.find("cannot be purged while drive C: is mounted"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::exists(mount.point() + "/FRAGMENTED.BIN"));
        // Without --purge the same file is wiped through the mount and the run exits 0.
        r = Cli({"--wipe-files", image, "\\FRAGMENTED.BIN", "--mount", m, "--verify", "--yes"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "wiped: C:\\FRAGMENTED.BIN\nFiles wiped: 1\n");
        // Free-space wiping needs the mount point: the earlier case without --mount exits 3 saying
        // the drive is not mounted.
        r = Cli({"--wipe-free-space", image, "--mount", m, "--dry-run"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("would fill "), std::string::npos);
        r = Cli({"--wipe-free-space", image, "--mount", m, "--yes"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(" bytes of free space wiped on drive C:"), std::string::npos) << r.out;
        // The raw wipe of unused clusters exits 3 when the drive is mounted.
        r = Cli({"--wipe-unused", image, "--mount", m, "--yes"}, dir);
        EXPECT_EQ(r.status, 3);
    }
    // Once unmounted, only FRAGMENTED.BIN may differ from the snapshot.
    before.expectKeptExcept({"FRAGMENTED.BIN"});
    EXPECT_EQ(Occurrences(image, "/FRAGMENTED.BIN line"), 0u);
    // SHORTDEL.TXT is a deleted file whose content lay in free space, so the free-space wipe
    // through the mount must have overwritten it.
    EXPECT_EQ(Occurrences(image, "/SHORTDEL.TXT line"), 0u);
}

}  // namespace
}  // namespace tw::fat
