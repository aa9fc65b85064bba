// tarnwick-fat: the FAT module. Command-line actions run before (and without) any window.
#include "fat/app/fat_cli.h"
#include "platform/process_setup.h"

#ifdef TW_FAT_WINDOW
#include "fat/app/window/fat_window_app.h"
#endif

#include <cstdio>

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor must not be taken by a volume.
    tw::platform::EnsureStandardDescriptors();
    if (tw::fat::IsCliInvocation(argc, argv)) return tw::fat::RunFatCli(argc, argv, stdout, stderr);
#ifdef TW_FAT_WINDOW
    return tw::fat::RunFatWindow(argc, argv);
#else
    std::fputs("tarnwick-fat: this build has no window; use --list VOLUME (see --help)\n", stderr);
    return 1;
#endif
}
