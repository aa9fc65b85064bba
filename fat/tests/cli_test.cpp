#include "cli_runner.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tw::fat::test {
namespace {

TinyFat sampleVolume() {
    TinyFat t = TinyFat::Make(FatKind::Fat12);
    t.putEntry(0, 0, "TINYVOL    ", 0x08, 0, 0);
    t.putEntry(0, 1, "README  TXT", 0x21, 3, 100);
    t.slot(0, 1)[13] = 150;  // hundredths: one more second, ".50"
    t.putLongPart(0, 2, 0x41, u"say \"hi\".txt");
    t.putEntry(0, 3, "SAYHI~1 TXT", 0x20, 0, 5);
    t.putEntry(0, 4, "\xE5OST    TXT", 0x20, 3, 7);  // deleted; its cluster belongs to README.TXT now
    t.putEntry(0, 5, "SUB        ", 0x10, 4, 0);
    t.chain({3});
    t.chain({4});
    t.putDots(4, 0);
    t.putEntry(4, 2, "INNER   DAT", 0x20, 0, 9);
    return t;
}

TEST(Cli, ListPrintsTheExportFormat) {
    const std::string image = ScratchPath("cli-sample.img");
    WriteFile(image, sampleVolume().bytes);
    CliResult r = RunCli({"--list", image});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const char* expected =
        "\"Path\",\"Name\",\"Del\",\"Size\",\"Modified\",\"Accessed\",\"Created\",\"FRec\",\"NRec\",\"Attr\",\"1st Cluster\",\"DOS Alias\"\r\n"
        "\"\",\"C:\\\",\"\",\"0\",\"0000-00-00  00:00:00\",\"0000-00-00\",\"0000-00-00  00:00:00.00\",\"0\",\"0\",\"d\",\"0\",\"C:\\\"\r\n"
        "\"C:\\\",\"TINYVOL\",\"\",\"0\",\"2025-04-04  13:41:30\",\"2025-04-04\",\"2025-04-04  13:41:30.00\",\"1\",\"1\",\"v\",\"0\",\"TINYVOL\"\r\n"
        "\"C:\\\",\"README.TXT\",\"\",\"100\",\"2025-04-04  13:41:30\",\"2025-04-04\",\"2025-04-04  13:41:31.50\",\"2\",\"1\",\"ar\",\"3\",\"README.TXT\"\r\n"
        "\"C:\\\",\"say \"\"hi\"\".txt\",\"\",\"5\",\"2025-04-04  13:41:30\",\"2025-04-04\",\"2025-04-04  13:41:30.00\",\"3\",\"2\",\"a\",\"0\",\"SAYHI~1.TXT\"\r\n"
        "\"C:\\\",\"?OST.TXT\",\"x\",\"7\",\"2025-04-04  13:41:30\",\"2025-04-04\",\"2025-04-04  13:41:30.00\",\"5\",\"1\",\"a\",\"(3)\",\"?OST.TXT\"\r\n"
        "\"C:\\\",\"SUB\",\"\",\"0\",\"2025-04-04  13:41:30\",\"2025-04-04\",\"2025-04-04  13:41:30.00\",\"6\",\"1\",\"d\",\"4\",\"SUB\"\r\n"
        "\"C:\\SUB\\\",\"INNER.DAT\",\"\",\"9\",\"2025-04-04  13:41:30\",\"2025-04-04\",\"2025-04-04  13:41:30.00\",\"3\",\"1\",\"a\",\"0\",\"INNER.DAT\"\r\n";
    EXPECT_EQ(r.out, expected);

    // The same volume through an explicit drive letter.
    CliResult lettered = RunCli({"--drive", "F=" + image, "--list", "F:"});
    ASSERT_EQ(lettered.exitCode, 0) << lettered.err;
    EXPECT_NE(lettered.out.find("\"F:\\SUB\\\",\"INNER.DAT\""), std::string::npos);
}

TEST(Cli, FailuresGiveTheirMessagesAndExitCodes) {
    TinyFat ntfsLike = TinyFat::Make(FatKind::Fat16);
    std::memcpy(&ntfsLike.bytes[3], "NTFS    ", 8);
    ntfsLike.bytes[boot::kReservedSectors] = 0;  // NTFS keeps 0 there
    ntfsLike.bytes[boot::kNumberOfFats] = 0;
    const std::string ntfs = ScratchPath("cli-ntfs.img");
    WriteFile(ntfs, ntfsLike.bytes);

    TinyFat cut = TinyFat::Make(FatKind::Fat16, 4096);
    cut.bytes.resize(4096);  // the boot sector reads, the FAT lies beyond the end
    const std::string truncated = ScratchPath("cli-truncated.img");
    WriteFile(truncated, cut.bytes);

    struct Case { std::vector<std::string> args; int code; std::string err; } cases[] = {
        // The module's message, then the cause, as the window shows them.
        {{"--list", ntfs}, 2,
         "Non-FAT file system detected. Run the Tarnwick NTFS Module for NTFS file systems.\n\n\"" + ntfs +
             "\" holds an NTFS volume.\n"},
        // The cut image is named in a warning before the FAT that lies past its end fails to load.
        {{"--list", truncated}, 2,
         "Warning: Drive C: is shorter than its boot sector says.\n\nThe boot sector gives the volume 2097152 bytes, but \"" +
             truncated +
             "\" holds 4096 bytes (a cut image?). Files and folders stored past its end cannot be read.\n"
             "Error loading FAT table. Probable cause is not enough memory.\n"},
        {{"--list", ScratchPath("no-such.img")}, 2,
         "Drive not ready: error accessing volume information.\n\n\"" + ScratchPath("no-such.img") + "\" does not exist.\n"},
        {{"--list"}, 1, ""},
        {{"--list", truncated, "--bogus"}, 1, ""},
        {{"--drive", "nonsense", "--list", "F:"}, 1, ""},
    };
    for (const auto& c : cases) {
        CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.args.back();
        if (c.code == 2) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_NE(r.err.find("Usage: tarnwick-fat"), std::string::npos);
        }
        EXPECT_EQ(r.out, "");
    }
}

// The whole list of a small volume whose bytes never change (scripts/make-golden-fat.sh) against
// the text kept in fat/tests/golden: any change of the output is a visible difference.
TEST(Cli, GoldenListOfAFixedVolume) {
    const std::string image = std::string(TW_FAT_FIXTURES) + "/fat-golden.img";
    const std::string golden = std::string(TW_FAT_GOLDEN) + "/fat-golden.list";
    std::string sum;
    if (FILE* p = ::popen(("sha256sum '" + image + "'").c_str(), "r")) {
        char buf[128] = {};
        sum = std::fgets(buf, sizeof buf, p) ? buf : "";
        ::pclose(p);
    }
    ASSERT_EQ(sum.substr(0, 64), "7a1c29468ca4cd555580e540431036b1cd8e2c66f9a16f6b95c0b9b02da1413f")
        << image << " is not the volume the golden text was made from: did mkfs.fat or mtools change?";
    CliResult r = RunCli({"--list", image});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(golden, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_EQ(r.out, expected) << "to see the difference: diff <(" << TW_FAT_CLI << " --list " << image << ") " << golden;
}

// Without a display: every argument checked before any window; unknown options are usage errors
// (never volume names); --help and -h print the usage on standard output.
TEST(Cli, OptionsAndExitStatusesWithoutADisplay) {
    const std::string image = ScratchPath("cli-options.img");
    WriteFile(image, sampleVolume().bytes);
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
    enum Stream { kOut, kErr };
    struct Case { std::vector<std::string> args; int code; Stream usage; const char* err; } cases[] = {
        {{"--help"}, 0, kOut, ""},
        {{"-h"}, 0, kOut, ""},
        {{"--list", image, "--help"}, 0, kOut, ""},
        {{"--bogus"}, 1, kErr, "tarnwick-fat: unknown option --bogus\n"},
        {{"-x", image}, 1, kErr, "tarnwick-fat: unknown option -x\n"},
        {{image, "--bogus"}, 1, kErr, "tarnwick-fat: unknown option --bogus\n"},
        {{"--dos-names", "--list", image}, 1, kErr, "tarnwick-fat: unknown option --dos-names\n"},
        {{"--list", image, image}, 1, kErr, "tarnwick-fat: more than one volume given: "},
        {{"--undelete", image}, 1, kErr, "tarnwick-fat: --undelete needs --out DIR\n"},
    };
    for (const auto& c : cases) {
        CliResult r = RunCli(c.args, noDisplay);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(r.exitCode, c.code);
        const std::string& usage = c.usage == kOut ? r.out : r.err;
        EXPECT_NE(usage.find("Usage: tarnwick-fat"), std::string::npos) << r.err;
        EXPECT_NE(usage.find("Exit status: 0 done, 1 usage error, 2 the volume does not load, 3 a file was not recovered."),
                  std::string::npos);
        if (c.usage == kOut) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // No action and no display: the window cannot open, the command line is named instead.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{image}}) {
        CliResult r = RunCli(args, noDisplay);
        EXPECT_EQ(r.exitCode, 1);
        const std::string why = TW_WINDOW_BUILT ? "no display to open the window on" : "this build has no window";
        EXPECT_EQ(r.err.rfind("tarnwick-fat: " + why + ". Use the command line instead:\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("tarnwick-fat --list VOLUME"), std::string::npos);
    }
}

// A FAT12 volume whose 32-bit total says 2 sectors while its 16-bit total says 2880: the 16-bit
// field counts (it is set), and the sector map and the data area agree with the load.
TEST(Cli, StatsTakeTheTotalTheVolumeWasLoadedWith) {
    TinyFat t = TinyFat::Make(FatKind::Fat12, 2880);
    t.bytes[boot::kTotalSectors32] = 2;
    const std::string image = ScratchPath("cli-two-totals.img");
    WriteFile(image, t.bytes);
    const CliResult r = RunCli({"--stats", image});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Total sectors (32-bit):"), std::string::npos);
    const std::int64_t data = t.dataStart(), count = 2880 - data;
    std::string range = std::to_string(data) + " - 2879";
    range.resize(20, ' ');
    std::string line = range + std::to_string(count);
    line.resize(33, ' ');
    EXPECT_NE(r.out.find(line + "Data clusters: 2 - " + std::to_string(count + 1) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  -"), std::string::npos) << r.out;  // no negative count
}

// A cut image whose file's last cluster lies past its end: the file search stops there with the
// cluster search's message and status, instead of a silent short read and fewer matches.
TEST(Cli, FileSearchOnACutImageNamesTheClusterItCannotRead) {
    TinyFat t = TinyFat::Make(FatKind::Fat16, 2048);
    t.putEntry(0, 0, "NEEDLES TXT", 0x20, 10, 1500);
    t.chain({10, 11, 12});
    for (std::int64_t c : {10, 11, 12}) std::memset(t.cluster(c), 'N', 512);
    const std::size_t cut = static_cast<std::size_t>(t.dataStart() + 10) * 512;  // cluster 12 is not there
    t.bytes.resize(cut);
    const std::string image = ScratchPath("cli-cut-file.img");
    WriteFile(image, t.bytes);
    for (const std::vector<std::string>& how : {std::vector<std::string>{"--files"}, {"--clusters"}}) {
        std::vector<std::string> args = {"--search", image, "--text", "NNNN", "--all-matches"};
        args.insert(args.end(), how.begin(), how.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 3) << how[0];
        EXPECT_NE((r.out + r.err).find("Error reading cluster 12"), std::string::npos) << how[0] << ": " << r.out << r.err;
    }
}

}  // namespace
}  // namespace tw::fat::test
