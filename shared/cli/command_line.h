// The command line of both programs, read once before anything else runs: what to do (open the
// window, list a volume, recover files, print the usage) and with which volumes. No Qt: the
// command-line actions run without a display.
//
//   PROGRAM [--drive L=PATH]... [--mount L=DIR]... [VOLUME...]          the window
//   PROGRAM --list [--dos-names] [--format csv|json|dfxml] [--hash md5,sha1,sha256] VOLUME
//           [--drive L=PATH]... [--mount L=DIR]...
//   PROGRAM --undelete VOLUME --out DIR [--report FILE] [PATH...] [--drive L=PATH]...
//   PROGRAM --search VOLUME (--text TEXT | --hex "HEX BYTES") [--case-sensitive] [--all-matches]
//           [--files [PATH...] | --clusters [--first N] [--count N] [--no-across]]
//           (FAT: --clusters also takes --advance fat|chain|unused;
//            NTFS: --files also takes --all-attributes and --slack)
//   PROGRAM --stats VOLUME
//   PROGRAM --verify-image IMAGE
//   PROGRAM --help | -h
// --list, --undelete, --search and --stats also take --partition N (a partition of a whole-disk
// VOLUME).
//   PROGRAM --purge VOLUME PATH...                                   the writing commands
//   PROGRAM --wipe-files VOLUME PATH... [--purge] [--wipe-read-only]
//   PROGRAM --wipe-slack VOLUME PATH...
//   PROGRAM --wipe-unused VOLUME [--first N] [--last N]                 (FAT)
//   PROGRAM --wipe-unused VOLUME [--first N] [--count N] [--max-bytes N] (NTFS)
//   PROGRAM --wipe-deleted VOLUME PATH[:STREAM]...                      (NTFS)
//   PROGRAM --wipe-free-space VOLUME
//   PROGRAM --wipe-mft-slack VOLUME                                     (NTFS)
//   PROGRAM --wipe-index-slack VOLUME [FOLDER...]                       (NTFS)
//   PROGRAM --wipe-journal VOLUME                                       (NTFS)
//   PROGRAM --wipe-dir-slack VOLUME [DIRECTORY...]                      (FAT)
// The writing commands take --method simple|dod3|dod7|gutmann and --verify, and need --yes (write)
// or --dry-run (print what would be written). The writing commands also take --partition N, and
// with --yes --report FILE.json (the erasure record) and --certificate FILE.pdf (its certificate).
//   PROGRAM --certificate-from RECORD.json --out FILE.pdf             a record's certificate again
//
// Every other argument that begins with "-" is a usage error; it is never taken for a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The --help lines of the erasure record options, the same in both programs (a macro, so that each
// program's usage stays one string literal).
#define TW_ERASURE_RECORD_USAGE \
    "  --report FILE.json  with a writing command and --yes: keep its erasure record (JSON): the\n" \
    "                   volume and its disk, the command, method, passes, verification, every item\n" \
    "                   with its outcome, bytes written, times, errors and exit status\n" \
    "  --certificate FILE.pdf  with a writing command and --yes: print its one-page certificate of\n" \
    "                   erasure to a PDF file\n" \
    "  --certificate-from RECORD.json  print the certificate of a kept erasure record again (to --out)\n"

namespace tw::search {
struct SearchDialogData;
}

namespace tw::cli {

// Exit statuses of both programs.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 1,
    kExitVolumeNotLoaded = 2,
    kExitFailed = 3,  // a refused lock, or an item that failed
};

// How a writing command writes: the wipe method (0 Simple, 1 DoD 3-pass, 2 DoD 7-pass, 3 Gutmann,
// as shared/wipe numbers them) and the options of its dialog.
struct WriteOptions {
    int method = 0;
    bool verify = false;
    bool purge = false;         // WipeFiles: purge the wiped files' entries too
    bool wipeReadOnly = false;  // WipeFiles
    bool yes = false;           // write; otherwise dryRun is set
    bool dryRun = false;
    // WipeUnused: the first cluster, and the last one (FAT) or the number of clusters and the
    // most bytes to write (NTFS); unset: the whole volume.
    std::optional<std::int64_t> first, last, count, maxBytes;
};

// --search: what to look for and where; the defaults are the search dialogs'.
struct SearchOptions {
    std::string text;            // as typed (for --hex: the hex digits)
    bool hex = false;
    bool caseSensitive = false;
    bool allMatches = false;     // every match, not only the first of each file or cluster
    bool clusters = false;       // raw clusters (--clusters) rather than files (--files)
    std::int64_t first = -1;     // --first N (-1: not given)
    std::int64_t count = -1;     // --count N (-1: not given)
    bool across = true;          // a match may run from one cluster into the next
    int advance = 0;             // FAT --advance: 0 fat, 1 chain, 2 unused
    bool allAttributes = false;  // NTFS --all-attributes
    bool slack = false;          // NTFS --slack
};

struct CommandLine {
    enum class Mode {
        Window, List, Undelete, Search, Stats, VerifyImage, Help, UsageError,
        Purge, WipeFiles, WipeSlack, WipeUnused, WipeDeleted, WipeFreeSpace,
        WipeMftSlack, WipeIndexSlack, WipeJournal, WipeDirSlack,
        Certificate,
    };
    Mode mode = Mode::Window;
    std::vector<std::string> arguments;  // the whole command line as given, the program first
    std::string problem;              // UsageError: what is wrong
    std::string volume;               // a command's volume: an image, a device or a drive ("F:")
    std::string outDir;               // Undelete
    std::string reportPath;           // Undelete: --report FILE, the recovery report (.xml DFXML, else JSON);
                                      // a writing command: the erasure record (JSON)
    std::string certificatePath;      // a writing command: --certificate FILE.pdf, the certificate of erasure
    std::string certificateFrom;      // Certificate: --certificate-from RECORD.json (the PDF is --out)
    std::string listFormat;           // List: --format csv|json|dfxml (empty: csv)
    std::string listDigests;          // List: --hash md5,sha1,sha256 (empty: none)
    std::vector<std::string> paths;   // Undelete: the files to recover; Search: the files to search;
                                      // Purge, WipeFiles, WipeSlack, WipeDeleted: the files to work on;
                                      // WipeIndexSlack: the folders (none: all)
                                      // WipeDirSlack: the directories (none: all)
    std::vector<std::string> sources; // Window: volumes to give drive letters to
    std::vector<std::pair<char, std::string>> drives, mounts;
    bool dosNames = false;
    unsigned partition = 0;           // a command on a volume: --partition N (0: not given)
    SearchOptions search;             // Search
    std::string verifyImage;          // VerifyImage: the Expert Witness image
    WriteOptions write;               // the writing commands
};

// Answers a search dialog from the options; the problem of a pattern that the search cannot take
// (known only once the volume is: longer than a cluster), or nothing.
std::optional<std::string> FillSearchDialog(const SearchOptions& options, search::SearchDialogData& dialog);

// True for the modes that write to their volume.
bool IsWritingMode(CommandLine::Mode mode);
// The option that names a writing mode ("--wipe-files"); empty for other modes.
std::string WritingCommandOption(CommandLine::Mode mode);

// `ntfsOptions`: the NTFS module's options (--dos-names, --all-attributes, --slack; --wipe-deleted,
// and --count and --max-bytes for --wipe-unused) rather than the FAT module's (--advance; --last
// for --wipe-unused).
CommandLine ParseCommandLine(int argc, char** argv, bool ntfsOptions);

// True when a window can be shown: a display, or a Qt platform chosen explicitly
// (QT_QPA_PLATFORM, as the tests do with "offscreen").
bool DisplayAvailable();

}  // namespace tw::cli
