#include "platform/partition_source.h"

namespace tw::platform {

PartitionVolumeSource::PartitionVolumeSource(std::unique_ptr<VolumeSource> disk, std::uint64_t offset,
                                             std::uint64_t length)
    : disk_(std::move(disk)), offset_(offset), length_(length) {}

PartitionVolumeSource::~PartitionVolumeSource() { releaseWriteAccess(); }

bool PartitionVolumeSource::read(std::uint64_t offset, void* buf, std::size_t len) {
    if (offset > length_ || len > length_ - offset) return false;
    return disk_->read(offset_ + offset, buf, len);
}

bool PartitionVolumeSource::readFromMedium(std::uint64_t offset, void* buf, std::size_t len) {
    if (offset > length_ || len > length_ - offset) return false;
    return disk_->readFromMedium(offset_ + offset, buf, len);
}

bool PartitionVolumeSource::acquireWriteAccess(std::string* why) {
    diskSession_ = disk_->beginWriteSession(why);
    return diskSession_ != nullptr;
}

bool PartitionVolumeSource::writeLocked(std::uint64_t offset, const void* buf, std::size_t len) {
    // The session above checked the bounds already; this check is the partition's own, so that
    // no caller of this class can reach a byte of the disk outside it.
    if (!diskSession_ || offset > length_ || len > length_ - offset) return false;
    return diskSession_->write(offset_ + offset, buf, len);
}

bool PartitionVolumeSource::flushLocked() { return diskSession_ && diskSession_->flush(); }

bool PartitionVolumeSource::keepsWriteAccess(std::string* why) {
    // The disk's session asks the disk itself: another program that opened the disk, or any
    // part of it, stops this partition's writes as well.
    if (diskSession_ && diskSession_->stillHeld()) return true;
    if (why && diskSession_) *why = diskSession_->stopReason();
    return false;
}

void PartitionVolumeSource::releaseWriteAccess() {
    if (!diskSession_) return;
    diskSession_->end();
    diskSession_.reset();
}

std::unique_ptr<VolumeSource> OpenPartition(const std::string& path, unsigned number, std::uint64_t offset,
                                            std::uint64_t length, std::string* error) {
    auto disk = openVolumeSource(path, error);
    if (!disk) return nullptr;
    const PartitionTable table = ReadPartitionTable(*disk, path);
    for (const auto& p : table.partitions)
        if (p.number == number && p.offset == offset && p.length == length)
            return std::make_unique<PartitionVolumeSource>(std::move(disk), offset, length);
    if (error)
        *error = path + ": partition " + std::to_string(number) +
                 " is no longer where the drive list found it; refresh the drive list.";
    return nullptr;
}

}  // namespace tw::platform
