#include "platform/fuzz/partition_fuzz_target.h"

#include "platform/partition_source.h"
#include "platform/partition_table.h"

#include <algorithm>
#include <vector>

namespace tw::platform::fuzz {

void PartitionTableTarget(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> disk(std::max<std::size_t>(size, 64 * 1024), 0);
    std::copy(data, data + size, disk.begin());
    auto owned = std::make_unique<MemoryVolumeSource>(std::move(disk), "fuzz.img");
    MemoryVolumeSource* memory = owned.get();
    const PartitionTable t = ReadPartitionTable(*memory, "fuzz.img");
    const std::uint64_t end = memory->size();
    for (std::size_t i = 0; i < t.partitions.size(); ++i) {
        const PartitionEntry& p = t.partitions[i];
        if (p.length == 0 || p.offset > end || p.length > end - p.offset) __builtin_trap();
        for (std::size_t j = 0; j < i; ++j) {
            const PartitionEntry& q = t.partitions[j];
            if (p.offset < q.offset + q.length && q.offset < p.offset + p.length) __builtin_trap();
        }
    }
    if (t.partitions.empty()) return;
    const PartitionEntry p = t.partitions.front();
    PartitionVolumeSource part(std::move(owned), p.offset, p.length);
    std::uint8_t b[1];
    if (!part.read(0, b, 1) || !part.read(p.length - 1, b, 1) || part.read(p.length, b, 1)) __builtin_trap();
}

}  // namespace tw::platform::fuzz
