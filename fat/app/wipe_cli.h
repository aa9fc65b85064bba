// The writing commands of tarnwick-fat's command line (--purge, --wipe-files, --wipe-slack,
// --wipe-unused, --wipe-free-space, read by shared/cli/command_line), on the same command code as
// the window. They write only with --yes; --dry-run prints what would be written and writes nothing.
#pragma once

#include "shared/cli/command_line.h"
#include "shared/output/erasure_record.h"

#include <cstdio>
#include <string>

namespace tw::fat {

class FatVolume;

// Runs a writing command on a loaded volume (`mountPoint`: the drive's mount point, or empty;
// `where`: the volume's source, for the erasure record of --report and --certificate).
// 0 when every item went well, 1 for a cluster range outside the volume, 3 when the lock was
// refused, an item failed or nothing could be done (or the record asked for was not written).
int RunWritingCommand(FatVolume& volume, const std::string& mountPoint, const cli::CommandLine& commandLine,
                      std::FILE* out, std::FILE* err, output::ErasureVolume where);

}  // namespace tw::fat
