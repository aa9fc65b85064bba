// One partition of a whole disk as a volume source of its own: the disk's bytes from an offset,
// for a length. Reads stay inside the partition. Its write session is a session of the disk's
// source, so the lock is the whole disk's lock (refused while the disk backs a mount or a loop
// device, another process holds it, or another partition of it is being written), and every
// write is checked against the partition's bounds before it reaches the disk.
#pragma once

#include "platform/partition_table.h"
#include "platform/volume_source.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tw::platform {

class PartitionVolumeSource final : public VolumeSource {
public:
    // `disk` must hold offset + length bytes.
    PartitionVolumeSource(std::unique_ptr<VolumeSource> disk, std::uint64_t offset, std::uint64_t length);
    ~PartitionVolumeSource() override;

    bool read(std::uint64_t offset, void* buf, std::size_t len) override;
    std::uint64_t size() const override { return length_; }
    SourceKind kind() const override { return disk_->kind(); }
    const std::string& path() const override { return disk_->path(); }
    std::uint32_t logicalSectorSize() const override { return disk_->logicalSectorSize(); }
    void dropCache() override { disk_->dropCache(); }
    bool readFromMedium(std::uint64_t offset, void* buf, std::size_t len) override;

    std::uint64_t offset() const { return offset_; }

protected:
    bool acquireWriteAccess(std::string* why) override;
    bool writeLocked(std::uint64_t offset, const void* buf, std::size_t len) override;
    bool flushLocked() override;
    void releaseWriteAccess() override;
    bool keepsWriteAccess(std::string* why) override;

private:
    std::unique_ptr<VolumeSource> disk_;
    std::unique_ptr<WriteSession> diskSession_;  // declared after disk_: ends before it closes
    std::uint64_t offset_;
    std::uint64_t length_;
};

// Opens partition `number` of the disk at `path`, which must still lie at `offset` for `length`
// bytes (the table is read again: a table changed since the drive list was built is refused).
std::unique_ptr<VolumeSource> OpenPartition(const std::string& path, unsigned number, std::uint64_t offset,
                                            std::uint64_t length, std::string* error = nullptr);

}  // namespace tw::platform
