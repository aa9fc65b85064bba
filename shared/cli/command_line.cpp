/*
 * Turns the program's arguments into a CommandLine. ParseArguments walks the arguments once,
 * recording flags, values and positionals, then resolves the single command and checks every
 * option against it; it returns a UsageError with a one-line problem at the first conflict.
 * ParseCommandLine wraps it, keeps the raw arguments and rejects report, certificate, format and
 * hash options that the chosen mode does not take. ntfsOptions selects the NTFS or the FAT
 * module's options, and the writing-command table maps each option to its mode, its paths rule and
 * its module. FillSearchDialog and DisplayAvailable serve the interactive side.
 */
#include "shared/cli/command_line.h"

#include "shared/output/listing.h"

#include "platform/drive_table.h"
#include "shared/search/search_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tw::cli {

namespace {

// Accepts only a string that is wholly a base-10 number fitting in int64. "42" and "-3" pass;
// "+3", "4k", an empty string and a value past INT64_MAX fail. Callers reject negatives
// themselves.
bool ReadWholeNumber(std::string_view s, std::int64_t* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

using Mode = CommandLine::Mode;

// The writing commands by their option; --purge names the purge unless --wipe-files is given too.
enum class Paths { None, Required, Optional };
// Which module's parser accepts the option; Both means every module.
enum class Module { Both, Ntfs, Fat };
struct WritingCommand {
    const char* option;
    Mode mode;
    Paths paths;
    Module module;
};
// Options map one to one to modes. Paths says whether positionals after the volume are required,
// refused or allowed. IsWritingMode lists the same ten modes.
constexpr WritingCommand kWritingCommands[] = {
    {"--purge", Mode::Purge, Paths::Required, Module::Both},
    {"--wipe-files", Mode::WipeFiles, Paths::Required, Module::Both},
    {"--wipe-slack", Mode::WipeSlack, Paths::Required, Module::Both},
    {"--wipe-unused", Mode::WipeUnused, Paths::None, Module::Both},
    {"--wipe-deleted", Mode::WipeDeleted, Paths::Required, Module::Ntfs},
    {"--wipe-free-space", Mode::WipeFreeSpace, Paths::None, Module::Both},
    {"--wipe-mft-slack", Mode::WipeMftSlack, Paths::None, Module::Ntfs},
    {"--wipe-index-slack", Mode::WipeIndexSlack, Paths::Optional, Module::Ntfs},
    {"--wipe-journal", Mode::WipeJournal, Paths::None, Module::Ntfs},
    {"--wipe-dir-slack", Mode::WipeDirSlack, Paths::Optional, Module::Fat},
};

// Skips entries of the other module, so the NTFS parser does not know --wipe-dir-slack and the FAT
// one does not know --wipe-journal. Such an option then ends at the unknown option error.
const WritingCommand* FindWritingCommand(std::string_view option, bool ntfsModule) {
    for (const WritingCommand& c : kWritingCommands)
        if (option == c.option && c.module != (ntfsModule ? Module::Fat : Module::Ntfs)) return &c;
    return nullptr;
}

// Falls back to the first entry (--purge) for a mode outside the table. WritingCommandOption
// guards against this with IsWritingMode.
const WritingCommand& CommandOf(Mode mode) {
    for (const WritingCommand& c : kWritingCommands)
        if (c.mode == mode) return c;
    return kWritingCommands[0];
}

}  // namespace

std::string WritingCommandOption(CommandLine::Mode mode) { return IsWritingMode(mode) ? CommandOf(mode).option : ""; }

// ParseCommandLine uses this to decide which modes may take --report and --certificate.
bool IsWritingMode(CommandLine::Mode mode) {
    switch (mode) {
    case Mode::Purge:
    case Mode::WipeFiles:
    case Mode::WipeSlack:
    case Mode::WipeUnused:
    case Mode::WipeDeleted:
    case Mode::WipeFreeSpace:
    case Mode::WipeMftSlack:
    case Mode::WipeIndexSlack:
    case Mode::WipeDirSlack:
    case Mode::WipeJournal: return true;
    default: return false;
    }
}

namespace {

CommandLine ParseArguments(int argc, char** argv, bool ntfsOptions) {
    CommandLine cl;
    // Returns a copy of cl as it stands, with mode UsageError and the problem set. Every error
    // path returns through it at once, so only the first problem found is reported.
    auto fail = [&](std::string problem) {
        cl.mode = CommandLine::Mode::UsageError;
        cl.problem = std::move(problem);
        return cl;
    };
    bool list = false, undelete = false, verify = false, search = false, stats = false;
    bool haveText = false, files = false, clusterOnly = false;
    bool purgeOption = false, methodGiven = false;
    std::vector<Mode> writing;
    std::vector<std::string> writeOptions;  // the writing commands' options, as given
    WriteOptions& w = cl.write;
    SearchOptions& so = cl.search;
    std::string searchOnly;  // the first option that belongs to --search
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so a value that
        // starts with a dash is never read as an option. Returns false when the option is the last
        // argument.
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        // Computed for every argument before dispatch. searchOnly keeps the first search option
        // given, so errors can name it when no --search takes it.
        const bool searchOption = a == "--text" || a == "--hex" || a == "--case-sensitive" || a == "--all-matches" ||
                                  a == "--files" || a == "--clusters" || a == "--first" || a == "--count" ||
                                  a == "--no-across" || (a == "--advance" && !ntfsOptions) ||
                                  ((a == "--all-attributes" || a == "--slack") && ntfsOptions);
        if (searchOption && searchOnly.empty()) searchOnly = a;
        // --help overrides every argument after it, but a malformed option before it has already
        // returned a usage error.
        if (a == "--help" || a == "-h") {
            cl.mode = CommandLine::Mode::Help;
            return cl;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--undelete") {
            undelete = true;
        } else if (a == "--search") {
            search = true;
        } else if (a == "--stats") {
            stats = true;
        } else if (a == "--dos-names" && ntfsOptions) {
            cl.dosNames = true;
        } else if (a == "--partition") {
            std::string v;
            // One to four digits and not zero, so the partition is 1 to 9999 and stoul cannot
            // throw here.
            if (!value(&v) || v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(v) == 0)
                return fail("--partition needs a partition number from 1");
            cl.partition = static_cast<unsigned>(std::stoul(v));
        } else if (a == "--verify-image") {
            if (!value(&cl.verifyImage) || cl.verifyImage.empty()) return fail("--verify-image needs an image");
            verify = true;
        } else if (a == "--out") {
            if (!value(&cl.outDir) || cl.outDir.empty()) return fail("--out needs a folder");
        } else if (a == "--format") {
            output::ListingFormat f;
            // --format and --hash are only validated here: the text stays in listFormat or
            // listDigests, and the parsed value is dropped.
            if (!value(&cl.listFormat) || !output::ParseListingFormat(cl.listFormat, &f))
                return fail("--format needs csv, json or dfxml");
        } else if (a == "--hash") {
            output::DigestChoice d;
            if (!value(&cl.listDigests) || !output::ParseDigestNames(cl.listDigests, &d))
                return fail("--hash needs md5, sha1 or sha256, several separated by commas");
        } else if (a == "--report") {
            if (!value(&cl.reportPath) || cl.reportPath.empty()) return fail("--report needs a file");
        } else if (a == "--certificate") {
            if (!value(&cl.certificatePath) || cl.certificatePath.empty()) return fail("--certificate needs a PDF file");
        } else if (a == "--certificate-from") {
            if (!value(&cl.certificateFrom) || cl.certificateFrom.empty())
                return fail("--certificate-from needs an erasure record (.json)");
        } else if (a == "--drive" || a == "--mount") {
            std::string v, path;
            char letter = 0;
            if (!value(&v) || !platform::parseLetterAssignment(v, &letter, &path))
                return fail(std::string(a) + " needs L=PATH");
            (a == "--drive" ? cl.drives : cl.mounts).emplace_back(letter, path);
        } else if (a == "--purge") {
            // --purge is caught before the table lookup, so the table's --purge entry is reached
            // only through CommandOf.
            purgeOption = true;
        } else if (const WritingCommand* c = FindWritingCommand(a, ntfsOptions)) {
            // Every occurrence is kept, so a command given twice later fails as more than one
            // command.
            writing.push_back(c->mode);
        } else if (a == "--method") {
            std::string v;
            if (!value(&v)) return fail("--method needs simple, dod3, dod7 or gutmann");
            if (v == "simple") w.method = wipe::kSimple;
            else if (v == "dod3") w.method = wipe::kDod3;
            else if (v == "dod7") w.method = wipe::kDod7;
            else if (v == "gutmann") w.method = wipe::kGutmann;
            else return fail("unknown wipe method " + v);
            methodGiven = true;
            // Each write option is recorded so that one given without a writing command can be
            // named in the error below.
            writeOptions.emplace_back(a);
        } else if (a == "--verify" || a == "--wipe-read-only" || a == "--yes" || a == "--dry-run") {
            (a == "--verify" ? w.verify : a == "--wipe-read-only" ? w.wipeReadOnly : a == "--yes" ? w.yes : w.dryRun) = true;
            writeOptions.emplace_back(a);
        } else if ((a == "--last" && !ntfsOptions) || (a == "--max-bytes" && ntfsOptions)) {
            std::string v;
            std::int64_t n = 0;
            // --last (FAT) takes a cluster number and --max-bytes (NTFS) a byte count. Both must
            // be non-negative, because ReadWholeNumber lets a minus sign through.
            if (!value(&v) || !ReadWholeNumber(v, &n) || n < 0)
                return fail(std::string(a) + (a == "--max-bytes" ? " needs a number of bytes" : " needs a cluster number"));
            (a == "--last" ? w.last : w.maxBytes) = n;
            writeOptions.emplace_back(a);
        } else if (a == "--text" || a == "--hex") {
            // A second --text or --hex fails at once, whichever of the two came first.
            if (haveText || !value(&so.text)) return fail("give one --text TEXT or --hex \"HEX BYTES\"");
            haveText = true;
            so.hex = a == "--hex";
        } else if (a == "--case-sensitive") {
            so.caseSensitive = true;
        } else if (a == "--all-matches") {
            so.allMatches = true;
        } else if (a == "--files") {
            files = true;
        } else if (a == "--clusters") {
            so.clusters = true;
        } else if (a == "--first" || a == "--count") {
            std::string v;
            std::int64_t n = 0;
            const bool first = a == "--first";
            // --first may be 0; --count must be at least 1. clusterOnly marks options that only
            // the cluster search takes.
            if (!value(&v) || !ReadWholeNumber(v, &n) || n < (first ? 0 : 1))
                return fail(std::string(a) + (first ? " needs a cluster number" : " needs a count of at least 1"));
            (first ? so.first : so.count) = n;
            clusterOnly = true;
        } else if (a == "--no-across") {
            so.across = false;
            clusterOnly = true;
        } else if (a == "--advance" && !ntfsOptions) {
            std::string v;
            if (!value(&v) || (v != "fat" && v != "chain" && v != "unused"))
                return fail("--advance needs fat, chain or unused");
            // fat, chain and unused are stored as 0, 1 and 2.
            so.advance = v == "fat" ? 0 : v == "chain" ? 1 : 2;
            clusterOnly = true;
        } else if (a == "--all-attributes" && ntfsOptions) {
            so.allAttributes = true;
        } else if (a == "--slack" && ntfsOptions) {
            so.slack = true;
        } else if (a == "--") {
            // Everything after -- is positional, even an argument that starts with a dash.
            for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option " + std::string(a));
        } else {
            // A bare "-" ends up here as a positional, since only arguments longer than one
            // character that start with a dash count as options.
            positional.emplace_back(a);
        }
    }
    // --purge is the purge command, or the file wipe's option to purge what it wiped.
    if (purgeOption) {
        // Examples: --purge --wipe-files sets the file wipe's purge. --purge alone is the purge
        // command. --purge --wipe-slack gives two commands and fails below.
        if (writing.size() == 1 && writing.front() == Mode::WipeFiles) w.purge = true;
        else writing.push_back(Mode::Purge);
    }
    if (!cl.certificateFrom.empty()) {
        // --certificate-from takes no other command, volume or write option. Its --out names the
        // PDF file to write, not a folder.
        if (!writing.empty() || list || undelete || search || stats || verify || !positional.empty() || cl.partition ||
            !cl.reportPath.empty() || !cl.certificatePath.empty() || !writeOptions.empty())
            return fail("--certificate-from is a command of its own: --certificate-from RECORD.json --out FILE.pdf");
        if (cl.outDir.empty()) return fail("--certificate-from needs --out FILE.pdf");
        cl.mode = Mode::Certificate;
        return cl;
    }
    // Checked only when a writing command is present; several reading commands get their own
    // message further down.
    if (!writing.empty() && int(list) + int(undelete) + int(search) + int(stats) + int(verify) + int(writing.size()) > 1)
        return fail("only one command can be given");
    if (!writing.empty()) {
        const WritingCommand& c = CommandOf(writing.front());
        const std::string name = c.option;
        // --first and --count are read with the search's options; the unused cluster wipe takes them.
        if (so.first >= 0) w.first = so.first;
        if (so.count >= 0) w.count = so.count;
        // Search options are allowed here only as the range of --wipe-unused. Either none was
        // given, or the first was --first (or --count on NTFS) and every other search setting
        // still has the value the checks expect. On FAT a given --count always fails.
        const bool rangeOnly = searchOnly.empty() || ((searchOnly == "--first" || (searchOnly == "--count" && ntfsOptions)) &&
                                                      !haveText && !files && !so.clusters && so.across && so.advance == 0 &&
                                                      !so.caseSensitive && !so.allMatches && !so.allAttributes && !so.slack &&
                                                      (so.count < 0 || ntfsOptions));
        // The FAT module's range is --first and --last: name --count even when --first came first.
        const bool fatCount = !ntfsOptions && so.count >= 0 && (searchOnly == "--first" || searchOnly == "--count");
        // Example on FAT: --wipe-unused --first 5 --count 3 sets searchOnly to --first together
        // with a count. rangeOnly is then false, fatCount is true, and the message names --count.
        if (!rangeOnly) return fail((fatCount ? std::string("--count") : searchOnly) + " belongs to --search");
        if (cl.dosNames) return fail("--dos-names belongs to --list");
        if (!cl.outDir.empty()) return fail("--out belongs to --undelete");
        if (positional.empty()) return fail(name + " needs a volume");
        // The first positional is the volume; the rest are the command's file paths.
        cl.volume = positional.front();
        cl.paths.assign(positional.begin() + 1, positional.end());
        if (c.paths == Paths::Required && cl.paths.empty()) return fail(name + " needs the paths of its files, as listed");
        // Paths::Optional passes both checks, with or without paths.
        if (c.paths == Paths::None && !cl.paths.empty()) return fail(name + " takes no paths: " + cl.paths.front());
        // Tests whether each of these was given, not its value, so --first 0 still counts.
        if ((w.first || w.last || w.count || w.maxBytes) && c.mode != Mode::WipeUnused) {
            return fail(std::string(ntfsOptions ? "--first, --count and --max-bytes" : "--first and --last") +
                        " belong to --wipe-unused");
        }
        if (w.wipeReadOnly && c.mode != Mode::WipeFiles) return fail("--wipe-read-only belongs to --wipe-files");
        if (c.mode == Mode::Purge && (methodGiven || w.verify)) return fail("--purge writes no wipe method");
        if (c.mode == Mode::WipeJournal && (methodGiven || w.verify)) return fail("--wipe-journal writes no wipe method");
        if (c.mode == Mode::WipeFreeSpace && w.verify) return fail("the free space wipe does not verify");
        // Equal ends are allowed.
        if (w.first && w.last && *w.first > *w.last) return fail("--first must not lie after --last");
        if (w.yes && w.dryRun) return fail("--yes and --dry-run exclude each other");
        // Exactly one of --yes and --dry-run is required, so a writing command never writes
        // without --yes.
        if (!w.yes && !w.dryRun)
            return fail(name + " writes to the volume: add --yes to write, or --dry-run to see what would be written");
        // A dry run leaves nothing to report on, so --report and --certificate are refused with
        // it.
        if (w.dryRun && (!cl.reportPath.empty() || !cl.certificatePath.empty()))
            return fail("a dry run erases nothing: --report and --certificate need --yes");
        cl.mode = c.mode;
        return cl;
    }
    // Without a writing command, any write option recorded above is an error, for example --yes
    // with --list.
    if (!writeOptions.empty()) return fail(writeOptions.front() + " belongs to a writing command");
    if (int(list) + int(undelete) + int(search) + int(stats) > 1)
        return fail("--list, --undelete, --search and --stats cannot be combined");
    if (verify) {
        // --verify-image takes its image from its own value, so any positional, partition or --out
        // is refused.
        if (list || undelete || search || stats || !positional.empty() || cl.partition || !cl.outDir.empty())
            return fail("--verify-image is a command of its own");
        cl.mode = CommandLine::Mode::VerifyImage;
        return cl;
    }
    // Search options without --search fail, named by the first one given.
    if (!search && !searchOnly.empty()) return fail(searchOnly + " belongs to --search");
    // Used only after the checks below make sure one of the four commands was given.
    const char* command = list ? "--list" : undelete ? "--undelete" : search ? "--search" : "--stats";
    if (cl.partition && !list && !undelete && !search && !stats)
        return fail("--partition belongs to --list, --undelete, --search or --stats");
    // With no command at all, the positionals become sources and the mode stays as CommandLine set
    // it.
    if (!list && !undelete && !search && !stats) {
        if (cl.dosNames) return fail("--dos-names belongs to --list");
        if (!cl.outDir.empty()) return fail("--out belongs to --undelete");
        cl.sources = std::move(positional);
        return cl;
    }
    if (positional.empty()) return fail(std::string(command) + " needs a volume");
    cl.volume = positional.front();
    if (!undelete && !cl.outDir.empty()) return fail("--out belongs to --undelete");
    if (!list && cl.dosNames) return fail("--dos-names belongs to --list");
    if (list || stats) {
        // --list and --stats read one volume, so a second positional fails.
        if (positional.size() > 1) return fail("more than one volume given: " + positional[1]);
        cl.mode = list ? CommandLine::Mode::List : CommandLine::Mode::Stats;
        return cl;
    }
    if (search) {
        if (!haveText) return fail("--search needs --text TEXT or --hex \"HEX BYTES\"");
        // Equal means both or neither was given; exactly one of --files and --clusters is
        // required.
        if (files == so.clusters) return fail("--search needs --files or --clusters");
        if (files && clusterOnly)
            return fail(ntfsOptions ? "--first, --count and --no-across belong to --clusters"
                                    : "--first, --count, --no-across and --advance belong to --clusters");
        if (so.clusters && (so.allAttributes || so.slack)) return fail("--all-attributes and --slack belong to --files");
        if (so.clusters && positional.size() > 1) return fail("--clusters takes no PATH: " + positional[1]);
        // Any problem string from the search's own pattern check becomes the usage error.
        if (auto problem = search::SearchStringProblem(so.text, so.hex)) return fail(*problem);
        cl.paths.assign(positional.begin() + 1, positional.end());
        cl.mode = CommandLine::Mode::Search;
        return cl;
    }
    // What remains is --undelete, which needs --out. The positionals after the volume become its
    // paths.
    if (cl.outDir.empty()) return fail("--undelete needs --out DIR");
    cl.paths.assign(positional.begin() + 1, positional.end());
    cl.mode = CommandLine::Mode::Undelete;
    return cl;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, bool ntfsOptions) {
    CommandLine cl = ParseArguments(argc, argv, ntfsOptions);
    // Every argument, argv[0] included, is kept whatever the outcome.
    cl.arguments.assign(argv, argv + argc);
    // Help and parse errors skip the first two checks, so their message stays.
    const bool usageOrHelp = cl.mode == CommandLine::Mode::UsageError || cl.mode == CommandLine::Mode::Help;
    // --report is taken by --undelete and by writing commands. --certificate is taken only by
    // writing commands, and --format and --hash only by --list.
    if (!cl.reportPath.empty() && cl.mode != CommandLine::Mode::Undelete && !IsWritingMode(cl.mode) && !usageOrHelp) {
        cl.mode = CommandLine::Mode::UsageError;
        cl.problem = "--report belongs to --undelete or a writing command";
    }
    if (!cl.certificatePath.empty() && !IsWritingMode(cl.mode) && !usageOrHelp) {
        cl.mode = CommandLine::Mode::UsageError;
        cl.problem = "--certificate belongs to a writing command";
    }
    if ((!cl.listFormat.empty() || !cl.listDigests.empty()) && cl.mode != CommandLine::Mode::List &&
        cl.mode != CommandLine::Mode::UsageError && cl.mode != CommandLine::Mode::Help) {
        cl.mode = CommandLine::Mode::UsageError;
        cl.problem = "--format and --hash belong to --list";
    }
    return cl;
}

std::optional<std::string> FillSearchDialog(const SearchOptions& o, search::SearchDialogData& d) {
    d.text = o.text;
    d.hexBytes = o.hex;
    d.caseSensitive = o.caseSensitive;
    d.firstOnly = !o.allMatches;
    d.searchIn = o.allAttributes ? 1 : 0;
    d.searchSlack = o.slack;
    // Checks the pattern against the dialog's maxPatternBytes, a limit the command-line parse does
    // not pass. The cluster range options are not copied to the dialog.
    return search::SearchStringProblem(d.text, d.hexBytes, d.maxPatternBytes);
}

bool DisplayAvailable() {
    // An empty variable counts as unset; any one of the three set to a non-empty value is enough.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace tw::cli
