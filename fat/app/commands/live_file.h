// The bytes of a live file as the file system gives them, for the file search and View: through
// the drive's mount point when it has one (<mount point>/DOCS/A.TXT for C:\DOCS\A.TXT), else
// through the file's FAT chain: the first `Size` bytes of its clusters, at the same offsets (on
// exFAT the bytes past the file's valid length read as zeros, as the file system gives them).
#pragma once

#include "fat/engine/fat_volume.h"
#include "shared/ops/block_copy.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw::fat {

class LiveFileReader {
public:
    LiveFileReader(FatVolume& volume, std::string mountPoint);
    ~LiveFileReader();
    LiveFileReader(const LiveFileReader&) = delete;
    LiveFileReader& operator=(const LiveFileReader&) = delete;

    // False (with the reason) when the file cannot be opened.
    bool open(const TFileInfo& r, std::string* why);
    // The next bytes, at most `buf.size()` (which must hold a cluster); 0 at the end of the file
    // or after a read that failed.
    std::size_t read(std::span<std::uint8_t> buf);
    bool failed() const { return failed_; }
    // The cluster whose read failed, or -1 (a read through the mount point names no cluster).
    std::int64_t failedCluster() const { return failedCluster_; }
    void close();

private:
    FatVolume& volume_;
    std::string mountPoint_;
    ops::ClusterReader reader_;
    int fd_ = -1;
    std::vector<ops::ClusterRun> runs_;
    std::size_t run_ = 0;
    std::int64_t inRun_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t validLeft_ = 0;  // bytes before the ones never written, which read as zeros (exFAT)
    bool failed_ = false;
    std::int64_t failedCluster_ = -1;
};

// The clusters of a live file's first `size` bytes, as runs of consecutive clusters.
std::vector<ops::ClusterRun> LiveFileRuns(const FatVolume& volume, std::int64_t first, std::uint64_t size);

}  // namespace tw::fat
