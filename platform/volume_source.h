// Byte-level access to one volume: an image file, a block device, or memory.
// The engines see volumes only through this interface. Offsets are 64-bit byte offsets.
//
// Sources are opened for reading only. Bytes reach a volume only through a `WriteSession`, which
// exists only while the source's exclusive write lock is held: no code path can write a volume
// without first taking the lock that a mounted or otherwise used volume refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/write_plan.h"

namespace tw::platform {

enum class SourceKind { Image, BlockDevice, Memory, ExpertWitness };

class WriteSession;

class VolumeSource {
public:
    VolumeSource() = default;
    VolumeSource(const VolumeSource&) = delete;
    VolumeSource& operator=(const VolumeSource&) = delete;
    virtual ~VolumeSource();

    // True when exactly `len` bytes were transferred. A read that reaches past the end of the
    // source transfers nothing and fails.
    virtual bool read(std::uint64_t offset, void* buf, std::size_t len) = 0;

    // Size in bytes of the source (an image's file size, a device's size).
    virtual std::uint64_t size() const = 0;
    // True when all of [offset, offset + len) is a hole of a sparse image file: it reads as
    // zeros and none of it is stored, so a reader may take the zeros without reading them.
    // False when not known.
    virtual bool isHole(std::uint64_t /*offset*/, std::uint64_t /*len*/) const { return false; }
    virtual SourceKind kind() const = 0;
    virtual const std::string& path() const = 0;
    // Lets go of the source's pages in the system's cache, so that the next reads come from the
    // medium (the read-back of a verification). Written bytes must have been flushed first.
    virtual void dropCache() {}
    // Reads what the medium holds rather than what the system's cache keeps of it (the read-back
    // of a verification: what was stored, not the pages this process handed over). Written bytes
    // must have been flushed first. The same bounds as `read`.
    virtual bool readFromMedium(std::uint64_t offset, void* buf, std::size_t len) {
        dropCache();
        return read(offset, buf, len);
    }
    // The disk's logical sector size, the unit of its partition table (512 for image files).
    virtual std::uint32_t logicalSectorSize() const { return 512; }

    // Takes the exclusive write lock and returns the session through which alone the volume can
    // be written. Null on refusal, with the reason in `why` ("The drive is mounted or in use.").
    // One session at a time: a second one is refused while the first lives.
    std::unique_ptr<WriteSession> beginWriteSession(std::string* why);
    bool inWriteSession() const { return session_ != nullptr; }

protected:
    // Implementations: take the lock and whatever writing needs (a read-write descriptor); on
    // refusal say why and leave nothing held.
    virtual bool acquireWriteAccess(std::string* why) = 0;
    // Only called between a granted acquireWriteAccess and releaseWriteAccess.
    virtual bool writeLocked(std::uint64_t offset, const void* buf, std::size_t len) = 0;
    virtual bool flushLocked() = 0;
    virtual void releaseWriteAccess() = 0;
    // Asked before each write of a session: false, with the reason, once the volume is no longer
    // this session's alone (another program opened or mounted it since the lock was taken).
    virtual bool keepsWriteAccess(std::string* /*why*/) { return true; }

private:
    friend class WriteSession;
    WriteSession* session_ = nullptr;
};

// The lock of one source, held from `beginWriteSession` until `end` or destruction. Writes
// outside the source, and any write after `end`, are refused. `end` flushes the written bytes
// to the medium before the lock is released.
class WriteSession {
public:
    WriteSession(const WriteSession&) = delete;
    WriteSession& operator=(const WriteSession&) = delete;
    ~WriteSession();

    bool write(std::uint64_t offset, const void* buf, std::size_t len);
    bool flush();
    // Flushes and releases the lock; false when the flush failed or a write had failed.
    bool end();
    bool active() const { return source_ != nullptr; }
    // Whether the volume is still this session's alone. Once it is not, the session stops: this
    // and every later write is refused, and `stopReason` says why.
    bool stillHeld();
    const std::string& stopReason() const { return stopped_; }
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    bool anyWriteFailed() const { return failed_; }

    // From now on only writes that lie wholly inside the plan's extents reach the medium; any other
    // write fails (and fails the session) before anything of it is written. A null plan lifts the
    // confinement.
    void confine(std::shared_ptr<const WritePlan> plan) { plan_ = std::move(plan); }
    bool confined() const { return plan_ != nullptr; }
    // The offset of the first write that the plan refused, if any.
    std::optional<std::uint64_t> outsidePlan() const { return outside_; }

private:
    friend class VolumeSource;
    explicit WriteSession(VolumeSource& source) : source_(&source) {}

    VolumeSource* source_;
    std::uint64_t bytesWritten_ = 0;
    bool failed_ = false;
    std::shared_ptr<const WritePlan> plan_;
    std::optional<std::uint64_t> outside_;
    std::string stopped_;
};

// The text of a refused lock (the volume backs a mount, a loop device, or another process holds it).
inline constexpr const char* kVolumeInUse = "The drive is mounted or in use.";
// The stop of a session whose volume another process opened, mounted or attached meanwhile.
inline constexpr const char* kOpenedWhileWriting =
    "Another program opened the drive while it was being written; writing stopped.";

// Failures that a source can explain better than the engines' "drive not ready" or "error
// reading" (an Expert Witness image with a missing or damaged segment), each text once, in the
// order they happened; the command line prints them after its command.
void NoteSourceProblem(const std::string& text);
std::vector<std::string> TakeSourceProblems();

// Opens an image file or a block device (decided by stat), for reading only. An Expert Witness
// image (.E01 and its segments) is opened through libewf. A device that this user may not open
// by path is opened through its granted descriptor when it has one (see device_grants.h). Null
// on failure, with the reason in `error` ("PATH: No such file or directory").
std::unique_ptr<VolumeSource> openVolumeSource(const std::string& path, std::string* error = nullptr);

// Supplies the read-write descriptor of a write session: -1, with the reason for the user in
// `why`, when there is none (the user said no, or it was refused).
using WriteOpener = std::function<int(std::string* why)>;

// A source on a descriptor that something else opened for reading (a device that the user may
// not open by path, handed over by the system's disk service). The source owns `fd` from the
// call on, whatever the outcome. `path` names the source (messages, the search for other users of
// the volume). Each write session asks `openForWriting` for its read-write descriptor, which
// must be of the same device or file opened read-write; the session's lock and checks are then
// those of a source opened by path. Without `openForWriting` the path is opened for writing.
std::unique_ptr<VolumeSource> openVolumeSourceOnDescriptor(int fd, const std::string& path, WriteOpener openForWriting,
                                                           std::string* error = nullptr);

// A source that passes everything to another one and injects faults into its writes, for the
// tests of writing commands on real images: the n-th write fails, the n-th write lands with one
// byte changed (as a medium that does not keep what it was given), or the lock is refused.
// Writes are counted from 1 over the source's life.
class FaultInjectingSource final : public VolumeSource {
public:
    explicit FaultInjectingSource(std::unique_ptr<VolumeSource> inner) : inner_(std::move(inner)) {}
    ~FaultInjectingSource() override;

    bool read(std::uint64_t offset, void* buf, std::size_t len) override { return inner_->read(offset, buf, len); }
    std::uint64_t size() const override { return inner_->size(); }
    SourceKind kind() const override { return inner_->kind(); }
    const std::string& path() const override { return inner_->path(); }
    void dropCache() override { inner_->dropCache(); }
    bool readFromMedium(std::uint64_t offset, void* buf, std::size_t len) override {
        return inner_->readFromMedium(offset, buf, len);
    }

    void setFailWriteNumber(std::uint64_t n) { failWrite_ = n; }
    void setCorruptWriteNumber(std::uint64_t n) { corruptWrite_ = n; }
    void setRefuseLock(bool refuse) { refuseLock_ = refuse; }
    std::uint64_t writeCount() const { return writes_; }
    std::uint64_t bytesWritten() const { return bytes_; }
    VolumeSource& inner() { return *inner_; }

protected:
    bool acquireWriteAccess(std::string* why) override;
    bool writeLocked(std::uint64_t offset, const void* buf, std::size_t len) override;
    bool flushLocked() override;
    void releaseWriteAccess() override;
    bool keepsWriteAccess(std::string* why) override;

private:
    std::unique_ptr<VolumeSource> inner_;
    std::unique_ptr<WriteSession> session_;
    std::uint64_t failWrite_ = 0, corruptWrite_ = 0, writes_ = 0, bytes_ = 0;
    bool refuseLock_ = false;
};

// A volume held in memory, for tests and fuzzing. Writes in a session change the held bytes.
class MemoryVolumeSource final : public VolumeSource {
public:
    explicit MemoryVolumeSource(std::vector<std::uint8_t> bytes, std::string name = "memory");
    MemoryVolumeSource(const std::uint8_t* data, std::size_t len, std::string name = "memory");

    bool read(std::uint64_t offset, void* buf, std::size_t len) override;
    std::uint64_t size() const override { return bytes_.size(); }
    SourceKind kind() const override { return SourceKind::Memory; }
    const std::string& path() const override { return name_; }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    // Test hooks: make reads, the lock or the n-th write (counted from 1 over the source's life)
    // fail; count reads and writes.
    void setFailReads(bool fail) { failReads_ = fail; }
    // Reads that reach byte `offset` or beyond fail (an unreadable area, as a bad sector gives).
    void setFailReadsFrom(std::uint64_t offset) { failFrom_ = offset; }
    void setRefuseLock(bool refuse, std::string why = kVolumeInUse) {
        refuseLock_ = refuse;
        refusal_ = std::move(why);
    }
    void setFailWriteNumber(std::uint64_t n) { failWriteNumber_ = n; }
    // After the n-th write the volume counts as opened by another program: the session stops.
    void setLoseLockAfterWrite(std::uint64_t n) { loseLockAfter_ = n; }
    // A byte that the medium does not keep: reads from the medium give `value` at `offset`,
    // while plain reads (the cache) give what was written.
    void setMediumDiffers(std::uint64_t offset, std::uint8_t value) { mediumDiffers_ = {offset, value}; }
    std::uint64_t mediumReadCount() const { return mediumReadCount_; }
    bool readFromMedium(std::uint64_t offset, void* buf, std::size_t len) override;
    std::uint64_t readCount() const { return readCount_; }
    std::uint64_t writeCount() const { return writeCount_; }
    std::uint64_t flushCount() const { return flushCount_; }

protected:
    bool acquireWriteAccess(std::string* why) override;
    bool writeLocked(std::uint64_t offset, const void* buf, std::size_t len) override;
    bool flushLocked() override;
    void releaseWriteAccess() override {}
    bool keepsWriteAccess(std::string* why) override;

private:
    std::vector<std::uint8_t> bytes_;
    std::string name_;
    bool failReads_ = false;
    std::uint64_t failFrom_ = UINT64_MAX;
    bool refuseLock_ = false;
    std::string refusal_;
    std::uint64_t failWriteNumber_ = 0;
    std::uint64_t loseLockAfter_ = 0;
    std::optional<std::pair<std::uint64_t, std::uint8_t>> mediumDiffers_;
    std::uint64_t mediumReadCount_ = 0;
    std::uint64_t readCount_ = 0;
    std::uint64_t writeCount_ = 0;
    std::uint64_t flushCount_ = 0;
};

}  // namespace tw::platform
