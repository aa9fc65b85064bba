// The writing commands of tarnwick-ntfs's command line (read by shared/cli/command_line), on the
// same command code as the window. They write only with --yes; --dry-run prints what would be
// written and writes nothing.
#pragma once

#include "ntfs/engine/mft_model.h"
#include "shared/cli/command_line.h"
#include "shared/output/erasure_record.h"

#include <iosfwd>
#include <string>

namespace tw::ntfs {

// Whether this version runs the writing command of `mode`.
bool WritingCommandAvailable(cli::CommandLine::Mode mode);

// Runs a writing command on a loaded volume (`mountPoint`: the drive's mount point, or empty;
// `where`: the volume's source, for the erasure record of --report and --certificate).
// 0 when every item went well, 3 when the lock was refused, an item failed or nothing could be
// done (or the record asked for was not written).
int RunNtfsWritingCommand(NtfsVolume& volume, MftModel& model, const std::string& mountPoint,
                          const cli::CommandLine& commandLine, std::ostream& out, std::ostream& err,
                          output::ErasureVolume where);

}  // namespace tw::ntfs
