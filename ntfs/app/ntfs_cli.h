// The command-line face of tarnwick-ntfs: `--list [--dos-names] VOLUME` prints every entry of the
// file list in the list export format; `--undelete VOLUME --out DIR [PATH...]` recovers deleted
// files. Reached before (and without) any window.
#pragma once

#include "shared/cli/command_line.h"

#include <iosfwd>

namespace tw::ntfs {

// The usage text (for --help on standard output, after a usage error on standard error).
extern const char* const kNtfsUsage;

// Runs the List or Undelete action of a parsed command line: 0 done, 2 the volume could not be
// loaded, 3 a file could not be recovered (1 for an output folder that cannot be used).
int RunNtfsCli(const cli::CommandLine& commandLine, std::ostream& out, std::ostream& err);

}  // namespace tw::ntfs
