// tarnwick-fat: the FAT module. The command line is read first; its actions run before (and
// without) any window.
#include "fat/app/fat_cli.h"
#include "platform/process_setup.h"
#include "shared/cli/program_main.h"

#ifdef TW_FAT_WINDOW
#include "fat/app/window/fat_window_app.h"
#include "shared/ui/erasure_certificate_qt.h"
#endif

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor must not be taken by a volume.
    tw::platform::EnsureStandardDescriptors();
    tw::cli::Program program;
    program.name = "tarnwick-fat";
    program.usage = tw::fat::kFatUsage;
    program.runAction = [](const tw::cli::CommandLine& cl) { return tw::fat::RunFatCli(cl, stdout, stderr); };
#ifdef TW_FAT_WINDOW
    tw::ui::InstallCertificatePrinter();
    program.runWindow = [&] { return tw::fat::RunFatWindow(argc, argv); };
#endif
    return tw::cli::ProgramMain(argc, argv, program);
}
