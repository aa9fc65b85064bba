// The command-line face of tarnwick-fat: `tarnwick-fat --list VOLUME` prints every record of the
// volume's file list in the list export format. Reached before any window is made.
#pragma once

#include <cstdio>

namespace tw::fat {

// True when the arguments ask for a command-line action (not the window).
bool IsCliInvocation(int argc, char** argv);

// Runs it: 0 done, 1 usage error, 2 the volume could not be loaded.
int RunFatCli(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace tw::fat
