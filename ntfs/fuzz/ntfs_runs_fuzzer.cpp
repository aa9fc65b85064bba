// Mapping pairs decoding on arbitrary bytes.
#include "ntfs/engine/data_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::ntfs::tclusterruns runs;
    tw::ntfs::DecodeDataRuns(data, size, runs);
    // Every decoded run consumed at least its header byte.
    if (runs.size() > size) __builtin_trap();
    return 0;
}
