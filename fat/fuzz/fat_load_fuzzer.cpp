// libFuzzer entry point; the body (fuzz_targets.h) is also replayed by ctest on the seeds and regressions.
#include "fat/fuzz/fuzz_targets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::fat::fuzz::LoadTarget(data, size);
    return 0;
}
