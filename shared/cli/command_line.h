// The command line of both programs, read once before anything else runs: what to do (open the
// window, list a volume, recover files, print the usage) and with which volumes. No Qt: the
// command-line actions run without a display.
//
//   PROGRAM [--drive L=PATH]... [--mount L=DIR]... [VOLUME...]          the window
//   PROGRAM --list [--dos-names] VOLUME [--drive L=PATH]... [--mount L=DIR]...
//   PROGRAM --undelete VOLUME --out DIR [PATH...] [--drive L=PATH]...
//   PROGRAM --search VOLUME (--text TEXT | --hex "HEX BYTES") [--case-sensitive] [--all-matches]
//           [--files [PATH...] | --clusters [--first N] [--count N] [--no-across]]
//           (FAT: --clusters also takes --advance fat|chain|unused;
//            NTFS: --files also takes --all-attributes and --slack)
//   PROGRAM --stats VOLUME
//   PROGRAM --verify-image IMAGE
//   PROGRAM --help | -h
// --list, --undelete, --search and --stats also take --partition N (a partition of a whole-disk
// VOLUME).
//
// Every other argument that begins with "-" is a usage error; it is never taken for a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    enum class Mode { Window, List, Undelete, Search, Stats, VerifyImage, Help, UsageError };
    Mode mode = Mode::Window;
    std::string problem;              // UsageError: what is wrong
    std::string volume;               // List, Undelete: an image, a device or a drive ("F:")
    std::string outDir;               // Undelete
    std::vector<std::string> paths;   // Undelete: the files to recover; Search: the files to search
    std::vector<std::string> sources; // Window: volumes to give drive letters to
    std::vector<std::pair<char, std::string>> drives, mounts;
    bool dosNames = false;
    unsigned partition = 0;           // List, Undelete, Search, Stats: --partition N (0: not given)
    SearchOptions search;             // Search
    std::string verifyImage;          // VerifyImage: the Expert Witness image
};

// Answers a search dialog from the options; the problem of a pattern that the search cannot take
// (known only once the volume is: longer than a cluster), or nothing.
std::optional<std::string> FillSearchDialog(const SearchOptions& options, search::SearchDialogData& dialog);

// `ntfsOptions`: the NTFS module's options (--dos-names, --all-attributes, --slack) rather than the
// FAT module's (--advance).
CommandLine ParseCommandLine(int argc, char** argv, bool ntfsOptions);

// True when a window can be shown: a display, or a Qt platform chosen explicitly
// (QT_QPA_PLATFORM, as the tests do with "offscreen").
bool DisplayAvailable();

}  // namespace tw::cli
