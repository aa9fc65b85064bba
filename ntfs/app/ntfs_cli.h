// The command-line path of tarnwick-ntfs: `tarnwick-ntfs --list [--dos-names] VOLUME` and
// `tarnwick-ntfs --undelete VOLUME --out DIR [PATH...]`.
#pragma once

#include <iosfwd>

namespace tw::ntfs {

// True when the arguments ask for the command line rather than the window.
bool IsCliInvocation(int argc, char** argv);

// Runs the command line: 0 done, 1 usage error, 2 the volume could not be loaded or a file
// could not be recovered.
int RunNtfsCli(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace tw::ntfs
