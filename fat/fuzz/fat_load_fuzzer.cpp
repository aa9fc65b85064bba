// libFuzzer entry point; the body is shared with the regression test (fuzz_targets.h).
#include "fat/fuzz/fuzz_targets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::fat::fuzz::LoadTarget(data, size);
    return 0;
}
