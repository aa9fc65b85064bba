// The command line of the read-only commands, on the window's command code:
//   tarnwick-fat --search VOLUME (--text TEXT | --hex "HEX BYTES") [--case-sensitive] [--all-matches]
//                [--files [PATH...] | --clusters [--first N] [--count N] [--advance fat|chain|unused]
//                [--no-across]]
//   tarnwick-fat --stats VOLUME
#pragma once

#include <cstdio>

namespace tw::fat {

// True when the arguments ask for --search or --stats.
bool IsReadCliInvocation(int argc, char** argv);

// 0 done, 1 usage error, 2 the volume does not load, 3 the search ended on an error (a cluster
// that cannot be read, a file that cannot be opened) or its output could not be written.
int RunFatReadCli(int argc, char** argv, std::FILE* out, std::FILE* err);

extern const char* const kReadCliUsage;

}  // namespace tw::fat
