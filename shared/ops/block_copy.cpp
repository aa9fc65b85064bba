#include "shared/ops/block_copy.h"

#include "platform/write_tally.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::ops {

// ---- ClusterRunSource -----------------------------------------------------------------------------

ClusterRunSource::ClusterRunSource(ClusterReader reader, std::uint32_t clusterBytes, std::vector<ClusterRun> runs,
                                   std::uint64_t limit, std::int64_t maxClustersPerRead)
    : reader_(std::move(reader)), clusterBytes_(clusterBytes), runs_(std::move(runs)),
      maxPerRead_(std::max<std::int64_t>(1, maxClustersPerRead)) {
    // The runs give at most their clusters' bytes; the source gives at most `limit` of them.
    std::uint64_t total = 0;
    for (const ClusterRun& r : runs_) {
        if (r.count <= 0 || clusterBytes_ == 0) continue;
        const std::uint64_t n = static_cast<std::uint64_t>(r.count);
        if (n > (UINT64_MAX - total) / clusterBytes_) {
            total = UINT64_MAX;
            break;
        }
        total += n * clusterBytes_;
    }
    size_ = std::min(total, limit);
}

bool ClusterRunSource::next(std::span<std::uint8_t> buf, Chunk& out) {
    out = {};
    while (run_ < runs_.size() && inRun_ >= runs_[run_].count) {
        ++run_;
        inRun_ = 0;
    }
    if (given_ >= size_ || run_ >= runs_.size() || clusterBytes_ == 0) return true;
    const ClusterRun& r = runs_[run_];
    const std::uint64_t left = size_ - given_;
    std::int64_t fit = static_cast<std::int64_t>(std::max<std::uint64_t>(1, buf.size() / clusterBytes_));
    // A sparse run is one hole, whatever its length: its cost follows the runs, not the clusters.
    fit = r.first < 0 && wholeHoles_ ? r.count - inRun_ : std::min({fit, r.count - inRun_, maxPerRead_});
    // No more clusters than the bytes still to give need.
    const std::uint64_t needed = left / clusterBytes_ + (left % clusterBytes_ != 0);
    if (static_cast<std::uint64_t>(fit) >= needed) fit = static_cast<std::int64_t>(needed);
    // Fewer clusters than needed cannot carry more bytes than are left.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(fit) == needed ? left : static_cast<std::uint64_t>(fit) * clusterBytes_;
    if (r.first < 0) {
        out.hole = true;
    } else {
        if (buf.size() < static_cast<std::uint64_t>(fit) * clusterBytes_) return false;  // a block smaller than a cluster
        const std::int64_t at = r.first + inRun_;
        if (!reader_(at, fit, buf.data())) {
            // Find the cluster that fails, so the message names it.
            failed_ = at;
            for (std::int64_t i = 0; i < fit && fit > 1; ++i) {
                if (!reader_(at + i, 1, buf.data() + static_cast<std::uint64_t>(i) * clusterBytes_)) {
                    failed_ = at + i;
                    break;
                }
            }
            return false;
        }
    }
    inRun_ += fit;
    given_ += bytes;
    out.bytes = static_cast<std::size_t>(bytes);
    return true;
}

std::string ClusterRunSource::failure() const {
    return failed_ < 0 ? std::string() : "Error reading cluster " + std::to_string(failed_);
}

// ---- MemorySource / PatternSource -----------------------------------------------------------------

bool MemorySource::next(std::span<std::uint8_t> buf, Chunk& out) {
    const std::size_t n = std::min(buf.size(), bytes_.size() - at_);
    if (n) std::memcpy(buf.data(), bytes_.data() + at_, n);
    at_ += n;
    out = {n, false};
    return true;
}

bool PatternSource::next(std::span<std::uint8_t> buf, Chunk& out) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size_ - given_));
    if (n) fill_(buf.first(n));
    given_ += n;
    out = {n, false};
    return true;
}

// ---- Sinks ------------------------------------------------------------------------------------------

bool BlockSink::skip(std::uint64_t n) {
    static const std::vector<std::uint8_t> zeros(1 << 16, 0);
    while (n > 0) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, zeros.size()));
        if (!write(std::span<const std::uint8_t>(zeros.data(), k))) return false;
        n -= k;
    }
    return true;
}

FileSink::FileSink(int fd, std::string path, bool appending) : fd_(fd), path_(std::move(path)), appending_(appending) {}

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileSink::fail(int err) {
    failure_ = std::strerror(err);
    return false;
}

bool FileSink::write(std::span<const std::uint8_t> data) {
    if (fd_ < 0) return fail(EBADF);
    if (pendingHole_ > 0) {
        if (::lseek(fd_, static_cast<off_t>(pendingHole_), SEEK_CUR) < 0) return fail(errno);
        pendingHole_ = 0;
    }
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool FileSink::skip(std::uint64_t n) {
    if (appending_) {
        // Appended writes go to the end, wherever it is: the hole is made by lengthening the file,
        // at once, instead of by writing its zeros.
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail(errno);
        if (n > static_cast<std::uint64_t>(INT64_MAX - st.st_size)) return fail(EFBIG);
        if (::ftruncate(fd_, st.st_size + static_cast<off_t>(n)) != 0) return fail(errno);
        written_ += n;
        return true;
    }
    if (n > static_cast<std::uint64_t>(INT64_MAX) - pendingHole_) return fail(EFBIG);
    pendingHole_ += n;
    written_ += n;
    return true;
}

bool FileSink::finish() {
    if (fd_ < 0) return fail(EBADF);
    bool ok = true;
    if (pendingHole_ > 0) {
        // A hole at the end: the length says it, no byte is stored.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(fd_, at + static_cast<off_t>(pendingHole_)) != 0) ok = fail(errno);
        pendingHole_ = 0;
    }
    if (::close(fd_) != 0 && ok) ok = fail(errno);
    fd_ = -1;
    return ok;
}

void FileSink::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!appending_ && !path_.empty()) ::unlink(path_.c_str());
}

DescriptorSink::~DescriptorSink() {
    if (owns_ && fd_ >= 0) ::close(fd_);
}

bool DescriptorSink::write(std::span<const std::uint8_t> data) {
    if (fd_ < 0) {
        failure_ = std::strerror(EBADF);
        return false;
    }
    while (!data.empty()) {
        if (at_ > static_cast<std::uint64_t>(INT64_MAX)) {
            failure_ = std::strerror(EFBIG);
            return false;
        }
        const ssize_t n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(at_));
        if (n < 0) {
            if (errno == EINTR) continue;
            failure_ = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            failure_ = std::strerror(ENOSPC);
            return false;
        }
        at_ += static_cast<std::uint64_t>(n);
        written_ += static_cast<std::uint64_t>(n);
        platform::CountWrittenBytes(static_cast<std::uint64_t>(n));
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool DescriptorSink::finish() {
    bool ok = fd_ >= 0 && ::fsync(fd_) == 0;
    if (!ok) failure_ = std::strerror(fd_ < 0 ? EBADF : errno);
    if (owns_ && fd_ >= 0) {
        if (::close(fd_) != 0 && ok) {
            failure_ = std::strerror(errno);
            ok = false;
        }
        fd_ = -1;
    }
    return ok;
}

VerifySink::VerifySink(PlaceReader reader, std::vector<VolumeExtent> extents)
    : reader_(std::move(reader)), extents_(std::move(extents)) {}

bool VerifySink::write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        while (extent_ < extents_.size() && inExtent_ >= extents_[extent_].length) {
            ++extent_;
            inExtent_ = 0;
        }
        if (extent_ >= extents_.size()) {
            failure_ = "more bytes than the places to compare them with";
            return false;
        }
        const VolumeExtent& e = extents_[extent_];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), e.length - inExtent_));
        got_.resize(n);
        const std::uint64_t at = e.offset + inExtent_;
        if (!reader_(at, got_)) {
            failedOffset_ = at;
            failure_ = "read failed";
            return false;
        }
        const auto diff = std::mismatch(got_.begin(), got_.end(), data.begin());
        if (diff.first != got_.end()) {
            failedOffset_ = at + static_cast<std::uint64_t>(diff.first - got_.begin());
            mismatch_ = true;
            failure_ = "the bytes read back differ from the bytes written";
            return false;
        }
        inExtent_ += n;
        verified_ += n;
        data = data.subspan(n);
    }
    return true;
}

VolumeSink::VolumeSink(VolumeWriter writer, std::vector<VolumeExtent> extents, std::function<bool()> flush)
    : writer_(std::move(writer)), extents_(std::move(extents)), flush_(std::move(flush)) {
    for (const VolumeExtent& e : extents_) capacity_ += e.length;
}

bool VolumeSink::write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        while (extent_ < extents_.size() && inExtent_ >= extents_[extent_].length) {
            ++extent_;
            inExtent_ = 0;
        }
        if (extent_ >= extents_.size()) {
            failure_ = "more bytes than the places to write them";
            return false;
        }
        const VolumeExtent& e = extents_[extent_];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), e.length - inExtent_));
        if (!writer_(e.offset + inExtent_, data.first(n))) {
            failedOffset_ = e.offset + inExtent_;
            failure_ = "write refused";
            return false;
        }
        inExtent_ += n;
        written_ += n;
        data = data.subspan(n);
    }
    return true;
}

bool VolumeSink::finish() {
    if (!flush_ || flush_()) return true;
    failure_ = "flush failed";
    return false;
}

// ---- CopyBlocks --------------------------------------------------------------------------------------

CopyOutcome CopyBlocks(BlockSource& source, BlockSink& sink, std::size_t blockBytes,
                       const std::function<bool(std::uint64_t)>& step) {
    CopyOutcome r;
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(blockBytes, 1));
    while (r.bytes < source.size()) {
        if (step && !step(r.bytes)) {
            r.status = CopyStatus::Cancelled;
            return r;
        }
        Chunk c;
        if (!source.next(buffer, c)) {
            r.status = CopyStatus::ReadError;
            return r;
        }
        if (c.bytes == 0) break;  // the source ended early
        const bool ok = c.hole ? sink.skip(c.bytes) : sink.write(std::span<const std::uint8_t>(buffer.data(), c.bytes));
        if (!ok) {
            r.status = CopyStatus::WriteError;
            return r;
        }
        r.bytes += c.bytes;
    }
    return r;
}

}  // namespace tw::ops
