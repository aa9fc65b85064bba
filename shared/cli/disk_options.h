// The command-line forms of whole-disk sources and Expert Witness images, shared by both
// programs (the options themselves are read by shared/cli/command_line):
//   --partition N         picks partition N of a whole-disk VOLUME (image, device or E01)
//   --verify-image IMAGE  checks an Expert Witness image against the digests it stores
// Without --partition, a whole disk with exactly one partition of the module uses it; with
// several, the command lists them and ends as a usage error.
#pragma once

#include "platform/partition_table.h"

#include <functional>
#include <string>

namespace tw::cli {

using Print = std::function<void(const std::string& text)>;  // writes the text as it is

// The check of --verify-image: the stored and computed digests on `out`, progress on `err` (a
// line per tenth, or one updated line on a terminal). Exit code: 0 the image matches, 2 it
// cannot be opened or read, 3 it does not match, holds damaged chunks or stores no digest.
int RunVerifyImage(const std::string& path, const Print& out, const Print& err, bool errIsTerminal);

// The partition of `volume` that a command works on. Returns -1 when the command goes on, with
// `chosen` the partition number to use (0: the volume is no whole disk); otherwise the exit code
// after the reason was printed on `err`: 1 when several partitions would do (they are listed) or
// `requested` names none, 2 when the disk holds no volume of `module`. Damaged table entries are
// told on `err` and do not stop the others.
int ChoosePartition(const std::string& volume, platform::FsHint module, unsigned requested, unsigned* chosen,
                    const Print& err);

// Prints what the volume sources could say about their failures (a missing or damaged segment
// of an Expert Witness image), one line each.
void PrintSourceProblems(const Print& err);

}  // namespace tw::cli
