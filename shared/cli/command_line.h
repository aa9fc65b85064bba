// The command line of both programs, read once before anything else runs: what to do (open the
// window, list a volume, recover files, print the usage) and with which volumes. No Qt: the
// command-line actions run without a display.
//
//   PROGRAM [--drive L=PATH]... [--mount L=DIR]... [VOLUME...]          the window
//   PROGRAM --list [--dos-names] VOLUME [--drive L=PATH]... [--mount L=DIR]...
//   PROGRAM --undelete VOLUME --out DIR [PATH...] [--drive L=PATH]...
//   PROGRAM --verify-image IMAGE
//   PROGRAM --help | -h
// --list and --undelete also take --partition N (a partition of a whole-disk VOLUME).
//
// Every other argument that begins with "-" is a usage error; it is never taken for a volume.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tw::cli {

// Exit statuses of both programs.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 1,
    kExitVolumeNotLoaded = 2,
    kExitFailed = 3,  // a refused lock, or an item that failed
};

struct CommandLine {
    enum class Mode { Window, List, Undelete, VerifyImage, Help, UsageError };
    Mode mode = Mode::Window;
    std::string problem;              // UsageError: what is wrong
    std::string volume;               // List, Undelete: an image, a device or a drive ("F:")
    std::string outDir;               // Undelete
    std::vector<std::string> paths;   // Undelete: the files to recover
    std::vector<std::string> sources; // Window: volumes to give drive letters to
    std::vector<std::pair<char, std::string>> drives, mounts;
    bool dosNames = false;
    unsigned partition = 0;           // List, Undelete: --partition N (0: not given)
    std::string verifyImage;          // VerifyImage: the Expert Witness image
};

// `dosNamesOption`: whether the program knows --dos-names (the NTFS module).
CommandLine ParseCommandLine(int argc, char** argv, bool dosNamesOption);

// True when a window can be shown: a display, or a Qt platform chosen explicitly
// (QT_QPA_PLATFORM, as the tests do with "offscreen").
bool DisplayAvailable();

}  // namespace tw::cli
