/*
 * Turns sector numbers into byte offsets on a letter's volume source and forwards reads, writes,
 * locking, confinement and flushing to the DriveHandles member, which owns the open sources and
 * their write sessions. Reads go straight to the source. Writes pass through WriteBytes, which
 * refuses any letter not holding its lock, so LockVolume must come before any write and
 * UnlockVolume after.
 */
#include "fat/engine/raw_volume.h"

#include <utility>

namespace tw::fat {

RawVolume::RawVolume(Opener opener) : handles_(std::move(opener)) {}

platform::VolumeSource* RawVolume::Source(char letter) { return handles_.source(letter); }


bool RawVolume::ReadSectors(char letter, std::int64_t firstSector, std::uint32_t count, void* buffer) {
    platform::VolumeSource* src = Source(letter);
    if (!src || firstSector < 0 || count > kMaxSectorsPerCall) return false;
    // A zero count returns true only after Source has opened the volume and the range checks have
    // passed.
    if (count == 0) return true;
    std::uint64_t offset = static_cast<std::uint64_t>(firstSector) * bytesPerSector_;
    // Catches a wrapped multiplication: with 512-byte sectors, sector 2^55 gives 2^64, which wraps
    // to 0, and 0 / 512 differs from 2^55. The check is skipped at 0 bytes per sector, where the
    // division is impossible.
    if (bytesPerSector_ != 0 && offset / bytesPerSector_ != static_cast<std::uint64_t>(firstSector)) return false;
    return src->read(offset, buffer, static_cast<std::size_t>(count) * bytesPerSector_);
}

bool RawVolume::WriteSectors(char letter, std::int64_t firstSector, std::uint32_t count, const void* buffer) {
    if (!Source(letter) || firstSector < 0 || count > kMaxSectorsPerCall) return false;
    // The lock is checked before the zero-count shortcut, so even an empty write fails without it.
    if (!handles_.isLocked(letter)) return false;
    if (count == 0) return true;
    std::uint64_t offset = static_cast<std::uint64_t>(firstSector) * bytesPerSector_;
    if (bytesPerSector_ != 0 && offset / bytesPerSector_ != static_cast<std::uint64_t>(firstSector)) return false;
    return WriteBytes(letter, offset, buffer, static_cast<std::size_t>(count) * bytesPerSector_);
}

bool RawVolume::WriteBytes(char letter, std::uint64_t offset, const void* buffer, std::size_t len) {
    if (!Source(letter) || !handles_.isLocked(letter)) return false;
    if (len == 0) return true;
    return handles_.write(letter, offset, buffer, len);
}

bool RawVolume::Confine(char letter, std::shared_ptr<const platform::WritePlan> plan) {
    return handles_.confine(letter, std::move(plan));
}

std::optional<std::uint64_t> RawVolume::OutsidePlan(char letter) {
    platform::WriteSession* session = handles_.session(letter);
    // A letter without a lock has no session, so the result is empty.
    return session ? session->outsidePlan() : std::nullopt;
}

bool RawVolume::LockVolume(char letter, std::string* why) { return handles_.lock(letter, why); }

bool RawVolume::UnlockVolume(char letter) { return handles_.unlock(letter); }

bool RawVolume::FlushVolume(char letter) { return handles_.flush(letter); }

void RawVolume::CloseVolumes() { handles_.closeAll(); }

bool RawVolume::LockDriveForWriting(char letter, std::string* message) {
    std::string why;
    if (LockVolume(letter, &why)) return true;
    // A refusal for another reason than use (an Expert Witness image, a read-only file) says so.
    if (message)
        *message = why.empty() || why == platform::kVolumeInUse ? std::string(kLockRefusedMessage)
                                                                : "Unable to lock volume. " + why;
    return false;
}

void RawVolume::UnlockDriveAfterWriting(char letter) { UnlockVolume(letter); }

}  // namespace tw::fat
