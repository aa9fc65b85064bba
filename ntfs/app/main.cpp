// tarnwick-ntfs: the command line is handled before any window is created.
#include "ntfs/app/ntfs_cli.h"
#include "platform/process_setup.h"

#ifdef TARNWICK_NTFS_WINDOW
#include "ntfs/app/window/ntfs_form.h"
#endif

#include <iostream>

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor must not be taken by a volume.
    tw::platform::EnsureStandardDescriptors();
    if (tw::ntfs::IsCliInvocation(argc, argv)) return tw::ntfs::RunNtfsCli(argc, argv, std::cout, std::cerr);
#ifdef TARNWICK_NTFS_WINDOW
    return tw::ntfs::RunNtfsWindow(argc, argv);
#else
    std::cerr << "usage: tarnwick-ntfs --list [--dos-names] VOLUME\n"
                 "       tarnwick-ntfs --undelete VOLUME --out DIR [PATH...]\n";
    return 1;
#endif
}
