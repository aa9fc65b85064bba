// The main() of both programs: read the command line, print the usage or a usage error, run a
// command-line action, or open the window when there is a display; and, as the last resort, turn
// anything thrown out of them into a message and exit status 2 rather than an abort.
#pragma once

#include "shared/cli/command_line.h"

#include <functional>

namespace tw::cli {

struct Program {
    const char* name = "";                 // "tarnwick-fat"
    const char* usage = "";                // printed by --help and after a usage error
    bool dosNamesOption = false;
    std::function<int(const CommandLine&)> runAction;  // every mode but Window, Help and UsageError
    std::function<int()> runWindow;                    // empty in a build without the window
};

int ProgramMain(int argc, char** argv, const Program& program);

}  // namespace tw::cli
