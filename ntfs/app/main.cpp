// tarnwick-ntfs: the NTFS module. The command line is read first; its actions run before (and
// without) any window.
#include "ntfs/app/ntfs_cli.h"
#include "platform/process_setup.h"
#include "shared/cli/program_main.h"

#ifdef TARNWICK_NTFS_WINDOW
#include "ntfs/app/window/ntfs_form.h"
#include "shared/ui/erasure_certificate_qt.h"
#endif

#include <iostream>

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor must not be taken by a volume.
    tw::platform::EnsureStandardDescriptors();
    tw::cli::Program program;
    program.name = "tarnwick-ntfs";
    program.usage = tw::ntfs::kNtfsUsage;
    program.dosNamesOption = true;
    program.runAction = [](const tw::cli::CommandLine& cl) { return tw::ntfs::RunNtfsCli(cl, std::cout, std::cerr); };
#ifdef TARNWICK_NTFS_WINDOW
    tw::ui::InstallCertificatePrinter();
    program.runWindow = [&] { return tw::ntfs::RunNtfsWindow(argc, argv); };
#endif
    return tw::cli::ProgramMain(argc, argv, program);
}
