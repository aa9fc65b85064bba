/*
 * Reads a live file's bytes either through a file descriptor opened below the drive's mount point
 * or, with no mount point, cluster by cluster along the runs that LiveFileRuns builds from the FAT
 * chain. open resets the state through close and then picks one of the two paths. read serves
 * whole clusters from the current run, trims the last one to the file size and, on exFAT, zeros
 * what lies past the valid length. After a failed read, every later read returns 0 until the next
 * open.
 */
#include "fat/app/commands/live_file.h"

#include "fat/app/commands/undelete.h"
#include "platform/mount_files.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tw::fat {

std::vector<ops::ClusterRun> LiveFileRuns(const FatVolume& volume, std::int64_t first, std::uint64_t size) {
    std::vector<ops::ClusterRun> runs;
    const std::uint32_t bpc = volume.Geometry().BytesPerCluster;
    if (size == 0 || bpc == 0 || first < 2) return runs;
    // Rounds up: 5000 bytes at 4096 bytes per cluster need 2 clusters.
    const auto needed = static_cast<std::size_t>(size / bpc + (size % bpc != 0));
    for (std::int64_t c : volume.WalkChain(first, needed)) {
        // A cluster that directly follows the last run extends it, so the chain 10, 11, 12, 20
        // gives the runs {10, 3} and {20, 1}.
        if (!runs.empty() && runs.back().first + runs.back().count == c) ++runs.back().count;
        else runs.push_back({c, 1});
    }
    return runs;
}

LiveFileReader::LiveFileReader(FatVolume& volume, std::string mountPoint)
    : volume_(volume), mountPoint_(std::move(mountPoint)), reader_(FatClusterReader(volume)) {}

LiveFileReader::~LiveFileReader() { close(); }

void LiveFileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    runs_.clear();
    run_ = 0;
    inRun_ = 0;
    left_ = 0;
}

bool LiveFileReader::open(const TFileInfo& r, std::string* why) {
    close();
    // close leaves the failure state alone, so it is cleared here for the new file.
    failed_ = false;
    failedCluster_ = -1;
    if (!mountPoint_.empty()) {
        fd_ = platform::OpenBelowMountPoint(mountPoint_, r.Path() + r.Name, why);
        return fd_ >= 0;
    }
    runs_ = LiveFileRuns(volume_, r.FirstCluster, r.Size);
    left_ = r.Size;
    validLeft_ = volume_.Geometry().IsExFat ? r.ValidLength : r.Size;
    return true;
}

std::size_t LiveFileReader::read(std::span<std::uint8_t> buf) {
    if (failed_) return 0;
    if (fd_ >= 0) {
        for (;;) {
            const ssize_t n = ::read(fd_, buf.data(), buf.size());
            // A read interrupted by a signal is retried; any other error marks the reader failed
            // and returns 0, as at the end of the file.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
    const std::uint64_t bpc = volume_.Geometry().BytesPerCluster;
    // Skips the runs already used up, so that run_ points at a run with clusters left.
    while (run_ < runs_.size() && inRun_ >= runs_[run_].count) {
        ++run_;
        inRun_ = 0;
    }
    // A buffer smaller than one cluster yields 0, the same as the end of the file.
    if (left_ == 0 || run_ >= runs_.size() || bpc == 0 || buf.size() < bpc) return 0;
    // What lies past the valid length was never written: the file reads as zeros there.
    const auto zeroPastValid = [this, buf](std::uint64_t bytes) {
        // validLeft_ counts down across calls: with 1000 valid bytes left and a 4096-byte cluster,
        // bytes 1000 to 4095 of buf become zeros and validLeft_ becomes 0.
        if (bytes > validLeft_) std::fill(buf.begin() + static_cast<std::ptrdiff_t>(validLeft_), buf.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
        validLeft_ -= std::min(bytes, validLeft_);
        return static_cast<std::size_t>(bytes);
    };
    const ops::ClusterRun& r = runs_[run_];
    // As many clusters as remain in the run and fit whole into buf.
    const std::int64_t n = std::min<std::int64_t>(r.count - inRun_, static_cast<std::int64_t>(buf.size() / bpc));
    if (!reader_(r.first + inRun_, n, buf.data())) {
        // The bytes end where a cluster cannot be read, as a read of the file would fail there.
        std::int64_t good = 0;
        while (good < n && reader_(r.first + inRun_ + good, 1, buf.data() + static_cast<std::uint64_t>(good) * bpc)) ++good;
        failed_ = true;
        failedCluster_ = r.first + inRun_ + good;
        const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(good) * bpc, left_);
        // The file ends at the failed cluster, so later reads return 0.
        left_ = 0;
        return zeroPastValid(bytes);
    }
    inRun_ += n;
    // The last cluster is trimmed to the bytes the file has left: 904 left at 4096 bytes per
    // cluster returns 904.
    const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(n) * bpc, left_);
    left_ -= bytes;
    return zeroPastValid(bytes);
}

}  // namespace tw::fat
