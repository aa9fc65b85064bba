// The command-line face of tarnwick-fat: `--list VOLUME` prints every record of the volume's file
// list in the list export format; `--undelete VOLUME --out DIR [PATH...]` recovers deleted files.
// Reached before (and without) any window.
#pragma once

#include "shared/cli/command_line.h"

#include <cstdio>

namespace tw::fat {

// The usage text (for --help on standard output, after a usage error on standard error).
extern const char* const kFatUsage;

// Runs the List or Undelete action of a parsed command line: 0 done, 2 the volume could not be
// loaded, 3 a file could not be recovered (1 for an output folder that cannot be used).
int RunFatCli(const cli::CommandLine& commandLine, std::FILE* out, std::FILE* err);

}  // namespace tw::fat
