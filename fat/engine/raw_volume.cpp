#include "fat/engine/raw_volume.h"

#include <utility>

namespace tw::fat {

RawVolume::RawVolume(Opener opener) : opener_(std::move(opener)) {}

int RawVolume::slotOf(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return -1;
    return letter - 'A';
}

platform::VolumeSource* RawVolume::openSlot(int slot) {
    if (!handles_[slot] && opener_) handles_[slot] = opener_(static_cast<char>('A' + slot));
    return handles_[slot].get();
}

platform::VolumeSource* RawVolume::Source(char letter) {
    int slot = slotOf(letter);
    return slot < 0 ? nullptr : openSlot(slot);
}

bool RawVolume::IsOpen(char letter) const {
    int slot = slotOf(letter);
    return slot >= 0 && handles_[slot] != nullptr;
}

bool RawVolume::ReadSectors(char letter, std::int64_t firstSector, std::uint32_t count, void* buffer) {
    platform::VolumeSource* src = Source(letter);
    if (!src || firstSector < 0 || count > kMaxSectorsPerCall) return false;
    if (count == 0) return true;
    std::uint64_t offset = static_cast<std::uint64_t>(firstSector) * bytesPerSector_;
    if (bytesPerSector_ != 0 && offset / bytesPerSector_ != static_cast<std::uint64_t>(firstSector)) return false;
    return src->read(offset, buffer, static_cast<std::size_t>(count) * bytesPerSector_);
}

bool RawVolume::WriteSectors(char letter, std::int64_t firstSector, std::uint32_t count, const void* buffer) {
    platform::VolumeSource* src = Source(letter);
    if (!src || firstSector < 0 || count > kMaxSectorsPerCall) return false;
    if (count == 0) return true;
    std::uint64_t offset = static_cast<std::uint64_t>(firstSector) * bytesPerSector_;
    if (bytesPerSector_ != 0 && offset / bytesPerSector_ != static_cast<std::uint64_t>(firstSector)) return false;
    return src->write(offset, buffer, static_cast<std::size_t>(count) * bytesPerSector_);
}

bool RawVolume::LockVolume(char letter, std::string* why) {
    platform::VolumeSource* src = Source(letter);
    return src && src->lock(why);
}

bool RawVolume::UnlockVolume(char letter) {
    int slot = slotOf(letter);
    if (slot < 0 || !handles_[slot]) return false;
    return handles_[slot]->unlock();
}

void RawVolume::FlushVolume(char letter) {
    int slot = slotOf(letter);
    if (slot >= 0 && handles_[slot]) handles_[slot]->flush();
}

void RawVolume::CloseVolumes() {
    for (auto& h : handles_) h.reset();
}

bool RawVolume::LockDriveForWriting(char letter, std::string* message) {
    if (LockVolume(letter)) return true;
    if (message) *message = kLockRefusedMessage;
    return false;
}

void RawVolume::UnlockDriveAfterWriting(char letter) { UnlockVolume(letter); }

}  // namespace tw::fat
