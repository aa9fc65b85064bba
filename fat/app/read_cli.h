// The command-line faces of the read-only commands, on the window's command code: --stats prints
// the drive statistics and the system areas, --search the lines of the search results window.
#pragma once

#include "fat/engine/fat_volume.h"
#include "shared/cli/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tw::fat {

// 0 done, 3 the report could not be written.
int RunFatStats(const FatVolume& volume, const std::string& mountPoint, std::FILE* out);

// `volume` is loaded with its directory tree when the search is of files. 0 done, 1 a pattern
// longer than a cluster, 3 the search ended on an error (a cluster that cannot be read, a file
// that cannot be opened, a PATH not on the volume) or its output could not be written.
int RunFatSearch(FatVolume& volume, const std::string& mountPoint, const cli::SearchOptions& options,
                 const std::vector<std::string>& paths, std::FILE* out, std::FILE* err);

}  // namespace tw::fat
