/*
 * Dispatches on the parsed mode. Help and usage errors print the program's usage text, the volume
 * commands go to the program's runAction, and --certificate-from goes to the shared certificate
 * command. Only Window mode falls through to opening a window, or to a hint when none can be
 * shown. ProgramMain wraps all of this so that any exception ends as a message and exit 2.
 */
#include "shared/cli/program_main.h"

#include "shared/cli/erasure_cli.h"

#include <cstdio>
#include <exception>
#include <new>

namespace tw::cli {

namespace {

int run(int argc, char** argv, const Program& p) {
    using Mode = CommandLine::Mode;
    // dosNamesOption is passed as ParseCommandLine's choice of the NTFS option set rather than the
    // FAT one.
    const CommandLine cl = ParseCommandLine(argc, argv, p.dosNamesOption);
    switch (cl.mode) {
    case Mode::Help:
        std::fputs(p.usage, stdout);
        // A failed flush of the usage, such as a closed pipe, exits 3 instead of 0.
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    case Mode::UsageError:
        std::fprintf(stderr, "%s: %s\n", p.name, cl.problem.c_str());
        std::fputs(p.usage, stderr);
        return kExitUsage;
    case Mode::List:
    case Mode::Undelete:
    case Mode::Search:
    case Mode::Stats:
    case Mode::VerifyImage:
    case Mode::Purge:
    case Mode::WipeFiles:
    case Mode::WipeSlack:
    case Mode::WipeUnused:
    case Mode::WipeDeleted:
    case Mode::WipeFreeSpace:
    case Mode::WipeMftSlack:
    case Mode::WipeIndexSlack:
    case Mode::WipeDirSlack:
    case Mode::WipeJournal:
        return p.runAction(cl);
    case Mode::Certificate:
        return RunCertificateCommand(cl, p.name, stderr);
    case Mode::Window:
        break;
    }
    // With no window in the build or no display, it prints a hint toward the command-line forms
    // and exits 1.
    if (p.runWindow && DisplayAvailable()) return p.runWindow();
    std::fprintf(stderr, "%s: %s. Use the command line instead:\n", p.name,
                 p.runWindow ? "no display to open the window on" : "this build has no window");
    std::fprintf(stderr, "  %s --list VOLUME\n  %s --undelete VOLUME --out DIR [PATH...]\n  %s --help\n", p.name, p.name,
                 p.name);
    return kExitUsage;
}

}  // namespace

int ProgramMain(int argc, char** argv, const Program& program) {
    try {
        return run(argc, argv, program);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory\n", program.name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.name, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected failure\n", program.name);
    }
    // Reached only through a catch: any exception, running out of memory included, exits 2, the
    // status of a volume that did not load.
    return kExitVolumeNotLoaded;
}

}  // namespace tw::cli
