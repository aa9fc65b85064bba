// tarnwick-ntfs: the command line is handled before any window is created.
#include "ntfs/app/ntfs_cli.h"

#include <iostream>

int main(int argc, char** argv) {
    if (tw::ntfs::IsCliInvocation(argc, argv)) return tw::ntfs::RunNtfsCli(argc, argv, std::cout, std::cerr);
    std::cerr << "usage: tarnwick-ntfs --list [--dos-names] VOLUME\n";
    return 1;
}
