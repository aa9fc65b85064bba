// Every byte this process has written to a volume or through a mounted file system on behalf of
// a writing command, counted where the bytes leave the process (a write session, a file opened
// under a mount point), so that an erasure record can say how many bytes a command wrote without
// each command counting on its own. Only differences between two readings mean anything.
#pragma once

#include <atomic>
#include <cstdint>

namespace tw::platform {

inline std::atomic<std::uint64_t>& WrittenBytesTally() {
    static std::atomic<std::uint64_t> tally{0};
    return tally;
}

inline void CountWrittenBytes(std::uint64_t n) { WrittenBytesTally().fetch_add(n, std::memory_order_relaxed); }

inline std::uint64_t WrittenBytesSoFar() { return WrittenBytesTally().load(std::memory_order_relaxed); }

}  // namespace tw::platform
