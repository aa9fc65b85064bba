// The command line as both programs read it: every mode, and every argument that is not one of
// theirs refused as a usage error rather than taken for a volume.
#include "shared/cli/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tw::cli {
namespace {

// Builds an argv the way main would receive one and hands it to ParseCommandLine. The third
// argument chooses which program's options are accepted. Going by the tables below, true admits
// --dos-names, --all-attributes, --slack, --count and --max-bytes for --wipe-unused, and the NTFS
// wipes. false admits --advance, --last and --wipe-dir-slack, and rejects the others as unknown
// options.
CommandLine parse(std::initializer_list<const char*> args, bool dosNames = true) {
    // "prog" fills argv[0], so the test arguments start at argv[1] as they would from a shell. The
    // casts only satisfy argv's char* type; the strings are literals.
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return ParseCommandLine(int(argv.size()), argv.data(), dosNames);
}

using Mode = CommandLine::Mode;

TEST(CommandLineTest, ModesAndTheirArguments) {
    // Each case gives the arguments, the expected mode, the expected volume and an expected count.
    // The count is of sources in Window mode and of paths in every other mode. Bare names with no
    // mode option become Window sources, leaving volume "". After "--", "-odd.img" is taken as the
    // volume and "-p" as a path, giving a count of 1. "-h" anywhere makes the mode Help, even
    // after --list.
    struct Case { std::initializer_list<const char*> args; Mode mode; const char* volume; std::size_t extra; } cases[] = {
        {{}, Mode::Window, "", 0},
        {{"a.img", "b.img"}, Mode::Window, "", 2},
        {{"--drive", "F=a.img", "--mount", "F=/mnt/x"}, Mode::Window, "", 0},
        {{"--list", "a.img"}, Mode::List, "a.img", 0},
        {{"a.img", "--list", "--dos-names"}, Mode::List, "a.img", 0},
        {{"--drive", "F=a.img", "--list", "F:"}, Mode::List, "F:", 0},
        {{"--undelete", "a.img", "--out", "d"}, Mode::Undelete, "a.img", 0},
        {{"--undelete", "a.img", "--out", "d", "C:\\X.TXT", "/Y.TXT"}, Mode::Undelete, "a.img", 2},
        {{"--undelete", "--out", "d", "--", "-odd.img", "-p"}, Mode::Undelete, "-odd.img", 1},
        {{"--help"}, Mode::Help, "", 0},
        {{"--list", "a.img", "-h"}, Mode::Help, "", 0},
        {{"--list", "disk.img", "--partition", "2"}, Mode::List, "disk.img", 0},
        {{"--partition", "5", "--undelete", "disk.E01", "--out", "d", "/A.TXT"}, Mode::Undelete, "disk.E01", 1},
        {{"--verify-image", "disk.E01"}, Mode::VerifyImage, "", 0},
    };
    for (const Case& c : cases) {
        const CommandLine cl = parse(c.args);
        // Streaming cl.problem makes a failed case show the parser's own message.
        EXPECT_EQ(cl.mode, c.mode) << cl.problem;
        EXPECT_EQ(cl.volume, c.volume);
        // Window keeps its bare names in sources while the other modes keep theirs in paths, so
        // the count compared depends on the mode.
        EXPECT_EQ(cl.mode == Mode::Window ? cl.sources.size() : cl.paths.size(), c.extra);
    }
    // The drive letter is given lowercase ("f=") and is expected back uppercase.
    const CommandLine d = parse({"--drive", "f=/dev/sdb1", "--mount", "F=/mnt/x", "--list", "F:"});
    ASSERT_EQ(d.drives.size(), 1u);
    EXPECT_EQ(d.drives[0], (std::pair<char, std::string>{'F', "/dev/sdb1"}));
    EXPECT_EQ(d.mounts.size(), 1u);
    // --dos-names is accepted before the volume as well as after it.
    EXPECT_TRUE(parse({"--list", "--dos-names", "a.img"}).dosNames);
    EXPECT_EQ(parse({"--list", "disk.img", "--partition", "12"}).partition, 12u);
    // --verify-image keeps its image in verifyImage; the table above expects volume to stay "".
    EXPECT_EQ(parse({"--verify-image", "disk.E01"}).verifyImage, "disk.E01");
}

// --search and --stats: the defaults are the search dialogs'; each module takes its own options.
TEST(CommandLineTest, SearchAndStats) {
    // Parsed with the FAT options (false). "-odd text" starts with a dash but is still taken as
    // the value of --text. The two names after --files become paths.
    const CommandLine files = parse({"--search", "a.img", "--text", "-odd text", "--files", "C:\\DOCS", "/X.TXT"}, false);
    ASSERT_EQ(files.mode, Mode::Search) << files.problem;
    EXPECT_EQ(files.volume, "a.img");
    EXPECT_EQ(files.paths, (std::vector<std::string>{"C:\\DOCS", "/X.TXT"}));
    EXPECT_EQ(files.search.text, "-odd text");
    // These defaults must match the search dialogs' defaults. Only across starts true, and -1 in
    // first and count stands for "not given".
    EXPECT_FALSE(files.search.hex || files.search.caseSensitive || files.search.allMatches || files.search.clusters);
    EXPECT_TRUE(files.search.across);
    EXPECT_EQ(files.search.first, -1);
    EXPECT_EQ(files.search.count, -1);

    // Sets every cluster-search option at once to check that each reaches its own field of search.
    const CommandLine clusters = parse({"--search", "disk.img", "--partition", "2", "--hex", "4E 45", "--clusters",
                                        "--first", "7", "--count", "100", "--advance", "unused", "--no-across",
                                        "--case-sensitive", "--all-matches"},
                                       false);
    ASSERT_EQ(clusters.mode, Mode::Search) << clusters.problem;
    EXPECT_TRUE(clusters.search.hex && clusters.search.clusters && clusters.search.caseSensitive &&
                clusters.search.allMatches);
    EXPECT_FALSE(clusters.search.across);
    EXPECT_EQ(clusters.search.first, 7);
    EXPECT_EQ(clusters.search.count, 100);
    // --advance takes fat, chain or unused, and its value is the position in that order: "unused"
    // gives 2.
    EXPECT_EQ(clusters.search.advance, 2);
    EXPECT_EQ(clusters.partition, 2u);

    const CommandLine stats = parse({"--stats", "a.img"}, false);
    EXPECT_EQ(stats.mode, Mode::Stats) << stats.problem;
    EXPECT_EQ(stats.volume, "a.img");

    // Parsed with false, so these are the FAT program's messages. Giving both --files and
    // --clusters is refused with the same message as giving neither. An empty --text is refused
    // with the dialog's wording, and so are the hex-digit errors.
    struct Case { std::initializer_list<const char*> args; const char* problem; } errors[] = {
        {{"--search", "a.img", "--files"}, "--search needs --text TEXT or --hex \"HEX BYTES\""},
        {{"--search", "a.img", "--text", "x"}, "--search needs --files or --clusters"},
        {{"--search", "a.img", "--text", "x", "--files", "--clusters"}, "--search needs --files or --clusters"},
        {{"--search", "a.img", "--text", "x", "--hex", "41", "--files"}, "give one --text TEXT or --hex \"HEX BYTES\""},
        {{"--search", "a.img", "--hex", "4g", "--clusters"}, "\"g\" is not a valid hex digit."},
        {{"--search", "a.img", "--hex", "4a 4", "--clusters"},
         "You must enter an even number of hex digits to specify a whole number of bytes."},
        {{"--search", "a.img", "--text", "", "--clusters"}, "No search string entered."},
        {{"--search", "a.img", "--text", "x", "--clusters", "--count", "0"}, "--count needs a count of at least 1"},
        {{"--search", "a.img", "--text", "x", "--clusters", "--first", "-1"}, "--first needs a cluster number"},
        {{"--search", "a.img", "--text", "x", "--clusters", "--first", "12x"}, "--first needs a cluster number"},
        {{"--search", "a.img", "--text", "x", "--clusters", "--advance", "sideways"}, "--advance needs fat, chain or unused"},
        {{"--search", "a.img", "--text", "x", "--files", "--first", "5"},
         "--first, --count, --no-across and --advance belong to --clusters"},
        {{"--search", "a.img", "--text", "x", "--clusters", "C:\\X"}, "--clusters takes no PATH: C:\\X"},
        {{"--search", "--text", "x", "--clusters"}, "--search needs a volume"},
        {{"--list", "a.img", "--text", "x"}, "--text belongs to --search"},
        {{"--stats", "a.img", "--clusters"}, "--clusters belongs to --search"},
        {{"--stats", "a.img", "b.img"}, "more than one volume given: b.img"},
        {{"--stats", "a.img", "--search", "a.img"}, "--list, --undelete, --search and --stats cannot be combined"},
        {{"--search", "a.img", "--text", "x", "--files", "--all-attributes"}, "unknown option --all-attributes"},
    };
    // The NTFS module's file search takes the attribute and slack options, and has no --advance.
    const CommandLine ntfs = parse({"--search", "n.img", "--text", "x", "--files", "--all-attributes", "--slack"}, true);
    // With the NTFS options, --all-attributes and --slack are file-search flags.
    ASSERT_EQ(ntfs.mode, Mode::Search) << ntfs.problem;
    EXPECT_TRUE(ntfs.search.allAttributes && ntfs.search.slack);
    // The NTFS program has no --advance at all, so it is an unknown option there rather than a
    // misplaced one.
    EXPECT_EQ(parse({"--search", "n.img", "--text", "x", "--clusters", "--advance", "fat"}, true).problem,
              "unknown option --advance");
    // The misplaced-option messages differ between programs. Here --advance is absent from the
    // --clusters message because the NTFS options have no --advance.
    EXPECT_EQ(parse({"--search", "n.img", "--text", "x", "--clusters", "--slack"}, true).problem,
              "--all-attributes and --slack belong to --files");
    EXPECT_EQ(parse({"--search", "n.img", "--text", "x", "--files", "--no-across"}, true).problem,
              "--first, --count and --no-across belong to --clusters");

    // Every error case must end in UsageError and carry exactly the expected message.
    for (const Case& c : errors) {
        const CommandLine cl = parse(c.args, false);
        EXPECT_EQ(cl.mode, Mode::UsageError) << c.problem;
        EXPECT_EQ(cl.problem, c.problem);
    }
}

TEST(CommandLineTest, UsageErrors) {
    // The dosNames column matters for --dos-names. With false it is an unknown option. With true
    // and no --list it is an option in the wrong place. --partition missing its value, "0", "-2"
    // and "2x" all give the same message, so the number must be a whole number from 1.
    struct Case { std::initializer_list<const char*> args; bool dosNames; const char* problem; } cases[] = {
        {{"--bogus"}, true, "unknown option --bogus"},
        {{"--list", "a.img", "--partition"}, true, "--partition needs a partition number from 1"},
        {{"--list", "a.img", "--partition", "0"}, true, "--partition needs a partition number from 1"},
        {{"--list", "a.img", "--partition", "-2"}, true, "--partition needs a partition number from 1"},
        {{"--list", "a.img", "--partition", "2x"}, true, "--partition needs a partition number from 1"},
        {{"--partition", "2", "disk.img"}, true, "--partition belongs to --list, --undelete, --search or --stats"},
        {{"--verify-image"}, true, "--verify-image needs an image"},
        {{"--verify-image", "a.E01", "--list", "b.img"}, true, "--verify-image is a command of its own"},
        {{"--verify-image", "a.E01", "b.img"}, true, "--verify-image is a command of its own"},
        {{"-x", "a.img"}, true, "unknown option -x"},
        {{"--list", "a.img", "--bogus"}, true, "unknown option --bogus"},
        {{"--listing", "a.img"}, true, "unknown option --listing"},
        {{"--dos-names", "--list", "a.img"}, false, "unknown option --dos-names"},
        {{"--dos-names"}, true, "--dos-names belongs to --list"},
        {{"--list"}, true, "--list needs a volume"},
        {{"--list", "a.img", "b.img"}, true, "more than one volume given: b.img"},
        {{"--list", "a.img", "--out", "d"}, true, "--out belongs to --undelete"},
        {{"--list", "a.img", "--report", "r.json"}, true, "--report belongs to --undelete or a writing command"},
        {{"--wipe-unused", "a.img", "--dry-run", "--report", "r.json"}, true, "a dry run erases nothing: --report and --certificate need --yes"},
        {{"--stats", "a.img", "--certificate", "c.pdf"}, true, "--certificate belongs to a writing command"},
        {{"--certificate-from", "r.json"}, true, "--certificate-from needs --out FILE.pdf"},
        {{"--certificate-from", "r.json", "--out", "c.pdf", "--list", "a.img"}, true,
         "--certificate-from is a command of its own: --certificate-from RECORD.json --out FILE.pdf"},
        {{"--undelete", "a.img", "--out", "d", "--report"}, true, "--report needs a file"},
        {{"--list", "a.img", "--format", "xml"}, true, "--format needs csv, json or dfxml"},
        {{"--list", "a.img", "--hash", "md5,crc"}, true, "--hash needs md5, sha1 or sha256, several separated by commas"},
        {{"--list", "a.img", "--hash", "md5,"}, true, "--hash needs md5, sha1 or sha256, several separated by commas"},
        {{"--stats", "a.img", "--hash", "md5"}, true, "--format and --hash belong to --list"},
        {{"--undelete", "a.img", "--out", "d", "--format", "json"}, true, "--format and --hash belong to --list"},
        {{"--undelete", "a.img"}, true, "--undelete needs --out DIR"},
        {{"--undelete", "--out", "d"}, true, "--undelete needs a volume"},
        {{"--undelete", "a.img", "--out"}, true, "--out needs a folder"},
        {{"--list", "--undelete", "a.img", "--out", "d"}, true,
         "--list, --undelete, --search and --stats cannot be combined"},
        {{"--drive", "nonsense"}, true, "--drive needs L=PATH"},
        {{"--mount"}, true, "--mount needs L=PATH"},
        {{"--out", "d", "a.img"}, true, "--out belongs to --undelete"},
    };
    // Each case is parsed with its own dosNames value.
    for (const Case& c : cases) {
        const CommandLine cl = parse(c.args, c.dosNames);
        EXPECT_EQ(cl.mode, Mode::UsageError) << c.problem;
        EXPECT_EQ(cl.problem, c.problem);
    }
}

// The writing commands: their mode, volume, paths and options, whatever order they come in.
TEST(CommandLineTest, WritingCommands) {
    // The ntfs column is the parser's third argument. Mode, volume and paths must come out the
    // same whatever order the arguments come in: "--yes" may precede the volume. "--purge"
    // followed by "--wipe-files" still yields WipeFiles, so --purge is its own command alone but a
    // modifier of --wipe-files.
    struct Case { std::initializer_list<const char*> args; bool ntfs; Mode mode; const char* volume; std::size_t paths; } cases[] = {
        {{"--purge", "a.img", "\\A.TXT", "--yes"}, false, Mode::Purge, "a.img", 1},
        {{"--yes", "a.img", "--purge", "\\A.TXT", "\\B"}, false, Mode::Purge, "a.img", 2},
        {{"--wipe-files", "a.img", "\\A.TXT", "--purge", "--dry-run"}, false, Mode::WipeFiles, "a.img", 1},
        {{"--purge", "--wipe-files", "a.img", "\\A.TXT", "--yes"}, false, Mode::WipeFiles, "a.img", 1},
        {{"--wipe-slack", "F:", "\\A.TXT", "--drive", "F=a.img", "--yes"}, false, Mode::WipeSlack, "F:", 1},
        {{"--wipe-unused", "a.img", "--first", "3", "--last", "9", "--yes"}, false, Mode::WipeUnused, "a.img", 0},
        {{"--wipe-unused", "a.img", "--first", "3", "--count", "9", "--max-bytes", "4096", "--yes"}, true, Mode::WipeUnused, "a.img", 0},
        {{"--wipe-deleted", "a.img", "/x.txt:s", "--yes"}, true, Mode::WipeDeleted, "a.img", 1},
        {{"--wipe-free-space", "disk.img", "--partition", "2", "--mount", "C=/mnt", "--method", "dod7", "--yes"}, false,
         Mode::WipeFreeSpace, "disk.img", 0},
        {{"--wipe-files", "--dry-run", "--", "-odd.img", "-x"}, false, Mode::WipeFiles, "-odd.img", 1},
        {{"--wipe-mft-slack", "a.img", "--method", "dod3", "--verify", "--yes"}, true, Mode::WipeMftSlack, "a.img", 0},
        {{"--wipe-index-slack", "a.img", "--yes"}, true, Mode::WipeIndexSlack, "a.img", 0},
        {{"--wipe-index-slack", "a.img", "C:\\docs", "C:\\", "--dry-run"}, true, Mode::WipeIndexSlack, "a.img", 2},
        {{"--wipe-journal", "a.img", "--yes"}, true, Mode::WipeJournal, "a.img", 0},
        {{"--wipe-dir-slack", "a.img", "--method", "dod3", "--verify", "--yes"}, false, Mode::WipeDirSlack, "a.img", 0},
        {{"--wipe-dir-slack", "a.img", "\\DIR", "C:\\", "--dry-run"}, false, Mode::WipeDirSlack, "a.img", 2},
    };
    for (const Case& c : cases) {
        const CommandLine cl = parse(c.args, c.ntfs);
        EXPECT_EQ(cl.mode, c.mode) << cl.problem;
        EXPECT_EQ(cl.volume, c.volume);
        EXPECT_EQ(cl.paths.size(), c.paths);
        // Every mode in the table counts as a writing mode.
        EXPECT_TRUE(IsWritingMode(cl.mode));
    }
    EXPECT_FALSE(IsWritingMode(Mode::List));
    EXPECT_FALSE(IsWritingMode(Mode::Undelete));

    // Sets every write flag at once, with --dry-run in place of --yes.
    const CommandLine files = parse({"--wipe-files", "a.img", "\\A", "--purge", "--method", "gutmann", "--verify",
                                     "--wipe-read-only", "--dry-run"}, false);
    EXPECT_TRUE(files.write.purge && files.write.verify && files.write.wipeReadOnly && files.write.dryRun);
    EXPECT_FALSE(files.write.yes);
    // Wipe methods are numbered simple 0, dod3 1, dod7 2, gutmann 3, so "gutmann" gives 3.
    EXPECT_EQ(files.write.method, 3);
    // As its own command, --purge does not set the purge modifier.
    EXPECT_FALSE(parse({"--purge", "a.img", "\\A", "--yes"}, false).write.purge);
    const char* methods[] = {"simple", "dod3", "dod7", "gutmann"};
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(parse({"--wipe-unused", "a.img", "--method", methods[m], "--yes"}, false).write.method, m);
    // 123456789012 is above 2^32, so last must hold more than 32 bits. first given as 0 must read
    // as a set value of 0, not as unset.
    const CommandLine fat = parse({"--wipe-unused", "a.img", "--first", "0", "--last", "123456789012", "--yes"}, false);
    EXPECT_EQ(fat.write.first, 0);
    EXPECT_EQ(fat.write.last, 123456789012);
    // FAT's --wipe-unused takes --first/--last; count stays unset.
    EXPECT_FALSE(fat.write.count.has_value());
    // NTFS's --wipe-unused takes --count and --max-bytes instead, and leaves first unset.
    const CommandLine ntfs = parse({"--wipe-unused", "a.img", "--count", "7", "--max-bytes", "65536", "--yes"}, true);
    EXPECT_FALSE(ntfs.write.first.has_value());
    EXPECT_EQ(ntfs.write.count, 7);
    EXPECT_EQ(ntfs.write.maxBytes, 65536);

    // The erasure record and its certificate of a real run; a kept record's certificate again.
    const CommandLine kept = parse({"--wipe-slack", "a.img", "\\A", "--yes", "--report", "r.json", "--certificate", "c.pdf"}, false);
    EXPECT_EQ(kept.mode, Mode::WipeSlack) << kept.problem;
    EXPECT_EQ(kept.reportPath, "r.json");
    EXPECT_EQ(kept.certificatePath, "c.pdf");
    // WritingCommandOption turns a writing mode back into its option text, and gives "" for any
    // other mode.
    EXPECT_EQ(WritingCommandOption(kept.mode), "--wipe-slack");
    EXPECT_EQ(WritingCommandOption(Mode::List), "");
    const CommandLine again = parse({"--certificate-from", "r.json", "--out", "c.pdf"}, true);
    EXPECT_EQ(again.mode, Mode::Certificate) << again.problem;
    EXPECT_EQ(again.certificateFrom, "r.json");
    // --certificate-from reuses outDir for the PDF's path.
    EXPECT_EQ(again.outDir, "c.pdf");
    // Making a certificate from a kept record writes nothing to a volume, so it is not a writing
    // mode.
    EXPECT_FALSE(IsWritingMode(Mode::Certificate));
}

TEST(CommandLineTest, WritingCommandUsageErrors) {
    // Per the ntfs column, a writing command needs exactly one of --yes and --dry-run. "1e9" and a
    // 20-digit number are both rejected as cluster numbers. The table also shows which options
    // each program lacks: FAT has no --count for --wipe-unused, no NTFS wipes and no
    // --wipe-deleted; NTFS has no --last and no --wipe-dir-slack.
    struct Case { std::initializer_list<const char*> args; bool ntfs; const char* problem; } cases[] = {
        {{"--purge", "a.img", "\\A"}, false,
         "--purge writes to the volume: add --yes to write, or --dry-run to see what would be written"},
        {{"--wipe-unused", "a.img"}, true,
         "--wipe-unused writes to the volume: add --yes to write, or --dry-run to see what would be written"},
        {{"--wipe-unused", "a.img", "--yes", "--dry-run"}, false, "--yes and --dry-run exclude each other"},
        {{"--wipe-files", "a.img", "\\A", "--method", "dod5", "--yes"}, false, "unknown wipe method dod5"},
        {{"--wipe-files", "a.img", "\\A", "--yes", "--method"}, false, "--method needs simple, dod3, dod7 or gutmann"},
        {{"--wipe-files", "a.img", "--yes"}, false, "--wipe-files needs the paths of its files, as listed"},
        {{"--purge", "--yes"}, false, "--purge needs a volume"},
        {{"--wipe-unused", "a.img", "b.img", "--yes"}, false, "--wipe-unused takes no paths: b.img"},
        {{"--wipe-free-space", "a.img", "\\A", "--yes"}, false, "--wipe-free-space takes no paths: \\A"},
        {{"--wipe-slack", "a.img", "\\A", "--first", "3", "--yes"}, false, "--first and --last belong to --wipe-unused"},
        {{"--wipe-deleted", "a.img", "/a", "--count", "3", "--yes"}, true,
         "--first, --count and --max-bytes belong to --wipe-unused"},
        {{"--wipe-unused", "a.img", "--first", "9", "--last", "4", "--yes"}, false, "--first must not lie after --last"},
        {{"--wipe-unused", "a.img", "--first", "-1", "--yes"}, false, "--first needs a cluster number"},
        {{"--wipe-unused", "a.img", "--last", "1e9", "--yes"}, false, "--last needs a cluster number"},
        {{"--wipe-unused", "a.img", "--first", "99999999999999999999", "--yes"}, false, "--first needs a cluster number"},
        {{"--wipe-unused", "a.img", "--count", "x", "--yes"}, true, "--count needs a count of at least 1"},
        {{"--wipe-unused", "a.img", "--max-bytes", "", "--yes"}, true, "--max-bytes needs a number of bytes"},
        {{"--wipe-unused", "a.img", "--count", "3", "--yes"}, false, "--count belongs to --search"},
        {{"--wipe-unused", "a.img", "--first", "3", "--count", "4", "--yes"}, false, "--count belongs to --search"},
        {{"--wipe-unused", "a.img", "--text", "x", "--yes"}, false, "--text belongs to --search"},
        {{"--wipe-unused", "a.img", "--last", "3", "--yes"}, true, "unknown option --last"},
        {{"--wipe-deleted", "a.img", "/a", "--yes"}, false, "unknown option --wipe-deleted"},
        {{"--wipe-mft-slack", "a.img", "--yes"}, false, "unknown option --wipe-mft-slack"},
        {{"--wipe-journal", "a.img", "--yes"}, false, "unknown option --wipe-journal"},
        {{"--wipe-dir-slack", "a.img", "--yes"}, true, "unknown option --wipe-dir-slack"},
        {{"--wipe-mft-slack", "a.img", "C:\\x", "--yes"}, true, "--wipe-mft-slack takes no paths: C:\\x"},
        {{"--wipe-journal", "a.img", "--method", "dod3", "--yes"}, true, "--wipe-journal writes no wipe method"},
        {{"--wipe-index-slack", "a.img"}, true,
         "--wipe-index-slack writes to the volume: add --yes to write, or --dry-run to see what would be written"},
        {{"--wipe-free-space", "a.img", "--verify", "--yes"}, false, "the free space wipe does not verify"},
        {{"--purge", "a.img", "\\A", "--method", "dod3", "--yes"}, false, "--purge writes no wipe method"},
        {{"--wipe-slack", "a.img", "\\A", "--wipe-read-only", "--yes"}, false, "--wipe-read-only belongs to --wipe-files"},
        {{"--wipe-unused", "a.img", "--purge", "--yes"}, false, "only one command can be given"},
        {{"--wipe-unused", "a.img", "--wipe-slack", "--yes"}, false, "only one command can be given"},
        {{"--list", "a.img", "--wipe-unused", "--yes"}, false, "only one command can be given"},
        {{"--wipe-unused", "a.img", "--out", "d", "--yes"}, false, "--out belongs to --undelete"},
        {{"--list", "a.img", "--yes"}, false, "--yes belongs to a writing command"},
        {{"a.img", "--method", "simple"}, false, "--method belongs to a writing command"},
    };
    // Each case is parsed with its own ntfs value and must give UsageError with exactly that
    // message.
    for (const Case& c : cases) {
        const CommandLine cl = parse(c.args, c.ntfs);
        EXPECT_EQ(cl.mode, Mode::UsageError) << c.problem;
        EXPECT_EQ(cl.problem, c.problem);
    }
}

}  // namespace
}  // namespace tw::cli
