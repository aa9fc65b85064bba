// libFuzzer entry point; the body is shared with the regression test (partition_fuzz_target.h).
#include "platform/fuzz/partition_fuzz_target.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::platform::fuzz::PartitionTableTarget(data, size);
    return 0;
}
