// The writing commands of tarnwick-fat's command line, on the same command code as the window:
//   --purge VOLUME PATH...                   --wipe-files VOLUME PATH... [--purge] [--wipe-read-only]
//   --wipe-slack VOLUME PATH...              --wipe-unused VOLUME [--first N] [--last N]
//   --wipe-free-space VOLUME
// each with --method simple|dod3|dod7|gutmann, --verify, --drive L=PATH, --mount L=DIR. They write
// only with --yes; --dry-run prints what would be written and writes nothing.
#pragma once

#include <cstdio>

namespace tw::fat {

// True when the arguments name one of the writing commands.
bool IsWipeCliInvocation(int argc, char** argv);

// 0 when every item went well, 1 on a usage error, 2 when the volume does not load, 3 when the
// lock was refused, an item failed or nothing could be done.
int RunWipeCli(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace tw::fat
