// The one loop that moves bytes block by block for undelete, copies and wipes: from a source
// (clusters of a volume, bytes in memory, a wipe pattern) to a sink (a new or appended file, or
// places on a volume written inside its write session), with progress and Cancel between blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tw::ops {

// ---- Sources ----------------------------------------------------------------------------------

struct Chunk {
    std::size_t bytes = 0;  // bytes of this block (0: the source is at its end)
    bool hole = false;      // the block is zeros that need not be stored (a sparse run)
};

class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Bytes the source gives in all.
    virtual std::uint64_t size() const = 0;
    // The next block, at most `buf.size()` bytes (holes may be longer: only `bytes` counts).
    // False on a read error, with `failure()` saying what could not be read.
    virtual bool next(std::span<std::uint8_t> buf, Chunk& out) = 0;
    virtual std::string failure() const { return {}; }
};

// One run of clusters: `count` clusters from `first`, or a sparse run (first < 0) read as zeros.
struct ClusterRun {
    std::int64_t first = 0;
    std::int64_t count = 0;
};

// Reads `count` whole clusters from `first` into `into` (count x clusterBytes bytes).
using ClusterReader = std::function<bool(std::int64_t first, std::int64_t count, std::uint8_t* into)>;

// The bytes of runs of clusters, up to `limit` bytes. Consecutive clusters are read together, at
// most `maxClustersPerRead` at a time; a failed read is retried cluster by cluster so that
// `failure()` names the cluster that cannot be read ("Error reading cluster N").
class ClusterRunSource final : public BlockSource {
public:
    ClusterRunSource(ClusterReader reader, std::uint32_t clusterBytes, std::vector<ClusterRun> runs,
                     std::uint64_t limit, std::int64_t maxClustersPerRead = 1);
    std::uint64_t size() const override { return size_; }
    bool next(std::span<std::uint8_t> buf, Chunk& out) override;
    std::string failure() const override;
    // The cluster that could not be read (-1 when none failed).
    std::int64_t failedCluster() const { return failed_; }
    // Gives each sparse run (up to the limit) as one hole, however long, instead of block by block:
    // for a reader that stores no zeros, so that the cost follows the runs, not their lengths.
    void setWholeHoles(bool whole) { wholeHoles_ = whole; }

private:
    ClusterReader reader_;
    std::uint64_t clusterBytes_;
    std::vector<ClusterRun> runs_;
    std::uint64_t size_ = 0;
    std::int64_t maxPerRead_;
    std::size_t run_ = 0;
    std::int64_t inRun_ = 0;       // clusters of runs_[run_] already given
    std::uint64_t given_ = 0;
    std::int64_t failed_ = -1;
    // Holes come whole by default: every consumer pays per run, not per cluster of a sparse run.
    bool wholeHoles_ = true;
};

// Bytes held in memory (a resident attribute's value).
class MemorySource final : public BlockSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool next(std::span<std::uint8_t> buf, Chunk& out) override;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// `size` bytes made by `fill`, which is called for each block in order (a wipe pattern).
class PatternSource final : public BlockSource {
public:
    PatternSource(std::uint64_t size, std::function<void(std::span<std::uint8_t>)> fill)
        : size_(size), fill_(std::move(fill)) {}
    std::uint64_t size() const override { return size_; }
    bool next(std::span<std::uint8_t> buf, Chunk& out) override;

private:
    std::uint64_t size_;
    std::function<void(std::span<std::uint8_t>)> fill_;
    std::uint64_t given_ = 0;
};

// ---- Sinks --------------------------------------------------------------------------------------

class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual bool write(std::span<const std::uint8_t> data) = 0;
    // `n` zero bytes; the default writes them, a file leaves a hole.
    virtual bool skip(std::uint64_t n);
    // Completes the sink (closes a file, flushes a volume); false when the bytes did not all
    // reach their place.
    virtual bool finish() = 0;
    // Why the last write or finish failed (the system's error text), for the report.
    virtual std::string failure() const { return {}; }
};

// A file descriptor the sink owns and closes. Holes are left by seeking (a sparse file), so a
// claimed run of zeros costs no disk space; `finish` sets the length and closes.
class FileSink final : public BlockSink {
public:
    // `appending`: the descriptor was opened for appending (holes are then written as zeros).
    FileSink(int fd, std::string path, bool appending = false);
    ~FileSink() override;
    bool write(std::span<const std::uint8_t> data) override;
    bool skip(std::uint64_t n) override;
    bool finish() override;
    std::string failure() const override { return failure_; }
    // Removes the file (after a failure: no partial file is left); only for a file it created.
    void discard();
    std::uint64_t written() const { return written_; }
    const std::string& path() const { return path_; }

private:
    bool fail(int err);
    int fd_;
    std::string path_;
    bool appending_;
    std::uint64_t written_ = 0;
    std::uint64_t pendingHole_ = 0;
    std::string failure_;
};

// Consecutive bytes of a descriptor, from `offset` on, written in place with positioned writes (a
// file overwritten by a wipe). `finish` flushes the file to its medium, and closes the descriptor
// when the sink owns it.
class DescriptorSink final : public BlockSink {
public:
    DescriptorSink(int fd, std::uint64_t offset, bool owns = false) : fd_(fd), at_(offset), owns_(owns) {}
    ~DescriptorSink() override;
    bool write(std::span<const std::uint8_t> data) override;
    bool finish() override;
    std::string failure() const override { return failure_; }
    std::uint64_t written() const { return written_; }

private:
    int fd_;
    std::uint64_t at_;
    bool owns_;
    std::uint64_t written_ = 0;
    std::string failure_;
};

// Byte extents of a volume, written in order through `write` (a write session of the volume).
struct VolumeExtent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
using VolumeWriter = std::function<bool(std::uint64_t offset, std::span<const std::uint8_t> data)>;

class VolumeSink final : public BlockSink {
public:
    VolumeSink(VolumeWriter writer, std::vector<VolumeExtent> extents, std::function<bool()> flush = {});
    bool write(std::span<const std::uint8_t> data) override;
    bool finish() override;
    std::string failure() const override { return failure_; }
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t written() const { return written_; }
    // The volume offset the failed write aimed at.
    std::uint64_t failedOffset() const { return failedOffset_; }

private:
    VolumeWriter writer_;
    std::vector<VolumeExtent> extents_;
    std::function<bool()> flush_;
    std::uint64_t capacity_ = 0;
    std::size_t extent_ = 0;
    std::uint64_t inExtent_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t failedOffset_ = 0;
    std::string failure_;
};

// Reads back the places another sink wrote and compares them with the bytes given to it (the
// verification of a wipe's final pass): each `write` reads as many bytes from the next places and
// fails on a short read or on the first difference.
using PlaceReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

class VerifySink final : public BlockSink {
public:
    VerifySink(PlaceReader reader, std::vector<VolumeExtent> extents);
    bool write(std::span<const std::uint8_t> data) override;
    bool finish() override { return true; }
    std::string failure() const override { return failure_; }
    // The offset of the first byte that could not be read or differed.
    std::uint64_t failedOffset() const { return failedOffset_; }
    bool mismatch() const { return mismatch_; }
    std::uint64_t verified() const { return verified_; }

private:
    PlaceReader reader_;
    std::vector<VolumeExtent> extents_;
    std::size_t extent_ = 0;
    std::uint64_t inExtent_ = 0;
    std::uint64_t verified_ = 0;
    std::uint64_t failedOffset_ = 0;
    bool mismatch_ = false;
    std::vector<std::uint8_t> got_;
    std::string failure_;
};

// ---- The loop -----------------------------------------------------------------------------------

enum class CopyStatus { Done, ReadError, WriteError, Cancelled };

struct CopyOutcome {
    CopyStatus status = CopyStatus::Done;
    std::uint64_t bytes = 0;  // bytes given to the sink (holes included)
};

// Moves the source's bytes to the sink in blocks of `blockBytes`. `step(bytesSoFar)` runs after
// each block and before the first one; it answers false to cancel. The sink is not finished here:
// the caller finishes (or discards) it, so that it decides what a partial result becomes.
CopyOutcome CopyBlocks(BlockSource& source, BlockSink& sink, std::size_t blockBytes,
                       const std::function<bool(std::uint64_t)>& step = {});

}  // namespace tw::ops
